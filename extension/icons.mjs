// The extension's icon, drawn at build time so that no picture is kept in the repository: a
// rounded violet square with a white V, anti-aliased by sampling each pixel 4 × 4 times.
import { deflateSync } from "node:zlib";

const BACKGROUND = [75, 63, 153];
const SAMPLES = 4;

function distanceToSegment(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Coverage of the square and of the V at a point of the unit square.
function shapeAt(x, y) {
  const r = 0.2;
  const cx = Math.min(Math.max(x, r), 1 - r);
  const cy = Math.min(Math.max(y, r), 1 - r);
  const inSquare = Math.hypot(x - cx, y - cy) <= r;
  const stroke = 0.085;
  const inV =
    distanceToSegment(x, y, 0.27, 0.27, 0.5, 0.74) <= stroke ||
    distanceToSegment(x, y, 0.73, 0.27, 0.5, 0.74) <= stroke;
  return { inSquare, inV: inSquare && inV };
}

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// The icon as a PNG file of size × size pixels (8-bit RGBA).
export function iconPng(size) {
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    const row = y * (size * 4 + 1);
    rows[row] = 0; // no filter
    for (let x = 0; x < size; x++) {
      let square = 0;
      let v = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const hit = shapeAt((x + (sx + 0.5) / SAMPLES) / size, (y + (sy + 0.5) / SAMPLES) / size);
          square += hit.inSquare ? 1 : 0;
          v += hit.inV ? 1 : 0;
        }
      }
      const n = SAMPLES * SAMPLES;
      const white = square ? v / square : 0;
      const at = row + 1 + x * 4;
      for (let c = 0; c < 3; c++) {
        rows[at + c] = Math.round(BACKGROUND[c] + (255 - BACKGROUND[c]) * white);
      }
      rows[at + 3] = Math.round((255 * square) / n);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
