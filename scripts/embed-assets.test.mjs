import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';
import { afterEach, describe, expect, it } from 'vitest';
import { assetKeyHash, generate, inlineScripts, placeKeys } from './embed-assets.mjs';

const sha = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;

// Reads back the bytes of a C++ string literal sequence as the generator writes them.
function literalBytes(source) {
  const bytes = [];
  for (const [, body] of source.matchAll(/"((?:[^"\\]|\\.)*)"/g)) {
    for (let i = 0; i < body.length; i++) {
      if (body[i] !== '\\') {
        bytes.push(body.charCodeAt(i));
      } else if (/[0-7]/.test(body[i + 1])) {
        bytes.push(parseInt(body.slice(i + 1, i + 4), 8));
        i += 3;
      } else {
        bytes.push(body.charCodeAt(i + 1));
        i += 1;
      }
    }
  }
  return Buffer.from(bytes);
}

function storedAsset(cpp, index) {
  const m = cpp.match(new RegExp(`kAsset${index}\\[(\\d+)\\] =\\n([\\s\\S]*?);\\n`));
  const bytes = literalBytes(m[2]);
  expect(bytes.length + 1).toBe(Number(m[1]));
  return bytes;
}

describe('asset key hash', () => {
  it.each([
    { key: '', seed: 0n, hash: 0xcbf29ce484222325n },
    { key: 'a', seed: 0n, hash: 0xaf63dc4c8601ec8cn },
    { key: 'foobar', seed: 0n, hash: 0x85944171f73967e8n },
    { key: '', seed: 0xffn, hash: 0xcbf29ce484222325n ^ 0xffn },
  ])('is FNV-1a 64 with the seed in the offset basis ($key, $seed)', ({ key, seed, hash }) => {
    expect(assetKeyHash(Buffer.from(key), seed)).toBe(hash);
  });
});

describe('key placement', () => {
  it.each([
    { name: 'keys that differ only in a high bit of one character', keys: ['/a0', '/ap', '/b0', '/bp'] },
    {
      name: 'a build-sized set of keys',
      keys: ['/index.html', '/splashscreen.html', ...Array.from({ length: 30 }, (_, i) => `/assets/c${i}-x.js`)],
    },
  ])('gives every key a slot of its own: $name', ({ keys }) => {
    const { seed, size, slots } = placeKeys(keys);
    expect(slots.filter((i) => i !== -1).sort((a, b) => a - b)).toEqual(keys.map((_, i) => i));
    slots.forEach((i, slot) => {
      if (i !== -1) expect(Number(assetKeyHash(Buffer.from(keys[i]), seed) % BigInt(size))).toBe(slot);
    });
  });

  it('refuses duplicate keys', () => {
    expect(() => placeKeys(['/a', '/a'])).toThrow('duplicate asset keys');
  });
});

describe('inline scripts of a page', () => {
  it('are the bodies of script elements without src', () => {
    const html = '<script type="module" crossorigin src="/assets/main-1.js"></script><SCRIPT>a()</SCRIPT><script data-x>\nb()\n</script >';
    expect(inlineScripts(html)).toEqual(['a()', '\nb()\n']);
  });
});

describe('generated table', () => {
  let dir;
  afterEach(() => rmSync(dir, { recursive: true, force: true }));

  function build(files) {
    dir = mkdtempSync(join(tmpdir(), 'embed-assets-'));
    for (const [path, content] of Object.entries(files)) {
      mkdirSync(join(dir, path, '..'), { recursive: true });
      writeFileSync(join(dir, path), content);
    }
    return generate(dir);
  }

  it('stores every file compressed under its slash key, with the hashes of scripts and inline scripts', () => {
    const binary = Buffer.from(Array.from({ length: 512 }, (_, i) => (i * 7) % 256));
    const js = 'export const q = "??=" + "\\\\" + \'"\';\n';
    const { text, assets, scriptHashes, pageHashes } = build({
      'index.html': '<script src="/assets/main-a.js"></script><script>go()</script>',
      'splashscreen.html': '<p>no script</p>',
      'assets/main-a.js': js,
      'assets/deep/icon-b.png': binary,
    });

    expect(assets.map((a) => a.key)).toEqual(['/assets/deep/icon-b.png', '/assets/main-a.js', '/index.html', '/splashscreen.html']);
    expect(scriptHashes).toEqual([sha(js)]);
    expect(pageHashes).toEqual([
      { page: '/index.html', hashes: [sha('go()')] },
      { page: '/splashscreen.html', hashes: [] },
    ]);
    assets.forEach((a, i) => expect(brotliDecompressSync(storedAsset(text, i)).equals(a.bytes)).toBe(true));
  });

  it('comes out the same for the same files', () => {
    const files = { 'index.html': '<p></p>', 'assets/b.js': 'b', 'assets/a.js': 'a' };
    const first = build(files).text;
    rmSync(dir, { recursive: true, force: true });
    expect(build(files).text).toBe(first);
  });

  it('refuses a folder without index.html', () => {
    expect(() => build({ 'assets/a.js': 'a' })).toThrow(/holds no index\.html/);
  });
});
