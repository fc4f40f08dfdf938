// First paint of the main window's views in Debian's Chromium on the real dispatcher: a
// vm-page-host over a generated memory (100,000 events by default, shaped like a real one)
// answers every reply. For each route, the time from the navigation call to the first frame
// that shows the view's content drawn from its replies (or its empty state), and the number
// of elements the page then holds. Goals: a median of at most 100 ms per view, never more
// than 20,000 elements.
//
// A second part measures the long lists at sizes a generated memory does not reach (10,000
// upcoming dates, a thread of 10,000 memories), on scripted replies, wherever they are
// scrolled.
//
//   VM_PAGE_HOST=$PWD/build/release/bin/vm-page-host VM_PAGES_DIR=$PWD/build/release/desktop/pages \
//     VM_PLAYWRIGHT=$PWD/third_party/node_modules/playwright-core node bench/pages/first_paint.mjs [runs] [events]

import { host, serve, launch, scriptedShell, bootReply } from '../../tests/pages/rig.mjs';

const RUNS = Number(process.argv[2]) || 15;
const EVENTS = Number(process.argv[3]) || 100000;

// The routes measured. Each: a name; where to go, a route text as the tray and the other
// windows send it (openRoute) or [view, params] for the shell's navigate (params may be a
// function of the memory's facts, below); and the selector that shows the view's content.
// A view that comes later adds its line here.
const ROUTES = [
  ['Search home', ['search', {}], '#lbA-home .lbA-hsec'],
  ['Search for a common word', 'search?q=report', '#results .result, #results .empty'],
  ['History › Grouped', ['history', { tab: 'grouped' }], '.thread-row, #view .empty'],
  ['History › a thread', ['history', (m) => ({ tab: 'grouped', id: m.thread })], '#evs .ev-row, #view .empty'],
  ['History › Timeline', 'timeline', '.tl-item, #view .empty'],
  ['History › Pick a time', ['history', { tab: 'moment', query: 'an hour ago' }], '.recon .activity, .recon .empty'],
  ['Collections', ['collections', {}], '.lbA-shelf, #view .empty'],
  ['Your week', ['week', {}], '.lbA-drow, .lbA-recap, #view .empty'],
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => ms.toFixed(1).padStart(7);

// Goes to `to` and resolves, in the frame after the content is there, with the time since
// the call and the elements the page holds; the time is null when nothing showed in 20 s.
function measure(page, to, selector) {
  return page.evaluate(([t, s]) => new Promise((resolve) => {
    const start = performance.now();
    if (typeof t === 'string') window.__vm.openRoute(t);
    else window.__vm.navigate(t[0], t[1]);
    const tick = () => {
      if (document.querySelector(s)) {
        requestAnimationFrame(() => resolve([performance.now() - start, document.getElementsByTagName('*').length]));
      } else if (performance.now() - start > 20000) {
        resolve([null, document.getElementsByTagName('*').length]);
      } else {
        requestAnimationFrame(tick);
      }
    };
    tick();
  }), [to, selector]);
}

// The replies a view waits for, each timed alone on the host (median of five): what of its
// first paint is the native side's.
async function replies(h, page, to, selector) {
  await page.evaluate(() => window.__vm.navigate('settings'));
  await h.clearCalls();
  await measure(page, to, selector);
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
  return out.sort((a, b) => b[1] - a[1]);
}

async function onTheHost(chrome) {
  const started = Date.now();
  const h = await host({ generate: EVENTS });
  try {
    await h.invoke('give_consent');
    await h.invoke('finish_onboarding');
    const facts = { thread: (await h.invoke('recent_threads', { limit: 1 }))[0]?.id ?? 1 };
    console.log(`a memory of ${EVENTS} events, generated and indexed in ${((Date.now() - started) / 1000).toFixed(0)} s`);
    const context = await chrome.browser.newContext({ locale: 'en-US', timezoneId: 'Europe/Berlin', viewport: { width: 1100, height: 720 } });
    const page = await context.newPage();
    await page.addInitScript({ content: await h.bridge('main') });
    await page.goto(h.origin + '/index.html');
    await page.waitForSelector('.app .nav-item.active');
    console.log(`first paint on the real dispatcher, median of ${RUNS} runs (ms), and the elements held:`);
    let worst = 0;
    for (const [name, where, selector] of ROUTES) {
      const to = typeof where === 'string' ? where : [where[0], typeof where[1] === 'function' ? where[1](facts) : where[1]];
      const times = [];
      let elements = 0;
      for (let r = 0; r < RUNS; r++) {
        await page.evaluate(() => window.__vm.navigate('settings'));
        const [ms, n] = await measure(page, to, selector);
        if (ms === null) break;
        times.push(ms);
        elements = Math.max(elements, n);
      }
      worst = Math.max(worst, elements);
      if (!times.length) {
        console.log(`  ${name.padEnd(28)}  not drawn within 20 s`);
        continue;
      }
      const slow = (await replies(h, page, to, selector)).slice(0, 2).map(([c, ms]) => `${c} ${ms.toFixed(1)}`).join(', ');
      console.log(`  ${name.padEnd(28)} ${fmt(median(times))}   (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)})   ${String(elements).padStart(5)} elements   slowest replies: ${slow}`);
    }
    console.log(`  most elements held by a view: ${worst}`);
    await context.close();
  } finally {
    await h.close();
  }
}

// ---- The long lists at sizes the generated memory does not reach, on scripted replies ----

const NOW = Date.now();
const DAY = 86400000;
const iso = (ms) => new Date(ms).toISOString();
const SOURCES = ['browser', 'document', 'file', 'screenshot', 'download', 'clipboard', 'note', 'application'];
function ev(i) {
  const source = SOURCES[i % SOURCES.length];
  return {
    id: i, timestamp_start: iso(NOW - i * 57000), timestamp_end: null, source_type: source, event_type: 'opened', platform: 'other',
    application_key: 'app.' + (i % 40), application_name: 'App ' + (i % 40), window_title: `Planning notes ${i}`,
    url: source === 'browser' ? `https://site${i % 90}.example.com/page/${i}` : null,
    file_path: ['document', 'file', 'download'].includes(source) ? `/home/alex/Documents/report-${i}.pdf` : null,
    extracted_text: 'Planning the next quarter.', screenshot_reference: null, metadata: null, sensitivity_flags: 0,
  };
}
const thread = (n) => ({
  id: 1, title: 'Planning session', start_time: iso(NOW - DAY), end_time: iso(NOW),
  summary: { web_pages: 5, screenshots: 2, documents: 3, downloads: 1, files_modified: 2, searches: 1, app_switches: 9, active_minutes: 42, kind: 'work' },
  event_ids: Array.from({ length: n }, (_, k) => k), keywords: ['planning'], domains: ['example.com'], apps: ['App 1'], confidence: 0.7,
});
const date = (i) => {
  const d = iso(NOW + (1 + (i % 700)) * DAY).slice(0, 10);
  return { id: i, label: 'Invoice due', date: d, days_away: 1 + (i % 700), name: `invoice-${i}.pdf`, path: `/home/alex/Bills/invoice-${i}.pdf`, url: null, event_id: i, snippet: 'Due on ' + d, amount: null };
};
const LONG_LISTS = [
  ['Your week, 10,000 dates', ['week', {}], {
    lib_upcoming: Array.from({ length: 10000 }, (_, i) => date(i)),
    week_recap: { since_ms: NOW - 7 * DAY, until_ms: NOW, projects: 8, new_files: 1200, pages: 9000, found: 40, top_projects: [], busiest_day: 'Tuesday', top_app: 'App 1', dates_found: 300 },
  }],
  ['a thread of 10,000 memories', ['history', { tab: 'grouped', id: 1 }], {
    thread_detail: { thread: thread(10000), events: Array.from({ length: 10000 }, (_, i) => ev(i)) },
  }],
];

async function longLists(chrome) {
  const server = await serve();
  try {
    console.log('elements held by the long lists, at the top, the middle and the bottom:');
    for (const [name, [view, params], answers] of LONG_LISTS) {
      const context = await chrome.browser.newContext({ locale: 'en-US', viewport: { width: 1100, height: 720 } });
      const page = await context.newPage();
      await page.addInitScript(scriptedShell({ bootstrap: bootReply(), ...answers }));
      await page.goto(server.origin + '/index.html');
      await page.waitForSelector('.app .nav-item.active');
      await page.evaluate(([v, a]) => window.__vm.navigate(v, a), [view, params]);
      await page.waitForTimeout(300);
      const counts = [];
      for (const f of [0, 0.5, 1]) {
        counts.push(await page.evaluate((x) => new Promise((resolve) => {
          const el = document.getElementById('view');
          el.scrollTop = (el.scrollHeight - el.clientHeight) * x;
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(document.getElementsByTagName('*').length)));
        }), f));
      }
      console.log(`  ${name.padEnd(28)} ${counts.join(' / ')}`);
      await context.close();
    }
  } finally {
    await server.close();
  }
}

const chrome = await launch();
try {
  await onTheHost(chrome);
  await longLists(chrome);
} finally {
  await chrome.close();
}
