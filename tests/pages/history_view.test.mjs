// History's three tabs on the scripted interface: Grouped's day headers, a thread's detail
// and deleting it, "threads-updated"; the Timeline's gap lines and day steps across a
// clock change; Pick a time with its reopen card and sheet.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, scriptedShell, calls, shot } from './rig.mjs';
import { HOLD, ev, HISTORY, PLAN, RECALL } from './memory-fixture.mjs';

const answers = HISTORY;

let server;
let chrome;
let p;
before(async () => {
  server = await serve();
  chrome = await launch();
});
after(async () => {
  p?.check();
  await p?.close();
  await chrome?.close();
  await server?.close();
});

async function fresh(over = {}, opts = {}) {
  if (p) {
    p.check();
    await p.close();
  }
  p = await open(chrome.browser, server.origin, '/index.html', { ...opts, initScript: { content: scriptedShell({ ...answers, ...over }).content + HOLD } });
  await ready(p.page);
  await settle(p.page, 40);
  return p.page;
}
const go = (page, view, params = {}) => page.evaluate(([v, q]) => window.__vm.navigate(v, q), [view, params]).then(() => settle(page));

describe('Grouped', () => {
  it('day headers by the end, three apps, a thread detail and deleting it', async () => {
    const page = await fresh();
    await go(page, 'threads');
    const list = await page.evaluate(() => ({
      headers: [...document.querySelectorAll('.day-header')].map((h) => h.textContent),
      groups: [...document.querySelectorAll('.threads .group')].map((g) => g.querySelectorAll('.thread-row').length),
      line: document.querySelector('.thread-row .small').textContent,
    }));
    assert.deepEqual(list.headers, ['Today', 'Yesterday']);
    assert.deepEqual(list.groups, [2, 1]);
    assert.match(list.line, / · Chrome, Viewer, Terminal$/);
    await shot(page, 'history-grouped');

    // The list is drawn again on "threads-updated"; a detail is not.
    const before = (await calls(page, 'recent_threads')).length;
    await page.evaluate(() => window.__rig.emit('threads-updated'));
    await settle(page);
    assert.equal((await calls(page, 'recent_threads')).length, before + 1);

    await page.locator('.thread-row[data-id="1"]').click();
    await settle(page);
    assert.deepEqual(await calls(page, 'thread_detail'), [{ id: 1 }]);
    const detail = await page.evaluate(() => ({
      title: document.querySelector('#title').textContent,
      back: document.querySelector('#back').textContent,
      related: document.querySelector('.thread-facts p').textContent,
      chips: [...document.querySelectorAll('.thread-facts .chip')].map((c) => c.textContent),
      rows: [...document.querySelectorAll('#evs .ev-row .t')].map((t) => t.textContent),
    }));
    assert.equal(detail.title, 'Lantern planning');
    assert.equal(detail.back.trim(), 'Grouped');
    // 0.749 rounds to 75 %.
    assert.equal(detail.related.trim(), 'Closely related — grouped by time, sites and keywords');
    assert.deepEqual(detail.chips, ['lantern', 'board']);
    assert.deepEqual(detail.rows, ['Lantern brief.pdf', 'Lantern board', 'Screenshot — Lantern chart']);
    await shot(page, 'history-thread');
    const n = (await calls(page, 'recent_threads')).length;
    await page.evaluate(() => window.__rig.emit('threads-updated'));
    await settle(page);
    assert.equal((await calls(page, 'recent_threads')).length, n);
    assert.equal(await page.locator('#evs .ev-row').count(), 3);

    await page.locator('#del').click();
    await settle(page);
    assert.equal(await page.locator('.sheet h3').textContent(), 'Delete “Lantern planning”?');
    assert.match(await page.locator('.sheet p').textContent(), /^All 3 memories in this thread will be deleted/);
    await page.locator('.sheet [data-result="ok"]').click();
    await settle(page);
    assert.deepEqual(await calls(page, 'delete_thread'), [{ id: 1 }]);
    assert.equal(await page.locator('.toast').last().textContent(), 'Thread deleted');
    assert.equal(await page.locator('.day-header').count(), 2);
  });

  it('a thread that is gone, and a thread of 10,000 memories keeps the page small', async () => {
    const many = Array.from({ length: 10000 }, (_, i) => ev(1000 + i, { source_type: 'browser', window_title: 'Page ' + i, url: 'https://example.org/' + i }));
    const page = await fresh({ thread_detail: null });
    await go(page, 'threads', { id: 5 });
    assert.equal(await page.locator('.empty h3').textContent(), 'This thread is gone');
    await page.evaluate((events) => { window.__rig.answers.thread_detail = { thread: { id: 5, title: 'Big', start_time: events[0].timestamp_start, end_time: events[0].timestamp_start, summary: {}, keywords: [], apps: [], confidence: 0.3 }, events }; }, many);
    await go(page, 'threads', { id: 5 });
    const counts = [];
    for (const where of [0, 0.5, 1]) {
      await page.evaluate((f) => {
        const v = document.getElementById('view');
        v.scrollTop = (v.scrollHeight - v.clientHeight) * f;
        v.dispatchEvent(new Event('scroll'));
      }, where);
      await settle(page);
      counts.push(await page.evaluate(() => [document.getElementsByTagName('*').length, document.querySelectorAll('#evs .ev-row').length,
        [...document.querySelectorAll('#evs .ev-row .t')].map((t) => t.textContent)]));
    }
    for (const [all, rows] of counts) {
      assert.ok(all < 20000, `${all} elements`);
      assert.ok(rows > 10 && rows < 400, `${rows} rows drawn`);
    }
    assert.equal(counts[0][2][0], 'Page 0');
    assert.equal(counts[2][2].at(-1), 'Page 9999');
    assert.match(await page.locator('.thread-facts p').textContent(), /Loosely related/);
  });
});

describe('Timeline', () => {
  // Starts at the given minutes after 09:00; the first lasts 30 minutes.
  const at9 = (min) => new Date(Date.UTC(2026, 5, 10, 7, min)).toISOString();
  const day = [
    ev(1, { timestamp_start: at9(0), timestamp_end: at9(30), source_type: 'browser', application_name: 'Chrome', window_title: 'A' }),
    ev(2, { timestamp_start: at9(45), source_type: 'screenshot', application_name: 'Shots', window_title: 'B' }),
    ev(3, { timestamp_start: at9(65), application_name: 'Viewer', file_path: '/f/c.pdf' }),
    ev(4, { timestamp_start: at9(86) }),
    ev(5, { timestamp_start: at9(175) }),
    ev(6, { timestamp_start: at9(265) }),
    ev(7, { timestamp_start: at9(415) }),
  ].reverse();

  it('draws the day in order with its gap lines', async () => {
    const page = await fresh({ timeline: day });
    await go(page, 'timeline', { today: true });
    const got = await page.evaluate(() => [...document.querySelectorAll('.tl .tl-away, .tl .tl-item')].map((el) =>
      (el.classList.contains('tl-away') ? el.textContent : el.querySelector('.what').textContent)));
    assert.deepEqual(got, ['Chrome — A', 'Screenshot — B', 'Viewer — c.pdf', '— 21 min without activity —', 'File',
      '— 89 min without activity —', 'File', '— 2 h without activity —', 'File', '— 3 h without activity —', 'File']);
    const controls = await page.evaluate(() => ['next', 'today'].map((id) => document.getElementById(id).disabled).concat(document.getElementById('date').max));
    assert.deepEqual(controls, [true, true, '2026-06-10']);
    await shot(page, 'history-timeline');
  });

  it('a day of 1,500 memories draws the rows near the view, gap lines included, to the last one', async () => {
    // Every tenth memory comes an hour after the one before it.
    const base = Date.UTC(2026, 5, 9, 22, 0);
    let t = base;
    const many = Array.from({ length: 1500 }, (_, i) => {
      t += i % 10 ? 30000 : 3600000;
      return ev(5000 + i, { timestamp_start: new Date(t).toISOString(), window_title: 'Memory ' + i, source_type: 'application' });
    }).reverse();
    const page = await fresh({ timeline: many });
    await go(page, 'timeline', { today: true });
    for (const where of [0, 0.5, 1]) {
      await page.evaluate((f) => {
        const v = document.getElementById('view');
        v.scrollTop = (v.scrollHeight - v.clientHeight) * f;
        v.dispatchEvent(new Event('scroll'));
      }, where);
      await settle(page);
      const [items, gaps, lastTitle, firstGap] = await page.evaluate(() => [
        document.querySelectorAll('.tl-item').length, document.querySelectorAll('.tl-away').length,
        [...document.querySelectorAll('.tl-item .what')].at(-1).textContent,
        document.querySelector('.tl-row .tl-away + .tl-item .what')?.textContent]);
      assert.ok(items > 10 && items < 600, `${items} rows`);
      assert.ok(gaps > 0 && gaps <= items / 10 + 1, `${gaps} gap lines`);
      assert.match(firstGap, /^Memory \d*0$/, 'a gap line stands before every tenth memory');
      if (where === 1) assert.equal(lastTitle, 'Memory 1499');
    }
  });

  it('previous and next day move by calendar days across 30 March 2025', async () => {
    // 00:30 on Monday 31 March 2025 in Berlin, the night after the clocks went forward.
    const page = await fresh({}, { time: Date.parse('2025-03-30T22:30:00Z') });
    await go(page, 'timeline', { today: true });
    const sent = async () => {
      const d = new Date((await calls(page, 'timeline')).at(-1).dayMs);
      return await page.evaluate((ms) => { const x = new Date(ms); return `${x.getMonth() + 1}-${x.getDate()}`; }, d.getTime());
    };
    assert.equal(await sent(), '3-31');
    await page.locator('#prev').click();
    await settle(page);
    assert.equal(await sent(), '3-30');
    assert.equal(await page.locator('#title').textContent(), 'Yesterday');
    await page.locator('#prev').click();
    await settle(page);
    assert.equal(await sent(), '3-29');
    await page.locator('#next').click();
    await settle(page);
    assert.equal(await sent(), '3-30');
    await page.locator('#next').click();
    await settle(page);
    assert.equal(await sent(), '3-31');
    assert.equal(await page.locator('#next').isDisabled(), true);
    assert.equal(await page.locator('.empty h3').textContent(), 'No activity yet today');
  });
});

describe('Pick a time', () => {
  it('reconstructs, shows the reopen card, and the sheet opens what stays ticked', async () => {
    const page = await fresh();
    await go(page, 'wwid', { query: 'this morning' });
    assert.deepEqual(await calls(page, 'what_was_i_doing'), [{ query: 'this morning' }]);
    const recon = await page.evaluate(() => ({
      lines: document.querySelector('.recon > p').textContent,
      bullets: [...document.querySelectorAll('.activity li')].map((l) => l.textContent),
      items: document.querySelectorAll('.activity .row').length,
      closing: document.querySelectorAll('.recon > p').length,
      card: document.querySelector('.lbA-reopen p').textContent,
      button: document.querySelector('.lbA-reopen button').textContent,
    }));
    assert.equal(recon.lines, '85 minutes active · 1 minute away');
    assert.deepEqual(recon.bullets, ['visited Lantern board', 'opened Lantern brief.pdf']);
    assert.equal(recon.items, 2);
    assert.equal(recon.closing, 1, 'one activity has no closing line');
    assert.equal(recon.card, 'Open everything from this time again: 2 pages, 1 file and 1 app.');
    assert.equal(recon.button, 'Reopen all 4');
    assert.deepEqual(await calls(page, 'reopen_prepare'), [{ startMs: Date.parse(RECALL.activities[0].start), endMs: Date.parse(RECALL.activities[0].end) }]);
    await shot(page, 'history-wwid');

    await page.locator('.lbA-reopen button').click();
    await settle(page);
    const sheet = await page.evaluate(() => ({
      line: document.querySelector('.sheet p').textContent,
      groups: [...document.querySelectorAll('.lbA-pick-h')].map((h) => h.textContent),
      rows: [...document.querySelectorAll('.lbA-pick')].map((r) => r.textContent),
      button: document.querySelector('.sheet [data-result="open"]').textContent,
    }));
    assert.equal(sheet.line, "Vellumark will open 2 pages, 1 file and 1 app. Untick anything you don't need.");
    assert.deepEqual(sheet.groups, ['Web pages', 'Files', 'Apps']);
    assert.deepEqual(sheet.rows, ['Lantern boardplanning.example.com', 'example.orgexample.org', 'Lantern brief.pdf', 'Canvas']);
    assert.equal(sheet.button, 'Open 4');
    await shot(page, 'history-reopen-sheet');
    const boxes = page.locator('.lbA-pick input');
    for (let i = 0; i < 4; i++) await boxes.nth(i).uncheck();
    assert.equal(await page.locator('.sheet [data-result="open"]').textContent(), 'Open');
    assert.equal(await page.locator('.sheet [data-result="open"]').isDisabled(), true);
    await boxes.nth(2).check();
    assert.equal(await page.locator('.sheet [data-result="open"]').textContent(), 'Open 1');
    await page.locator('.sheet [data-result="cancel"]').click();
    await settle(page);
    assert.deepEqual(await calls(page, 'reopen_do'), []);

    await page.locator('.lbA-reopen button').click();
    await settle(page);
    await page.locator('.lbA-pick input').nth(1).uncheck();
    assert.equal(await page.locator('.sheet [data-result="open"]').textContent(), 'Open 3');
    await page.locator('.sheet [data-result="open"]').click();
    await settle(page);
    assert.deepEqual(await calls(page, 'reopen_do'), [{ plan: { urls: [PLAN.urls[0]], files: PLAN.files, apps: PLAN.apps } }]);
    assert.equal(await page.locator('.toast').last().textContent(), "Reopened 2 things · 1 item couldn't be opened");

    await page.locator('.open-thread').click();
    await settle(page);
    assert.deepEqual((await calls(page, 'thread_detail')).at(-1), { id: 7 });
  });

  it('a moment from a route, both fields empty, and a reply with a message', async () => {
    const page = await fresh({ what_was_i_doing: { ...RECALL, message: 'I didn\'t find any activity in this period.' } });
    const atMs = Date.parse('2026-06-09T13:37:42Z');
    await go(page, 'wwid', { atMs });
    assert.equal(await page.locator('#wdt').inputValue(), '2026-06-09T15:37');
    assert.deepEqual(await calls(page, 'what_was_i_doing'), [{ atMs: Date.parse('2026-06-09T13:37:00Z') }]);
    assert.equal(await page.locator('.empty h3').textContent(), 'Nothing recorded then');
    assert.equal(await page.locator('.empty p').textContent(), "I didn't find any activity in this period.");
    await page.locator('#wdt').fill('');
    await page.locator('#go').click();
    await settle(page);
    assert.deepEqual((await calls(page, 'what_was_i_doing')).at(-1), { query: 'an hour ago' });
    await page.evaluate(() => { window.__rig.answers.what_was_i_doing = { reject: 'The memory is locked' }; });
    await page.locator('.wwid-chips .chip').nth(3).click();
    await settle(page);
    assert.deepEqual((await calls(page, 'what_was_i_doing')).at(-1), { query: 'Last Friday around 3 PM' });
    assert.equal(await page.locator('.empty h3').textContent(), "Couldn't reconstruct that time");
    assert.equal(await page.locator('.empty p').textContent(), 'The memory is locked');
  });
});
