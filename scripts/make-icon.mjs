// Draws the application icon (a rounded teal square with a white envelope) as
// a 512×512 RGBA PNG. Run once by hand; the PNG is kept in the repository:
//   node scripts/make-icon.mjs ui/assets/icon.png
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const SIZE = 512;
const SUPERSAMPLE = 4;

function roundedRectDistance(x, y, cx, cy, halfW, halfH, radius) {
  const qx = Math.abs(x - cx) - (halfW - radius);
  const qy = Math.abs(y - cy) - (halfH - radius);
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - radius;
}

function segmentDistance(x, y, ax, ay, bx, by) {
  const vx = bx - ax;
  const vy = by - ay;
  const t = Math.max(0, Math.min(1, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)));
  return Math.hypot(x - (ax + t * vx), y - (ay + t * vy));
}

// Colour of one sample, straight (not premultiplied) RGBA in 0..1.
function sample(x, y) {
  if (roundedRectDistance(x, y, 256, 256, 240, 240, 112) > 0) return [0, 0, 0, 0];
  // A soft vertical gradient keeps the tile from looking flat.
  const t = y / SIZE;
  let rgb = [0.078 + 0.04 * (1 - t), 0.596 + 0.08 * (1 - t), 0.557 + 0.06 * (1 - t)];
  const envelope = roundedRectDistance(x, y, 256, 262, 150, 104, 22) <= 0;
  if (envelope) {
    rgb = [1, 1, 1];
    const flap = Math.min(
      segmentDistance(x, y, 122, 178, 256, 282),
      segmentDistance(x, y, 256, 282, 390, 178),
    );
    if (flap <= 11) rgb = [0.078, 0.596, 0.557];
  }
  return [...rgb, 1];
}

function render() {
  const rows = Buffer.alloc(SIZE * (SIZE * 4 + 1));
  const n = SUPERSAMPLE * SUPERSAMPLE;
  for (let py = 0; py < SIZE; py++) {
    const row = py * (SIZE * 4 + 1);
    rows[row] = 0; // filter: none
    for (let px = 0; px < SIZE; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < SUPERSAMPLE; sy++) {
        for (let sx = 0; sx < SUPERSAMPLE; sx++) {
          const [cr, cg, cb, ca] = sample(px + (sx + 0.5) / SUPERSAMPLE, py + (sy + 0.5) / SUPERSAMPLE);
          r += cr * ca; g += cg * ca; b += cb * ca; a += ca;
        }
      }
      const o = row + 1 + px * 4;
      const alpha = a / n;
      rows[o] = alpha ? Math.round((r / a) * 255) : 0;
      rows[o + 1] = alpha ? Math.round((g / a) * 255) : 0;
      rows[o + 2] = alpha ? Math.round((b / a) * 255) : 0;
      rows[o + 3] = Math.round(alpha * 255);
    }
  }
  return rows;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, i) => {
  let c = i;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(SIZE, 0);
ihdr.writeUInt32BE(SIZE, 4);
ihdr[8] = 8; // bit depth
ihdr[9] = 6; // colour type: RGBA
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', ihdr),
  chunk('IDAT', deflateSync(render(), { level: 9 })),
  chunk('IEND', Buffer.alloc(0)),
]);

const out = process.argv[2];
if (!out) {
  console.error('usage: node scripts/make-icon.mjs OUTPUT.png');
  process.exit(2);
}
writeFileSync(out, png);
