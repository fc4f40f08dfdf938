// Memories, threads and replies of the memory views' tests, on the rig's clock (Wednesday
// 10 June 2026, 10:00 in Berlin), with a hostile variant whose every text holds markup.
// Also a hold on chosen commands, so a test can answer calls late and out of order.

import { NOW, bootReply } from './rig.mjs';

const DAY = 86400000;
const iso = (ms) => new Date(ms).toISOString().replace('.000Z', 'Z');
// Berlin is two hours ahead of UTC in June.
export const at = (day, h, m = 0) => iso(Date.UTC(2026, 5, day, h - 2, m));

export function ev(id, o = {}) {
  return {
    id, timestamp_start: at(10, 9), timestamp_end: null, source_type: 'file', event_type: 'opened', platform: 'other',
    application_key: null, application_name: null, window_title: null, url: null, file_path: null,
    extracted_text: null, screenshot_reference: null, metadata: null, sensitivity_flags: 0, ...o,
  };
}

export const MEMORIES = [
  ev(11, { source_type: 'document', file_path: '/home/alex/Documents/Lantern brief.pdf', application_name: 'Viewer', extracted_text: 'The lantern project brief: goals and milestones.' }),
  ev(12, { source_type: 'browser', timestamp_start: at(10, 8, 30), application_name: 'Chrome', window_title: 'Lantern board - Google Chrome', url: 'https://planning.example.com/lantern', extracted_text: 'board' }),
  ev(13, { source_type: 'screenshot', timestamp_start: at(9, 15), screenshot_reference: '/home/alex/Pictures/shot.png', window_title: 'Lantern chart', extracted_text: 'Lantern visitors 4,812', metadata: { ocr_lines: [{ text: 'Lantern visitors', x: 0.1, y: 0.1, w: 0.5, h: 0.1 }, { text: 'zero', x: 0.1, y: 0.3, w: 0, h: 0.1 }], context_url: 'https://stats.example.org/l', context_title: 'Stats' } }),
  ev(14, { source_type: 'clipboard', timestamp_start: at(9, 11), application_name: 'Terminal', extracted_text: 'lantern --build' }),
  ev(15, { source_type: 'download', timestamp_start: at(8, 10), file_path: '/home/alex/Downloads/lantern.zip', metadata: { referrer: 'https://files.example.net/s', source_url: 'https://cdn.example.net/lantern.zip' } }),
];

export const hit = (e, o = {}) => ({ event: e, score: 1, matched_by: 'exact', thread: null, related: [], snippet: null, ...o });

export const THREAD = {
  id: 7, title: 'Lantern planning', start_time: at(9, 9), end_time: at(10, 9, 30),
  summary: { web_pages: 2, screenshots: 1, documents: 1, downloads: 0, files_modified: 0, searches: 0, app_switches: 3, active_minutes: 40, kind: 'work' },
  event_ids: [11, 12, 13], keywords: ['lantern', 'board'], domains: ['planning.example.com'], apps: ['Chrome', 'Viewer', 'Terminal', 'Canvas'], confidence: 0.749,
};

export function searchReply(o = {}) {
  const [doc, page, shot, clip, dl] = MEMORIES;
  return {
    parsed: { text: 'lantern', range: null, moment: null, kinds: [], is_activity_question: false },
    facets: [{ id: 'files', label: 'Files', count: 2 }, { id: 'web', label: 'Web pages', count: 1 }, { id: 'screenshots', label: 'Screenshots', count: 1 }, { id: 'copied', label: 'Copied text', count: 1 }, { id: 'notes', label: 'Notes', count: 0 }],
    total: 5,
    threads: [{ thread: THREAD, score: 1, preview: [] }],
    results: [hit(page, { thread: { id: 7, title: 'Lantern planning', start_time: THREAD.start_time, end_time: THREAD.end_time } }), hit(doc, { related: [shot] }), hit(shot), hit(clip), hit(dl)],
    applied: [],
    top_files: [hit(doc), hit(dl)],
    files_total: 2,
    highlight: ['lantern'],
    semantic_available: true,
    ...o,
  };
}

const threads = [
  { ...THREAD, id: 1, title: 'Ended today', end_time: at(10, 9) },
  { ...THREAD, id: 2, title: 'Started yesterday, ended today', start_time: at(9, 20), end_time: at(10, 8), apps: ['A'] },
  { ...THREAD, id: 3, title: 'Yesterday', start_time: at(9, 9), end_time: at(9, 10), apps: [], summary: { ...THREAD.summary, kind: 'research' } },
];
export const PLAN = {
  urls: [{ url: 'https://planning.example.com/l', browser: 'chrome', title: 'Lantern board' }, { url: 'https://example.org/x', browser: null, title: null }],
  files: ['/home/alex/Documents/Lantern brief.pdf'],
  apps: [{ key: 'org.example.Canvas', name: 'Canvas' }],
};
export const RECALL = {
  window: { start: at(10, 8), end: at(10, 10) },
  active_span: { start: at(10, 8, 15), end: at(10, 9, 40) },
  activities: [{ title: 'Lantern planning', confidence: 0.8, hedge: 'Likely', start: at(10, 8, 15), end: at(10, 9, 40), bullets: ['visited Lantern board', 'opened Lantern brief.pdf'], key_items: [MEMORIES[1], MEMORIES[0]], thread_id: 7 }],
  active_minutes: 85, away_minutes: 1, message: null,
};
// The replies of History.
export const HISTORY = {
  bootstrap: bootReply(),
  recent_threads: threads,
  thread_detail: { thread: THREAD, events: MEMORIES.slice(0, 3) },
  timeline: [],
  what_was_i_doing: RECALL,
  reopen_prepare: PLAN,
  reopen_do: { opened: 2, missing: 1 },
};

export const libItem = (i, o = {}) => ({
  event_id: 100 + i, path: `/home/alex/Downloads/file-${i}.pdf`, url: null, name: `file-${i}.pdf`, ext: 'pdf',
  category: 'invoices', source: i % 3 ? 'Shop' : 'Billing', date_ms: NOW - i * DAY, size: 1000 * (i + 1),
  excerpt: i === 0 ? 'Total due 1,250.00' : '', is_screenshot: false, ...o,
});
const ITEMS = Array.from({ length: 10 }, (_, i) => libItem(i));
const TYPES = [['invoices', 'Invoices & receipts', 10], ['contracts', 'Contracts & forms', 0], ['screenshots', 'Screenshots', 2],
  ['media', 'Photos & videos', 1], ['documents', 'Documents', 4], ['installers', 'Installers', 1]]
  .map(([key, title, count]) => ({ key, title, count, recent: count ? [{ event_id: 900 + count, path: `/home/alex/${key}.png` }] : [] }));
export const libDate = (id, days, o = {}) => {
  const d = new Date(NOW + days * DAY);
  const text = `${d.getUTCFullYear()}-${String(d.getUTCMonth() + 1).padStart(2, '0')}-${String(d.getUTCDate()).padStart(2, '0')}`;
  return { id, label: 'Invoice due', date: text, days_away: days, name: 'invoice.pdf', path: '/home/alex/Documents/Bills/invoice.pdf', url: null, event_id: 50 + id, snippet: '', amount: null, ...o };
};
const DATES = [
  libDate(1, 2, { snippet: 'Pay by 12/06/2026 or 06/12/2026, not 13/06/2026.' }),
  libDate(2, 19, { label: 'Notice ends', name: 'contract.docx', path: '/home/alex/Documents/contract.docx' }),
  libDate(3, 40, { label: 'Design review', name: 'Planning board', path: null, url: 'https://planning.example.com/b', event_id: 9 }),
];
const RECAP = {
  since_ms: NOW - 7 * DAY, until_ms: NOW, projects: 3, new_files: 1234, pages: 341, found: 12,
  search: { searches: 38, found: 3, first_try: 3, avg_ms: 5400, feedback_yes: 1, feedback_no: 0 },
  top_projects: [{ title: 'Lantern project planning with a long name', share: 0.5 }, { title: 'Weekend trip', share: 0.25 }, { title: 'Build', share: 0.25 }],
  busiest_day: 'Tuesday', top_app: null, dates_found: 3,
};
// The replies of Collections and Your week.
export const LIBRARY = {
  bootstrap: bootReply(),
  lib_status: { enabled: true, upcoming: 3 },
  lib_type_cards: TYPES,
  lib_source_cards: { cards: [{ key: 'shop', label: 'Shop', letter: 'S', count: 6 }, { key: 'gmail', label: 'Gmail', letter: '', count: 2 }], others: 3 },
  lib_project_cards: [{ thread_id: 7, title: 'Lantern planning', items: 12, last_ms: NOW - DAY, pages: 4, files: 0, screenshots: 1, notes: 2 }],
  indexing_status: { running: false, label: '', done: 0, total: 0, added: 0, error: null },
  lib_items: ITEMS,
  lib_item_text: 'Total due 1,250.00',
  week_recap: RECAP,
  lib_upcoming: DATES,
  tidy_suggestions: { count: 5, space_bytes: 0, renames: [{}, {}], groups: [{}], safe: [], space: [] },
  save_png: true,
};

// Markup in every text a page or file could have put there.
export const H = '<img src=x onerror="window.__pwned=1"><b class="pwn">x</b>';
export const HOSTILE = [
  ev(21, { source_type: 'browser', application_name: H, window_title: H, url: 'javascript:window.__pwned=1//' + H, extracted_text: H }),
  ev(22, { source_type: 'document', file_path: `/home/alex/${H}/${H}.pdf`, application_name: H, extracted_text: H }),
  ev(23, { source_type: 'screenshot', screenshot_reference: `/home/alex/${H}.png`, window_title: H, extracted_text: H, metadata: { ocr_lines: [{ text: H, x: 0.1, y: 0.1, w: 0.5, h: 0.1 }], context_url: 'javascript:window.__pwned=1', context_title: H } }),
  ev(24, { source_type: 'clipboard', application_name: H, extracted_text: H + ' '.repeat(3) + H }),
  ev(25, { source_type: 'note', window_title: H, application_name: H, extracted_text: H }),
];
export const HOSTILE_THREAD = { ...THREAD, id: 9, title: H, keywords: [H], apps: [H, H] };

// Appended to the rig's scripted interface: commands named in __rig.holds wait in
// __rig.held until the test answers them; __rig.keyed answers by arguments.
export const HOLD = `(() => {
  const rig = window.__rig;
  const shell = window.__VELLUMARK__;
  const base = shell.invoke.bind(shell);
  rig.holds = new Set();
  rig.held = [];
  rig.keyed = {};
  shell.invoke = (cmd, args) => {
    if (rig.holds.has(cmd)) {
      rig.calls.push([cmd, args]);
      return new Promise((resolve, reject) => rig.held.push({ cmd, args, resolve, reject }));
    }
    const keyed = rig.keyed[cmd];
    if (keyed) {
      const k = JSON.stringify(args);
      if (Object.hasOwn(keyed, k)) {
        rig.calls.push([cmd, args]);
        const v = keyed[k];
        if (v && typeof v === 'object' && 'reject' in v) return Promise.reject(v.reject);
        return Promise.resolve(JSON.parse(JSON.stringify(v)));
      }
    }
    return base(cmd, args);
  };
})();`;

// Answers held call i (in the order they were made) with a value, or rejects it.
export async function release(page, i, value, reject = false) {
  await page.evaluate(([n, v, r]) => {
    const h = window.__rig.held[n];
    if (r) h.reject(v);
    else h.resolve(v);
  }, [i, value, reject]);
}

// No element or script came from a memory's text.
export async function nothingInjected(page) {
  return page.evaluate(() => ({
    pwned: window.__pwned ?? null,
    injected: document.querySelectorAll('img[src="x"], .pwn, [onerror]').length,
    hrefs: [...document.querySelectorAll('[href]')].map((a) => a.getAttribute('href')).filter((h) => /javascript|example/i.test(h)),
  }));
}
