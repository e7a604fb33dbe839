// A destination saved, read back and used for a test, an upload, a listing,
// a download and a delete: neither key is found in clear in any file under
// the user's folders (database, logs), nor in what the host printed, nor in
// what the page logged.
import { readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startHomeHost, type HomeHost } from '../../shell/testing/homeHost';
import type { Testhost } from '../../shell/testhost';
import { runMigrations } from '../../store/index';
import { quietLog } from '../../store/testing/host';
import { getBackupDestinations, insertBackupDestination } from '../backupService';
import { deleteRemoteArchive, downloadArchive, listRemoteArchives, testConnection, uploadArchive } from './client';
import { startS3Peer, type S3Peer } from './testing/s3Peer';

const ACCESS = 'AKIAUNIQUEMARKER0001';
const SECRET = 'Secret+Unique/Marker=0987zyx';

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = join(dir, e.name);
    if (e.isDirectory()) return filesUnder(p);
    return e.isFile() ? [p] : [];
  });
}

describe('object-storage keys', () => {
  let peer: S3Peer;
  let fixture: HomeHost | undefined;
  let home: string;
  let host: Testhost;

  beforeAll(async () => {
    peer = await startS3Peer(['b'], { accessKeyId: ACCESS, secretAccessKey: SECRET });
    fixture = startHomeHost('orvalix-s3-secrets-', { keepOutput: true });
    ({ home, host } = fixture);
    await runMigrations(quietLog);
  }, 30_000);
  afterAll(async () => {
    await fixture?.close();
    await peer?.stop();
  });

  it('are stored enciphered and never printed or logged', async () => {
    const logged: string[] = [];
    const spies = (['log', 'info', 'warn', 'error', 'debug'] as const).map((level) =>
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logged.push(args.map(String).join(' '))),
    );
    try {
      await insertBackupDestination({
        id: 'dest_1',
        name: 'Peer',
        type: 's3',
        endpointUrl: peer.endpoint,
        bucketName: 'b',
        region: 'us-east-1',
        accessKeyId: ACCESS,
        secretAccessKey: SECRET,
      });
      const [dest] = await getBackupDestinations();
      expect(dest).toMatchObject({ accessKeyId: ACCESS, secretAccessKey: SECRET });
      expect((await testConnection(dest!)).success).toBe(true);
      const local = join(home, 'Downloads', 'a.dovrell');
      writeFileSync(local, 'archive bytes');
      const put = await uploadArchive(dest!, local);
      expect(await listRemoteArchives(dest!)).toHaveLength(1);
      rmSync(local);
      await downloadArchive(dest!, put.key);
      expect(await testConnection({ ...dest!, secretAccessKey: 'wrong' })).toMatchObject({ success: false });
      await expect(deleteRemoteArchive(dest!, put.key)).resolves.toBe(true);
    } finally {
      for (const s of spies) s.mockRestore();
    }
    await host.close();
    const { stdout, stderr } = host.output();
    const places: [string, string][] = [
      ['host stdout', stdout],
      ['host stderr', stderr],
      ['page log', logged.join('\n')],
      ...filesUnder(home).map((f): [string, string] => [f, readFileSync(f).toString('latin1')]),
    ];
    for (const [place, text] of places) {
      for (const key of [ACCESS, SECRET]) expect(text.includes(key), `${place} holds a key`).toBe(false);
    }
  });
});
