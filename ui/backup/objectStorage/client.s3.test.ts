import { createHash } from 'node:crypto';
import { createReadStream, createWriteStream, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startHomeHost, type HomeHost } from '../../shell/testing/homeHost';
import type { Testhost } from '../../shell/testhost';
import { nativeFetch } from '../../shell/http';
import { signRequestSigV4 } from './sigv4';
import {
  parseS3Error,
  deleteRemoteArchive,
  downloadArchive,
  listRemoteArchives,
  testConnection,
  uploadArchive,
  type StorageDestination,
} from './client';
import { startS3Peer, type S3Peer } from './testing/s3Peer';

// The client through the real HTTP facility of the test host against a
// checking S3 server on loopback.
const sha256Of = (path: string) =>
  new Promise<string>((resolve, reject) => {
    const h = createHash('sha256');
    createReadStream(path)
      .on('data', (c) => h.update(c))
      .on('end', () => resolve(h.digest('hex')))
      .on('error', reject);
  });

async function writePattern(path: string, size: number): Promise<void> {
  const slice = Buffer.alloc(1 << 20);
  for (let i = 0; i < slice.length; i++) slice[i] = (i * 7 + 3) & 0xff;
  const out = createWriteStream(path);
  for (let left = size; left > 0; left -= slice.length) {
    const chunk = left >= slice.length ? slice : slice.subarray(0, left);
    if (!out.write(chunk)) await new Promise<void>((r) => out.once('drain', () => r()));
  }
  await new Promise<void>((resolve, reject) => out.end((e?: Error | null) => (e ? reject(e) : resolve())));
}

describe('object storage against the test peer', () => {
  let peer: S3Peer;
  let fixture: HomeHost | undefined;
  let home: string;
  let data: string;
  let downloads: string;
  let host: Testhost;
  let dest: StorageDestination;

  beforeAll(async () => {
    peer = await startS3Peer(['b', 'big', 'many']);
    fixture = startHomeHost('orvalix-s3c-');
    ({ home, data, downloads, host } = fixture);
    dest = {
      type: 's3',
      endpointUrl: peer.endpoint,
      bucketName: 'b',
      region: 'us-east-1',
      accessKeyId: peer.accessKeyId,
      secretAccessKey: peer.secretAccessKey,
      prefix: '/EmailBackups/',
    };
  }, 30_000);
  afterAll(async () => {
    await fixture?.close();
    await peer?.stop();
  });
  beforeEach(async () => {
    await peer.reset();
  });

  it.each([
    ['a reachable bucket', {}, true, "Connected to bucket 'b' successfully!"],
    ['no bucket name', { bucketName: '  ' }, false, 'Bucket name is required.'],
    ['no secret key', { secretAccessKey: '' }, false, 'Access Key ID and Secret Access Key are required.'],
    ['a bucket that does not exist', { bucketName: 'nope' }, false, 'Cloud connection failed (404): The specified bucket does not exist'],
    [
      'a wrong secret',
      { secretAccessKey: 'wrong' },
      false,
      'Cloud connection failed (403): The request signature we calculated does not match the signature you provided. Check your key and signing method.',
    ],
    ['an unknown access key', { accessKeyId: 'AKIAUNKNOWN' }, false, /^Cloud connection failed \(403\): /],
    ['nothing listening', { endpointUrl: 'http://127.0.0.1:9' }, false, /^Connection failed: error sending request: /],
  ])('test connection: %s', async (_, fields, success, message) => {
    const got = await testConnection({ ...dest, ...fields });
    expect(got.success).toBe(success);
    if (typeof message === 'string') expect(got.message).toBe(message);
    else expect(got.message).toMatch(message);
  });

  it('uploads, lists, downloads byte-identical and deletes archives whose names need encoding', async () => {
    // No "'" here: this server escapes listed keys twice ("&amp;#x27;"); the
    // listing's decoding is checked on its own.
    const names = ['plain.dovrell', 'a+b@x.test (1)!.dovrell', 'star*(2).zip', 'Grüße ü.dovrell', 'per%cent#?.zip'];
    for (const name of names) {
      const local = join(downloads, 'upload.dovrell');
      writeFileSync(local, `content of ${name}`);
      const progress: number[][] = [];
      const put = await uploadArchive(dest, local, name, (...p) => progress.push(p));
      const size = Buffer.byteLength(`content of ${name}`);
      expect(put).toEqual({ key: `EmailBackups/${name}`, etag: expect.stringMatching(/^[0-9a-f]{32}$/), sizeBytes: size });
      expect(progress).toEqual([
        [0, size, 0],
        [size, size, 100],
      ]);
      rmSync(local);
    }
    const listed = await listRemoteArchives(dest);
    expect(listed.map((a) => a.filename).sort()).toEqual([...names].sort());
    expect(listed.find((a) => a.filename === 'plain.dovrell')).toMatchObject({
      key: 'EmailBackups/plain.dovrell',
      sizeBytes: Buffer.byteLength('content of plain.dovrell'),
      etag: expect.stringMatching(/^[0-9a-f]{32}$/),
      lastModified: expect.stringMatching(/^\d{4}-\d\d-\d\dT/),
    });
    for (const name of names) {
      const got = await downloadArchive(dest, `EmailBackups/${name}`);
      expect(got.localFilePath).toBe(join(downloads, name));
      expect(readFileSync(got.localFilePath, 'utf8')).toBe(`content of ${name}`);
      rmSync(got.localFilePath);
      await expect(deleteRemoteArchive(dest, `EmailBackups/${name}`)).resolves.toBe(true);
    }
    await expect(listRemoteArchives(dest)).resolves.toEqual([]);
  });

  it('uploads an empty file signed with the hash of nothing', async () => {
    const zero = { ...dest, prefix: 'Zero' };
    const local = join(downloads, 'zero.dovrell');
    writeFileSync(local, '');
    await expect(uploadArchive(zero, local)).resolves.toMatchObject({ key: 'Zero/zero.dovrell', sizeBytes: 0 });
    expect((await listRemoteArchives(zero)).map((a) => a.sizeBytes)).toEqual([0]);
    await deleteRemoteArchive(zero, 'Zero/zero.dovrell');
    rmSync(local);
  });

  it('lists every archive past the first page, the newest included, and keeps only .dovrell and .zip', async () => {
    const many = { ...dest, bucketName: 'many', prefix: '' };
    const local = join(data, 'small.bin');
    writeFileSync(local, 'x');
    const names: string[] = [];
    for (let i = 0; i < 250; i++) names.push(`backup_${String(1_700_000_000_000 + i)}.dovrell`);
    for (const name of names) await uploadArchive(many, local, name);
    await uploadArchive(many, local, 'export.zip');
    await uploadArchive(many, local, 'notes.txt');
    const listed = await listRemoteArchives(many);
    expect(listed.map((a) => a.filename)).toEqual([...names, 'export.zip']);
    const pages = (await peer.log()).filter((r) => r.method === 'GET' && r.url.startsWith('/many?'));
    expect(pages.length).toBeGreaterThan(1);
  }, 120_000);

  it('reports a non-XML error body by its first 200 characters', async () => {
    const body = 'E'.repeat(150) + 'F'.repeat(350);
    await peer.fault({ method: 'GET', pathPrefix: '/b', status: 500, body });
    await expect(listRemoteArchives(dest)).rejects.toThrow(`Failed to list archives (500): ${body.slice(0, 200)}`);
  });

  it('answers false for a refused delete', async () => {
    await peer.fault({ method: 'DELETE', pathPrefix: '/b/', status: 404, body: '<Error><Code>NoSuchKey</Code></Error>' });
    await expect(deleteRemoteArchive(dest, 'EmailBackups/gone.dovrell')).resolves.toBe(false);
  });

  it('fails an upload with the store reason and keeps the download target untouched on an error', async () => {
    const local = join(downloads, 'up.dovrell');
    writeFileSync(local, 'abc');
    await expect(uploadArchive({ ...dest, bucketName: 'nope' }, local)).rejects.toThrow(
      'Cloud upload failed (404): The specified bucket does not exist',
    );
    await expect(downloadArchive(dest, 'EmailBackups/missing.dovrell')).rejects.toThrow(
      'Failed to download archive (404): The specified key does not exist.',
    );
    expect(existsSync(join(downloads, 'missing.dovrell'))).toBe(false);
    await expect(uploadArchive({ ...dest, secretAccessKey: '' }, local)).rejects.toThrow('Missing cloud storage credentials.');
    rmSync(local);
  });

  it('keeps the user files: a taken name gets " (2)", a key ending in ".." a generated name', async () => {
    const local = join(downloads, 'report.dovrell');
    writeFileSync(local, 'remote copy');
    await uploadArchive(dest, local);
    writeFileSync(local, 'the user file');
    const got = await downloadArchive(dest, 'EmailBackups/report.dovrell');
    expect(got.localFilePath).toBe(join(downloads, 'report (2).dovrell'));
    expect(readFileSync(got.localFilePath, 'utf8')).toBe('remote copy');
    expect(readFileSync(local, 'utf8')).toBe('the user file');

    const before = readdirSync(downloads).sort();
    await peer.fault({ method: 'GET', pathPrefix: '/b/EmailBackups/', status: 200, body: 'served for ..' });
    const odd = await downloadArchive(dest, 'EmailBackups/..');
    expect(odd.localFilePath).toMatch(new RegExp(`^${downloads}/downloaded_\\d+\\.dovrell$`));
    expect(readFileSync(odd.localFilePath, 'utf8')).toBe('served for ..');
    expect(readdirSync(downloads).sort()).toEqual([...before, odd.localFilePath.slice(downloads.length + 1)].sort());
    expect(readFileSync(local, 'utf8')).toBe('the user file');
  });

  it('runs against a peer that refuses unsigned requests and bodies that do not match their hash', async () => {
    const unsigned = await fetch(`${peer.endpoint}/b?max-keys=1`);
    expect(unsigned.status).toBe(403);
    expect(await unsigned.text()).toContain('<Code>AccessDenied</Code>');
    const local = join(downloads, 'liar.dovrell');
    writeFileSync(local, 'actual bytes');
    const signed = await signRequestSigV4({
      method: 'PUT',
      url: `${peer.endpoint}/b/EmailBackups/liar.dovrell`,
      region: 'us-east-1',
      accessKeyId: peer.accessKeyId,
      secretAccessKey: peer.secretAccessKey,
      payloadHash: createHash('sha256').update('other bytes').digest('hex'),
    });
    const { host: _host, ...headers } = signed.headers;
    const res = await nativeFetch(signed.url, { method: 'PUT', headers, bodyFile: local });
    expect(res.status).toBe(400);
    expect(parseS3Error(res.text())).toBe('The provided x-amz-content-sha256 header does not match what was computed.');
    await expect(listRemoteArchives(dest)).resolves.not.toContainEqual(expect.objectContaining({ filename: 'liar.dovrell' }));
    rmSync(local);
  });

  it('moves a 1 GiB archive up and back byte-identical', async () => {
    const big = { ...dest, bucketName: 'big' };
    const local = join(downloads, 'huge.dovrell');
    await writePattern(local, 1 << 30);
    const put = await uploadArchive(big, local);
    expect(put.sizeBytes).toBe(1 << 30);
    expect(await listRemoteArchives(big)).toMatchObject([{ filename: 'huge.dovrell', sizeBytes: 1 << 30 }]);
    // Fetched into a picked folder, as the user would choose one.
    const folder = join(home, 'picked');
    mkdirSync(folder);
    await host.call('testhost:allow_path', { path: folder, recursive: false });
    const got = await downloadArchive(big, put.key, `${folder}/`);
    expect(got).toEqual({ localFilePath: join(folder, 'huge.dovrell'), sizeBytes: 1 << 30 });
    expect(await sha256Of(got.localFilePath)).toBe(await sha256Of(local));
    await expect(deleteRemoteArchive(big, put.key)).resolves.toBe(true);
    await expect(listRemoteArchives(big)).resolves.toEqual([]);
    rmSync(local);
    rmSync(folder, { recursive: true });
  }, 300_000);

});
