// A host killed while it writes an archive: the target keeps its old file
// (or stays absent), and what the writer left behind never opens as an
// archive.
import { randomBytes } from 'node:crypto';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { Testhost } from '../../shell/testhost';
import { setTransport } from '../../shell/invoke';
import { message, useArchiveHost, writeInput } from '../testing/archiveHost';
import { createArchiveWriter, readArchive, writeBackupArchive } from './index';

const fx = useArchiveHost();

// Starts a second host on the same folders, begins a large write there and
// kills that host while messages are still going in. Answers the names the
// writer left in the folder.
async function killMidWrite(target: string, passphrase?: string): Promise<string[]> {
  const before = new Set(readdirSync(fx.folder));
  const victim = new Testhost({
    env: {
      ...process.env,
      HOME: fx.home,
      XDG_DATA_HOME: join(fx.home, 'data'),
      XDG_DOCUMENTS_DIR: join(fx.home, 'Documents'),
    },
  });
  const restore = setTransport(victim);
  try {
    const writer = await createArchiveWriter(writeInput(target, [], { encryptionPassphrase: passphrase }));
    // Incompressible bodies keep the writer busy on the disk.
    const body = randomBytes(1 << 20);
    const sending = Array.from({ length: 24 }, (_, i) =>
      writer.addMessage(message(`m${i}`, { rawMime: new Uint8Array(body) })).catch(() => undefined),
    );
    await sending[16];
    await victim.kill('SIGKILL');
    await Promise.all(sending);
  } finally {
    restore();
    await victim.close();
  }
  return readdirSync(fx.folder).filter((n) => !before.has(n));
}

describe('a host killed mid-write', () => {
  it.each([
    ['a plain archive', undefined, 'InvalidArchiveFormatError'],
    ['an enciphered archive', 'pw', 'InvalidPassphraseError'],
  ])('leaves the old file of %s, and a leftover that does not open', async (_name, passphrase, kind) => {
    const target = join(fx.folder, `old-${passphrase ?? 'plain'}.dovrell`);
    await writeBackupArchive(writeInput(target, [message('old')], { encryptionPassphrase: passphrase }));
    const old = readFileSync(target);
    const left = await killMidWrite(target, passphrase);
    expect(readFileSync(target)).toEqual(old);
    expect((await readArchive(target, passphrase)).messages.map((m) => m.id)).toEqual(['old']);
    expect(left).toHaveLength(1);
    const leftover = join(fx.folder, left[0]);
    // The writer keeps at most ten entries in flight: the rest reached the file.
    expect(readFileSync(leftover).length).toBeGreaterThan(4 << 20);
    // An enciphered write puts no ZIP bytes on the disk, even half done.
    expect(readFileSync(leftover).subarray(0, 4).toString()).toBe(passphrase ? 'MAIL' : 'PK\u0003\u0004');
    await expect(readArchive(leftover, passphrase)).rejects.toMatchObject({ name: kind });
  }, 60_000);

  it('leaves nothing at a target that did not exist', async () => {
    const target = join(fx.folder, 'new.dovrell');
    const left = await killMidWrite(target);
    expect(existsSync(target)).toBe(false);
    expect(left).not.toContain('new.dovrell');
  }, 60_000);
});
