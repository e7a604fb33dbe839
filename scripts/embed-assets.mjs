// Turns the pages build into the program's asset table (C++), as declared in
// src/shell/embedded_assets.hpp:
//   node scripts/embed-assets.mjs <build folder> <output .cpp>
// Every file is stored Brotli-compressed under "/" + its path in the build
// folder. Keys are placed with a seeded FNV-1a hash whose seed is searched so
// that no two keys share a slot; the emitted file re-checks every placement
// with static_assert, so a generator that disagrees with the header's hash
// cannot produce a program.
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { brotliCompressSync, constants as zlibConstants } from 'node:zlib';

const FNV_OFFSET = 0xcbf29ce484222325n;
const FNV_PRIME = 0x100000001b3n;
const MASK64 = (1n << 64n) - 1n;
// No build comes near this; reaching it means the keys defeat the hash.
const MAX_SLOTS = 1 << 20;

export function assetKeyHash(keyBytes, seed) {
  let h = FNV_OFFSET ^ seed;
  for (const c of keyBytes) {
    h ^= BigInt(c);
    h = (h * FNV_PRIME) & MASK64;
  }
  return h;
}

function nextPow2(n) {
  let size = 1;
  while (size < n) size *= 2;
  return size;
}

// Finds the smallest power-of-two table, and in it the first seed, for which
// every key has a slot of its own. FNV-1a's low k bits depend only on the low
// k bits of the seed (and of the key's bytes), so with 2^k slots the seeds
// 0 … 2^k-1 are all there are to try; keys that differ only in high bits of
// their characters need a bigger table to part.
export function placeKeys(keys) {
  const encoded = keys.map((k) => Buffer.from(k, 'utf8'));
  if (new Set(keys).size !== keys.length) throw new Error('duplicate asset keys');
  for (let size = nextPow2(Math.max(2 * keys.length, 1)); size <= MAX_SLOTS; size *= 2) {
    const bigSize = BigInt(size);
    for (let seed = 0n; seed < bigSize; seed++) {
      const slots = new Array(size).fill(-1);
      let ok = true;
      for (let i = 0; i < encoded.length; i++) {
        const slot = Number(assetKeyHash(encoded[i], seed) % bigSize);
        if (slots[slot] !== -1) {
          ok = false;
          break;
        }
        slots[slot] = i;
      }
      if (ok) return { seed, size, slots };
    }
  }
  throw new Error(`no collision-free placement of ${keys.length} keys within ${MAX_SLOTS} slots`);
}

function walk(root, folder = root) {
  const files = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) files.push(...walk(root, path));
    else if (entry.isFile()) files.push(path);
  }
  return files;
}

function sha256Source(bytes) {
  return `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
}

// Bodies of the inline <script> elements of a page (those without src).
export function inlineScripts(html) {
  const bodies = [];
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    if (/\ssrc\s*=/i.test(` ${m[1]}`)) continue;
    bodies.push(m[2]);
  }
  return bodies;
}

function compareBytes(a, b) {
  return Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));
}

// C++ string literal text for arbitrary bytes. Non-printable bytes become
// three-digit octal escapes, which can never swallow a following digit.
function cString(bytes, lineLength = 0) {
  const pieces = [];
  let current = '';
  let width = 0;
  for (const b of bytes) {
    let text;
    if (b === 0x5c) text = '\\\\';
    else if (b === 0x22) text = '\\"';
    else if (b === 0x3f) text = '\\?';
    else if (b >= 0x20 && b < 0x7f) text = String.fromCharCode(b);
    else text = '\\' + b.toString(8).padStart(3, '0');
    current += text;
    width += text.length;
    if (lineLength > 0 && width >= lineLength) {
      pieces.push(`"${current}"`);
      current = '';
      width = 0;
    }
  }
  if (current !== '' || pieces.length === 0) pieces.push(`"${current}"`);
  return pieces.join('\n    ');
}

export function collectAssets(buildDir) {
  const assets = walk(buildDir).map((path) => {
    const key = '/' + relative(buildDir, path).split(sep).join('/');
    const bytes = readFileSync(path);
    return { key, bytes };
  });
  assets.sort((a, b) => compareBytes(a.key, b.key));
  return assets;
}

export function generate(buildDir) {
  const assets = collectAssets(buildDir);
  if (!assets.some((a) => a.key === '/index.html')) {
    throw new Error(`${buildDir} holds no index.html: is it the pages build folder?`);
  }
  const scriptHashes = assets
    .filter((a) => /\.m?js$/.test(a.key))
    .map((a) => sha256Source(a.bytes));
  const pageHashes = assets
    .filter((a) => a.key.endsWith('.html'))
    .map((a) => ({
      page: a.key,
      hashes: inlineScripts(a.bytes.toString('utf8')).map((body) => sha256Source(Buffer.from(body, 'utf8'))),
    }));
  const { seed, size, slots } = placeKeys(assets.map((a) => a.key));

  const out = [];
  out.push('// Generated by scripts/embed-assets.mjs from the pages build. Do not edit.');
  out.push('#include "shell/embedded_assets.hpp"');
  out.push('');
  out.push('namespace orvalix::shell {');
  out.push('namespace {');
  out.push('');
  out.push(`constexpr std::uint64_t kSeed = 0x${seed.toString(16)}ull;`);
  out.push(`constexpr std::size_t kSlotCount = ${size};`);
  out.push('');
  assets.forEach((a, i) => {
    const compressed = brotliCompressSync(a.bytes, {
      params: {
        [zlibConstants.BROTLI_PARAM_QUALITY]: 11,
        [zlibConstants.BROTLI_PARAM_SIZE_HINT]: a.bytes.length,
      },
    });
    a.compressedSize = compressed.length;
    out.push(`// ${a.key}: ${a.bytes.length} bytes, ${compressed.length} compressed`);
    // The literal's closing NUL is not part of the asset: the span below has the exact size.
    out.push(`constexpr unsigned char kAsset${i}[${compressed.length + 1}] =\n    ${cString(compressed, 160)};`);
    out.push('');
  });

  out.push('constexpr EmbeddedAsset kSlots[kSlotCount] = {');
  for (let s = 0; s < size; s++) {
    const i = slots[s];
    if (i === -1) out.push('    {},');
    else {
      const a = assets[i];
      out.push(`    {${cString(Buffer.from(a.key, 'utf8'))}, {kAsset${i}, ${a.compressedSize}}},`);
    }
  }
  out.push('};');
  out.push('');
  slots.forEach((i, s) => {
    if (i === -1) return;
    out.push(`static_assert(asset_key_hash(${cString(Buffer.from(assets[i].key, 'utf8'))}, kSeed) % kSlotCount == ${s});`);
  });
  out.push('');

  const stringViews = (list) => list.map((h) => `    ${cString(Buffer.from(h, 'utf8'))},`).join('\n');
  let scriptSpan = 'std::span<const std::string_view>{}';
  if (scriptHashes.length > 0) {
    out.push(`constexpr std::string_view kScriptHashes[] = {\n${stringViews(scriptHashes)}\n};`);
    scriptSpan = 'std::span<const std::string_view>(kScriptHashes)';
  }
  const pageEntries = pageHashes.map((p, n) => {
    if (p.hashes.length === 0) return `    {${cString(Buffer.from(p.page, 'utf8'))}, {}},`;
    out.push(`constexpr std::string_view kPageHashes${n}[] = {\n${stringViews(p.hashes)}\n};`);
    return `    {${cString(Buffer.from(p.page, 'utf8'))}, std::span<const std::string_view>(kPageHashes${n})},`;
  });
  out.push(`constexpr PageHashes kPages[] = {\n${pageEntries.join('\n')}\n};`);
  out.push('');
  out.push('constexpr EmbeddedAssetTable kTable{');
  out.push('    std::span<const EmbeddedAsset>(kSlots),');
  out.push('    kSeed,');
  out.push(`    ${scriptSpan},`);
  out.push('    std::span<const PageHashes>(kPages),');
  out.push('};');
  out.push('');
  out.push('}  // namespace');
  out.push('');
  out.push('const EmbeddedAssetTable& embedded_assets() { return kTable; }');
  out.push('');
  out.push('}  // namespace orvalix::shell');
  out.push('');
  return { text: out.join('\n'), assets, seed, size, scriptHashes, pageHashes };
}

function main() {
  const [buildDir, outFile] = process.argv.slice(2);
  if (!buildDir || !outFile) {
    console.error('usage: node scripts/embed-assets.mjs <build folder> <output .cpp>');
    process.exit(2);
  }
  const { text } = generate(buildDir);
  mkdirSync(dirname(outFile), { recursive: true });
  // Written beside and renamed, so an interrupted run leaves no half file that
  // the build would take as up to date.
  const temp = `${outFile}.tmp`;
  writeFileSync(temp, text);
  renameSync(temp, outFile);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  try {
    main();
  } catch (e) {
    console.error(`embed-assets: ${e instanceof Error ? e.message : e}`);
    process.exit(1);
  }
}
