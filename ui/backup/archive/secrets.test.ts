// An enciphered archive written, imported, opened and verified: neither the
// passphrase nor the key derived from it is found in any file under the
// user's folders (archive, database, logs), in what the host answered or in
// what it printed; and while the archive is written no file there holds ZIP
// bytes.
import { pbkdf2Sync } from 'node:crypto';
import { mkdirSync, mkdtempSync, openSync, readFileSync, readSync, closeSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setTransport } from '../../shell/invoke';
import { Testhost } from '../../shell/testhost';
import { runMigrations } from '../../store/index';
import { quietLog } from '../../store/testing/host';
import { getOpenArchive, importArchive, searchAllArchives } from '../catalogue';
import { message, writeInput } from '../testing/archiveHost';
import { createArchiveWriter, readArchive, verifyArchive } from './index';

const home = mkdtempSync(join(tmpdir(), 'orvalix-archive-secrets-'));
const folder = join(home, 'Documents', 'TamselBackups');
const passphrase = 'Tr0ub4dor&3 unique-marker';
let host: Testhost;
let restore: () => void;
const answered: string[] = [];

beforeAll(async () => {
  mkdirSync(folder, { recursive: true });
  host = new Testhost({
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_DOCUMENTS_DIR: join(home, 'Documents') },
    keepOutput: true,
  });
  restore = setTransport({
    async call(command, args) {
      try {
        const value = await host.call(command, args);
        answered.push(JSON.stringify(value) ?? '');
        return value;
      } catch (error) {
        answered.push(String(error));
        throw error;
      }
    },
  });
  await runMigrations(quietLog);
});
afterAll(async () => {
  restore?.();
  await host?.close();
  rmSync(home, { recursive: true, force: true });
});

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return filesUnder(p);
    return e.isFile() ? [p] : [];
  });
}

function head(path: string): string {
  const fd = openSync(path, 'r');
  try {
    const b = Buffer.alloc(2);
    return b.subarray(0, readSync(fd, b, 0, 2, 0)).toString('latin1');
  } finally {
    closeSync(fd);
  }
}

describe('secrets of an enciphered archive', () => {
  it('reach no file, answer or host output, and no ZIP bytes reach the disk', async () => {
    const target = join(folder, 'secret.dovrell');
    const writer = await createArchiveWriter(writeInput(target, [], { encryptionPassphrase: passphrase }));
    const heads: string[] = [];
    for (let i = 0; i < 20; i++) {
      await writer.addMessage(
        message(`m${i}`, {
          rawMime: `Subject: ${i}\r\n\r\n${'plain text that deflates well '.repeat(5_000)}\r\n`,
          attachments: [{ attachmentId: `a${i}`, filename: 'a.bin', contentType: 'application/octet-stream', dataBase64: Buffer.from(`attachment ${i}`).toString('base64') }],
        }),
      );
      for (const f of filesUnder(home)) if (statSync(f).size >= 2) heads.push(`${head(f)} ${f}`);
    }
    const result = await writer.finish();
    expect(heads.filter((h) => h.startsWith('PK'))).toEqual([]);
    expect(heads.some((h) => h.endsWith('.part'))).toBe(true);

    await expect(readArchive(target, 'wrong')).rejects.toMatchObject({ name: 'InvalidPassphraseError' });
    await importArchive(target, passphrase);
    expect((await verifyArchive(target, passphrase)).isValid).toBe(true);
    const opened = await getOpenArchive(target);
    expect((await opened.verify()).isValid).toBe(true);
    await opened.readMessage('messages/INBOX/m0.eml');
    expect(await searchAllArchives('subject m7')).toHaveLength(1);

    const bytes = readFileSync(target);
    const salt = bytes.subarray(8, 24);
    expect(salt.toString('hex')).toBe(result.manifest.encryption.saltHex);
    const key = pbkdf2Sync(Buffer.from(passphrase, 'utf8'), salt, 600_000, 32, 'sha256');
    const needles = [Buffer.from(passphrase), key, Buffer.from(key.toString('hex')), Buffer.from(key.toString('hex').toUpperCase()), Buffer.from(key.toString('base64'))];
    const found: string[] = [];
    for (const f of filesUnder(home)) {
      const content = readFileSync(f);
      needles.forEach((n, i) => {
        if (content.includes(n)) found.push(`${i} in ${f}`);
      });
    }
    const { stdout, stderr } = host.output();
    const output = Buffer.from([stdout, stderr, ...answered].join('\n'));
    needles.forEach((n, i) => {
      if (output.includes(n)) found.push(`${i} in the host's output or answers`);
    });
    expect(found).toEqual([]);
    // The search above would have found them: the salt, which is no secret, is found the same way.
    expect(output.includes(Buffer.from(result.manifest.encryption.saltHex!))).toBe(true);
    expect(readFileSync(target).includes(salt)).toBe(true);
    expect(filesUnder(join(home, 'data')).length).toBeGreaterThan(0);
  }, 60_000);
});
