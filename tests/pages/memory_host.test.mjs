// The memory views on the real host: a seeded memory (files on disk in the host's HOME, every
// source, threads, found dates) behind the real dispatcher, with recording stand-ins for the
// opener, the clipboard and the dialogs. Timers run on the page's clock; the host's replies
// are waited for.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { host, launch, ready, settle, shot } from './rig.mjs';
import { seedMemory, seedHostile, event, TIME_ZONE, H } from './seeded-memory.mjs';
import { nothingInjected } from './memory-fixture.mjs';
import { carried, quiet } from './real-host-fixture.mjs';

const NOW = Date.now();
const WAIT = { timeout: 30000 };

let chrome;
before(async () => {
  chrome = await launch();
});
after(async () => {
  await chrome?.close();
});

// A host on a seeded memory, set up as after the first run, and its main page.
async function start(seed) {
  let fixture;
  const h = await host({ seed: (home) => (fixture = seed(home, NOW)).events, env: { TZ: TIME_ZONE } });
  const stamp = new Date(NOW - 86400000).toISOString();
  for (const [k, v] of [['consent_given_at', stamp], ['onboarding_done', stamp], ['notice_copied_text_notes', 'seen'],
    ['notice_quick_search', 'seen'], ['browser_restart_hint', 'done']]) await h.setKv(k, v);
  const p = await h.open(chrome.browser);
  await ready(p.page);
  await settle(p.page, 40);
  return { h, p, page: p.page, fx: fixture };
}
// A host for the enclosing describe, started before its tests and stopped after them.
function onHost(seed) {
  let s;
  before(async () => {
    s = await start(seed);
  });
  after(() => stop(s));
  return () => s;
}
async function stop(s) {
  if (!s) return;
  try {
    s.p.check();
  } finally {
    await s.p.close();
    await s.h.close();
  }
}

const go = (page, view, params = {}) => page.evaluate(([v, q]) => window.__vm.navigate(v, q), [view, params]);
const texts = (page, sel) => page.evaluate((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), sel);
const invoked = async (h, cmd) => (await h.calls('invoke')).filter((c) => c.cmd === cmd).map((c) => c.args);
async function typeQuery(page, text) {
  await page.locator('#q').fill('');
  await page.locator('#q').pressSequentially(text);
}
// Types a query, lets the debounce run it and waits for its reply to be drawn (the list of
// the query before stays on screen, dimmed as busy, until then).
async function runQuery(page, text) {
  await typeQuery(page, text);
  await page.clock.runFor(300);
  await page.waitForSelector('#results:not(.busy) .result, #results:not(.busy) .empty', WAIT);
}
const lastToast = (page) => page.locator('.toast').last().textContent();
// Does what `act` does and waits for one more toast reading `text` (toasts stay on the
// paused clock, so an older one must not count).
async function toastAfter(page, text, act) {
  const count = () => page.evaluate((t) => [...document.querySelectorAll('.toast')].filter((x) => x.textContent === t).length, text);
  const before = await count();
  await act();
  await page.waitForFunction(([t, n]) => [...document.querySelectorAll('.toast')].filter((x) => x.textContent === t).length > n, [text, before], WAIT);
}

describe('Search on the real host', () => {
  const session = onHost(seedMemory);

  it('typing runs after the debounce: results, filters, top files and thread cards; "Found it?" answers', async () => {
    const { h, page } = session();
    await go(page, 'search');
    await typeQuery(page, 'lantern');
    await page.clock.runFor(200);
    assert.deepEqual(await invoked(h, 'search'), [], 'nothing is asked while typing');
    await page.clock.runFor(100);
    await page.waitForSelector('#results .result', WAIT);
    const asked = await invoked(h, 'search');
    assert.deepEqual(asked, [{ query: 'lantern', options: { kind: null, since_days: null, newest_first: false, no_time: false, no_source: false } }]);
    const reply = await h.invoke('search', asked[0]);
    const view = await page.evaluate(() => ({
      sentence: document.querySelector('.search-meta span').textContent,
      chips: [...document.querySelectorAll('.fchip')].map((c) => c.dataset.kind),
      files: [...document.querySelectorAll('.files-first .result-title')].map((x) => x.textContent),
      threads: [...document.querySelectorAll('.thread-card .tt')].map((x) => x.textContent),
      rows: document.querySelectorAll('#results .result').length,
    }));
    assert.equal(view.sentence, `I found ${reply.total} memories`);
    assert.deepEqual(view.chips, ['', ...reply.facets.filter((f) => f.count > 0).map((f) => f.id)]);
    assert.ok(view.files.length > 0 && view.files.includes('Lantern brief.pdf'), view.files.join(', '));
    assert.deepEqual(view.threads, reply.threads.map((t) => t.thread.title));
    assert.equal(view.rows, reply.results.length + reply.top_files.filter((f) => !reply.results.some((r) => r.event.id === f.event.id)).length);
    await shot(page, 'host-search-results');

    // Typed and opened nothing: 4.5 s later the question comes, once a day.
    await page.clock.runFor(4500);
    await page.waitForSelector('.foundit', WAIT);
    await shot(page, 'host-search-foundit');
    await page.locator('.foundit [data-found="1"]').click();
    assert.equal(await page.locator('.foundit').textContent(), 'Thanks');
    const recap = await waitFor(() => h.invoke('week_recap'), (r) => r.search?.feedback_yes === 1);
    assert.equal(recap.search.feedback_no, 0);
    await page.clock.runFor(1300);
    assert.equal(await page.locator('.foundit').count(), 0);
  });

  it('opening a result reaches the opener, and its rank, time and kind reach the store', async () => {
    const { h, page, fx } = session();
    await h.clearCalls();
    // Clear forgets when the last search was typed: this one starts at its first key.
    await page.locator('#clear').click();
    await runQuery(page, 'lantern brief');
    await page.clock.runFor(1000);
    const first = page.locator('#results .result').first();
    assert.equal(await first.locator('.result-title').textContent(), 'Lantern brief.pdf');
    await first.dblclick();
    await waitFor(() => h.calls('opener'), (lines) => lines.includes('open_path ' + fx.paths.brief));
    const recap = await waitFor(() => h.invoke('week_recap'), (r) => r.search?.found === 1);
    // The first row, a file, opened 1.3 s after the first key (the page's clock).
    assert.equal(recap.search.first_try, 1);
    assert.equal(recap.search.avg_ms, 1300);
  });

  it('Space previews the selected row', async () => {
    const { page } = session();
    await runQuery(page, 'lantern invoice');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Space');
    await page.waitForSelector('.sheet', WAIT);
    assert.equal(await page.locator('.sheet h3').textContent(), 'Lantern invoice 0042.pdf');
    assert.match(await page.locator('.sheet .ocr-text').textContent(), /Payment due/);
    await shot(page, 'host-search-preview');
    await page.keyboard.press('Escape');
  });

  it('deleting goes through the confirmation: Cancel keeps the memory, Delete removes it', async () => {
    const { h, page } = session();
    await runQuery(page, 'lantern deploy');
    const row = page.locator('#results .result', { hasText: 'Copied:' }).first();
    const memory = (await h.invoke('search', { query: 'lantern deploy', options: {} })).results.find((r) => r.event.source_type === 'clipboard').event;
    const more = async () => {
      await row.hover();
      await row.locator('[data-act="more"]').click();
      await page.locator('.menu button', { hasText: 'Delete This Memory…' }).click();
      await page.waitForSelector('.sheet', WAIT);
    };
    await more();
    assert.equal(await page.locator('.sheet h3').textContent(), 'Delete this memory?');
    await page.locator('.sheet [data-result="cancel"]').click();
    const stillThere = await h.invoke('search', { query: 'lantern deploy', options: {} });
    assert.ok(stillThere.results.some((r) => r.event.id === memory.id), 'Cancel keeps it');
    await more();
    await page.locator('.sheet [data-result="ok"]').click();
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === 'Memory deleted'), null, WAIT);
    const after = await h.invoke('search', { query: 'lantern deploy', options: {} });
    assert.ok(!after.results.some((r) => r.event.id === memory.id), 'Delete removes it from the store');
    await page.waitForFunction(() => ![...document.querySelectorAll('#results .result')].some((r) => r.textContent.includes('Copied:')), null, WAIT);
  });

  it('"what was I doing this morning" lands in Pick a time', async () => {
    const { h, page } = session();
    await typeQuery(page, 'what was I doing this morning');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.hub-tab.on[data-tab="moment"]', WAIT);
    assert.equal(await page.locator('#wq').inputValue(), 'what was I doing this morning');
    await waitFor(() => invoked(h, 'what_was_i_doing'), (list) => list.some((a) => a.query === 'what was I doing this morning'));
    await go(page, 'search');
    await settle(page);
    assert.equal(await page.locator('#q').inputValue(), '', 'coming back shows the home');
  });

  it('a held-back older reply is dropped', async () => {
    const { h, page } = session();
    await go(page, 'search');
    await settle(page);
    await h.hold('search');
    await typeQuery(page, 'lantern');
    await page.keyboard.press('Enter');
    await typeQuery(page, 'lantern brief');
    await page.keyboard.press('Enter');
    const held = await h.waitHeld('search', 2);
    await h.release(held.find((c) => c.args.query === 'lantern brief').id);
    await page.waitForFunction(() => document.querySelector('#results .result-title')?.textContent === 'Lantern brief.pdf', null, WAIT);
    const newer = await texts(page, '#results .result-title');
    await h.release(held.find((c) => c.args.query === 'lantern').id);
    await h.release('search');
    await page.clock.runFor(300);
    await waitFor(() => h.held('search'), (list) => list.length === 0);
    await quiet(h, page);
    assert.deepEqual(await texts(page, '#results .result-title'), newer);
  });
});

// A text copied from a page of a plain-http intranet.
const HTTP_PAGE = 'http://intranet.example.org/wiki/rota';
const seedHttpCopy = (home, now) => ({
  events: [event({ source_type: 'clipboard', event_type: 'copied', timestamp_start: new Date(now - 40 * 60000).toISOString().replace(/\.\d+Z$/, 'Z'),
    application_key: 'browser:chrome', application_name: 'Chrome', url: HTTP_PAGE, extracted_text: 'Intranet rota: the support desk moves to the second floor.' })],
});

describe('a plain-http page on the real host', () => {
  const session = onHost(seedHttpCopy);

  it('a text copied from a plain-http page: "Open the page" opens it through open_url', async () => {
    const { h, page } = session();
    await go(page, 'search');
    await runQuery(page, 'intranet rota');
    const row = page.locator('#results .result', { hasText: 'Copied:' }).first();
    await row.dblclick();
    await page.waitForSelector('.sheet [data-result="page"]', WAIT);
    assert.equal(await page.locator('.sheet [data-result="page"]').textContent(), 'Open the page');
    await h.clearCalls();
    await page.locator('.sheet [data-result="page"]').click();
    await waitFor(() => h.calls('opener'), (lines) => lines.length > 0);
    assert.deepEqual(await invoked(h, 'open_url'), [{ url: HTTP_PAGE }]);
    assert.deepEqual(await h.calls('opener'), ['open_url ' + HTTP_PAGE]);
    assert.equal(await page.locator('.sheet').count(), 0);
  });
});

describe('History on the real host', () => {
  const session = onHost(seedMemory);

  it("Grouped's day headers and a thread's detail; \"threads-updated\" redraws the list but not a detail; deleting a thread", async () => {
    const { h, page } = session();
    const threads = await h.invoke('recent_threads', { limit: 120 });
    await go(page, 'threads');
    await page.waitForSelector('.thread-row', WAIT);
    const list = await page.evaluate(() => ({
      headers: [...document.querySelectorAll('.day-header')].map((x) => x.textContent),
      titles: [...document.querySelectorAll('.thread-row .t')].map((x) => x.textContent),
    }));
    assert.deepEqual(list.titles, threads.map((t) => t.title));
    // A header for each run of threads that ended on one local day (the seeded projects end
    // up to two days apart, whatever the hour of the test), and the oldest by its date.
    const days = await page.evaluate(async (ts) => {
      const { dayLabel } = await import('/js/ui.js');
      return ts.map((t) => dayLabel(t.end_time)).filter((l, i, all) => l !== all[i - 1]);
    }, threads);
    assert.deepEqual(list.headers, days);
    assert.ok(days.length >= 4, days.join(', '));
    assert.ok(['Today', 'Yesterday'].includes(days[0]), days[0]);
    assert.equal(days.at(-1), 'Monday, March 31, 2025');
    await shot(page, 'host-history-grouped');

    const asked = (await invoked(h, 'recent_threads')).length;
    await h.emit('threads-updated');
    await waitFor(() => invoked(h, 'recent_threads'), (l) => l.length === asked + 1);

    const lantern = threads.find((t) => t.title.startsWith('Lantern'));
    await page.locator('.thread-row', { hasText: lantern.title }).click();
    await page.waitForSelector('#evs .ev-row', WAIT);
    const detail = await h.invoke('thread_detail', { id: lantern.id });
    const want = await page.evaluate(async (evs) => {
      const m = await import('/js/views/common.js');
      return evs.map((e) => m.titleOf(e));
    }, detail.events);
    assert.deepEqual(await texts(page, '#evs .ev-row .t'), want);
    assert.equal(await page.locator('#title').textContent(), lantern.title);
    await shot(page, 'host-history-thread');
    const details = (await invoked(h, 'thread_detail')).length;
    const lists = (await invoked(h, 'recent_threads')).length;
    const { events } = await carried(page);
    await h.emit('threads-updated');
    await quiet(h, page, { events: events + 1 });
    assert.equal((await invoked(h, 'thread_detail')).length, details, 'a detail is not drawn again');
    assert.equal((await invoked(h, 'recent_threads')).length, lists);

    const video = threads.find((t) => t.summary.files_modified === 2 && t.title !== lantern.title);
    await go(page, 'threads', { id: video.id });
    await page.waitForSelector('#del', WAIT);
    await page.locator('#del').click();
    const count = (await h.invoke('thread_detail', { id: video.id })).events.length;
    assert.equal(await page.locator('.sheet p').textContent(),
      `All ${count} memories in this thread will be deleted from Vellumark. Your original files and pages aren't touched.`);
    await page.locator('.sheet [data-result="ok"]').click();
    await page.waitForSelector('.thread-row', WAIT);
    assert.equal(await h.invoke('thread_detail', { id: video.id }), null);
    assert.ok(!(await texts(page, '.thread-row .t')).includes(video.title));
    assert.equal(await lastToast(page), 'Thread deleted');
  });

  it("Timeline's gap lines, and a day step across 30 March 2025", async () => {
    const { h, page } = session();
    await go(page, 'timeline', { today: true });
    await page.waitForSelector('#date', WAIT);
    await page.locator('#date').fill('2025-03-31');
    await page.waitForFunction(() => document.querySelector('.tl-item .what')?.textContent.includes('31 March'), null, WAIT);
    const day = async () => {
      const last = (await invoked(h, 'timeline')).at(-1);
      return page.evaluate((ms) => new Date(ms).toDateString(), last.dayMs);
    };
    assert.equal(await day(), 'Mon Mar 31 2025');
    await page.locator('#prev').click();
    await page.waitForFunction(() => document.querySelectorAll('.tl-item').length === 4, null, WAIT);
    assert.equal(await day(), 'Sun Mar 30 2025');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.tl .tl-away, .tl .tl-item .what')].map((e) => e.textContent)), [
      'Chrome — Spring notes 30 March 1', '— 21 min without activity —', 'Chrome — Spring notes 30 March 2',
      '— 2 h without activity —', 'Chrome — Spring notes 30 March 3', 'Chrome — Spring notes 30 March 4',
    ]);
    await shot(page, 'host-history-timeline');
    await page.locator('#prev').click();
    await page.waitForFunction(() => document.querySelector('.tl-item .what')?.textContent.includes('29 March'), null, WAIT);
    assert.equal(await day(), 'Sat Mar 29 2025');
    await page.locator('#next').click();
    await page.waitForFunction(() => document.querySelectorAll('.tl-item').length === 4, null, WAIT);
    assert.equal(await day(), 'Sun Mar 30 2025');
    await page.locator('#next').click();
    await page.waitForFunction(() => document.querySelector('.tl-item .what')?.textContent.includes('31 March'), null, WAIT);
  });

  it('Pick a time, its reopen card and the reopen sheet: untick, Cancel, then "Open N" reaches reopen_do', async () => {
    const { h, page, fx } = session();
    const lantern = (await h.invoke('recent_threads', { limit: 120 })).find((t) => t.title.startsWith('Lantern'));
    const atMs = Math.round((Date.parse(lantern.start_time) + Date.parse(lantern.end_time)) / 2);
    await go(page, 'wwid', { atMs });
    await page.waitForSelector('.recon .activity', WAIT);
    await page.waitForSelector('.lbA-reopen button', WAIT);
    const plan = await h.invoke('reopen_prepare', (await invoked(h, 'reopen_prepare')).at(-1));
    const size = plan.urls.length + plan.files.length + plan.apps.length;
    assert.equal(await page.locator('.lbA-reopen button').textContent(), `Reopen all ${size}`);
    await shot(page, 'host-history-wwid');
    await page.locator('.lbA-reopen button').click();
    await page.locator('.lbA-pick input').first().uncheck();
    assert.equal(await page.locator('.sheet [data-result="open"]').textContent(), `Open ${size - 1}`);
    await page.locator('.sheet [data-result="cancel"]').click();
    assert.deepEqual(await invoked(h, 'reopen_do'), []);

    await h.clearCalls();
    await page.locator('.lbA-reopen button').click();
    await page.locator('.lbA-pick input').first().uncheck();
    await page.locator('.sheet [data-result="open"]').click();
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.startsWith('Reopened')), null, WAIT);
    assert.deepEqual(await invoked(h, 'reopen_do'), [{ plan: { ...plan, urls: plan.urls.slice(1) } }]);
    const opener = await h.calls('opener');
    assert.ok(!opener.includes('open_url ' + plan.urls[0].url), 'the unticked page stays closed');
    assert.ok(opener.includes('open_url ' + plan.urls[1].url), opener.join('\n'));
    assert.ok(opener.includes('open_path ' + fx.paths.brief), opener.join('\n'));
  });
});

describe('Collections on the real host', () => {
  const session = onHost(seedMemory);

  it('the home, a detail, the chips and the source chip', async () => {
    const { h, page } = session();
    await go(page, 'collections');
    await page.waitForSelector('.lbA-shelf', WAIT);
    const cards = await h.invoke('lib_type_cards');
    const sources = await h.invoke('lib_source_cards');
    const projects = await h.invoke('lib_project_cards');
    const home = await page.evaluate(() => ({
      shelves: [...document.querySelectorAll('.lbA-shelf')].map((x) => [x.querySelector('b').textContent, x.querySelector('.m').textContent]),
      sources: [...document.querySelectorAll('button.lbA-srcb b')].map((x) => x.textContent),
      projects: [...document.querySelectorAll('.lbA-proj > b')].map((x) => x.textContent),
    }));
    assert.deepEqual(home.shelves, cards.map((c) => [c.title, c.count === 1 ? '1 item' : `${c.count} items`]));
    assert.deepEqual(home.sources, sources.cards.map((c) => c.label));
    assert.deepEqual(home.projects, projects.map((c) => c.title));
    await shot(page, 'host-collections-home');

    await page.locator('.lbA-shelf', { hasText: 'Invoices & receipts' }).click();
    await page.waitForSelector('.lbA-card', WAIT);
    const items = await h.invoke('lib_items', { args: { kind: 'type', key: 'invoices', chip: 'all', limit: 120 } });
    assert.deepEqual(await texts(page, '.lbA-card b'), items.map((i) => i.name));
    // The invoice came from billing.example.com, which has a source card.
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.lbA-chip')].map((c) => c.dataset.chip)),
      ['all', 'source:billing.example.com', 'this_month', 'biggest']);
    await page.locator('.lbA-chip[data-chip="source:billing.example.com"]').click();
    await waitFor(() => invoked(h, 'lib_items'), (l) => l.at(-1).args.chip === 'source:billing.example.com');
    await page.waitForSelector('.lbA-chip.on[data-chip="source:billing.example.com"]', WAIT);
    assert.deepEqual(await texts(page, '.lbA-card b'), ['Lantern invoice 0042.pdf']);
    await shot(page, 'host-collections-detail');
  });

  it('the arrows; the grip by drag and by keys, its clamps, and a double click that forgets the stored width', async () => {
    const { page } = session();
    await go(page, 'collections', { kind: 'type', key: 'media', title: 'Photos & videos' });
    await page.waitForSelector('.lbA-card', WAIT);
    const sel = () => page.evaluate(() => Number(document.querySelector('.lbA-card.sel').dataset.i));
    const cols = await page.evaluate(() => getComputedStyle(document.querySelector('.lbA-grid')).gridTemplateColumns.split(' ').length);
    await page.locator('.lbA-card').first().click();
    await page.keyboard.press('ArrowRight');
    assert.equal(await sel(), 1);
    await page.keyboard.press('ArrowDown');
    assert.equal(await sel(), 1 + cols);
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowUp');
    assert.equal(await sel(), 0);

    const width = () => page.evaluate(() => Math.round(document.querySelector('.lbA-pv').getBoundingClientRect().width));
    const stored = () => page.evaluate(() => localStorage.getItem('vm.sidePanelWidth'));
    const split = await page.evaluate(() => document.querySelector('.lbA-split').getBoundingClientRect().width);
    const drag = async (dx) => {
      const grip = await page.locator('.lbA-grip').boundingBox();
      await page.mouse.move(grip.x + grip.width / 2, grip.y + 40);
      await page.mouse.down();
      await page.mouse.move(grip.x + grip.width / 2 + dx, grip.y + 40, { steps: 4 });
      await page.mouse.up();
    };
    await drag(-2000);
    const widest = Math.round(Math.min(640, split - 260));
    assert.equal(await width(), widest);
    assert.equal(await stored(), String(widest));
    await drag(2000);
    assert.equal(await width(), 240);
    await page.locator('.lbA-grip').focus();
    await page.keyboard.press('ArrowLeft');
    assert.equal(await width(), 264);
    assert.equal(await stored(), '264');
    await page.locator('.lbA-grip').dblclick();
    assert.equal(await stored(), null);
    assert.equal(await width(), 320);
  });

  it('the bigger look on Space, and "Copy the words" reaching the clipboard', async () => {
    const { h, page } = session();
    await go(page, 'collections', { kind: 'type', key: 'media', title: 'Photos & videos' });
    await page.waitForSelector('.lbA-card', WAIT);
    const i = await page.evaluate(() => [...document.querySelectorAll('.lbA-card b')].findIndex((b) => b.textContent === 'Trip photo 3.png'));
    await page.locator('.lbA-card').nth(i).click();
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.querySelector('.sheet .lbA-big img')?.naturalWidth > 0, null, WAIT);
    assert.equal(await page.locator('.sheet h3').textContent(), 'Trip photo 3.png');
    assert.match(await page.locator('.sheet .lbA-big img').getAttribute('src'), /^\/lib-thumb\/.*\/Pictures\/Trip\/Trip%20photo%203\.png$/);
    await shot(page, 'host-collections-bigger-look');
    await page.keyboard.press('Escape');

    await go(page, 'collections', { kind: 'type', key: 'invoices', title: 'Invoices & receipts' });
    await page.waitForSelector('.lbA-pv [data-act="copy"]', WAIT);
    await h.clearCalls();
    await page.locator('.lbA-pv [data-act="copy"]').click();
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === 'Copied the words. Paste them anywhere.'), null, WAIT);
    const clip = await h.calls('clipboard');
    assert.equal(clip.length, 1);
    assert.match(clip[0], /^write_text ".*Payment due: .*"$/);
  });

  it('"Make a folder": the folder and its "Links.txt" appear in Documents; files over 200 MiB ask first', async () => {
    const { h, page } = session();
    await go(page, 'collections');
    await page.waitForSelector('.lbA-proj', WAIT);
    const projects = await h.invoke('lib_project_cards');
    const lantern = projects.find((c) => c.title.startsWith('Lantern'));
    await page.locator('.lbA-proj', { hasText: lantern.title }).locator('.lbA-mkfolder').click();
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.startsWith('Made a folder: ')), null, WAIT);
    const folder = join(h.home, 'Documents', 'Vellumark', lantern.title);
    assert.ok(existsSync(folder), folder);
    const made = readdirSync(folder).sort();
    assert.ok(made.includes('Links.txt') && made.includes('Lantern brief.pdf'), made.join(', '));
    const links = readFileSync(join(folder, 'Links.txt'), 'utf8');
    assert.match(links, /Lantern launch plan - Planning board\r\nhttps:\/\/planning\.example\.com\/lantern\r\n\r\n/);
    assert.equal(await lastToast(page), `Made a folder: ${lantern.title} (${made.length - 1} items)`);

    const video = projects.find((c) => c.files === 2 && !c.title.startsWith('Lantern'));
    const button = page.locator('.lbA-proj', { hasText: video.title }).locator('.lbA-mkfolder');
    await button.click();
    await page.waitForSelector('.sheet', WAIT);
    assert.equal(await page.locator('.sheet h3').textContent(), "That's a lot of files");
    assert.equal(await page.locator('.sheet p b').textContent(), '300 MB');
    await shot(page, 'host-collections-big-folder');
    await page.locator('.sheet [data-result="cancel"]').click();
    await page.waitForFunction(() => [...document.querySelectorAll('.lbA-mkfolder')].every((b) => !b.disabled), null, WAIT);
    assert.ok(!existsSync(join(h.home, 'Documents', 'Vellumark', video.title)), 'Cancel makes nothing');
    assert.deepEqual((await invoked(h, 'lib_make_folder')).filter((a) => a.threadId === video.thread_id), [{ threadId: video.thread_id }]);
  });
});

// The ordinary memory with two identical copies in Downloads and Documents, so the week has
// space to get back: the copy in Downloads, of COPY_BYTES (Tidy keeps the one in Documents).
const COPY_BYTES = 2_345_678;
function seedWithCopies(home, now) {
  const fx = seedMemory(home, now);
  const bytes = Buffer.alloc(COPY_BYTES);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + (i >> 9)) & 0xff;
  fx.paths.copies = [join(fx.folders.downloads, 'Holiday budget.ods'), join(fx.folders.documents, 'Holiday budget.ods')];
  fx.paths.copies.forEach((path, i) => {
    writeFileSync(path, bytes);
    fx.events.push(event({ source_type: 'file', event_type: 'created', timestamp_start: new Date(now - (5 - i) * 3600000).toISOString().replace(/\.\d+Z$/, 'Z'), file_path: path }));
  });
  return fx;
}

describe('Your week on the real host', () => {
  const session = onHost(seedWithCopies);

  it("the recap's figures, the dates, a highlighted row and where the date was found", async () => {
    const { h, page, fx } = session();
    const recap = await h.invoke('week_recap');
    const tidy = await h.invoke('tidy_suggestions');
    const dates = await h.invoke('lib_upcoming');
    const invoice = dates.find((d) => d.name === 'Lantern invoice 0042.pdf');
    await go(page, 'week', { dates: true, highlight: invoice.id });
    await page.waitForSelector('.lbA-drow', WAIT);
    await page.clock.runFor(100);
    const view = await page.evaluate(() => ({
      tiles: [...document.querySelectorAll('.lbA-stats .st')].map((t) => [t.querySelector('b').textContent, t.querySelector('span').textContent]),
      facts: [...document.querySelectorAll('.lbA-facts b')].map((b) => b.textContent),
      rows: [...document.querySelectorAll('.lbA-drow')].map((r) => r.querySelector('.lb b').textContent),
      flash: [...document.querySelectorAll('.lbA-drow.flash')].map((r) => r.dataset.id),
    }));
    const n = (x) => x.toLocaleString('en-US');
    // The space is the copy's real size on disk, and 2,345,678 bytes read as 2.3 MB.
    assert.equal(tidy.space_bytes, statSync(fx.paths.copies[0]).size);
    assert.deepEqual(view.tiles, [[n(recap.new_files), 'new files'], [n(recap.pages), 'web pages read'],
      [n(recap.found), 'things found with Vellumark'], ['2.3 MB', 'space you could get back']]);
    assert.deepEqual(view.facts, [recap.busiest_day ?? 'Not enough yet', recap.top_app ?? 'Not enough yet', String(recap.dates_found)]);
    assert.deepEqual(view.rows, dates.map((d) => d.label));
    assert.deepEqual(view.flash, [String(invoice.id)]);
    await shot(page, 'host-week');
    await page.clock.runFor(1800);
    assert.equal(await page.locator('.lbA-drow.flash').count(), 0);

    await page.locator(`.lbA-drow[data-id="${invoice.id}"] .lbA-fbtn`).click();
    await page.waitForSelector('.sheet .lbA-pvhead', WAIT);
    assert.equal(await page.locator('.sheet h3').textContent(), 'Lantern invoice 0042.pdf');
    assert.equal(await page.locator('.sheet .lbA-ex mark').textContent(), fx.dates.invoice.text);
    assert.deepEqual(await texts(page, '.sheet .buttons .btn'), ['Show in Folder', 'Close', 'Open']);
    await shot(page, 'host-week-where-found');
    await h.clearCalls();
    await page.locator('.sheet [data-result="open"]').click();
    await waitFor(() => h.calls('opener'), (l) => l.includes('open_path ' + fx.paths.invoice));
    assert.equal((await waitFor(() => h.invoke('week_recap'), (r) => r.found === recap.found + 1)).found, recap.found + 1);
  });

  it('"Save image" writes a PNG of 1200 × 675 through the save dialog; a failed save says why and claims nothing', async () => {
    const { h, page } = session();
    const out = join(h.root, 'My week.png');
    await h.answer('dialogs', { save: out });
    await go(page, 'week');
    await page.waitForSelector('.lbA-share', WAIT);
    await page.locator('.lbA-share').click();
    await page.waitForSelector('.sheet canvas', WAIT);
    await page.locator('.sheet .lbA-saveimg').click();
    await page.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === 'Saved the image. It has numbers only.'), null, WAIT);
    assert.equal(execFileSync('/usr/bin/identify', ['-format', '%m %w %h', out], { encoding: 'utf8' }), 'PNG 1200 675');
    const dialog = (await h.calls('dialogs')).at(-1);
    assert.match(dialog, /"suggested_name":"Vellumark week.png"/);

    // A place the picture cannot be written to: the command's own text, and no word of a
    // picture saved; a cancelled dialog says nothing at all.
    const saidSaved = () => page.evaluate(() => [...document.querySelectorAll('.toast')].filter((t) => t.textContent === 'Saved the image. It has numbers only.').length);
    const saved = await saidSaved();
    const nowhere = join(h.root, 'no such folder', 'My week.png');
    await h.answer('dialogs', { save: nowhere });
    await toastAfter(page, "The image couldn't be saved there.", () => page.locator('.sheet .lbA-saveimg').click());
    assert.equal(existsSync(nowhere), false);
    const toasts = await page.locator('.toast').count();
    await h.answer('dialogs', { save: null });
    const asked = (await h.calls('dialogs')).length;
    await page.locator('.sheet .lbA-saveimg').click();
    await waitFor(() => h.calls('dialogs'), (l) => l.length > asked);
    await waitFor(() => invoked(h, 'save_png'), (l) => l.length === 3);
    await quiet(h, page);
    await settle(page);
    assert.equal(await page.locator('.toast').count(), toasts);
    assert.equal(await saidSaved(), saved);
  });
});

describe('thumbnails on the real host', () => {
  const session = onHost(seedMemory);

  it('ten tiles get their pictures by address, each asked once, and "vm-library-updated" asks afresh', async () => {
    const { h, page } = session();
    await h.clearCalls();
    await go(page, 'collections', { kind: 'type', key: 'media', title: 'Photos & videos' });
    await page.waitForSelector('.lbA-card', WAIT);
    // Every picture gets its thumbnail, made from its file; the videos have none.
    await page.waitForFunction(() => document.querySelectorAll('.lbA-grid .lbA-th.real').length === 10, null, WAIT);
    const answered = await waitFor(() => h.calls('pictures'), (l) => l.filter((a) => a.startsWith('200 ')).length === 10);
    assert.deepEqual(await invoked(h, 'lib_thumb'), [], 'no command call for a picture');
    const paths = answered.map((a) => a.slice(4));
    assert.equal(new Set(paths).size, paths.length, 'each address asked once');
    for (const a of answered.filter((x) => x.startsWith('200 '))) assert.match(a, /^200 \/lib-thumb\/.*\/Trip%20photo%20\d+\.png$/);
    // The files' events have no stored thumbnail: each tile asked for that first.
    assert.ok(answered.filter((a) => /^404 \/thumb\/\d+$/.test(a)).length >= 12);
    assert.equal(await page.evaluate(() => [...document.querySelectorAll('.lbA-grid .lbA-th.real > img')].every((i) => i.naturalWidth > 0)), true);
    await shot(page, 'host-collections-thumbnails');

    await h.emit('library-updated');
    await waitFor(() => h.calls('pictures'), (l) => l.filter((a) => a.startsWith('200 ')).length >= 20);
  });
});

describe('hostile text on the real host', () => {
  const session = onHost(seedHostile);

  const safe = async (page, where, sel = '#view') => {
    assert.deepEqual(await nothingInjected(page), { pwned: null, injected: 0, hrefs: [] }, where);
    assert.ok((await page.locator(sel).textContent()).includes('<b class="pwn">x</b>'), where + ': shown as text');
  };

  it('every view shows the markup literally, with no element injected, and open_url refuses the address', async () => {
    const { h, page } = session();
    await go(page, 'search');
    await runQuery(page, 'lantern');
    await page.waitForSelector('#results .result', WAIT);
    await safe(page, 'Search');
    await shot(page, 'host-hostile-search');
    // The screenshot's sheet: its context link goes through open_url, which refuses it.
    const shotRow = page.locator('#results .result', { has: page.locator('.src-screenshot') }).first();
    await shotRow.hover();
    await shotRow.locator('[data-act="open"]').click();
    await page.waitForSelector('.sheet .ctx-link', WAIT);
    await safe(page, 'the screenshot sheet', '.sheet');
    await h.clearCalls();
    await toastAfter(page, 'blocked', () => page.locator('.sheet .ctx-link').click());
    assert.deepEqual(await invoked(h, 'open_url'), [{ url: 'javascript:window.__pwned=1' }]);
    assert.deepEqual(await h.calls('opener'), [], 'open_url refused the address');
    await page.keyboard.press('Escape');

    await go(page, 'threads');
    await page.waitForSelector('.thread-row', WAIT);
    await page.locator('.thread-row').first().click();
    await page.waitForSelector('#evs .ev-row', WAIT);
    await safe(page, 'a thread');
    // The day of the memories, which is not today when the test runs just after midnight.
    await go(page, 'timeline', { today: true });
    await page.waitForSelector('#date', WAIT);
    await page.locator('#date').fill(await page.evaluate((ms) => {
      const d = new Date(ms);
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    }, NOW - 30 * 60000));
    await page.waitForSelector('.tl-item', WAIT);
    await safe(page, 'Timeline');
    await go(page, 'wwid', { atMs: NOW - 30 * 60000 });
    await page.waitForSelector('.recon .activity', WAIT);
    await safe(page, 'Pick a time');
    await go(page, 'collections', { kind: 'type', key: 'invoices', title: H });
    await page.waitForSelector('.lbA-card', WAIT);
    await safe(page, 'a collection');
    assert.equal(await page.locator('.lbA-crumb b').textContent(), H);

    await h.clearCalls();
    await go(page, 'week');
    await page.waitForSelector('.lbA-drow', WAIT);
    await safe(page, 'Your week');
    await shot(page, 'host-hostile-week');
    const page_ = page.locator('.lbA-drow', { hasText: 'Web page' }).first();
    await page_.locator('.lbA-fbtn').click();
    await page.waitForSelector('.sheet [data-result="open"]', WAIT);
    assert.equal(await page.locator('.sheet [data-result="open"]').textContent(), 'Open the page');
    // A date found in a page opens its memory, whose address is no page to open.
    await toastAfter(page, "The original isn't available any more (moved or deleted).", () => page.locator('.sheet [data-result="open"]').click());
    assert.deepEqual(await h.calls('opener'), [], 'nothing was opened');
    assert.deepEqual(await nothingInjected(page), { pwned: null, injected: 0, hrefs: [] });
  });
});

// Asks again and again (real time) until the answer passes the test.
async function waitFor(ask, test, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await ask();
    if (test(v)) return v;
    if (Date.now() > end) throw new Error('timed out; last answer: ' + JSON.stringify(v).slice(0, 4000));
    await new Promise((r) => setTimeout(r, 50));
  }
}
