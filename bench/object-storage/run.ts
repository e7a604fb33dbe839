// The test host's peak resident memory (VmHWM) over one archive's round trip
// to the object store (upload, list, download, delete), for a 100 MiB and a
// 1 GiB archive, each in a fresh host. Archives move between files and the
// network natively, so the 1 GiB figure should stay near the 100 MiB one.
//   ORVALIX_TESTHOST=build/orvalix-testhost npx vite-node bench/object-storage/run.ts [small MiB=100] [large MiB=1024]
import { createWriteStream, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { setTransport } from '../../ui/shell/invoke';
import { Testhost } from '../../ui/shell/testhost';
import { deleteRemoteArchive, downloadArchive, listRemoteArchives, uploadArchive } from '../../ui/backup/objectStorage/client';
import { startS3Peer } from '../../ui/backup/objectStorage/testing/s3Peer';

const sizes = [Number(process.argv[2] ?? 100), Number(process.argv[3] ?? 1024)];

async function writeArchive(path: string, bytes: number): Promise<void> {
  const slice = Buffer.alloc(1 << 20);
  for (let i = 0; i < slice.length; i++) slice[i] = (i * 131 + 7) & 0xff;
  const out = createWriteStream(path);
  for (let left = bytes; left > 0; left -= slice.length) {
    if (!out.write(left >= slice.length ? slice : slice.subarray(0, left))) await new Promise<void>((r) => out.once('drain', () => r()));
  }
  await new Promise<void>((r) => out.end(() => r()));
}

const peakKiB = (pid: number) => Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? NaN);

async function roundTrip(mib: number): Promise<{ mib: number; peakMiB: number; seconds: number }> {
  const peer = await startS3Peer(['bench']);
  const home = mkdtempSync(join(tmpdir(), 'orvalix-bench-s3-'));
  const downloads = join(home, 'Downloads');
  mkdirSync(downloads);
  const host = new Testhost({
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_DOWNLOAD_DIR: downloads, XDG_DOCUMENTS_DIR: join(home, 'Documents') },
  });
  const restore = setTransport(host);
  try {
    const local = join(downloads, 'bench.dovrell');
    await writeArchive(local, mib << 20);
    const dest = {
      type: 's3' as const,
      endpointUrl: peer.endpoint,
      bucketName: 'bench',
      region: 'us-east-1',
      accessKeyId: peer.accessKeyId,
      secretAccessKey: peer.secretAccessKey,
      prefix: 'EmailBackups',
    };
    const started = performance.now();
    const put = await uploadArchive(dest, local);
    rmSync(local);
    await listRemoteArchives(dest);
    await downloadArchive(dest, put.key);
    await deleteRemoteArchive(dest, put.key);
    const seconds = (performance.now() - started) / 1000;
    return { mib, peakMiB: peakKiB(host.pid!) / 1024, seconds };
  } finally {
    restore();
    await host.close();
    await peer.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

const results = [];
for (const mib of sizes) {
  const r = await roundTrip(mib);
  results.push(r);
  console.log(`${r.mib} MiB archive: host peak RSS ${r.peakMiB.toFixed(1)} MiB, round trip ${r.seconds.toFixed(1)} s`);
}
const [small, large] = results;
if (small && large) console.log(`peak RSS ratio ${(large.peakMiB / small.peakMiB).toFixed(3)} (limit 1.2)`);
