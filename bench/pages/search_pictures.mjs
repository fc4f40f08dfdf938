// First paint of a search that shows 40 screenshots with their pictures, in Debian's
// Chromium: from asking for the view to the frame after every row's picture is on screen.
// Each picture is a stored thumbnail of 480 × 300 (a JPEG of some 45 kB), answered both as
// the pages of before and after the pictures came by address ask for it: the "thumbnail"
// command's data address, and the address /thumb/<id>. First on scripted replies (the
// server of the pages answers the addresses); then, with VM_PAGE_HOST, on the real
// dispatcher over VM_BENCH_EVENTS generated events (100,000 by default), the thumbnails
// written where the memory keeps them for the screenshots a search for "screenshot" finds.
//
//   VM_PAGES_DIR=$PWD/build/release/desktop/pages VM_PLAYWRIGHT=$PWD/third_party/node_modules/playwright-core \
//     [VM_PAGE_HOST=$PWD/build/release/bin/vm-page-host] node bench/pages/search_pictures.mjs [runs]

import { serve, scriptedShell, bootReply, host } from '../../tests/pages/rig.mjs';
import { launch } from './driver.mjs';
import { thumbnail, storeThumbnails } from './thumbnails.mjs';

const RUNS = Number(process.argv[2]) || 15;
const NOW = Date.now();
const iso = (ms) => new Date(ms).toISOString();

const shot = (i) => ({
  id: 1000 + i, timestamp_start: iso(NOW - i * 60000), timestamp_end: null, source_type: 'screenshot', event_type: 'captured',
  platform: 'other', application_key: 'app.1', application_name: 'App 1', window_title: `Quarterly planning ${i}`, url: null,
  file_path: `/home/alex/Pictures/Screenshots/Screenshot ${i}.png`, extracted_text: 'Planning the next quarter: milestones and budget. '.repeat(3),
  screenshot_reference: `/home/alex/Pictures/Screenshots/Screenshot ${i}.png`,
  metadata: { ocr_lines: [{ text: 'planning', x: 0.1, y: 0.1, w: 0.3, h: 0.05 }] }, sensitivity_flags: 0,
});
const reply = () => {
  const results = Array.from({ length: 40 }, (_, i) => ({ event: shot(i), score: 1, matched_by: 'both', thread: null, related: [], snippet: null }));
  return {
    parsed: { text: 'planning', range: null, moment: null, kinds: [], is_activity_question: false },
    facets: [{ id: 'screenshots', label: 'Screenshots', count: 40 }], total: 40, threads: [], results, applied: [],
    top_files: [], files_total: 0, highlight: ['planning'], semantic_available: true,
  };
};

// From asking for the route to the frame after `count` row pictures have loaded (null when
// they did not within 20 s).
function painted(p, route, count) {
  return p.evaluate(([r, n]) => new Promise((resolve) => {
    const t0 = performance.now();
    window.__vm.openRoute(r);
    const tick = () => {
      const pics = [...document.querySelectorAll('#results .result img.thumb')];
      if (pics.length >= n && pics.every((i) => i.complete && i.naturalWidth > 0)) requestAnimationFrame(() => resolve(performance.now() - t0));
      else if (performance.now() - t0 > 20000) resolve(null);
      else requestAnimationFrame(tick);
    };
    tick();
  }), [route, count]);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const report = (name, times) => console.log(`  ${name.padEnd(40)} ${median(times).toFixed(1).padStart(7)}   (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)})`);

async function measure(p, route, count) {
  const times = [];
  for (let r = 0; r < RUNS; r++) {
    // From another view, its calls answered, so that no picture of this one is on screen.
    await p.evaluate(() => window.__vm.navigate('settings'));
    await p.waitForTimeout(300);
    const ms = await painted(p, route, count);
    if (ms === null) throw new Error(`${route}: the pictures did not show within 20 s`);
    times.push(ms);
  }
  return times;
}

async function mainPage(browser, origin, init) {
  const context = await browser.newContext({ locale: 'en-US', timezoneId: 'Europe/Berlin', viewport: { width: 1100, height: 720 } });
  const p = await context.newPage();
  await p.addInitScript(init);
  await p.goto(origin + '/index.html');
  await p.waitForSelector('.app .nav-item.active');
  return { p, context };
}

let jpeg = null;
const server = await serve({ pictures: (path) => (/^\/thumb\/\d+$/.test(path) ? jpeg : null) });
const chrome = await launch();
try {
  jpeg = await thumbnail(chrome.browser, server.origin);
  console.log(`a thumbnail of ${jpeg.length} bytes; median of ${RUNS} runs (ms):`);
  const { p, context } = await mainPage(chrome.browser, server.origin, scriptedShell({
    bootstrap: bootReply(), search: reply(), thumbnail: 'data:image/jpeg;base64,' + jpeg.toString('base64'),
    lib_upcoming: [], lib_status: { enabled: true, upcoming: 0 }, recent_threads: [], stats_search: 1, stats_prompt_due: false,
  }));
  report('scripted: 40 screenshots with pictures', await measure(p, 'search?q=planning', 40));
  await context.close();

  if (process.env.VM_PAGE_HOST) {
    const events = Number(process.env.VM_BENCH_EVENTS) || 100000;
    const h = await host({ generate: events, env: { TZ: 'Europe/Berlin' } });
    try {
      const stamp = new Date(Date.now() - 86400000).toISOString();
      for (const [k, v] of [['consent_given_at', stamp], ['onboarding_done', stamp], ['notice_copied_text_notes', 'seen'],
        ['notice_quick_search', 'seen'], ['browser_restart_hint', 'done']]) await h.setKv(k, v);
      // The screenshots among the results get their stored thumbnails.
      const found = await h.invoke('search', { query: 'screenshot', options: {} });
      const shots = found.results.filter((r) => r.event.source_type === 'screenshot' || (r.event.source_type === 'clipboard' && r.event.screenshot_reference));
      storeThumbnails(h.dataDir, shots.map((r) => r.event.id), jpeg);
      const { p: q, context: c } = await mainPage(chrome.browser, h.origin, { content: await h.bridge('main') });
      report(`host, ${events.toLocaleString('en-US')} events: ${shots.length} of ${found.results.length} rows with pictures`, await measure(q, 'search?q=screenshot', shots.length));
      await c.close();
    } finally {
      await h.close();
    }
  }
} finally {
  await chrome.close();
  await server.close();
}
