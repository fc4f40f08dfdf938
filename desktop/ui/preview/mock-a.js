// Sample answers of the library, copied-text, week and reopen commands for the design
// preview, and the sample helpers the other sample modules share. Every answer is
// immediate. Nothing here names real people, places or addresses.

const UA = typeof navigator !== 'undefined' ? navigator.userAgent : '';
const WINDOWS = /Windows/.test(UA);
const LINUX = !WINDOWS && !/Mac/.test(UA) && /Linux|X11/.test(UA);
const flags = new URLSearchParams(typeof location !== 'undefined' ? location.search : '');

const HOME = WINDOWS ? 'C:\\Users\\alex' : LINUX ? '/home/alex' : '/Users/alex';
const SEP = WINDOWS ? '\\' : '/';
const DAY = 86400000;

function at(daysAgo, hour, minute) {
  const d = new Date(Date.now() - daysAgo * DAY);
  d.setHours(hour, minute, 0, 0);
  return d.getTime();
}

const browsers = [
  { id: 'chrome', name: 'Chrome', installed: true, store_url: 'https://store.example.com/vellumark', connected: true, worked_before: true, ever_seen: true },
  { id: 'safari', name: 'Safari', installed: true, store_url: '', connected: false, worked_before: false, ever_seen: false },
  { id: 'edge', name: 'Edge', installed: true, store_url: 'https://addons.example.com/vellumark', connected: false, worked_before: true, ever_seen: true },
  { id: 'firefox', name: 'Firefox', installed: false, store_url: 'https://addons.example.org/vellumark', connected: false, worked_before: false, ever_seen: false },
  { id: 'brave', name: 'Brave', installed: false, store_url: 'https://store.example.com/vellumark', connected: false, worked_before: false, ever_seen: false },
].filter((b) => !(b.id === 'safari' && (WINDOWS || LINUX)));

export const sample = {
  flags,
  HOME,
  path: (...parts) => [HOME, ...parts].join(SEP),
  iso: (ms) => new Date(ms).toISOString().replace('.000Z', 'Z'),
  at,
  eventPlatform: WINDOWS ? 'windows' : LINUX ? 'other' : 'macos',
  platformName: WINDOWS ? 'Windows' : LINUX ? 'Linux' : 'macOS',
  dataDir: WINDOWS ? HOME + '\\AppData\\Roaming\\Vellumark' : LINUX ? HOME + '/.local/share/Vellumark' : HOME + '/Library/Application Support/Vellumark',
  shortcut: WINDOWS ? 'Alt+Shift+Space' : LINUX ? 'Alt+Space' : '⌥ Space',
  shortcutKeys: WINDOWS ? ['Alt', 'Shift', 'Space'] : LINUX ? ['Alt', 'Space'] : ['Option ⌥', 'Space'],
  notesApp: WINDOWS ? 'Sticky Notes' : LINUX ? '' : 'Apple Notes',
  browsers,
};

const p = sample.path;
const EMPTY = flags.has('empty');
const MANY = flags.has('many') ? 4 : 1;

const ITEMS = [
  item(101, p('Downloads', 'invoice-2041.pdf'), 'invoices', 'Billing', 0, 88_400, 'Invoice 2041. Total due 1,250.00 EUR by 30 June.'),
  item(102, p('Downloads', 'receipt-0419.pdf'), 'invoices', 'Shop', 32, 41_200, 'Receipt 0419. Paid 89.00 EUR.'),
  item(103, p('Documents', 'Contracts', 'Rental contract.pdf'), 'contracts', null, 8, 412_000, 'Rental contract. Notice period three months.'),
  item(104, p('Pictures', 'Screenshots', 'Screenshot chart.png'), 'screenshots', null, 12, 620_000, 'Weekly visitors 4,812'),
  item(105, p('Pictures', 'Screenshots', 'Screenshot 10.05.png'), 'screenshots', null, 0, 540_000, 'Invoice 2041 Total due'),
  item(106, p('Pictures', 'Lake at dusk.jpg'), 'media', null, 3, 2_400_000, ''),
  item(107, p('Movies', 'Garden timelapse.mp4'), 'media', null, 9, 48_000_000, ''),
  item(108, p('Documents', 'Lantern roadmap.docx'), 'documents', null, 1, 96_000, 'Roadmap: research in May, design in June, build in July.'),
  item(109, p('Desktop', 'budget-2026.xlsx'), 'documents', null, 2, 31_000, 'Budget 2026: travel, equipment, software licences.'),
  item(110, p('Downloads', 'installer-2.1.dmg'), 'installers', 'Downloads site', 5, 182_000_000, ''),
  item(111, p('Downloads', 'lantern-brief.pdf'), 'documents', 'Shared files', 0, 230_000, 'Lantern project brief. Goals, scope and milestones.'),
];

function item(id, path, category, source, days, size, excerpt) {
  const name = path.split(SEP).pop();
  return {
    event_id: id, path, url: null, name, ext: (name.match(/\.([^.]+)$/) || ['', ''])[1].toLowerCase(),
    category, source, date_ms: at(days, 10, 0), size, excerpt, is_screenshot: category === 'screenshots',
  };
}

const TYPE_CARDS = [
  ['invoices', 'Invoices & receipts'], ['contracts', 'Contracts & forms'], ['screenshots', 'Screenshots'],
  ['media', 'Photos & videos'], ['documents', 'Documents'], ['installers', 'Installers'],
];

const COPIED = [
  { id: 4, ts_ms: at(0, 12, 2), text: 'Meeting moved to Thursday 14:00, room Birch.', app: 'Text Editor', kind: 'text' },
  { id: 12, ts_ms: at(6, 16, 30), text: 'git log --oneline --since="2 weeks"', app: 'Terminal', kind: 'code' },
  { id: 20, ts_ms: at(1, 18, 40), text: 'https://planning.example.com/board/q3', app: 'Chrome', kind: 'link' },
  { id: 21, ts_ms: at(2, 9, 15), text: 'Order number 55-1182-04', app: null, kind: 'text' },
];

function upcoming() {
  const today = new Date();
  const date = (d) => {
    const x = new Date(today.getFullYear(), today.getMonth(), today.getDate() + d);
    return `${x.getFullYear()}-${String(x.getMonth() + 1).padStart(2, '0')}-${String(x.getDate()).padStart(2, '0')}`;
  };
  return [
    { id: 1, label: 'Invoice due', date: date(2), days_away: 2, name: 'invoice-2041.pdf', path: p('Downloads', 'invoice-2041.pdf'), url: null, event_id: 101, snippet: 'Total due 1,250.00 EUR by the due date', amount: '1,250.00 EUR' },
    { id: 2, label: 'Contract notice ends', date: date(19), days_away: 19, name: 'Rental contract.pdf', path: p('Documents', 'Contracts', 'Rental contract.pdf'), url: null, event_id: 103, snippet: 'Notice period three months', amount: null },
    { id: 3, label: 'Design review', date: date(40), days_away: 40, name: 'Quarterly planning board', path: null, url: 'https://planning.example.com/board/q3', event_id: 1, snippet: 'Milestones: design review, beta, launch', amount: null },
  ];
}

// A generated picture for screenshots and pictures: a few coloured blocks.
function picture(seed) {
  const hue = (seed * 47) % 360;
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="320" height="200"><rect width="320" height="200" fill="hsl(${hue},45%,88%)"/><rect x="24" y="24" width="180" height="14" rx="7" fill="hsl(${hue},35%,65%)"/><rect x="24" y="52" width="260" height="10" rx="5" fill="hsl(${hue},30%,75%)"/><rect x="24" y="100" width="120" height="76" rx="8" fill="hsl(${(hue + 60) % 360},55%,70%)"/><rect x="160" y="100" width="136" height="76" rx="8" fill="hsl(${(hue + 180) % 360},50%,78%)"/></svg>`;
  return 'data:image/svg+xml;base64,' + btoa(svg);
}

function repeat(list) {
  const out = [];
  for (let i = 0; i < MANY; i++) for (const x of list) out.push(i ? { ...x, event_id: x.event_id + i * 1000 } : x);
  return out;
}

const TABLE = {
  lib_status: () => ({ enabled: !flags.has('off'), upcoming: flags.has('nodates') || EMPTY ? 0 : 3 }),
  lib_type_cards: () => TYPE_CARDS.map(([key, title]) => {
    const rows = EMPTY ? [] : ITEMS.filter((i) => i.category === key);
    return { key, title, count: rows.length * MANY, recent: rows.slice(0, 3).map((i) => ({ event_id: i.event_id, path: i.path })) };
  }),
  lib_source_cards: () => (EMPTY ? { cards: [], others: 0 } : {
    cards: [
      { key: 'billing', label: 'Billing', letter: 'B', count: 14 * MANY },
      { key: 'shared-files', label: 'Shared files', letter: 'S', count: 9 * MANY },
      { key: 'shop', label: 'Shop', letter: 'S', count: 4 * MANY },
    ],
    others: 2,
  }),
  lib_project_cards: () => (EMPTY ? [] : [
    { thread_id: 1, title: 'Lantern project planning', items: 12 * MANY, last_ms: at(0, 17, 0), pages: 4, files: 5, screenshots: 2, notes: 1 },
    { thread_id: 2, title: 'Weekend trip', items: 5 * MANY, last_ms: at(2, 17, 0), pages: 3, files: 0, screenshots: 0, notes: 2 },
  ]),
  lib_items: (a) => {
    const args = a.args || {};
    if (EMPTY) return [];
    let rows = repeat(ITEMS);
    if (args.kind === 'type') rows = rows.filter((i) => i.category === args.key);
    else if (args.kind === 'source') rows = rows.filter((i) => i.source && i.source.toLowerCase().replace(/ /g, '-') === args.key);
    if (args.chip === 'biggest') rows = [...rows].sort((x, y) => y.size - x.size);
    const limit = args.limit === 0 ? 60 : args.limit ?? 120;
    return rows.slice(0, limit);
  },
  lib_upcoming: (a) => {
    const list = flags.has('nodates') || EMPTY ? [] : upcoming();
    return a.limit != null ? list.slice(0, a.limit) : list;
  },
  lib_item_text: (a) => (ITEMS.find((i) => i.event_id === a.eventId)?.excerpt ?? ''),
  lib_thumb: (a) => {
    const i = ITEMS.find((x) => x.event_id === a.eventId || (a.path && x.path === a.path));
    if (i && (i.is_screenshot || i.category === 'media') && i.ext !== 'mp4') return picture(i.event_id);
    return '';
  },
  lib_open_path: () => null,
  lib_mark_found: () => null,
  lib_make_folder: () => ({ folder: p('Documents', 'Vellumark', 'Lantern project planning'), copied: 5, links: 4 }),
  copied_text_list: (a) => {
    if (EMPTY) return { items: [], skipped: 0 };
    const q = String(a.query ?? '').toLowerCase();
    const items = COPIED.filter((c) => !q || c.text.toLowerCase().includes(q) || (c.app || '').toLowerCase().includes(q));
    return { items, skipped: 4 };
  },
  week_recap: () => ({
    since_ms: Date.now() - 7 * DAY,
    until_ms: Date.now(),
    projects: EMPTY ? 0 : 3,
    new_files: EMPTY ? 0 : 27,
    pages: EMPTY ? 0 : 341,
    found: EMPTY ? 0 : 12,
    search: { searches: 38, found: 29, first_try: 21, avg_ms: 5400, feedback_yes: 6, feedback_no: 1 },
    top_projects: EMPTY ? [] : [{ title: 'Lantern project planning', share: 0.52 }, { title: 'Weekend trip', share: 0.27 }, { title: 'Build failure', share: 0.21 }],
    busiest_day: EMPTY ? null : 'Tuesday',
    top_app: EMPTY ? null : 'Writer',
    dates_found: EMPTY ? 0 : 3,
  }),
  reopen_prepare: () => (EMPTY ? { urls: [], files: [], apps: [] } : {
    urls: [
      { url: 'https://planning.example.com/board/q3', browser: 'chrome', title: 'Quarterly planning board' },
      { url: 'https://files.example.org/share/lantern', browser: 'chrome', title: 'Lantern files' },
    ],
    files: [p('Documents', 'Lantern roadmap.docx'), p('Downloads', 'lantern-brief.pdf')],
    apps: [{ key: 'app.office.writer', name: 'Writer' }],
  }),
  reopen_do: (a) => {
    const plan = a.plan || {};
    const total = (plan.urls?.length ?? 0) + (plan.files?.length ?? 0) + (plan.apps?.length ?? 0);
    const missing = flags.has('missing') ? 2 : 0;
    return { opened: Math.max(0, total - missing), missing };
  },
};

export function mockA(cmd, args = {}) {
  return Object.hasOwn(TABLE, cmd) ? TABLE[cmd](args) : undefined;
}
