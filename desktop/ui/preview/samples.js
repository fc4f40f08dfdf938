// The design preview's sample answers for the pages' bridge (api.js): every command the
// main window, the screenshot card and the quick-search bar call, answered from sample
// memories, threads and settings, or by the library, copied-text, week, Tidy and tool
// samples of mock-a.js and mock-b.js, or the bar's of quick-samples.js. Loaded only in a
// plain browser; the program does not hold these files.

import { answerFromSamples } from '../js/api.js';
import { mockA, sample } from './mock-a.js';
import { mockB } from './mock-b.js';
import { sampleHome, sampleQuery } from './quick-samples.js';

const flags = sample.flags;
const state = {
  consent: !(flags.has('onboarding') && flags.get('onboarding') === 'fresh'),
  onboarded: !flags.has('onboarding'),
  whatsNewShown: false,
  promptShown: false,
};

const { HOME, path: p, iso, at } = sample;

const MEMORIES = [
  ev(1, at(0, 9, 12), at(0, 9, 40), 'browser', 'visited', { app: ['browser:chrome', 'Chrome'], title: 'Quarterly planning board - Chrome', url: 'https://planning.example.com/board/q3', text: 'Quarterly planning board. Milestones for the lantern project: design review, beta, launch checklist.' }),
  ev(2, at(0, 10, 5), null, 'screenshot', 'captured', { title: 'Screenshot', file: p('Pictures', 'Screenshots', 'Screenshot 10.05.png'), shot: true, text: 'Invoice 2041\nTotal due 1,250.00 EUR\nDue date 30 June', meta: { ocr_lines: [{ text: 'Invoice 2041', x: 0.08, y: 0.1, w: 0.3, h: 0.06 }, { text: 'Total due 1,250.00 EUR', x: 0.08, y: 0.42, w: 0.46, h: 0.06 }, { text: 'Due date 30 June', x: 0.08, y: 0.55, w: 0.34, h: 0.06 }], context_url: 'https://billing.example.net/invoices/2041', context_title: 'Invoice 2041' } }),
  ev(3, at(0, 11, 30), null, 'download', 'downloaded', { file: p('Downloads', 'lantern-brief.pdf'), text: 'Lantern project brief. Goals, scope and the first three milestones.', meta: { referrer: 'https://files.example.org/share/lantern', source_url: 'https://files.example.org/dl/lantern-brief.pdf' } }),
  ev(4, at(0, 12, 2), null, 'clipboard', 'copied', { app: ['app.notes.editor', 'Text Editor'], text: 'Meeting moved to Thursday 14:00, room Birch.' }),
  ev(5, at(1, 15, 20), at(1, 16, 5), 'document', 'opened', { app: ['app.office.writer', 'Writer'], title: 'Lantern roadmap.docx', file: p('Documents', 'Lantern roadmap.docx'), text: 'Roadmap: research in May, design in June, build in July. Budget review with finance.' }),
  ev(6, at(1, 17, 45), null, 'browser', 'visited', { app: ['browser:firefox', 'Firefox'], title: 'Sourdough starter guide — Mozilla Firefox', url: 'https://recipes.example.org/sourdough-starter', text: 'Feed the starter twice a day with equal weights of flour and water.' }),
  ev(7, at(2, 9, 0), null, 'file', 'created', { file: p('Desktop', 'budget-2026.xlsx'), text: 'Budget 2026: travel, equipment, software licences.' }),
  ev(8, at(2, 13, 15), null, 'note', 'modified', { app: ['app.notes', 'Notes'], title: 'Packing list', text: 'Passport, charger, rain jacket, the blue notebook.', meta: { note_id: 'note-17' } }),
  ev(9, at(3, 10, 40), null, 'screenshot', 'captured', { title: 'Screenshot', file: p('Pictures', 'Screenshots', 'Screenshot 3 days ago.png'), shot: true, text: 'Error: build failed at step 4 of 9', meta: { ocr_lines: [{ text: 'Error: build failed at step 4 of 9', x: 0.05, y: 0.3, w: 0.6, h: 0.07 }] } }),
  ev(10, at(4, 8, 55), at(4, 9, 30), 'browser', 'visited', { app: ['browser:chrome', 'Chrome'], title: 'Train times to the coast - Google Chrome', url: 'https://travel.example.com/trains/coast', text: 'Trains leave every hour from platform 3.' }),
  ev(11, at(5, 14, 10), null, 'download', 'downloaded', { file: p('Downloads', 'installer-2.1.dmg'), text: '', meta: { source_url: 'https://downloads.example.com/installer-2.1.dmg' } }),
  ev(12, at(6, 16, 30), null, 'clipboard', 'copied', { app: ['app.terminal', 'Terminal'], text: 'git log --oneline --since="2 weeks"' }),
  ev(13, at(8, 11, 0), null, 'document', 'modified', { app: ['app.office.writer', 'Writer'], title: 'Rental contract.pdf', file: p('Documents', 'Contracts', 'Rental contract.pdf'), text: 'Rental contract. Notice period three months. Rent due on the first of each month.' }),
  ev(14, at(10, 19, 20), null, 'browser', 'visited', { app: ['browser:safari', 'Safari'], title: 'Garden planner', url: 'https://garden.example.net/planner', text: 'Plant tomatoes after the last frost. Water in the morning.' }),
  ev(15, at(12, 9, 45), null, 'screenshot', 'captured', { title: 'Screenshot', file: p('Pictures', 'Screenshots', 'Screenshot chart.png'), shot: true, text: 'Weekly visitors 4,812', meta: { ocr_lines: [{ text: 'Weekly visitors 4,812', x: 0.1, y: 0.12, w: 0.5, h: 0.08 }] } }),
  ev(16, at(15, 10, 10), null, 'file', 'modified', { file: p('Documents', 'Lantern', 'notes.md'), text: 'Open questions: pricing, the name of the beta, who owns onboarding.' }),
  ev(17, at(20, 15, 0), null, 'application', 'switched', { app: ['app.design.canvas', 'Canvas'], title: 'Lantern icons — Canvas', text: '' }),
  ev(18, at(25, 12, 30), null, 'browser', 'visited', { app: ['browser:edge', 'Edge'], title: 'Bike repair: fixing a flat tyre - Microsoft Edge', url: 'https://howto.example.com/bike/flat-tyre', text: 'Remove the wheel, find the hole, patch it, check the tyre for glass.' }),
  ev(19, at(32, 9, 5), null, 'download', 'downloaded', { file: p('Downloads', 'receipt-0419.pdf'), text: 'Receipt 0419. Paid 89.00 EUR.', meta: { source_url: 'https://shop.example.com/receipts/0419.pdf' } }),
  ev(20, at(38, 18, 40), null, 'clipboard', 'copied', { app: ['browser:chrome', 'Chrome'], text: 'https://planning.example.com/board/q3' }),
];

function ev(id, start, end, source, type, o) {
  return {
    id,
    timestamp_start: iso(start),
    timestamp_end: end == null ? null : iso(end),
    source_type: source,
    event_type: type,
    platform: sample.eventPlatform,
    application_key: o.app ? o.app[0] : null,
    application_name: o.app ? o.app[1] : null,
    window_title: o.title ?? null,
    url: o.url ?? null,
    file_path: o.shot ? null : (o.file ?? null),
    extracted_text: o.text || null,
    screenshot_reference: o.shot ? o.file : null,
    metadata: o.meta ?? null,
    sensitivity_flags: 0,
  };
}

const THREADS = [
  thread(1, 'Lantern project planning', 1, 0, { kind: 'work', web_pages: 1, documents: 2, downloads: 1, screenshots: 1 }, [1, 2, 3, 5, 16], ['lantern', 'roadmap', 'milestones'], ['planning.example.com'], ['Writer', 'Chrome'], 0.82),
  thread(2, 'Weekend trip', 4, 2, { kind: 'research', web_pages: 1, files_modified: 1 }, [8, 10], ['trains', 'packing'], ['travel.example.com'], ['Chrome', 'Notes'], 0.64),
  thread(3, 'Build failure', 6, 3, { kind: 'development', screenshots: 1, app_switches: 2 }, [9, 12], ['build', 'error', 'git'], [], ['Terminal'], 0.51),
];

function thread(id, title, fromDays, toDays, counts, ids, keywords, domains, apps, confidence) {
  return {
    id,
    title,
    start_time: iso(at(fromDays, 9, 0)),
    end_time: iso(at(toDays, 17, 0)),
    summary: {
      web_pages: 0, screenshots: 0, documents: 0, downloads: 0, files_modified: 0,
      searches: 0, app_switches: 0, active_minutes: 40 + id * 15, ...counts,
    },
    event_ids: ids,
    keywords,
    domains,
    apps,
    confidence,
  };
}

// A small drawing of a screen, 640 × 400.
const THUMB = 'data:image/svg+xml;base64,' + btoa(
  '<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400" viewBox="0 0 640 400">' +
  '<rect width="640" height="400" fill="#e8ecf4"/><rect x="40" y="36" width="560" height="328" rx="14" fill="#fff"/>' +
  '<rect x="40" y="36" width="560" height="40" rx="14" fill="#3570f2"/><rect x="40" y="60" width="560" height="16" fill="#3570f2"/>' +
  '<rect x="72" y="104" width="300" height="18" rx="9" fill="#c9d3e6"/><rect x="72" y="140" width="420" height="12" rx="6" fill="#dde3ef"/>' +
  '<rect x="72" y="166" width="380" height="12" rx="6" fill="#dde3ef"/><rect x="72" y="214" width="220" height="110" rx="10" fill="#f2d98a"/>' +
  '<rect x="312" y="214" width="256" height="110" rx="10" fill="#cfe0fb"/></svg>');

const WHATS_NEW = [
  { version: '2.4.2', date: '2026-05-12', title: 'Faster search on large memories', new: ['Search finds words inside screenshots you copied'], improved: ['Results appear sooner when the memory is large'], fixed: ['The timeline no longer skips a day after a clock change'], draft: false },
  { version: '2.4.0', date: '2026-04-02', title: 'Collections and Tidy', new: ['Collections sort your files by type, source and project', 'Tidy suggests names and folders for downloads'], improved: [], fixed: ['Pausing until tomorrow now ends at 6 in the morning'], draft: false },
];

const FILLER = new Set(['the', 'and', 'for', 'from', 'with', 'what', 'that', 'this', 'was', 'were', 'about', 'last', 'week', 'month', 'year', 'yesterday', 'today', 'my', 'me', 'show', 'find']);
const TIME_PHRASES = [['last week', 7], ['last month', 30], ['last year', 365], ['yesterday', 2], ['today', 1]];
const SOURCES_FROM = ['WhatsApp', 'Gmail', 'ChatGPT', 'Slack', 'Telegram'];
const FACETS = [
  ['files', 'Files'], ['web', 'Web pages'], ['screenshots', 'Screenshots'], ['media', 'Photos & videos'],
  ['downloads', 'Downloads'], ['copied', 'Copied text'], ['notes', 'Notes'], ['apps', 'Apps'],
];

function kindOf(e) {
  if (e.source_type === 'browser') return 'web';
  if (e.source_type === 'screenshot') return 'screenshots';
  if (e.source_type === 'download') return 'downloads';
  if (e.source_type === 'clipboard') return 'copied';
  if (e.source_type === 'note') return 'notes';
  if (e.source_type === 'application') return 'apps';
  return fileKindOf(e);
}
const fileKindOf = (e) => (/\.(png|jpe?g|heic|mov|mp4)$/i.test(e.file_path || '') ? 'media' : 'files');
const isFileLike = (e) => ['file', 'document', 'download'].includes(e.source_type);

function snippet(text, words) {
  if (!text) return null;
  const lower = text.toLowerCase();
  let first = -1;
  for (const w of words) {
    const i = lower.indexOf(w);
    if (i >= 0 && (first < 0 || i < first)) first = i;
  }
  const start = Math.max(0, first - 40);
  const end = Math.min(text.length, start + 200);
  return (start > 0 ? '…' : '') + text.slice(start, end) + (end < text.length ? '…' : '');
}

function mockSearch(args) {
  const query = String(args.query ?? '');
  const o = args.options || {};
  const low = query.toLowerCase();
  const words = low.split(/[^\p{L}\p{N}]+/u).filter((w) => w.length > 2 && !FILLER.has(w));
  const applied = [];
  let sinceDays = o.since_days ?? null;
  if (!o.no_time) {
    const t = TIME_PHRASES.find(([ph]) => low.includes(ph));
    if (t) {
      applied.push({ kind: 'time', label: t[0][0].toUpperCase() + t[0].slice(1) });
      sinceDays = sinceDays ?? t[1];
    }
  }
  if (!o.no_source) {
    const s = SOURCES_FROM.find((n) => low.includes('from ' + n.toLowerCase()));
    if (s) applied.push({ kind: 'source', label: 'From ' + s });
  }
  const now = Date.now();
  let hits = MEMORIES.filter((e) => {
    const json = JSON.stringify(e).toLowerCase();
    if (words.length && !words.some((w) => json.includes(w))) return false;
    if (sinceDays != null && now - Date.parse(e.timestamp_start) > sinceDays * 86400000) return false;
    return true;
  });
  const counts = Object.fromEntries(FACETS.map(([id]) => [id, 0]));
  // Asked for the counts of every kind beside one kind's hits, the sample counts a download
  // also as a file or a picture, as the app does: the counts other than downloads then add
  // up to all the hits.
  const asApp = o.kind != null && o.facets_without_kind === true;
  for (const e of hits) {
    counts[kindOf(e)]++;
    if (asApp && e.source_type === 'download') counts[fileKindOf(e)]++;
  }
  if (o.kind) hits = hits.filter((e) => kindOf(e) === o.kind);
  hits.sort((a, b) => (o.newest_first ? 0 : isFileLike(b) - isFileLike(a)) || Date.parse(b.timestamp_start) - Date.parse(a.timestamp_start));
  const toHit = (e) => {
    const t = THREADS.find((th) => th.event_ids.includes(e.id));
    return {
      event: e,
      score: 1,
      matched_by: 'exact',
      thread: t ? { id: t.id, title: t.title, start_time: t.start_time, end_time: t.end_time } : null,
      related: [],
      snippet: snippet(e.extracted_text, words),
    };
  };
  const files = hits.filter(isFileLike);
  const threads = THREADS.filter((t) => words.some((w) => t.title.toLowerCase().includes(w) || t.keywords.some((k) => k.includes(w))))
    .map((t) => ({ thread: t, score: 1, preview: MEMORIES.filter((e) => t.event_ids.includes(e.id)).slice(0, 3) }));
  return {
    parsed: { text: query, range: null, moment: null, kinds: [], is_activity_question: false },
    facets: FACETS.map(([id, label]) => ({ id, label, count: counts[id] })),
    total: hits.length,
    threads,
    results: hits.slice(0, 40).map(toHit),
    applied,
    top_files: o.kind ? [] : files.slice(0, 5).map(toHit),
    files_total: files.length,
    highlight: words,
    semantic_available: true,
  };
}

function startOfDay(ms) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

function mockBootstrap() {
  return {
    update_ready: flags.has('update') ? '2.5.0' : null,
    update_available: flags.has('update-package') ? '2.5.0' : null,
    version: '2.4.2',
    platform: sample.platformName,
    consent: state.consent,
    onboarded: state.onboarded,
    capturing: true,
    paused_until: null,
    data_dir: sample.dataDir,
    folders: {},
    accessibility: false,
    browsers: sample.browsers,
    semantic_available: true,
    support_email: '',
    shortcut: sample.shortcut,
    shortcut_keys: sample.shortcutKeys,
    autostart: true,
    notices: flags.has('notice') ? ['copied_text_notes'] : [],
    notes_app: sample.notesApp,
    launched_secs: 600,
    ext_later_ms: 0,
    restart_browser_hint: false,
    session_limits: {},
  };
}

const TABLE = {
  bootstrap: mockBootstrap,
  search: mockSearch,
  timeline: (a) => {
    const day = startOfDay(a.dayMs ?? Date.now());
    return MEMORIES.filter((e) => startOfDay(Date.parse(e.timestamp_start)) === day)
      .sort((x, y) => Date.parse(y.timestamp_start) - Date.parse(x.timestamp_start));
  },
  recent_threads: () => THREADS,
  thread_detail: (a) => {
    const t = THREADS.find((th) => th.id === a.id);
    return t ? { thread: t, events: MEMORIES.filter((e) => t.event_ids.includes(e.id)) } : null;
  },
  what_was_i_doing: () => ({
    window: { start: iso(at(0, 9, 0)), end: iso(at(0, 11, 0)) },
    active_span: { start: iso(at(0, 9, 12)), end: iso(at(0, 10, 50)) },
    activities: [{
      title: 'Lantern project planning',
      confidence: 0.8,
      hedge: 'Likely',
      start: iso(at(0, 9, 12)),
      end: iso(at(0, 10, 50)),
      bullets: ['visited Quarterly planning board', 'opened lantern-brief.pdf', 'worked in Writer'],
      key_items: [MEMORIES[0], MEMORIES[2]],
      thread_id: 1,
    }],
    active_minutes: 98,
    away_minutes: 22,
    message: null,
  }),
  get_settings: () => ({
    memory_on: true, paused_until: null, capture_window_titles: true, capture_browser: true,
    capture_files: true, capture_downloads: true, screenshot_mode: 'full', clipboard_screenshots: false,
    remember_copied_text: true, capture_notes: true, extract_document_text: true,
    excluded_apps: ['Passwords', 'Keychain Access'], excluded_domains: ['bank.example.com'],
    excluded_folders: [], excluded_file_types: ['kdbx'], extra_watch_folders: [], retention: 'year1',
    index_existing_files: true, library_on: true, tidy_on: true, tidy_downloads: true,
    tidy_desktop: true, tidy_documents: true, private_folder: null, grab_card: true, search_stats: true,
  }),
  stats: () => ({ events: 18452, threads: 312, screenshots: 1204, web_pages: 9120, files: 3388, first_event: iso(at(40, 9, 0)), db_bytes: 182452224 }),
  memory_sources: () => ({
    apps: [['app.office.writer', 'Writer', 412], ['app.terminal', 'Terminal', 198]],
    domains: [['planning.example.com', 310], ['recipes.example.org', 42]],
  }),
  thumbnail: () => THUMB,
  give_consent: () => {
    state.consent = true;
    return null;
  },
  whats_new: () => {
    if (state.whatsNewShown) return [];
    state.whatsNewShown = true;
    return WHATS_NEW;
  },
  whats_new_all: () => WHATS_NEW,
  whats_new_dismiss: () => null,
  startup_notice: () => null,
  fix_browsers: () => null,
  import_browser_history: () => null,
  stats_found: () => null,
  stats_feedback: () => null,
  stats_reset: () => null,
  update_notes: () => 'Version 2.5.0\n• Quick Search finds text inside PDFs\n• Tidy can undo a whole day at once\n• Fixes for the timeline after sleep\n• Smaller memory on disk',
  indexing_status: () => (flags.has('indexing')
    ? { running: true, label: 'Reading your files…', done: 1240, total: 3800, added: 0, error: null }
    : { running: false, label: '', done: 0, total: 0, added: 0, error: null }),
  stats_search: () => 1,
  stats_prompt_due: () => {
    if (state.promptShown) return false;
    state.promptShown = true;
    return true;
  },
  preview_file: () => Promise.reject('Quick Look is only in the real Mac app'),
  history_browsers: () => [
    { id: 'chrome', name: 'Chrome', profiles: 1, imported_at: null },
    { id: 'firefox', name: 'Firefox', profiles: 1, imported_at: null },
  ],
  catchup_status: () => (flags.has('catchup') ? { running: true, done: 2210, total: 5120 } : { running: false, done: 5120, total: 5120 }),
  folder_access: () => (flags.has('blocked') ? [{ path: p('Downloads'), name: 'Downloads', problem: 'blocked' }] : []),
};

function mock(cmd, args = {}) {
  if (cmd === 'quick_home') return sampleHome();
  if (cmd === 'quick_query') return sampleQuery(args);
  if (Object.hasOwn(TABLE, cmd)) return TABLE[cmd](args);
  const a = mockA(cmd, args);
  if (a !== undefined && a !== null) return a;
  const b = mockB(cmd, args);
  if (b !== undefined && b !== null) return b;
  return null;
}

answerFromSamples(mock);
