// A memory for the real host: files on disk in a test HOME and the events that saw them,
// in the form the commands reply (what the host's --seed records). Times are relative to
// `now` and read in Berlin, the time zone of the pages and of the host in these tests.
//
// seedMemory holds every source, three projects close together in time (so the threads
// are built from them), found dates in an invoice, a contract and a web page, pictures
// whose thumbnails are made from the files, two sparse videos that make a project too big
// to copy without asking, and a few days of March 2025 around the change of the clocks.
// seedHostile holds the same kinds of memory with markup in every text a page or file
// could have put there, and an address that runs script.

import { mkdirSync, writeFileSync, truncateSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

export const TIME_ZONE = 'Europe/Berlin';
const MIN = 60000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;
const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

// ---- Pictures ----

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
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

// An RGB picture of two bands, so that a thumbnail of it is not one colour.
export function png(width, height, [r, g, b]) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const row = Buffer.alloc(1 + width * 3);
  const raw = [];
  for (let y = 0; y < height; y++) {
    const dark = y > height * 0.6;
    for (let x = 0; x < width; x++) {
      row[1 + x * 3] = dark ? r >> 1 : r;
      row[2 + x * 3] = dark ? g >> 1 : g;
      row[3 + x * 3] = dark ? b >> 1 : b;
    }
    raw.push(Buffer.from(row));
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(Buffer.concat(raw))), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---- Times and dates ----

// The parts of a moment on Berlin's clock.
function local(ms) {
  const parts = new Intl.DateTimeFormat('en-US', {
    timeZone: TIME_ZONE, year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', hourCycle: 'h23',
  }).formatToParts(new Date(ms));
  const get = (t) => Number(parts.find((p) => p.type === t).value);
  return { year: get('year'), month: get('month'), day: get('day'), hour: get('hour'), minute: get('minute') };
}

// The moment of a Berlin wall-clock time.
export function berlin(year, month, day, hour = 12, minute = 0) {
  let guess = Date.UTC(year, month - 1, day, hour, minute);
  for (let i = 0; i < 3; i++) {
    const l = local(guess);
    guess += Date.UTC(year, month - 1, day, hour, minute) - Date.UTC(l.year, l.month - 1, l.day, l.hour, l.minute);
  }
  return guess;
}

const iso = (ms) => new Date(Math.round(ms / 1000) * 1000).toISOString().replace('.000Z', 'Z');

// A date `days` after the local day of `now`, as "9 July 2026" and as "2026-07-09".
export function dateAfter(now, days) {
  const l = local(now);
  const d = new Date(Date.UTC(l.year, l.month - 1, l.day + days));
  const text = `${d.getUTCDate()} ${MONTHS[d.getUTCMonth()]} ${d.getUTCFullYear()}`;
  const ymd = `${d.getUTCFullYear()}-${String(d.getUTCMonth() + 1).padStart(2, '0')}-${String(d.getUTCDate()).padStart(2, '0')}`;
  return { text, ymd };
}

// One memory in the commands' form; the store gives it its id.
export function event(o) {
  return {
    id: null, timestamp_start: null, timestamp_end: null, source_type: 'file', event_type: 'opened', platform: 'other',
    application_key: null, application_name: null, window_title: null, url: null, file_path: null,
    extracted_text: null, screenshot_reference: null, metadata: null, sensitivity_flags: 0, ...o,
  };
}

function folders(home) {
  const f = {
    documents: join(home, 'Documents'), downloads: join(home, 'Downloads'), pictures: join(home, 'Pictures'),
    videos: join(home, 'Videos'), desktop: join(home, 'Desktop'),
  };
  f.screenshots = join(f.pictures, 'Screenshots');
  for (const dir of Object.values(f)) mkdirSync(dir, { recursive: true });
  return f;
}

function write(path, content) {
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, content);
  return path;
}

// ---- The ordinary memory ----

export function seedMemory(home, now) {
  const f = folders(home);
  const at = (ago) => iso(now - ago);
  const soon = dateAfter(now, 5);
  const month = dateAfter(now, 40);
  const brief = dateAfter(now, 12);
  const page = dateAfter(now, 19);
  const trip = dateAfter(now, 3);

  const p = {
    brief: write(join(f.documents, 'Lantern', 'Lantern brief.pdf'), '%PDF-1.4\n% the Lantern brief\n'),
    notes: write(join(f.documents, 'Lantern', 'lantern.md'), '# Lantern\n\nLaunch steps.\n'),
    invoice: write(join(f.downloads, 'Lantern invoice 0042.pdf'), '%PDF-1.4\n% invoice 0042\n'),
    shot: write(join(f.screenshots, 'Screenshot lantern chart.png'), png(800, 500, [70, 110, 220])),
    lease: write(join(f.documents, 'Contracts', 'Flat lease agreement.pdf'), '%PDF-1.4\n% lease\n'),
    setup: write(join(f.downloads, 'lantern-setup.deb'), 'not really a package\n'),
    old: write(join(f.documents, 'Recipes', 'Bread recipe.txt'), 'Flour, water, salt.\n'),
    photos: Array.from({ length: 10 }, (_, i) =>
      write(join(f.pictures, 'Trip', `Trip photo ${i + 1}.png`), png(320 + i * 8, 200, [200 - i * 12, 120 + i * 9, 60 + i * 15]))),
    takes: [join(f.videos, 'Edit', 'take-1.mov'), join(f.videos, 'Edit', 'take-2.mov')],
  };
  // Sparse: 150 MiB each on paper, nothing on the disk.
  for (const t of p.takes) {
    write(t, '');
    truncateSync(t, 150 * 1024 * 1024);
  }

  const chrome = { application_key: 'browser:chrome', application_name: 'Chrome' };
  const lantern = [
    event({ ...chrome, source_type: 'browser', event_type: 'visited', timestamp_start: at(3 * HOUR), timestamp_end: at(3 * HOUR - 6 * MIN),
      window_title: 'Lantern launch plan - Planning board', url: 'https://planning.example.com/lantern',
      extracted_text: `Lantern launch plan: milestones and owners. The hosting plan has a renewal date: ${page.text} for the lantern site.` }),
    event({ ...chrome, source_type: 'browser', event_type: 'visited', timestamp_start: at(2 * HOUR + 50 * MIN),
      window_title: 'Lantern notes - Intranet', url: 'http://intranet.example.org/lantern-notes', extracted_text: 'Lantern notes from the team.' }),
    event({ source_type: 'document', event_type: 'opened', timestamp_start: at(2 * HOUR + 40 * MIN), application_name: 'Viewer',
      file_path: p.brief, extracted_text: `The Lantern brief: goals, milestones and the launch. Deadline: ${brief.text} for the first release.` }),
    event({ source_type: 'screenshot', event_type: 'captured', timestamp_start: at(2 * HOUR + 30 * MIN), application_name: 'Chrome',
      window_title: 'Lantern stats', file_path: p.shot, screenshot_reference: p.shot, extracted_text: 'Lantern visitors 4,812 this week',
      metadata: { ocr_lines: [{ text: 'Lantern visitors', x: 0.1, y: 0.12, w: 0.45, h: 0.08 }, { text: '4,812 this week', x: 0.1, y: 0.3, w: 0.3, h: 0.08 }],
        context_url: 'https://stats.example.org/lantern', context_title: 'Lantern stats' } }),
    event({ source_type: 'clipboard', event_type: 'copied', timestamp_start: at(2 * HOUR + 20 * MIN), application_name: 'Terminal',
      extracted_text: 'lantern deploy --environment staging --region eu-central --verbose --wait-for-health-checks --timeout 600' }),
    event({ source_type: 'note', event_type: 'modified', timestamp_start: at(2 * HOUR + 10 * MIN), application_name: 'Notes',
      window_title: 'Lantern packing list', extracted_text: 'Lantern packing list: banners, stickers, the demo laptop.', metadata: { note_id: 'note-lantern-1' } }),
    event({ source_type: 'download', event_type: 'downloaded', timestamp_start: at(2 * HOUR), ...chrome, file_path: p.invoice,
      url: 'https://cdn.example.net/inv/0042.pdf', metadata: { referrer: 'https://billing.example.com/account', source_url: 'https://billing.example.com/account' },
      extracted_text: `Tax invoice 0042 for the Lantern hosting. Bill to Alex. Subtotal 1,200.00 Total 1,250.00 EUR. Payment due: ${soon.text}. Thank you.` }),
    event({ source_type: 'application', event_type: 'switched', timestamp_start: at(110 * MIN), timestamp_end: at(90 * MIN),
      application_key: 'org.example.Editor', application_name: 'Editor', window_title: 'lantern.md — Editor' }),
    event({ source_type: 'file', event_type: 'modified', timestamp_start: at(95 * MIN), application_name: 'Editor', file_path: p.notes,
      extracted_text: 'Lantern launch steps.' }),
    event({ source_type: 'download', event_type: 'downloaded', timestamp_start: at(85 * MIN), ...chrome, file_path: p.setup,
      url: 'https://downloads.example.net/lantern-setup.deb', metadata: { referrer: 'https://downloads.example.net/' } }),
  ];

  // Yesterday afternoon: the trip, ten pictures and a booking.
  const y = local(now - DAY);
  const yday = (h, m = 0) => iso(berlin(y.year, y.month, y.day, h, m));
  const tripEvents = [
    event({ ...chrome, source_type: 'browser', event_type: 'visited', timestamp_start: yday(15, 0), window_title: 'Campsite booking - Lakeside',
      url: 'https://lakeside.example.com/booking', extracted_text: `Campsite booking for the trip. Booking valid until: ${trip.text}. Bring the pictures.` }),
    ...p.photos.map((path, i) => event({ source_type: 'file', event_type: 'created', timestamp_start: yday(15, 5 + i * 2), application_name: 'Photos', file_path: path })),
  ];

  // Two days ago: a video edit too big to copy without asking.
  const v = local(now - 2 * DAY);
  const vday = (h, m = 0) => iso(berlin(v.year, v.month, v.day, h, m));
  const videoEvents = [
    ...p.takes.map((path, i) => event({ source_type: 'file', event_type: 'created', timestamp_start: vday(10, i * 5), application_name: 'Cutter', file_path: path })),
    event({ ...chrome, source_type: 'browser', event_type: 'visited', timestamp_start: vday(10, 12), window_title: 'Colour grading guide - Cutter help',
      url: 'https://help.example.org/cutter/grading', extracted_text: 'Colour grading for the edit of take one and take two.' }),
  ];

  // Four days ago: the lease; a week and more ago: a file that was already there.
  const older = [
    event({ source_type: 'document', event_type: 'opened', timestamp_start: at(4 * DAY), application_name: 'Viewer', file_path: p.lease,
      extracted_text: `Lease agreement between the parties. Terms and conditions apply. Signature of both. The lease renews on ${month.text} unless ended.` }),
    event({ source_type: 'file', event_type: 'created', timestamp_start: at(9 * DAY), file_path: p.old, sensitivity_flags: 8, extracted_text: 'Flour, water, salt.' }),
    event({ ...chrome, source_type: 'browser', event_type: 'visited', timestamp_start: at(6 * DAY), window_title: 'Sourdough basics',
      url: 'https://bread.example.com/sourdough', metadata: { imported: true } }),
    event({ source_type: 'system', event_type: 'locked', timestamp_start: at(70 * MIN) }),
  ];

  // The days around the change of the clocks in 2025 (30 March, 02:00 became 03:00); on the
  // 30th the memories are 21, 90 and 9 minutes apart.
  const spring = (d, h, m, n) => event({ ...chrome, source_type: 'browser', event_type: 'visited',
    timestamp_start: iso(berlin(2025, 3, d, h, m)), window_title: `Spring notes ${d} March ${n}`, url: `https://notes.example.org/spring/${d}/${n}` });
  const march = [spring(29, 11, 0, 1), spring(30, 9, 0, 1), spring(30, 9, 21, 2), spring(30, 10, 51, 3), spring(30, 11, 0, 4), spring(31, 11, 0, 1)];

  return {
    events: [...lantern, ...tripEvents, ...videoEvents, ...older, ...march],
    paths: p,
    folders: f,
    dates: { invoice: soon, lease: month, brief, page, trip },
  };
}

// ---- The hostile memory ----

// Markup in a text, as a page or a file name could hold it.
export const H = '<img src=x onerror="window.__pwned=1"><b class="pwn">x</b>';
// The same without the characters a file name cannot hold.
const HF = '<img src=x onerror=window.__pwned=1><b class=pwn>x<\\b>';

export function seedHostile(home, now) {
  const f = folders(home);
  const at = (ago) => iso(now - ago);
  const due = dateAfter(now, 6);
  const file = write(join(f.documents, `${HF} lantern.pdf`), '%PDF-1.4\n');
  const shot = write(join(f.screenshots, `${HF} lantern.png`), png(400, 260, [220, 60, 90]));
  const dl = write(join(f.downloads, `${HF} invoice.pdf`), '%PDF-1.4\n');
  const events = [
    event({ source_type: 'browser', event_type: 'visited', timestamp_start: at(50 * MIN), application_key: 'browser:chrome', application_name: H,
      window_title: `${H} lantern`, url: `javascript:window.__pwned=1//${H}`, extracted_text: `${H} lantern page. Renewal date: ${due.text}.` }),
    event({ source_type: 'document', event_type: 'opened', timestamp_start: at(45 * MIN), application_name: H, window_title: H, file_path: file,
      extracted_text: `${H} lantern document` }),
    event({ source_type: 'screenshot', event_type: 'captured', timestamp_start: at(40 * MIN), application_name: H, window_title: `${H} lantern`,
      file_path: shot, screenshot_reference: shot, extracted_text: `${H} lantern`,
      metadata: { ocr_lines: [{ text: `${H} lantern`, x: 0.1, y: 0.1, w: 0.5, h: 0.1 }], context_url: 'javascript:window.__pwned=1', context_title: H } }),
    event({ source_type: 'clipboard', event_type: 'copied', timestamp_start: at(35 * MIN), application_name: H,
      extracted_text: `${H} lantern ${H} ${H} copied text long enough to have an excerpt of its own beyond the title` }),
    event({ source_type: 'note', event_type: 'modified', timestamp_start: at(30 * MIN), application_name: H, window_title: `${H} lantern`,
      extracted_text: `${H} lantern note` }),
    event({ source_type: 'download', event_type: 'downloaded', timestamp_start: at(25 * MIN), application_key: 'browser:chrome', application_name: H,
      file_path: dl, url: 'https://billing.example.com/inv', metadata: { referrer: 'https://billing.example.com/' },
      extracted_text: `Tax invoice ${H}. Bill to ${H}. Subtotal 10.00 Total 12.00 EUR. Amount due: 12.00 EUR. Payment due: ${due.text}.` }),
    event({ source_type: 'application', event_type: 'switched', timestamp_start: at(20 * MIN), timestamp_end: at(15 * MIN),
      application_key: 'org.example.Editor', application_name: H, window_title: `${H} lantern` }),
  ];
  return { events, paths: { file, shot, dl }, folders: f, dates: { due } };
}
