// Memories whose titles, file names, texts, recognised lines, thread titles, keywords and
// app names hold markup, one with a javascript: address: every memory view shows them as
// text, no element is injected, no script runs and no address becomes a link.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, scriptedShell, bootReply, calls, shot, NOW } from './rig.mjs';
import { HOLD, HOSTILE, HOSTILE_THREAD, H, hit, nothingInjected } from './memory-fixture.mjs';

const J = 'javascript:window.__pwned=1';
const item = { event_id: 22, path: HOSTILE[1].file_path, url: null, name: H + '.pdf', ext: 'pdf', category: 'invoices', source: H, date_ms: NOW, size: 10, excerpt: H, is_screenshot: false };
const answers = {
  bootstrap: bootReply(),
  search: {
    parsed: { text: H, range: null, moment: null, kinds: [H], is_activity_question: false },
    facets: [{ id: H, label: H, count: 2 }], total: 5, threads: [{ thread: HOSTILE_THREAD, score: 1, preview: [] }],
    results: HOSTILE.map((e) => hit(e, { thread: { id: 9, title: H }, related: [HOSTILE[0]], snippet: H })),
    applied: [{ kind: H, label: H }], top_files: [hit(HOSTILE[1])], files_total: 1, highlight: ['img', H], semantic_available: true,
  },
  lib_upcoming: [{ id: 1, label: H, date: '2026-06-12', days_away: 2, name: H, path: null, url: J, event_id: null, snippet: H + ' 12/06/2026' }],
  lib_status: { enabled: true, upcoming: 1 },
  recent_threads: [HOSTILE_THREAD],
  thread_detail: { thread: HOSTILE_THREAD, events: HOSTILE },
  timeline: HOSTILE,
  what_was_i_doing: { window: { start: '2026-06-10T06:00:00Z', end: '2026-06-10T08:00:00Z' }, active_span: null, activities: [{ title: H, confidence: 0.5, hedge: H, start: '2026-06-10T06:00:00Z', end: '2026-06-10T07:00:00Z', bullets: [H], key_items: HOSTILE, thread_id: 9 }], active_minutes: 3, away_minutes: 0, message: null },
  reopen_prepare: { urls: [{ url: J, browser: H, title: H }], files: [HOSTILE[1].file_path], apps: [{ key: H, name: H }] },
  lib_type_cards: [{ key: H, title: H, count: 1, recent: [{ event_id: 22, path: HOSTILE[1].file_path }] }],
  lib_source_cards: { cards: [{ key: H, label: H, letter: H, count: 1 }], others: 0 },
  lib_project_cards: [{ thread_id: 9, title: H, items: 1, last_ms: NOW, pages: 1, files: 0, screenshots: 0, notes: 0 }],
  indexing_status: { running: false },
  lib_items: [item],
  week_recap: { since_ms: NOW - 7 * 86400000, until_ms: NOW, projects: 1, new_files: 1, pages: 1, found: 0, top_projects: [{ title: H, share: 1 }], busiest_day: H, top_app: H, dates_found: 1 },
  tidy_suggestions: null,
};

// Every picture the page asks for answers a page of markup instead of a picture.
const NOT_A_PICTURE = Buffer.from(`<html><body onload="parent.__pwned=2">${H}<script>parent.__pwned=3</script></body></html>`);

let server;
let chrome;
let p;
let pics;
before(async () => {
  server = await serve();
  chrome = await launch();
  p = await open(chrome.browser, server.origin, '/index.html', { initScript: { content: scriptedShell(answers).content + HOLD }, pictures: () => NOT_A_PICTURE });
  pics = p.pictures;
  await ready(p.page);
  await settle(p.page, 40);
});
after(async () => {
  p?.check();
  await p?.close();
  await chrome?.close();
  await server?.close();
});

const go = (view, params = {}) => p.page.evaluate(([v, q]) => window.__vm.navigate(v, q), [view, params]).then(() => settle(p.page, 40));
const safe = async (where) => {
  assert.deepEqual(await nothingInjected(p.page), { pwned: null, injected: 0, hrefs: [] }, where);
  assert.ok((await p.page.locator('#view').textContent()).includes('<b class="pwn">x</b>'), where + ': shown as text');
};

describe('hostile memories', () => {
  it('Search, its preview sheets and its menu', async () => {
    const page = p.page;
    await page.locator('#q').fill('x');
    await page.keyboard.press('Enter');
    await settle(page, 40);
    await safe('search');
    await shot(page, 'hostile-search');
    // The screenshot's sheet: recognised lines, its context link and a picture that is not a picture.
    await page.locator('.result[data-i="2"]').hover();
    await page.locator('.result[data-i="2"] [data-act="open"]').click();
    await settle(page);
    assert.ok((await page.locator('.sheet').textContent()).includes(H));
    await page.waitForFunction(() => !document.querySelector('.sheet img'));
    assert.equal(await page.locator('.sheet .preview-wrap.none').count(), 1);
    assert.ok(pics.asked.includes('/thumb/23'));
    await page.locator('.sheet .ctx-link').click();
    await settle(page);
    // The address goes to the native side, which refuses anything but web and mail addresses.
    assert.deepEqual(await calls(page, 'open_url'), [{ url: J }]);
    assert.deepEqual(await nothingInjected(page), { pwned: null, injected: 0, hrefs: [] });
    await page.keyboard.press('Escape');
    await page.locator('.result[data-i="1"]').hover();
    await page.locator('.result[data-i="1"] [data-act="more"]').click();
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.menu button')].map((b) => b.textContent)), ['Open Page', 'Copy Link', 'Show Thread', 'Delete This Memory…']);
    await page.locator('.menu button', { hasText: 'Delete This Memory…' }).click();
    await settle(page);
    assert.ok((await page.locator('.sheet p').textContent()).includes(H));
    await page.keyboard.press('Escape');
    await page.locator('.result[data-i="4"]').hover();
    await page.locator('.result[data-i="4"] [data-act="open"]').click();
    await settle(page);
    assert.equal(await page.locator('.sheet .text-preview').textContent(), H);
    await page.keyboard.press('Escape');
    await safe('search sheets');
  });

  it('History: Grouped, a thread, Timeline and Pick a time with its reopen sheet', async () => {
    await go('threads');
    await safe('grouped');
    await go('threads', { id: 9 });
    await safe('thread');
    assert.equal(await p.page.locator('#title').textContent(), H);
    await go('timeline', { today: true });
    await safe('timeline');
    await go('wwid', { query: H });
    assert.equal(await p.page.locator('#wq').inputValue(), H);
    await safe('wwid');
    await p.page.locator('.lbA-reopen button').click();
    await settle(p.page);
    assert.ok((await p.page.locator('.sheet').textContent()).includes(H));
    await p.page.keyboard.press('Escape');
    await shot(p.page, 'hostile-wwid');
  });

  it('Collections and Your week', async () => {
    await go('collections');
    await safe('collections home');
    await go('collections', { kind: 'type', key: H, title: H });
    assert.equal(await p.page.locator('.lbA-crumb b').textContent(), H);
    await safe('collection');
    await p.page.locator('.lbA-card').click();
    await p.page.keyboard.press('Space');
    await settle(p.page);
    await p.page.waitForFunction(() => !document.querySelector('.sheet img'));
    assert.equal(await p.page.locator('.sheet .lbA-big .lbA-th').count(), 1, 'a thumbnail that is not a picture is not shown');
    // The markup in the file's path goes out percent-encoded, name by name.
    const key = '/lib-thumb' + HOSTILE[1].file_path.split('/').map(encodeURIComponent).join('/');
    assert.ok(pics.asked.includes(key), JSON.stringify(pics.asked));
    await p.page.keyboard.press('Escape');
    await go('week');
    await safe('week');
    await p.page.locator('.lbA-fbtn').click();
    await settle(p.page);
    assert.equal(await p.page.locator('.sheet .lbA-ex').innerHTML(),
      '&lt;img src=x onerror="window.__pwned=1"&gt;&lt;b class="pwn"&gt;x&lt;/b&gt; <mark>12/06/2026</mark>');
    await p.page.locator('.sheet [data-result="open"]').click();
    await settle(p.page);
    assert.deepEqual((await calls(p.page, 'open_url')).at(-1), { url: J });
    await shot(p.page, 'hostile-week');
    await safe('week sheet');
  });
});
