import { createDecipheriv } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { Testhost } from '../shell/testhost';
import { createFieldCipher, isEncryptedValue, readSecret } from './cipher';
import { hostKeyFiles } from './testing/keyFiles';

// Every test starts on a new installation: its own data folder, its own pages.
const opened: { hosts: Testhost[]; homes: string[] } = { hosts: [], homes: [] };

function installation() {
  const home = mkdtempSync(join(tmpdir(), 'orvalix-cipher-'));
  opened.homes.push(home);
  const page = () => {
    const host = new Testhost({ env: { ...process.env, XDG_DATA_HOME: home } });
    opened.hosts.push(host);
    return { host, cipher: createFieldCipher(hostKeyFiles(host)) };
  };
  const keyPath = async (host: Testhost) =>
    join((await host.call('path:resolve_directory', { directory: 'AppData' })) as string, 'tamsel.key');
  return { page, keyPath };
}

afterEach(async () => {
  await Promise.all(opened.hosts.splice(0).map((h) => h.close()));
  for (const home of opened.homes.splice(0)) rmSync(home, { recursive: true, force: true });
});

// An independent AES-GCM: Node's own cipher, not the web platform's.
function nodeDecipher(keyText: string, stored: string): string {
  const [iv, data] = stored.split(':').map((p) => Buffer.from(p, 'base64'));
  const decipher = createDecipheriv('aes-256-gcm', Buffer.from(keyText.trim(), 'base64'), iv);
  decipher.setAuthTag(data.subarray(data.length - 16));
  return Buffer.concat([decipher.update(data.subarray(0, data.length - 16)), decipher.final()]).toString('utf8');
}

describe('the key file', () => {
  it('is made by the first enciphering: 44 base64 characters of 32 bytes, 0600 in a 0700 folder', async () => {
    const { page, keyPath } = installation();
    const { host, cipher } = page();
    const stored = await cipher.encryptValue('hunter2 ünïcödé');
    const path = await keyPath(host);
    const text = readFileSync(path, 'utf8');
    expect(text).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    expect(Buffer.from(text, 'base64')).toHaveLength(32);
    expect(statSync(path).mode & 0o777).toBe(0o600);
    expect(statSync(join(path, '..')).mode & 0o777).toBe(0o700);
    expect(stored).toMatch(/^[A-Za-z0-9+/]{16}:[A-Za-z0-9+/]+={0,2}$/);
    expect(nodeDecipher(text, stored)).toBe('hunter2 ünïcödé');
    // A second page reads the same key.
    await expect(page().cipher.decryptValue(stored)).resolves.toBe('hunter2 ünïcödé');
  });

  it('is never made by deciphering', async () => {
    const { page, keyPath } = installation();
    const { host, cipher } = page();
    await expect(cipher.decryptValue('AAAAAAAAAAAAAAAA:AAAAAAAAAAAAAAAAAAAAAA==')).rejects.toThrow(/does not exist/);
    expect(await host.call('fs:exists', { path: 'tamsel.key' })).toBe(false);
    // The failed load cached nothing: enciphering still makes the key.
    await cipher.encryptValue('x');
    expect(readFileSync(await keyPath(host), 'utf8')).toHaveLength(44);
  });

  it('ends with exactly one key when pages encipher at once on a new installation', async () => {
    const { page, keyPath } = installation();
    const pages = [page(), page(), page()];
    // Several values per page at once, as an account list deciphers its rows.
    const stored = await Promise.all(
      pages.flatMap(({ cipher }, p) => [0, 1, 2].map((i) => cipher.encryptValue(`secret ${p}.${i}`))),
    );
    const key = readFileSync(await keyPath(pages[0].host), 'utf8');
    stored.forEach((s, k) => expect(nodeDecipher(key, s)).toBe(`secret ${Math.floor(k / 3)}.${k % 3}`));
    for (const { cipher } of pages) await expect(cipher.decryptValue(stored[0])).resolves.toBe('secret 0.0');
  });

  it.each([
    ['not base64', '!!!!'],
    ['a 16-byte key', Buffer.alloc(16, 7).toString('base64')],
  ])('fails to load when the file holds %s, caching nothing', async (_, content) => {
    const { page } = installation();
    const { host, cipher } = page();
    const dir = (await host.call('path:resolve_directory', { directory: 'AppData' })) as string;
    await host.call('fs:mkdir', { path: dir, recursive: true });
    await host.call('fs:write_text_file', { path: 'tamsel.key', data: content });
    await expect(cipher.encryptValue('x')).rejects.toThrow(/tamsel\.key/);
    await host.call('fs:write_text_file', { path: 'tamsel.key', data: `  ${Buffer.alloc(32, 1).toString('base64')}\n` });
    const stored = await cipher.encryptValue('x');
    expect(nodeDecipher(Buffer.alloc(32, 1).toString('base64'), stored)).toBe('x');
  });
});

describe('enciphering and deciphering', () => {
  it('round-trips, the empty text too, with a fresh IV every time', async () => {
    const { cipher } = installation().page();
    const empty = await cipher.encryptValue('');
    expect(empty.split(':')[0]).toHaveLength(16);
    expect(empty.split(':')[1]).not.toBe('');
    await expect(cipher.decryptValue(empty)).resolves.toBe('');
    const [a, b] = await Promise.all([cipher.encryptValue('same'), cipher.encryptValue('same')]);
    expect(a).not.toBe(b);
    expect(isEncryptedValue(a) && isEncryptedValue(empty)).toBe(true);
  });

  it.each(['no colon at all', ':AAAA', 'AAAAAAAAAAAAAAAA:', 'a:b:c'])(
    'refuses %j as "Invalid encrypted value format"',
    async (stored) => {
      const { cipher } = installation().page();
      await expect(cipher.decryptValue(stored)).rejects.toThrow('Invalid encrypted value format');
    },
  );

  it('fails on an altered value and under another key; readers keep the stored value', async () => {
    const one = installation().page().cipher;
    const other = installation().page().cipher;
    const stored = await one.encryptValue('token');
    const [iv, data] = stored.split(':');
    const flipped = `${iv}:${(data[0] === 'A' ? 'B' : 'A') + data.slice(1)}`;
    await expect(one.decryptValue(flipped)).rejects.toThrow();
    await other.encryptValue('makes its own key');
    await expect(other.decryptValue(stored)).rejects.toThrow();
    const reasons: unknown[] = [];
    await expect(readSecret(stored, (r) => reasons.push(r), other)).resolves.toBe(stored);
    expect(reasons).toHaveLength(1);
  });
});

describe('isEncryptedValue', () => {
  it.each([
    ['plain-password', false],
    ['a:b:c', false],
    ['AAAAAAAAAAAAAAA:AAAA', false], // 15 characters before the colon
    ['AAAAAAAAAAAAAA!!:AAAA', false], // 16 characters, not base64
    ['AAAAAAAAAAAAAAAA:not base64!', false],
    ['AAAAAAAAAAAAAAAA:AAAA', true],
  ])('%j -> %s', (text, expected) => {
    expect(isEncryptedValue(text)).toBe(expected);
  });

  it('leaves readers a plain value as it is', async () => {
    await expect(readSecret('old-plain-password')).resolves.toBe('old-plain-password');
    await expect(readSecret('')).resolves.toBe('');
    await expect(readSecret(null)).resolves.toBeNull();
  });
});
