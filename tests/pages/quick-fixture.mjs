// The world of the quick-search bar's and the screenshot card's tests on the real host: real
// files (pictures among them, so thumbnails are made from them), desktop entries of two
// applications and a settings panel, and the memories of them, all made a minute or so
// before now. Also a count of the replies each page has received, so a test knows a reply
// it let go has been handled.

import { deflateSync } from 'node:zlib';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// A PNG file of one colour.
export function png(width, height, [r, g, b]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per sample
  header[9] = 2; // RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(pixels)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

const iso = (ms) => new Date(ms).toISOString().replace(/\.\d+Z$/, 'Z');
export const ev = (id, o = {}) => ({
  id, timestamp_start: iso(Date.now() - id * 5000), timestamp_end: null, source_type: 'file', event_type: 'opened',
  platform: 'other', application_key: null, application_name: null, window_title: null, url: null, file_path: null,
  extracted_text: null, screenshot_reference: null, metadata: null, sensitivity_flags: 0, ...o,
});
export const ocrLines = (text) => text.split('\n').map((t, i) => ({ text: t, x: 0.1, y: 0.05 + 0.1 * i, w: 0.6, h: 0.06 }));

// Markup as a page or a file could have put it into a memory.
export const HOSTILE_TEXT = '<img src=x onerror="window.__pwned=1"><b class="pwn">x</b>';

// Makes the files and the desktop entries; `seed` are the memories of them, `env` points the
// host at the entries. `remove()` takes it all away.
export function quickWorld() {
  const root = mkdtempSync(join(tmpdir(), 'vm-quick-'));
  const file = (rel, bytes = 'x') => {
    const p = join(root, rel);
    mkdirSync(dirname(p), { recursive: true });
    writeFileSync(p, bytes);
    return p;
  };
  const paths = {
    roadmap: file('Documents/Lantern/Lantern roadmap.pdf'),
    invoice: file('Downloads/lantern-invoice.pdf'),
    budget: file('Desktop/lantern-budget.xlsx'),
    chart: file('Pictures/Screenshots/Screenshot lantern chart.png', png(320, 200, [220, 40, 40])),
    board: file('Pictures/Screenshots/Screenshot lantern board.png', png(320, 200, [40, 60, 220])),
    folder: join(root, 'Documents/Lantern'),
    // A name that is markup (without a "/", which would make it a folder).
    hostile: file('Documents/<img src=x onerror="window.__pwned=1">.pdf'),
  };
  const apps = join(root, 'share/applications');
  mkdirSync(apps, { recursive: true });
  const entry = (name, lines) => writeFileSync(join(apps, name), ['[Desktop Entry]', 'Type=Application', 'Exec=true', ...lines, ''].join('\n'));
  entry('lantern-studio.desktop', ['Name=Lantern Studio', 'Icon=' + file('icons/studio.png', png(64, 64, [40, 200, 40]))]);
  entry('lantern-notes.desktop', ['Name=Lantern Notes', 'Icon=no-such-icon']);
  entry('gnome-lantern-panel.desktop', ['Name=Lantern Lights', 'NoDisplay=true', 'Categories=GTK;Settings;X-GNOME-Settings-Panel;']);
  const due = new Date(Date.now() + 20 * 86400000).toISOString().slice(0, 10);
  const seed = [
    ev(1, { source_type: 'document', file_path: paths.roadmap, application_name: 'Viewer', extracted_text: 'Lantern roadmap. Research in May, design in June.' }),
    ev(2, { source_type: 'browser', event_type: 'visited', application_key: 'browser:chrome', application_name: 'Chrome', window_title: 'Lantern launch checklist - Google Chrome', url: 'https://planning.example.com/lantern', extracted_text: 'Launch checklist for the lantern' }),
    ev(3, { source_type: 'download', event_type: 'downloaded', file_path: paths.invoice, url: 'https://billing.example.net/i/2041', extracted_text: `Invoice 2041 lantern. Total due 1,250.00 EUR. Payment due ${due}.` }),
    ev(4, { source_type: 'screenshot', event_type: 'captured', screenshot_reference: paths.chart, extracted_text: 'Lantern weekly visitors 4,812\nUp by a third', metadata: { ocr_lines: ocrLines('Lantern weekly visitors 4,812\nUp by a third') } }),
    ev(5, { source_type: 'clipboard', event_type: 'copied', application_name: 'Terminal', extracted_text: 'lantern --build --release' }),
    ev(6, { source_type: 'file', event_type: 'created', file_path: paths.budget }),
    ev(7, { source_type: 'screenshot', event_type: 'captured', screenshot_reference: paths.board, extracted_text: 'Lantern board: three columns', metadata: { ocr_lines: ocrLines('Lantern board: three columns') } }),
    ev(8, { source_type: 'document', file_path: paths.hostile, application_name: HOSTILE_TEXT, window_title: HOSTILE_TEXT, extracted_text: HOSTILE_TEXT }),
  ];
  return { root, paths, seed, env: { XDG_DATA_DIRS: join(root, 'share') }, remove: () => rmSync(root, { recursive: true, force: true }) };
}

// Counts, in window.__answered by command, the replies of the host that the page has
// handled: the count goes up in the same task as the reply is given to the page, so a test
// that sees it also sees what the page made of the reply. window.__sent counts the calls
// as the page makes them, so a test knows what is still on its way to the host.
export const COUNT_REPLIES = {
  content: `(() => {
    const base = window.fetch.bind(window);
    window.__answered = {};
    window.__sent = {};
    window.fetch = async (url, init) => {
      const invoke = String(url).startsWith('/__invoke');
      const cmd = invoke ? JSON.parse(init.body).cmd : null;
      if (invoke) window.__sent[cmd] = (window.__sent[cmd] ?? 0) + 1;
      const response = await base(url, init);
      if (invoke) {
        const read = response.json.bind(response);
        response.json = async () => {
          const value = await read();
          queueMicrotask(() => { window.__answered[cmd] = (window.__answered[cmd] ?? 0) + 1; });
          return value;
        };
      }
      return response;
    };
  })();`,
};
