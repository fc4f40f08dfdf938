// First paint of the main window's views in Debian's Chromium: the time from asking for a
// view to the frame after its content is on screen, and the elements the page then holds.
// First on replies the size a large memory gives (the native side's own time is measured by
// the commands' benchmarks), with the first run's first screen; then the number of elements
// a view holds with 10,000 upcoming dates or a thread of 10,000 memories, wherever it is
// scrolled; and the quick-search bar's home (from "quick-show" to the frame with its rows)
// and the screenshot card (from the start of its page's load to the frame with the card),
// each in a page of its own.
//
//   VM_PAGES_DIR=$PWD/build/release/desktop/pages VM_PLAYWRIGHT=$PWD/third_party/node_modules/playwright-core \
//     node bench/pages/first_paint.mjs [runs]
//
// With VM_PAGE_HOST=$PWD/build/release/bin/vm-page-host it also draws every view on the real
// dispatcher over VM_BENCH_EVENTS generated events (100,000 by default), the commands' time
// included, with the slowest replies each view waited for timed alone, and times two of
// Settings' commands alone. A view that comes later adds its line to VIEWS (views.mjs), for both and for
// the program's own window (real_window.mjs).

import { serve, scriptedShell, bootReply, host } from '../../tests/pages/rig.mjs';
import { launch } from './driver.mjs';
import { paintTidyAndTools, tidyAndToolsOnHost } from './tidy_tools_paint.mjs';
import { VIEWS } from './views.mjs';

const RUNS = Number(process.argv[2]) || 15;
const NOW = Date.now();
const DAY = 86400000;
const iso = (ms) => new Date(ms).toISOString();
const SOURCES = ['browser', 'document', 'file', 'screenshot', 'download', 'clipboard', 'note', 'application'];

function ev(i) {
  const source = SOURCES[i % SOURCES.length];
  return {
    id: i, timestamp_start: iso(NOW - i * 57000), timestamp_end: i % 3 ? null : iso(NOW - i * 57000 + 30000), source_type: source,
    event_type: 'opened', platform: 'other', application_key: 'app.' + (i % 40), application_name: 'App ' + (i % 40),
    window_title: `Quarterly planning notes number ${i} - Chrome`, url: source === 'browser' ? `https://site${i % 90}.example.com/page/${i}` : null,
    file_path: ['document', 'file', 'download'].includes(source) ? `/home/alex/Documents/Project ${i % 12}/report-${i}.pdf` : null,
    extracted_text: 'Planning the next quarter: milestones, budget review and the launch checklist. '.repeat(4),
    screenshot_reference: source === 'screenshot' ? `/home/alex/Pictures/Screenshot ${i}.png` : null,
    metadata: source === 'screenshot' ? { ocr_lines: [{ text: 'planning', x: 0.1, y: 0.1, w: 0.3, h: 0.05 }] } : null, sensitivity_flags: i % 5 ? 0 : 8,
  };
}
const thread = (i, n = 12) => ({
  id: i, title: `Planning session ${i}`, start_time: iso(NOW - i * DAY / 3 - 3600000), end_time: iso(NOW - i * DAY / 3),
  summary: { web_pages: 5, screenshots: 2, documents: 3, downloads: 1, files_modified: 2, searches: 1, app_switches: 9, active_minutes: 42, kind: 'work' },
  event_ids: Array.from({ length: n }, (_, k) => k), keywords: ['planning', 'budget'], domains: ['example.com'], apps: ['App 1', 'App 2', 'App 3', 'App 4'], confidence: 0.7,
});
const hit = (e) => ({ event: e, score: 1, matched_by: 'both', thread: { id: 1, title: 'Planning session 1' }, related: [ev(e.id + 1), ev(e.id + 2)], snippet: null });
const date = (i) => {
  const d = new Date(NOW + (1 + (i % 700)) * DAY);
  return { id: i, label: 'Invoice due', date: iso(d.getTime()).slice(0, 10), days_away: 1 + (i % 700), name: `invoice-${i}.pdf`, path: `/home/alex/Documents/Bills/invoice-${i}.pdf`, url: null, event_id: i, snippet: 'Due on ' + iso(d.getTime()).slice(0, 10), amount: null };
};
const item = (i) => ({ event_id: i, path: `/home/alex/Downloads/file-${i}.pdf`, url: null, name: `file-${i}.pdf`, ext: 'pdf', category: 'invoices', source: 'Shop', date_ms: NOW - i * 3600000, size: 1000 * i, excerpt: 'Total due', is_screenshot: false });

function answers({ manyDates = false, bigThread = false } = {}) {
  const results = Array.from({ length: 40 }, (_, i) => hit(ev(i * 7)));
  return {
    bootstrap: bootReply(),
    search: {
      parsed: { text: 'planning', range: null, moment: null, kinds: [], is_activity_question: false },
      facets: [['files', 'Files'], ['web', 'Web pages'], ['screenshots', 'Screenshots'], ['copied', 'Copied text'], ['notes', 'Notes']].map(([id, label], k) => ({ id, label, count: 9000 - k * 1000 })),
      total: 41234, threads: Array.from({ length: 3 }, (_, i) => ({ thread: thread(i), score: 1, preview: [] })), results, applied: [],
      top_files: results.filter((h) => h.event.file_path).slice(0, 5), files_total: 9000, highlight: ['planning'], semantic_available: true,
    },
    recent_threads: Array.from({ length: 120 }, (_, i) => thread(i)),
    thread_detail: { thread: thread(1, bigThread ? 10000 : 60), events: Array.from({ length: bigThread ? 10000 : 60 }, (_, i) => ev(i)) },
    timeline: Array.from({ length: 1500 }, (_, i) => ev(i)),
    what_was_i_doing: {
      window: { start: iso(NOW - 2 * 3600000), end: iso(NOW) }, active_span: null, active_minutes: 80, away_minutes: 10, message: null,
      activities: Array.from({ length: 3 }, (_, k) => ({ title: 'Planning', confidence: 0.7, hedge: 'Likely', start: iso(NOW - 3600000), end: iso(NOW), bullets: ['visited a page', 'opened a file'], key_items: [ev(k), ev(k + 1), ev(k + 2)], thread_id: 1 })),
    },
    reopen_prepare: { urls: [], files: [], apps: [] },
    lib_upcoming: manyDates ? Array.from({ length: 10000 }, (_, i) => date(i)) : Array.from({ length: 50 }, (_, i) => date(i)),
    lib_status: { enabled: true, upcoming: 50 },
    lib_type_cards: ['invoices', 'contracts', 'screenshots', 'media', 'documents', 'installers'].map((key) => ({ key, title: key, count: 4000, recent: [{ event_id: 1, path: '/p/1.pdf' }, { event_id: 2, path: '/p/2.pdf' }] })),
    lib_source_cards: { cards: Array.from({ length: 24 }, (_, i) => ({ key: 'site' + i, label: 'site' + i + '.example.com', letter: 'S', count: 100 - i })), others: 40 },
    lib_project_cards: Array.from({ length: 24 }, (_, i) => ({ thread_id: i, title: 'Planning ' + i, items: 40, last_ms: NOW - i * DAY, pages: 10, files: 10, screenshots: 3, notes: 1 })),
    indexing_status: { running: false },
    lib_items: Array.from({ length: 120 }, (_, i) => item(i)),
    lib_thumb: null,
    week_recap: { since_ms: NOW - 7 * DAY, until_ms: NOW, projects: 8, new_files: 1200, pages: 9000, found: 40, top_projects: [{ title: 'A', share: 0.4 }, { title: 'B', share: 0.3 }, { title: 'C', share: 0.1 }], busiest_day: 'Tuesday', top_app: 'App 1', dates_found: 300 },
    tidy_suggestions: { count: 40, space_bytes: 5e9, renames: [{}], groups: [{}], safe: [{}], space: [] },
    stats_search: 1,
    // Settings as a memory of 100,000 events answers them: the sources at their caps.
    get_settings: {
      memory_on: true, paused_until: null, capture_window_titles: true, capture_browser: true, capture_files: true, capture_downloads: true,
      screenshot_mode: 'full', clipboard_screenshots: false, remember_copied_text: true, capture_notes: true, extract_document_text: true,
      excluded_apps: Array.from({ length: 12 }, (_, i) => 'password-manager-' + i), excluded_domains: Array.from({ length: 30 }, (_, i) => `bank${i}.example.com`),
      excluded_folders: ['/home/alex/Documents/Private'], excluded_file_types: ['kdbx', 'pem', 'key', 'p12'], extra_watch_folders: ['/home/alex/Projects'],
      retention: 'year1', index_existing_files: true, library_on: true, tidy_on: true, tidy_downloads: true, tidy_desktop: true, tidy_documents: true,
      private_folder: null, grab_card: true, search_stats: true,
    },
    quick_mode: 'quick',
    history_browsers: [{ id: 'chrome', name: 'Chrome', profiles: 2, imported_at: iso(NOW - DAY) }, { id: 'firefox', name: 'Firefox', profiles: 1, imported_at: null }],
    stats: { events: 100000, threads: 4210, screenshots: 6100, web_pages: 52000, files: 21000, first_event: iso(NOW - 365 * DAY), db_bytes: 412000000 },
    memory_sources: {
      apps: Array.from({ length: 200 }, (_, i) => [`app.key.${i}`, `App ${i}`, 20000 - i * 90]),
      domains: Array.from({ length: 300 }, (_, i) => [`site${i}.example.com`, 30000 - i * 90]),
    },
  };
}


// A main page on the real clock: on scripted answers, or on the host's page interface.
async function page(browser, origin, opts, h = null) {
  const context = await browser.newContext({ locale: 'en-US', timezoneId: 'Europe/Berlin', viewport: { width: 1100, height: 720 } });
  const p = await context.newPage();
  await p.addInitScript(h ? { content: await h.bridge('main') } : scriptedShell(answers(opts)));
  await p.goto((h ? h.origin : origin) + '/index.html');
  await p.waitForSelector('.app .nav-item.active');
  return { p, context };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const report = (name, times, elements = null, replies = null) =>
  console.log(`  ${name.padEnd(28)} ${median(times).toFixed(1).padStart(7)}   (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)})` +
    (elements == null ? '' : `   ${String(elements).padStart(5)} elements`) + (replies ? `   slowest replies: ${replies}` : ''));

// Goes to `view` (a route for openRoute, or navigate's view with `params`) and resolves, in
// the frame after `sel` shows, with the time since the call and the elements the page then
// holds; the time is null when nothing showed within 20 s.
function drawn(p, view, params, sel) {
  return p.evaluate(([v, q, s]) => new Promise((resolve) => {
    const t0 = performance.now();
    if (q) window.__vm.navigate(v, q);
    else window.__vm.openRoute(v);
    const tick = () => {
      if (document.querySelector(s)) requestAnimationFrame(() => resolve([performance.now() - t0, document.getElementsByTagName('*').length]));
      else if (performance.now() - t0 > 20000) resolve([null, document.getElementsByTagName('*').length]);
      else requestAnimationFrame(tick);
    };
    tick();
  }), [view, params, sel]);
}

// The replies a view waited for, each timed alone on the host (median of five): the native
// side's part of its first paint.
async function slowestReplies(h, p, view, params, sel) {
  await p.evaluate((away) => window.__vm.navigate(away), view.startsWith('settings') ? 'search' : 'settings');
  await p.waitForTimeout(1000);  // the other view's own calls are answered first
  await h.clearCalls();
  await drawn(p, view, params, sel);
  const asked = new Map();
  for (const c of await h.calls('invoke')) asked.set(c.cmd + JSON.stringify(c.args), c);
  const out = [];
  for (const c of asked.values()) {
    const times = [];
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      await h.reply(c.cmd, c.args, c.window);
      times.push(performance.now() - t0);
    }
    out.push([c.cmd, median(times)]);
  }
  return out.sort((a, b) => b[1] - a[1]).slice(0, 2).map(([c, ms]) => `${c} ${ms.toFixed(1)}`).join(', ');
}

// Every view, each drawn RUNS times; `thread` is the thread the view of one thread shows.
// On the host (`h`), each line also names the slowest replies the view waited for.
async function timeViews(p, thread, h = null) {
  for (const [name, view, given, sel] of VIEWS) {
    const params = typeof given === 'function' ? given(thread) : given;
    const times = [];
    let elements = 0;
    for (let r = 0; r < RUNS; r++) {
      // From another view, so that nothing of this one is on screen at the start; once that
      // view's own calls are answered, since the page's calls are answered one at a time and
      // the time would otherwise hold the other view's.
      await p.evaluate((away) => window.__vm.navigate(away), view.startsWith('settings') ? 'search' : 'settings');
      await p.waitForTimeout(h ? 400 : 100);
      const [ms, n] = await drawn(p, view, params, sel);
      if (ms === null) break;
      times.push(ms);
      elements = n;
    }
    if (!times.length) {
      console.log(`  ${name.padEnd(28)} not drawn within 20 s`);
      continue;
    }
    report(name, times, elements, h ? await slowestReplies(h, p, view, params, sel) : null);
  }
}

// The bar's home as the shortcut shows it: six recent files, three downloads, four
// screenshots and two coming dates.
async function barHome(browser, origin) {
  const home = {
    recent: Array.from({ length: 6 }, (_, i) => ev(i * 8 + 1)), downloads: Array.from({ length: 3 }, (_, i) => ev(i * 8 + 2)),
    screenshots: Array.from({ length: 4 }, (_, i) => ev(i * 8 + 3)), coming_up: [date(1), date(2)], platform: 'other',
  };
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 760, height: 600 } });
  const p = await context.newPage();
  await p.addInitScript(scriptedShell({ quick_home: home, lib_thumb: null }));
  await p.goto(origin + '/quick.html');
  await p.waitForFunction(() => window.__rig.calls.some(([c]) => c === 'quick_home'));
  const times = [];
  for (let r = 0; r < RUNS; r++) {
    await p.evaluate(() => { document.getElementById('list').replaceChildren(); });
    times.push(await p.evaluate(() => new Promise((resolve) => {
      const t0 = performance.now();
      window.__rig.emit('quick-show', null);
      const tick = () => {
        if (document.querySelector('#list .thumbs')) requestAnimationFrame(() => resolve(performance.now() - t0));
        else requestAnimationFrame(tick);
      };
      tick();
    })));
  }
  await context.close();
  return times;
}

// A fresh card per run, as each screenshot opens its own window: from the start of the
// page's load to the frame after the card shows.
async function cardPaint(browser, origin) {
  const grab = {
    text: 'Invoice 2041\nTotal due 1,250.00 EUR\nDue date 30 June 2027\nQuestions billing@example.com',
    chips: [{ kind: 'amount', value: '1,250.00 EUR' }, { kind: 'date', value: '30 June 2027' }, { kind: 'email', value: 'billing@example.com' }],
    lines: [],
  };
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 340, height: 150 } });
  const times = [];
  for (let r = 0; r < RUNS; r++) {
    const p = await context.newPage();
    await p.addInitScript(scriptedShell({ grab_text: grab, lib_thumb: null }));
    await p.addInitScript(() => {
      // The page's parsed: its module script has not run yet.
      document.addEventListener('readystatechange', () => {
        if (document.readyState !== 'interactive') return;
        const card = document.getElementById('card');
        new MutationObserver((_, seen) => {
          if (card.hidden) return;
          seen.disconnect();
          requestAnimationFrame(() => { window.__cardShown = performance.now(); });
        }).observe(card, { attributes: true });
      });
    });
    await p.goto(origin + '/grab-card.html?id=7');
    await p.waitForFunction(() => window.__cardShown !== undefined);
    times.push(await p.evaluate(() => window.__cardShown));
    await p.close();
  }
  await context.close();
  return times;
}

const server = await serve();
const chrome = await launch();
try {
  const { p, context } = await page(chrome.browser, server.origin, {});
  console.log(`first paint on scripted replies, median of ${RUNS} runs (ms), and the elements of the page:`);
  await timeViews(p, 1);
  // The first run's first screen, drawn over the shell.
  const times = [];
  for (let r = 0; r < RUNS; r++) {
    times.push(await p.evaluate(async () => {
      const { startOnboarding } = await import('/js/views/onboarding.js');
      document.querySelector('.onboard')?.remove();
      return new Promise((resolve) => {
        const t0 = performance.now();
        startOnboarding({ ...window.__vm.boot, consent: false, onboarded: false }, () => {});
        const tick = () => {
          if (document.querySelector('.onboard-card[data-step="welcome"]')) requestAnimationFrame(() => resolve(performance.now() - t0));
          else requestAnimationFrame(tick);
        };
        tick();
      });
    }));
  }
  await p.evaluate(() => document.querySelector('.onboard')?.remove());
  report('first run › Welcome', times);
  await context.close();

  console.log(`the bar's home and the card, median of ${RUNS} runs (ms):`);
  for (const [name, ms] of [['quick-search bar, home', await barHome(chrome.browser, server.origin)], ['screenshot card', await cardPaint(chrome.browser, server.origin)]]) {
    console.log(`  ${name.padEnd(28)} ${median(ms).toFixed(1).padStart(7)}   (min ${Math.min(...ms).toFixed(1)}, max ${Math.max(...ms).toFixed(1)})`);
  }

  console.log('elements held, at the top, the middle and the bottom:');
  for (const [name, view, params, opts] of [['Your week, 10,000 dates', 'week', {}, { manyDates: true }], ['a thread of 10,000 memories', 'threads', { id: 1 }, { bigThread: true }]]) {
    const { p: q, context: c } = await page(chrome.browser, server.origin, opts);
    await q.evaluate(([v, a]) => window.__vm.navigate(v, a), [view, params]);
    await q.waitForTimeout(300);
    const counts = [];
    for (const f of [0, 0.5, 1]) {
      counts.push(await q.evaluate((x) => new Promise((resolve) => {
        const el = document.getElementById('view');
        el.scrollTop = (el.scrollHeight - el.clientHeight) * x;
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(document.getElementsByTagName('*').length)));
      }), f));
    }
    console.log(`  ${name.padEnd(28)} ${counts.join(' / ')}`);
    await c.close();
  }
  await paintTidyAndTools(chrome.browser, server.origin, { runs: RUNS, report });
  if (process.env.VM_PAGE_HOST) await onHost(chrome.browser);
  if (process.env.VM_PAGE_HOST) await tidyAndToolsOnHost(chrome.browser, { runs: RUNS, report, events: Number(process.env.VM_BENCH_EVENTS) || 100000 });
} finally {
  await chrome.close();
  await server.close();
}

async function onHost(browser) {
  const events = Number(process.env.VM_BENCH_EVENTS) || 100000;
  const h = await host({ generate: events, env: { TZ: 'Europe/Berlin' } });
  try {
    const stamp = new Date(Date.now() - DAY).toISOString();
    for (const [k, v] of [['consent_given_at', stamp], ['onboarding_done', stamp], ['notice_copied_text_notes', 'seen'],
      ['notice_quick_search', 'seen'], ['browser_restart_hint', 'done']]) await h.setKv(k, v);
    const { p, context } = await page(browser, null, {}, h);
    // The thread with the most memories among the recent ones.
    const thread = (await h.invoke('recent_threads', { limit: 120 })).reduce((a, t) => (t.event_ids.length > a.event_ids.length ? t : a)).id;
    console.log(`first paint on vm-page-host over ${events.toLocaleString('en-US')} generated events, median of ${RUNS} runs (ms), and the elements of the page:`);
    await timeViews(p, thread, h);
    await context.close();
    for (const cmd of ['stats', 'memory_sources']) {
      const times = [];
      for (let r = 0; r < RUNS; r++) {
        const t0 = performance.now();
        await h.invoke(cmd);
        times.push(performance.now() - t0);
      }
      report(cmd + ' alone', times);
    }
  } finally {
    await h.close();
  }
}
