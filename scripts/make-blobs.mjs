// Draws the moving background's five blobs, light and dark, as small RGBA
// PNGs of what the engine's 80 px blur makes of each one's radial gradient
// (two colours, the second at 50 %, transparent at 70 % of the farthest
// corner, clipped to the circle). The page scales them up instead of
// blurring at every paint. Run once by hand; the PNGs are kept in the
// repository:
//   node scripts/make-blobs.mjs ui/assets/blobs
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

// The blur's standard deviation, and how far past the disc its glow is drawn
// (at 2 σ less than 1 % of it is left).
const SIGMA = 80;
const GLOW = 160;
// Pixels of the image a side; the profile is smooth enough to be scaled up.
const PIXELS = 64;
// Grid step of the convolution, in CSS pixels.
const STEP = 2;

const BLOBS = [
  { name: '1', size: 500, light: ['#c7d2fe', '#a5b4fc'], dark: ['#1e40af', '#1d4ed8'] },
  { name: '2', size: 450, light: ['#ddd6fe', '#c4b5fd'], dark: ['#5b21b6', '#6d28d9'] },
  { name: '3', size: 400, light: ['#fecdd3', '#fda4af'], dark: ['#9d174d', '#be185d'] },
  { name: '4', size: 350, light: ['#d9c8ae', '#c4a882'], dark: ['#065f46', '#047857'] },
  { name: '5', size: 300, light: ['#fde68a', '#fbbf24'], dark: ['#92400e', '#b45309'] },
];

const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));

// The unblurred blob at radius r: premultiplied [r, g, b, a], a in 0..1.
function gradient(size, first, second) {
  const radius = size / 2;
  const corner = radius * Math.SQRT2;
  return (r) => {
    if (r > radius) return [0, 0, 0, 0];
    const t = r / corner;
    if (t <= 0.5) return [...first.map((v, i) => v + (second[i] - v) * (t / 0.5)), 1];
    if (t <= 0.7) {
      const a = 1 - (t - 0.5) / 0.2;
      return [...second.map((v) => v * a), a];
    }
    return [0, 0, 0, 0];
  };
}

// The blurred blob's premultiplied value along a radius, from its centre to
// the edge of the glow: a separable gaussian over a grid, read on its middle row.
function blurredProfile(size, first, second) {
  const source = gradient(size, first, second);
  const half = size / 2 + GLOW;
  const n = Math.ceil((2 * half) / STEP) | 1;
  const mid = (n - 1) / 2;
  const sigma = SIGMA / STEP;
  const reach = Math.ceil(3 * sigma);
  const kernel = [];
  for (let i = -reach; i <= reach; i++) kernel.push(Math.exp(-(i * i) / (2 * sigma * sigma)));
  const sum = kernel.reduce((a, b) => a + b, 0);
  const image = Array.from({ length: 4 }, () => new Float64Array(n * n));
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      const value = source(Math.hypot(x - mid, y - mid) * STEP);
      for (let c = 0; c < 4; c++) image[c][y * n + x] = value[c];
    }
  }
  const channels = [];
  for (let c = 0; c < 4; c++) {
    const across = new Float64Array(n * n);
    for (let y = 0; y < n; y++) {
      for (let x = 0; x < n; x++) {
        let acc = 0;
        for (let i = -reach; i <= reach; i++) {
          const xx = x + i;
          if (xx >= 0 && xx < n) acc += kernel[i + reach] * image[c][y * n + xx];
        }
        across[y * n + x] = acc / sum;
      }
    }
    const line = new Float64Array(n);
    for (let x = 0; x < n; x++) {
      let acc = 0;
      for (let i = -reach; i <= reach; i++) {
        const y = Math.round(mid) + i;
        if (y >= 0 && y < n) acc += kernel[i + reach] * across[y * n + x];
      }
      line[x] = acc / sum;
    }
    channels.push(line);
  }
  return (r) => {
    const x = Math.min(n - 1, mid + r / STEP);
    const i = Math.floor(x);
    const j = Math.min(n - 1, i + 1);
    return channels.map((line) => line[i] + (line[j] - line[i]) * (x - i));
  };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

function blobPng(size, [first, second]) {
  const profile = blurredProfile(size, rgb(first), rgb(second));
  const half = size / 2 + GLOW;
  const stride = PIXELS * 4 + 1;
  const raw = Buffer.alloc(PIXELS * stride);
  for (let y = 0; y < PIXELS; y++) {
    for (let x = 0; x < PIXELS; x++) {
      const r = Math.hypot(((x + 0.5) / PIXELS) * 2 - 1, ((y + 0.5) / PIXELS) * 2 - 1) * half;
      const [pr, pg, pb, a] = r >= half ? [0, 0, 0, 0] : profile(r);
      const at = y * stride + 1 + x * 4;
      // PNG holds straight alpha.
      [pr, pg, pb].forEach((v, c) => (raw[at + c] = a > 1e-4 ? Math.round(Math.min(255, v / a)) : 0));
      raw[at + 3] = Math.round(a * 255);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(PIXELS, 0);
  header.writeUInt32BE(PIXELS, 4);
  header[8] = 8;
  header[9] = 6;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const folder = process.argv[2];
if (!folder) throw new Error('usage: node scripts/make-blobs.mjs OUTPUT_FOLDER');
mkdirSync(folder, { recursive: true });
for (const blob of BLOBS) {
  for (const theme of ['light', 'dark']) writeFileSync(join(folder, `${theme}-${blob.name}.png`), blobPng(blob.size, blob[theme]));
}
