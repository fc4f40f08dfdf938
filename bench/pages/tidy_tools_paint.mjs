// First paint of Tidy, the tools, Grab text and Copied text, for first_paint.mjs: the time
// from asking for a view to the frame after its content is on screen, on replies the size a
// large memory gives; the elements Tidy holds with 6,000 renames shown and the rearrange
// tool with a PDF of 2,000 pages, wherever they are scrolled; and, on vm-page-host, the
// time to Tidy's cards over 6,000 real files in a memory of generated events, native time
// included.

import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { scriptedShell, bootReply, host } from '../../tests/pages/rig.mjs';
import { HOLD } from '../../tests/pages/memory-fixture.mjs';

const NOW = Date.now();
const DAY = 86400000;
const D = '/home/alex/Downloads/';

const rename = (i) => ({ path: `${D}scan${String(i).padStart(4, '0')}.pdf`, event_id: i, old_name: `scan${String(i).padStart(4, '0')}.pdf`, new_name: `Acme Traders invoice – Jun 2026 (${i}).pdf`, found: ['Acme Traders', 'invoice', 'Amount due'], confidence: 0.82 });
const spaceItem = (k, i) => ({ path: `${D}${k}-${i}.bin`, name: `${k}-${i}.bin`, size: 1000000 + i, why: 'Same as the newer copy' });
function suggestions(renames) {
  return {
    renames: Array.from({ length: renames }, (_, i) => rename(i)),
    groups: Array.from({ length: 8 }, (_, g) => ({
      id: 'project:' + g, title: `12 files from “Planning ${g}”`, description: 'From one project', count: 12, dest_label: 'Documents › Planning ' + g,
      dest_dir: '/home/alex/Documents/Planning ' + g, files: Array.from({ length: 12 }, (_, i) => `${D}plan-${g}-${i}.pdf`),
      thumbs: [0, 1, 2].map((i) => ({ event_id: i, path: `${D}plan-${g}-${i}.png` })),
    })),
    space: ['identical', 'installers', 'videos', 'unopened'].map((key) => ({
      key, title: key, bytes: 300 * 1000000, count: 300, items: Array.from({ length: 300 }, (_, i) => spaceItem(key, i)),
    })),
    safe: Array.from({ length: 20 }, (_, i) => ({ path: `${D}id-${i}.pdf`, name: `id-${i}.pdf`, label: 'Looks like an ID', event_id: i })),
    count: renames + 8 + 4 + 1, space_bytes: 1.2e9,
  };
}
const history = Array.from({ length: 50 }, (_, i) => ({ group_id: i, ts_ms: NOW - i * 3600000, kind: 'rename', count: 3, undone: i % 3 === 0, summary: 'Renamed · 3 files' }));
const pdfs = Array.from({ length: 10 }, (_, i) => `/home/alex/Documents/Report part ${i + 1}.pdf`);
// A picture of a screen, as lib_thumb gives one.
const PICTURE = 'data:image/svg+xml;base64,' + Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="720" height="450"><rect width="720" height="450" fill="#e8ecf4"/></svg>').toString('base64');
const line = (i) => ({ text: `Line ${i} of the recognised words, with an amount of ${i},250.00 EUR`, x: 0.05, y: 0.02 + i * 0.024, w: 0.8, h: 0.02 });
const apps = ['Firefox', 'GNOME Terminal', 'Text Editor', 'Slack', 'LibreOffice Writer', 'Mail'];

function answers({ renames = 60, pages = 24 } = {}) {
  return {
    bootstrap: bootReply(),
    get_settings: { tidy_on: true, private_folder: null },
    tidy_suggestions: suggestions(renames),
    tidy_history: history,
    tidy_count: 40,
    lib_thumb: PICTURE,
    tool_pdf_info: [...pdfs, '/home/alex/Documents/big.pdf'].map((path, i) => ({ path, name: path.split('/').pop(), pages: i === 10 ? pages : 12, locked: false })),
    lib_items: Array.from({ length: 8 }, (_, i) => ({ event_id: i + 1, path: `/home/alex/Pictures/Screenshots/Screenshot ${i}.png`, name: `Screenshot ${i}.png`, date_ms: NOW - i * 3600000, is_screenshot: true })),
    grab_text: {
      text: Array.from({ length: 40 }, (_, i) => line(i).text).join('\n'),
      chips: Array.from({ length: 8 }, (_, i) => ({ kind: ['amount', 'date', 'email', 'reference'][i % 4], value: `value ${i}` })),
      lines: Array.from({ length: 40 }, (_, i) => line(i)),
    },
    copied_text_list: {
      items: Array.from({ length: 300 }, (_, i) => ({ id: i, ts_ms: NOW - i * 40 * 60000, text: `Copied text number ${i}: the meeting moved to Thursday, room ${i % 12}.`, app: apps[i % apps.length], kind: i % 7 ? 'text' : 'code' })),
      skipped: 3,
    },
  };
}

// view, its parameters, what says its content is drawn, and whether Tidy's suggestions are
// held back (so that the loading state is what is drawn)
const views = (files, eventId) => [
  ['Tidy › loading', 'tidy', {}, '.lbB-state .spinner', true],
  ['Tidy › its cards', 'tidy', {}, '.lbB-tcard .lbB-hd, .lbB-state:not(:has(.spinner))'],
  ['Tools › home', 'tools', { tab: 'files' }, '.lbB-tc'],
  ['Tools › a panel of ten files', 'tools', { tab: 'files', tool: 'merge', files }, '.lbB-frow:nth-child(10)'],
  ['Grab text › a picture open', 'tools', { tab: 'grab', eventId }, '.lbB-pic .ln, .lbB-paper .ln, .lbB-err'],
  ['Copied text › its copies', 'tools', { tab: 'copied' }, '.lbA-clip, #lbA-list .empty'],
];

// Each view drawn `runs` times from another view; `hold(on)` holds Tidy's suggestions back
// for one run at a time (on the host each held reply keeps one of the page's few
// connections open). A view whose content does not show within 20 s is reported as not
// drawn, and the benchmark goes on with the next.
async function timeViews(p, list, { runs, report, hold }) {
  for (const [name, view, params, sel, held] of list) {
    const times = [];
    for (let r = 0; r < runs; r++) {
      await p.evaluate(() => window.__vm.navigate('settings'));
      if (held) await hold(true);
      const ms = await p.evaluate(([v, q, s]) => new Promise((resolve) => {
        const t0 = performance.now();
        window.__vm.navigate(v, q);
        const tick = () => {
          if (document.querySelector(s)) requestAnimationFrame(() => resolve(performance.now() - t0));
          else if (performance.now() - t0 > 20000) resolve(null);
          else requestAnimationFrame(tick);
        };
        tick();
      }), [view, params, sel]);
      if (held) await hold(false);
      if (ms === null) break;
      times.push(ms);
    }
    if (times.length) report(name, times);
    else console.log(`  ${name.padEnd(28)} not drawn within 20 s`);
  }
}

async function open(browser, origin, opts) {
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1100, height: 720 } });
  const p = await context.newPage();
  await p.addInitScript({ content: scriptedShell(answers(opts)).content + HOLD });
  await p.goto(origin + '/index.html');
  await p.waitForSelector('.app .nav-item.active');
  return { p, context };
}

// The elements of the page with the view area (and `scroller` inside it) scrolled to the
// top, the middle and the bottom.
async function scrolled(q, scroller) {
  const counts = [];
  for (const f of [0, 0.5, 1]) {
    counts.push(await q.evaluate(([x, s]) => new Promise((resolve) => {
      for (const el of [document.getElementById('view'), s && document.querySelector(s)].filter(Boolean)) el.scrollTop = (el.scrollHeight - el.clientHeight) * x;
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(document.getElementsByTagName('*').length)));
    }), [f, scroller]));
  }
  return counts;
}

export async function paintTidyAndTools(browser, origin, { runs, report }) {
  const { p, context } = await open(browser, origin, {});
  console.log(`Tidy, the tools, Grab text and 300 copied texts on scripted replies, median of ${runs} runs (ms):`);
  await timeViews(p, views(pdfs, 1), {
    runs, report, hold: (on) => p.evaluate((h) => (h ? window.__rig.holds.add('tidy_suggestions') : window.__rig.holds.clear()), on),
  });
  await context.close();

  console.log('elements held, at the top, the middle and the bottom:');
  {
    const { p: q, context: c } = await open(browser, origin, { renames: 6000 });
    await q.evaluate(() => window.__vm.navigate('tidy'));
    await q.waitForSelector('.lbB-more');
    await q.click('.lbB-more');
    await q.waitForTimeout(200);
    console.log(`  ${'Tidy, 6,000 renames shown'.padEnd(28)} ${(await scrolled(q, null)).join(' / ')}`);
    await c.close();
  }
  {
    const { p: q, context: c } = await open(browser, origin, { pages: 2000 });
    await q.evaluate(() => window.__vm.navigate('tools', { tab: 'files', tool: 'rearrange', files: ['/home/alex/Documents/big.pdf'] }));
    await q.waitForSelector('.lbB-page');
    await q.waitForTimeout(200);
    console.log(`  ${'rearrange, 2,000 pages'.padEnd(28)} ${(await scrolled(q, '.lbB-pages')).join(' / ')}`);
    await c.close();
  }
}

// 6,000 files on disk in the host's HOME, half of them invoices with names that say nothing,
// and the memories that saw them.
function sixThousandFiles(home) {
  const dir = join(home, 'Downloads');
  mkdirSync(dir, { recursive: true });
  const events = [];
  for (let i = 0; i < 6000; i++) {
    const invoice = i % 2 === 0;
    const path = join(dir, invoice ? `scan${String(i).padStart(5, '0')}.pdf` : `notes ${i}.txt`);
    writeFileSync(path, `%PDF-1.4\n% file ${i}\n` + 'x'.repeat(1500 + (i % 500)));
    events.push({
      id: null, timestamp_start: new Date(NOW - i * 600000).toISOString().replace(/\.\d+Z$/, 'Z'), timestamp_end: null, source_type: 'file',
      event_type: 'created', platform: 'other', application_key: null, application_name: null, window_title: null, url: null, file_path: path,
      extracted_text: invoice ? `TAX INVOICE\nInvoice number ${i}\nInvoice date: 2 Jun 2026\nFrom: Acme Traders\nTotal amount due: ${i}.00 EUR` : `Notes number ${i} about the lantern project.`,
      screenshot_reference: null, metadata: null, sensitivity_flags: 0,
    });
  }
  return events;
}

export async function tidyAndToolsOnHost(browser, { runs, report, events }) {
  const h = await host({ seed: sixThousandFiles, generate: events, env: { TZ: 'Europe/Berlin' } });
  try {
    const stamp = new Date(NOW - DAY).toISOString();
    for (const [k, v] of [['consent_given_at', stamp], ['onboarding_done', stamp], ['notice_copied_text_notes', 'seen'],
      ['notice_quick_search', 'seen'], ['browser_restart_hint', 'done']]) await h.setKv(k, v);
    const context = await browser.newContext({ locale: 'en-US', timezoneId: 'Europe/Berlin', viewport: { width: 1100, height: 720 } });
    const p = await context.newPage();
    await p.addInitScript({ content: await h.bridge('main') });
    await p.goto(h.origin + '/index.html');
    await p.waitForSelector('.app .nav-item.active');
    const [shot] = await h.invoke('lib_items', { args: { kind: 'type', key: 'screenshots', limit: 1 } });
    const files = (await h.invoke('lib_items', { args: { kind: 'type', key: 'invoices', limit: 10 } })).map((i) => i.path);
    console.log(`Tidy, the tools, Grab text and Copied text on vm-page-host over 6,000 files among ${events.toLocaleString('en-US')} generated events, median of ${runs} runs (ms):`);
    let holding = false;
    await timeViews(p, views(files, shot?.event_id ?? 1), {
      runs, report,
      hold: async (on) => {
        if (on) await h.hold('tidy_suggestions');
        else if (holding) await h.release('tidy_suggestions');
        holding = on;
      },
    });
    const alone = [];
    for (let r = 0; r < runs; r++) {
      const t0 = performance.now();
      await h.invoke('tidy_suggestions');
      alone.push(performance.now() - t0);
    }
    report('tidy_suggestions alone', alone);
    await context.close();
  } finally {
    await h.close();
  }
}
