// The design preview's sample replies of the quick-search bar (quick.js): its home before
// typing and the result groups of a query. Loaded only in a plain browser; the program
// does not hold this file.

import { niceDate } from '../js/lib/when.js';

const DAY = 86400000;
const HOME = '/home/alex';
const iso = (ms) => new Date(ms).toISOString();
const hoursAgo = (h) => iso(Date.now() - h * 3600000);
const ymdIn = (days) => {
  const d = new Date(Date.now() + days * DAY);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

function sampleEvent(id, source, hours, o = {}) {
  return {
    id, timestamp_start: hoursAgo(hours), timestamp_end: null, source_type: source, event_type: 'opened', platform: 'macos',
    application_key: null, application_name: o.app ?? null, window_title: o.title ?? null, url: o.url ?? null,
    file_path: o.file ?? null, extracted_text: o.text ?? null, screenshot_reference: o.shot ?? null, metadata: null, sensitivity_flags: 0,
  };
}

const SAMPLE = [
  sampleEvent(201, 'document', 0.4, { file: `${HOME}/Documents/Lantern/Lantern roadmap.docx`, app: 'Writer', text: 'Lantern roadmap\n\nResearch in May, design in June, build in July.\nBudget review with finance on the 12th.\nOpen questions: pricing, the beta name, who owns onboarding.' }),
  sampleEvent(202, 'browser', 1.2, { title: 'Lantern launch checklist - Chrome', url: 'https://planning.example.com/lantern/checklist', app: 'Chrome', text: 'Launch checklist: copy review, screenshots for the store, release notes, support macros.' }),
  sampleEvent(203, 'download', 3, { file: `${HOME}/Downloads/lantern-invoice-2041.pdf`, url: 'https://billing.example.net/invoices/2041', text: 'Invoice 2041\nLantern design sprint\nTotal due 1,250.00 EUR\nDue date: ' + ymdIn(20) }),
  sampleEvent(204, 'screenshot', 5, { shot: `${HOME}/Pictures/Screenshots/Screenshot lantern chart.png`, text: 'Lantern weekly visitors 4,812' }),
  sampleEvent(205, 'file', 26, { file: `${HOME}/Desktop/lantern-budget.xlsx`, text: 'Lantern budget: travel, equipment, licences.' }),
  sampleEvent(206, 'screenshot', 30, { shot: `${HOME}/Pictures/Screenshots/Screenshot build error.png`, text: 'Error: build failed at step 4 of 9' }),
  sampleEvent(207, 'clipboard', 0.1, { app: 'Terminal', text: 'git log --oneline --since="2 weeks" lantern/' }),
  sampleEvent(208, 'clipboard', 8, { app: 'Text Editor', text: 'Meeting moved to Thursday 14:00, room Birch. Bring the lantern mock-ups.' }),
  sampleEvent(209, 'browser', 50, { title: 'Sourdough starter guide — Mozilla Firefox', url: 'https://recipes.example.org/sourdough', app: 'Firefox', text: 'Feed the starter twice a day.' }),
  sampleEvent(210, 'screenshot', 72, { shot: `${HOME}/Pictures/Screenshots/Screenshot receipt.png`, text: 'Receipt 0419 Paid 89.00 EUR' }),
];
const byId = (id) => SAMPLE.find((e) => e.id === id);
const APPS = [
  { id: 'app.terminal', kind: 'app', name: 'Terminal', keywords: [], target: '/usr/share/applications/terminal.desktop' },
  { id: 'app.text-editor', kind: 'app', name: 'Text Editor', keywords: [], target: '/usr/share/applications/text-editor.desktop' },
  { id: 'app.calculator', kind: 'app', name: 'Calculator', keywords: [], target: '/usr/share/applications/calculator.desktop' },
  { id: 'app.files', kind: 'app', name: 'Files', keywords: [], target: '/usr/share/applications/files.desktop' },
  { id: 'pane.display', kind: 'setting', name: 'Displays', keywords: [], target: 'settings://display' },
  { id: 'pane.sound', kind: 'setting', name: 'Sound', keywords: [], target: 'settings://sound' },
  { id: 'pane.keyboard', kind: 'setting', name: 'Keyboard', keywords: [], target: 'settings://keyboard' },
  { id: 'pane.text', kind: 'setting', name: 'Text input', keywords: [], target: 'settings://text' },
];
const FOLDERS = [
  { name: 'Lantern', path: `${HOME}/Documents/Lantern`, files: 14 },
  { name: 'Lantern assets', path: `${HOME}/Pictures/Lantern assets`, files: 62 },
];

// The bar's preview shows the Mac layout, or with win=1 the Windows one.
const platform = new URLSearchParams(location.search).get('win') === '1' ? 'windows' : 'macos';

export function sampleHome() {
  return {
    recent: [201, 202, 203, 205].map(byId),
    downloads: [byId(203)],
    screenshots: [204, 206, 210].map(byId),
    coming_up: [
      { id: 1, label: 'Invoice due', date: ymdIn(20), days_away: 20, name: 'lantern-invoice-2041.pdf', path: byId(203).file_path, url: null, event_id: 203, snippet: 'Due date', amount: '1,250.00 EUR' },
      { id: 2, label: 'Lease renewal', date: ymdIn(41), days_away: 41, name: 'Rental contract.pdf', path: `${HOME}/Documents/Rental contract.pdf`, url: null, event_id: null, snippet: 'Renewal', amount: null },
    ],
    platform,
  };
}

function sampleCalc(text) {
  const m = /^\s*(-?\d+(?:\.\d+)?)\s*([+\-*/×x])\s*(-?\d+(?:\.\d+)?)\s*$/.exec(text);
  if (!m) return null;
  const [a, op, b] = [Number(m[1]), m[2], Number(m[3])];
  const v = op === '+' ? a + b : op === '-' ? a - b : op === '/' ? a / b : a * b;
  const value = Number.isFinite(v) ? String(Math.round(v * 1e10) / 1e10) : 'not a number';
  return { kind: 'calc', value: Number(value).toLocaleString('en-US', { maximumFractionDigits: 10 }), expression: `${a} ${op === 'x' ? '×' : op} ${b}`, copy: value };
}

export function sampleQuery(args) {
  const query = String(args.query ?? '');
  const low = query.trim().toLowerCase();
  const reply = {
    query, clip_mode: false, instant: null, answer: null, top_hits: [], files: [], pictures_pages: [], copied: [],
    folders: [], total: 0, applied: [], highlight: [],
  };
  const hit = (e) => ({ event: e, score: 1, matched_by: 'exact', thread: null, related: [], snippet: null });
  if (low === 'clip' || low.startsWith('clip ')) {
    const words = low.slice(4).trim().split(/\s+/).filter(Boolean);
    reply.clip_mode = true;
    reply.highlight = words;
    reply.copied = SAMPLE.filter((e) => e.source_type === 'clipboard' && words.every((w) => e.extracted_text.toLowerCase().includes(w))).map(hit);
    return reply;
  }
  reply.instant = sampleCalc(low);
  if (reply.instant) return reply;
  let text = low;
  if (!args.noTime && /\blast week\b/.test(text)) {
    reply.applied.push({ kind: 'time', label: 'Last week' });
    text = text.replace(/\blast week\b/, ' ');
  }
  const words = text.split(/[^\p{L}\p{N}]+/u).filter((w) => w.length > 1);
  reply.highlight = words;
  const matches = (s) => words.length && words.every((w) => String(s ?? '').toLowerCase().includes(w));
  const named = (name) => words.length && String(name).toLowerCase().split(/\s+/).some((part) => words.some((w) => part.startsWith(w)));
  reply.top_hits = APPS.filter((a) => named(a.name)).map((item) => ({ item, score: 1 }));
  const found = SAMPLE.filter((e) => e.source_type !== 'clipboard' && matches(JSON.stringify([e.window_title, e.file_path, e.screenshot_reference, e.extracted_text, e.url])));
  reply.files = found.filter((e) => e.file_path).map((e) => ({ ...hit(e), snippet: e.source_type === 'download' ? 'Total due 1,250.00 EUR' : null }));
  reply.pictures_pages = found.filter((e) => !e.file_path).map(hit);
  reply.folders = FOLDERS.filter((f) => matches(f.name));
  reply.total = found.length;
  if (words.some((w) => 'invoice'.startsWith(w) && w.length > 2)) {
    const e = byId(203);
    reply.answer = { kind: 'date', value: niceDate(ymdIn(20)), detail: 'Due date', date: ymdIn(20), snippet: 'Due date', event: e };
  }
  return reply;
}
