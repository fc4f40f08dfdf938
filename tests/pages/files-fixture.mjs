// Real files for the page tests of Tidy, the tools and Grab text on the real host: PDFs
// written here and checked with qpdf, pictures of words drawn by ImageMagick (which the
// host reads with Tesseract), and the memories that saw them, in a test HOME.

import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, utimesSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { deflateSync } from 'node:zlib';
import { event, png } from './seeded-memory.mjs';

// Debian's ImageMagick, by its own path.
const CONVERT = '/usr/bin/convert';

const iso = (ms) => new Date(Math.round(ms / 1000) * 1000).toISOString().replace('.000Z', 'Z');
const DAY = 86400000;

export function write(path, content, { ageDays = 0 } = {}) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, content);
  return ageDays ? age(path, ageDays) : path;
}

// Sets the file's times `days` back.
export function age(path, days) {
  const t = (Date.now() - days * DAY) / 1000;
  utimesSync(path, t, t);
  return path;
}

// The folders a desktop HOME has, so the pages find them all.
export function homeFolders(home) {
  for (const dir of ['Downloads', 'Desktop', 'Documents', 'Pictures/Screenshots']) mkdirSync(join(home, dir), { recursive: true });
}

// ---- PDFs ----

// A PDF of pages, each a line of text ({ text }) or a grey picture filling an A4-sized
// page ({ picture: { width, height, pixels } }). The offsets of the cross-reference table
// are counted as written, so qpdf finds nothing to repair.
export function pdf(pages) {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add(null);
  const tree = add(null);
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const kids = [];
  for (const page of pages) {
    let resources;
    let content;
    if (page.picture) {
      const { width, height, pixels } = page.picture;
      const data = deflateSync(pixels);
      const image = add(Buffer.concat([
        Buffer.from(`<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length ${data.length} >>\nstream\n`),
        data, Buffer.from('\nendstream'),
      ]));
      resources = `<< /XObject << /Im0 ${image} 0 R >> >>`;
      content = 'q 595 0 0 842 0 0 cm /Im0 Do Q';
    } else {
      resources = `<< /Font << /F1 ${font} 0 R >> >>`;
      content = `BT /F1 24 Tf 72 760 Td (${String(page.text ?? '').replace(/[()\\]/g, '\\$&')}) Tj ET`;
    }
    const stream = add(`<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}\nendstream`);
    kids.push(add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 595 842] /Resources ${resources} /Contents ${stream} 0 R >>`));
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objects[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  const parts = [Buffer.from('%PDF-1.4\n')];
  let at = parts[0].length;
  const offsets = [];
  objects.forEach((body, i) => {
    const piece = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`), Buffer.isBuffer(body) ? body : Buffer.from(body), Buffer.from('\nendobj\n')]);
    offsets.push(at);
    parts.push(piece);
    at += piece.length;
  });
  const xref = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` + offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('') +
    `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${at}\n%%EOF\n`;
  parts.push(Buffer.from(xref));
  return Buffer.concat(parts);
}

export function writePdf(path, pages) {
  write(path, pdf(pages));
  qpdfCheck(path);
  return path;
}

// Throws unless qpdf finds the file sound.
export function qpdfCheck(path) {
  return execFileSync('qpdf', ['--check', path], { encoding: 'utf8' });
}

export const pageCount = (path) => Number(execFileSync('qpdf', ['--show-npages', path], { encoding: 'utf8' }).trim());

export function lockPdf(from, to, password) {
  execFileSync('qpdf', ['--encrypt', password, password, '256', '--', from, to]);
  return to;
}

// ---- Pictures of words ----

// Lines of dark words on white, as ImageMagick draws them; `format` "png" writes a file,
// "gray" gives the raw 8-bit pixels.
function drawWords(lines, { width, height, size, format, path = '-' }) {
  const args = ['-size', `${width}x${height}`, 'xc:white', '-font', 'DejaVu-Sans', '-pointsize', String(size), '-fill', 'black'];
  lines.forEach((text, i) => args.push('-annotate', `+${Math.round(size * 1.5)}+${Math.round(size * 2.5 + i * size * 2.2)}`, text));
  args.push('-depth', '8', `${format}:${path}`);
  return execFileSync(CONVERT, args, { maxBuffer: 64 * 1024 * 1024 });
}

export function wordsPicture(path, lines, { width = 1400, height = 500, size = 40 } = {}) {
  mkdirSync(dirname(path), { recursive: true });
  drawWords(lines, { width, height, size, format: 'png', path });
  return path;
}

// A scan: every page a picture of its words, at 150 dots per inch.
export function scanPdf(path, pageLines) {
  const width = 1240;
  const height = 1754;
  return writePdf(path, pageLines.map((lines) => ({ picture: { width, height, pixels: drawWords(lines, { width, height, size: 34, format: 'gray' }) } })));
}

// ---- The memories ----

// A memory of a file on disk, as the file collector makes it, so the library pass finds it.
export const fileEvent = (path, text, ago, o = {}) => event({
  source_type: 'file', event_type: 'created', timestamp_start: iso(Date.now() - ago), file_path: path, extracted_text: text, ...o,
});

export { png, event };
