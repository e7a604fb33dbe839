import { createHash, generateKeyPairSync, randomBytes, sign, type KeyObject } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { invoke } from './invoke';
import { useTesthost } from './testhost';
import { check } from './updater';

// A throwaway minisign key, and the key and signature files built by hand in
// minisign's formats, so the native verifier is checked against data it did
// not make itself.
interface Key {
  id: Buffer; // 8 bytes
  publicKey: Buffer; // 32 bytes
  privateKey: KeyObject;
}

function newKey(id: Buffer = randomBytes(8)): Key {
  const pair = generateKeyPairSync('ed25519');
  const jwk = pair.publicKey.export({ format: 'jwk' });
  return { id, publicKey: Buffer.from(jwk.x as string, 'base64url'), privateKey: pair.privateKey };
}

function keyIdText(id: Buffer): string {
  return Buffer.from(id).reverse().toString('hex').toUpperCase();
}

function publicKeyFile(key: Key): string {
  const line = Buffer.concat([Buffer.from('Ed'), key.id, key.publicKey]).toString('base64');
  return `untrusted comment: minisign public key ${keyIdText(key.id)}\n${line}\n`;
}

interface SignOptions {
  algorithm?: 'Ed' | 'ED';
  trustedComment?: string;
  // A trusted comment swapped in after signing.
  forgedComment?: string;
  keyId?: Buffer;
}

function signatureFile(key: Key, data: Buffer, options: SignOptions = {}): string {
  const algorithm = options.algorithm ?? 'ED';
  const message = algorithm === 'ED' ? createHash('blake2b512').update(data).digest() : data;
  const sig = sign(null, message, key.privateKey);
  const comment = options.trustedComment ?? 'timestamp:1700000000\tfile:orvalix.tar.gz\thashed';
  const global = sign(null, Buffer.concat([sig, Buffer.from(comment)]), key.privateKey);
  const line = Buffer.concat([Buffer.from(algorithm), options.keyId ?? key.id, sig]).toString('base64');
  return [
    'untrusted comment: signature from minisign secret key',
    line,
    `trusted comment: ${options.forgedComment ?? comment}`,
    global.toString('base64'),
    '',
  ].join('\n');
}

const b64 = (text: string) => Buffer.from(text).toString('base64');

describe('updater without endpoints', () => {
  let dispose: (() => Promise<void>) | undefined;
  beforeAll(() => {
    const env = { ...process.env };
    delete env.ORVALIX_TEST_UPDATER_ENDPOINTS;
    delete env.ORVALIX_TEST_UPDATER_PUBKEY;
    dispose = useTesthost({ env });
  });
  afterAll(async () => {
    await dispose?.();
  });

  it('fails the check with the exact text', async () => {
    await expect(check()).rejects.toBe('Updater does not have any endpoints set.');
  });
});

describe('updater against a loopback endpoint', () => {
  const key = newKey();
  const pkg = Buffer.concat([Buffer.from('orvalix package '), randomBytes(4096)]);
  // An object, or the answer's text as it stands.
  let manifest: Record<string, unknown> | string = {};
  let served: Buffer = pkg;
  let server: Server;
  let base = '';
  let dataHome = '';
  let dispose: (() => Promise<void>) | undefined;

  const release = (version: string, signature: string, extra: Record<string, unknown> = {}) => ({
    version,
    notes: 'Faster sync',
    pub_date: '2025-01-02T03:04:05Z',
    platforms: { 'linux-x86_64': { url: `${base}/pkg/orvalix-${version}.tar.gz`, signature: b64(signature) } },
    ...extra,
  });
  const updatesFolder = () => join(dataHome, 'com.orvalix.orvalix', 'updates');

  beforeAll(async () => {
    server = createServer((req, res) => {
      if (req.url === '/latest.json') {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(typeof manifest === 'string' ? manifest : JSON.stringify(manifest));
      } else if (req.url?.startsWith('/pkg/')) {
        res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
        res.end(served);
      } else {
        res.writeHead(404);
        res.end();
      }
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    dataHome = mkdtempSync(join(tmpdir(), 'orvalix-updater-'));
    dispose = useTesthost({
      env: {
        ...process.env,
        XDG_DATA_HOME: dataHome,
        // The first endpoint is missing: the check goes on to the next.
        ORVALIX_TEST_UPDATER_ENDPOINTS: JSON.stringify([`${base}/missing.json`, `${base}/latest.json`]),
        ORVALIX_TEST_UPDATER_PUBKEY: b64(publicKeyFile(key)),
      },
    });
  });
  afterAll(async () => {
    await dispose?.();
    await new Promise((resolve) => server.close(resolve));
    rmSync(dataHome, { recursive: true, force: true });
  });
  beforeEach(() => {
    served = pkg;
    rmSync(updatesFolder(), { recursive: true, force: true });
  });

  it.each(['0.4.20', '0.4.21', 'v0.4.21', '0.4.21-rc.1', '0.3.99'])('offers nothing for version %s', async (version) => {
    manifest = release(version, signatureFile(key, pkg));
    await expect(check()).resolves.toBeNull();
  });

  it.each(['0.4.22', '0.5.0', '1.0.0-beta.1'])('offers version %s, newer than 0.4.21', async (version) => {
    manifest = release(version, signatureFile(key, pkg));
    const update = await check();
    expect(update).not.toBeNull();
    expect(update).toMatchObject({
      currentVersion: '0.4.21',
      version,
      date: '2025-01-02T03:04:05Z',
      body: 'Faster sync',
    });
    expect(update!.rawJson).toEqual(manifest);
  });

  it.each(['ED', 'Ed'] as const)('installs a package signed (%s) by the configured key', async (algorithm) => {
    manifest = release('0.5.0', signatureFile(key, pkg, { algorithm }));
    const update = (await check())!;
    const path = await update.downloadAndInstall();
    expect(path).toBe(join(updatesFolder(), 'orvalix-0.5.0.tar.gz'));
    expect(readFileSync(path)).toEqual(pkg);
    await update.close();
  });

  it('takes url and signature from the top of the document too', async () => {
    manifest = {
      version: '0.5.0',
      url: `${base}/pkg/top.bin`,
      signature: b64(signatureFile(key, pkg)),
    };
    const update = (await check())!;
    expect(update.body).toBeNull();
    await update.download();
    await expect(update.install()).resolves.toBe(join(updatesFolder(), 'top.bin'));
  });

  const other = newKey();
  it.each([
    {
      name: 'a package changed after signing',
      signature: () => signatureFile(key, pkg),
      served: () => Buffer.concat([pkg, Buffer.from('x')]),
      error: 'the signature does not match the package',
    },
    {
      name: 'a signature by another key',
      signature: () => signatureFile(other, pkg),
      error: `the signature was made with another key (key id ${keyIdText(other.id)}, expected ${keyIdText(key.id)})`,
    },
    {
      name: 'another key claiming the configured key id',
      signature: () => signatureFile(other, pkg, { keyId: key.id }),
      error: 'the signature does not match the package',
    },
    {
      name: 'a swapped trusted comment',
      signature: () => signatureFile(key, pkg, { forgedComment: 'timestamp:1\tfile:evil' }),
      error: "the signature's trusted comment does not verify",
    },
  ])('refuses $name and keeps nothing', async ({ signature, served: serve, error }) => {
    if (serve) served = serve();
    manifest = release('0.5.0', signature());
    const update = (await check())!;
    await expect(update.downloadAndInstall()).rejects.toBe(`the update package was refused: ${error}`);
    await expect(update.install()).rejects.toBe('the update has not been downloaded');
    expect(existsSync(updatesFolder()) ? readdirSync(updatesFolder()) : []).toEqual([]);
  });

  it('refuses a signature that is not a minisign file', async () => {
    manifest = release('0.5.0', 'untrusted comment: x\nnot base64!\n');
    const update = (await check())!;
    await expect(update.download()).rejects.toBe('the update package was refused: the signature is incomplete');
  });

  it('fails a check whose release has no entry for this platform', async () => {
    manifest = { version: '0.5.0', platforms: { 'windows-x86_64': { url: 'x', signature: 'y' } } };
    await expect(check()).rejects.toBe(
      'Could not fetch a valid release JSON from the remote: the platform `linux-x86_64` was not found in the release\'s `platforms`',
    );
  });

  it('fails a check whose answer nests deeper than the bridge takes, and checks again after it', async () => {
    const deep = JSON.stringify(release('0.5.0', signatureFile(key, pkg)));
    manifest = `${deep.slice(0, -1)},"extra":${'['.repeat(200_000)}${']'.repeat(200_000)}}`;
    await expect(check()).rejects.toBe(
      "Could not fetch a valid release JSON from the remote: the update endpoint's answer is nested more than 128 levels deep",
    );
    manifest = release('0.5.0', signatureFile(key, pkg));
    expect((await check())?.version).toBe('0.5.0');
  });

  it('forgets a closed update', async () => {
    manifest = release('0.5.0', signatureFile(key, pkg));
    const update = (await check())!;
    await update.close();
    await expect(update.download()).rejects.toBe(`resource id ${update.rid} is invalid`);
    await expect(invoke('resources:close', { rid: update.rid })).rejects.toBe(`resource id ${update.rid} is invalid`);
  });
});
