// The Search view on the scripted interface: the debounce, results with filters, top files
// and thread cards, opening with its statistics, Space, deleting through the confirmation,
// the jump to Pick a time, late replies, and "Found it?".

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, scriptedShell, bootReply, calls, shot } from './rig.mjs';
import { png } from './quick-fixture.mjs';
import { HOLD, release, searchReply, MEMORIES } from './memory-fixture.mjs';

// The page server has a stored thumbnail for the screenshot alone.
const SHOT_THUMB = png(1, 1, [70, 110, 220]);
const picture = (path) => (path === '/thumb/13' ? SHOT_THUMB : null);
const answers = {
  bootstrap: bootReply(),
  search: searchReply(),
  lib_upcoming: [], lib_status: { enabled: true, upcoming: 0 }, recent_threads: [],
  stats_search: 7, stats_prompt_due: true,
};

let server;
let chrome;
let p;
let pics;
before(async () => {
  server = await serve();
  chrome = await launch();
});
after(async () => {
  await chrome?.close();
  await server?.close();
});

async function fresh(over = {}, answerPicture = picture) {
  if (p) {
    p.check();
    await p.close();
  }
  p = await open(chrome.browser, server.origin, '/index.html', { initScript: { content: scriptedShell({ ...answers, ...over }).content + HOLD }, pictures: answerPicture });
  pics = p.pictures;
  await ready(p.page);
  await settle(p.page, 40);
  return p.page;
}
after(async () => {
  p?.check();
  await p?.close();
});

async function type(page, text) {
  await page.locator('#q').fill('');
  await page.locator('#q').pressSequentially(text);
}

describe('searching', () => {
  it('runs after the debounce and draws results, filters, top files and thread cards', async () => {
    const page = await fresh();
    await shot(page, 'search-home');
    await type(page, 'lantern');
    await settle(page, 200);
    assert.equal((await calls(page, 'search')).length, 0, 'no search while typing');
    await settle(page, 100);
    assert.deepEqual(await calls(page, 'search'), [{ query: 'lantern', options: { kind: null, since_days: null, newest_first: false, no_time: false, no_source: false } }]);
    const view = await page.evaluate(() => ({
      sentence: document.querySelector('.search-meta span').textContent,
      chips: [...document.querySelectorAll('.fchip')].map((c) => [c.dataset.kind, c.textContent]),
      files: [...document.querySelectorAll('.files-first .result .result-title')].map((x) => x.textContent),
      others: [...document.querySelectorAll('.results > .list .result .result-title')].map((x) => x.textContent),
      seeAll: !!document.querySelector('.see-all'),
      threads: [...document.querySelectorAll('.thread-card .tt')].map((x) => x.textContent),
      threadLinks: [...document.querySelectorAll('.result [data-thread]')].map((x) => x.textContent),
      related: [...document.querySelectorAll('.result .related .chip')].map((x) => x.textContent),
      marks: document.querySelectorAll('.result-title mark').length,
      hero: document.querySelector('#hero').className,
      home: document.querySelector('#lbA-home').hidden,
    }));
    assert.equal(view.sentence, 'I found 5 memories');
    assert.deepEqual(view.chips, [['', 'All5'], ['files', 'Files2'], ['web', 'Web pages1'], ['screenshots', 'Screenshots1'], ['copied', 'Copied text1']]);
    // The top file that is also a result carries the result's related memories.
    assert.deepEqual(view.files, ['Lantern brief.pdf', 'lantern.zip']);
    assert.deepEqual(view.others, ['Lantern board', 'Screenshot — Lantern chart', 'Copied: “lantern --build”']);
    assert.equal(view.seeAll, false);
    assert.deepEqual(view.threads, ['Lantern planning']);
    assert.deepEqual(view.threadLinks, ['Lantern planning']);
    assert.deepEqual(view.related, ['Screenshot — Lantern chart']);
    assert.ok(view.marks >= 4);
    assert.equal(view.hero, 'search-hero');
    assert.equal(view.home, true);
    // The screenshot's row shows its picture by address; no other row asks for one.
    await page.waitForFunction(() => document.querySelector('.result img.thumb')?.naturalWidth === 1);
    assert.deepEqual(pics.asked, ['/thumb/13']);
    assert.equal(await page.locator('.result img.thumb').count(), 1);
    await shot(page, 'search-results');

    // A type chip reuses the counts of the same basis; a new time choice asks for them again,
    // in the same one call.
    const kinds = async (from) => (await calls(page, 'search')).slice(from).map((a) => [a.options.kind, a.options.since_days, a.options.facets_without_kind ?? false]);
    await page.locator('.fchip[data-kind="files"]').click();
    await settle(page);
    assert.deepEqual(await kinds(1), [['files', null, false]]);
    await page.selectOption('#f-time', '7');
    await settle(page);
    assert.deepEqual(await kinds(2), [['files', 7, true]]);
    const chips = () => page.evaluate(() => [...document.querySelectorAll('.fchip')].map((c) => c.textContent));
    assert.deepEqual(await chips(), view.chips.map(([, text]) => text));
    await page.locator('.fchip[data-kind="web"]').click();
    await settle(page);
    assert.deepEqual(await kinds(3), [['web', 7, false]]);
  });

  it('a screenshot whose picture cannot be had keeps its row without one', async () => {
    let answered;
    const done = new Promise((r) => { answered = r; });
    const page = await fresh({}, (path) => {
      answered(path);
      return null;
    });
    await type(page, 'lantern');
    await settle(page, 300);
    assert.equal(await done, '/thumb/13');
    await page.waitForFunction(() => !document.querySelector('.result img.thumb'));
    assert.equal(await page.locator('.result .result-title').count(), 5);
  });

  it('opening a result reaches the opener, and its rank, time and kind reach the statistics', async () => {
    const page = await fresh();
    await type(page, 'lantern');
    await settle(page, 300);
    await settle(page, 1200);
    await page.locator('.result[data-i="2"] .result-title').dblclick();
    await settle(page);
    assert.deepEqual(await calls(page, 'stats_search'), [{ results: 5 }]);
    const found = await calls(page, 'stats_found');
    assert.equal(found.length, 1);
    // Row 3 on screen is the web page (after the two top files).
    assert.deepEqual({ ...found[0], ms: found[0].ms > 1000 }, { searchId: 7, rank: 3, ms: true, isFile: false });
    assert.deepEqual(await calls(page, 'open_event'), [{ id: 12, reveal: false }]);
    // A second opening without typing again counts no time.
    await page.locator('.result[data-i="0"]').hover();
    await page.locator('.result[data-i="0"] [data-act="open"]').click();
    await settle(page);
    assert.deepEqual((await calls(page, 'stats_found'))[1], { searchId: 7, rank: 1, ms: 0, isFile: true });
  });

  it('Space previews the selected row; Down from the box and Up back to it', async () => {
    const page = await fresh();
    await type(page, 'lantern');
    await settle(page, 300);
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.i), '0');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Space');
    await settle(page);
    // The download has no picture and no text: the in-page preview shows its name.
    assert.equal(await page.locator('.sheet h3').textContent(), 'lantern.zip');
    // Its stored thumbnail and then its file are asked for by address; neither can be had.
    await page.waitForSelector('.sheet .preview-wrap.none');
    assert.equal(await page.locator('.sheet .preview-wrap img').count(), 0);
    assert.deepEqual(pics.asked.filter((a) => a !== '/thumb/13'), ['/thumb/15', '/lib-thumb/home/alex/Downloads/lantern.zip']);
    assert.deepEqual(await calls(page, 'preview_file'), [], 'Quick Look is only asked on a Mac');
    await shot(page, 'search-preview');
    await page.keyboard.press('Escape');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
    assert.equal(await page.locator('.result.sel').count(), 0);
    // With no row selected, a Space away from the box is typed into it.
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press('Space');
    await settle(page);
    assert.equal(await page.locator('.sheet').count(), 0);
    assert.equal(await page.evaluate(() => [document.activeElement.id, document.activeElement.value]).then((x) => x.join('|')), 'q|lantern ');
  });

  it('a run still waiting when Escape empties the box shows nothing', async () => {
    const page = await fresh();
    await type(page, 'lant');
    await page.keyboard.press('Escape');
    await settle(page, 300);
    assert.deepEqual(await calls(page, 'search'), []);
    assert.equal(await page.locator('#hero').getAttribute('class'), 'search-hero centered');
    assert.equal(await page.locator('#results').innerHTML(), '');
  });

  it('deleting asks first: Cancel keeps the memory, Delete removes it and searches again', async () => {
    const page = await fresh();
    await type(page, 'lantern');
    await settle(page, 300);
    const del = async () => {
      await page.locator('.result[data-i="2"]').hover();
      await page.locator('.result[data-i="2"] [data-act="more"]').click();
      await page.locator('.menu button', { hasText: 'Delete This Memory…' }).click();
      await settle(page);
    };
    await del();
    assert.equal(await page.locator('.sheet h3').textContent(), 'Delete this memory?');
    assert.match(await page.locator('.sheet p').textContent(), /^“Lantern board” will be removed from Vellumark/);
    await page.locator('.sheet [data-result="cancel"]').click();
    await settle(page);
    assert.deepEqual(await calls(page, 'delete_event'), []);
    await del();
    await page.locator('.sheet [data-result="ok"]').click();
    await settle(page);
    assert.deepEqual(await calls(page, 'delete_event'), [{ id: 12 }]);
    assert.equal(await page.locator('.toast').last().textContent(), 'Memory deleted');
    assert.equal((await calls(page, 'search')).length, 2);
  });

  it('"what was I doing this morning" lands in Pick a time; questions about code stay', async () => {
    const page = await fresh({ what_was_i_doing: { window: { start: '2026-06-10T06:00:00Z', end: '2026-06-10T08:00:00Z' }, active_span: null, activities: [], active_minutes: 0, away_minutes: 0, message: null } });
    await type(page, 'What was I coding yesterday?');
    await settle(page, 300);
    assert.equal((await calls(page, 'search')).length, 1);
    await type(page, 'what was I doing this morning');
    await settle(page, 300);
    assert.equal((await calls(page, 'search')).length, 1, 'no search for the question');
    assert.equal(await page.locator('.hub-tab.on').getAttribute('data-tab'), 'moment');
    assert.equal(await page.locator('#wq').inputValue(), 'what was I doing this morning');
    assert.deepEqual(await calls(page, 'what_was_i_doing'), [{ query: 'what was I doing this morning' }]);
    // Back on Search the home shows, not the question again.
    await page.evaluate(() => window.__vm.navigate('search'));
    await settle(page);
    assert.equal(await page.locator('#q').inputValue(), '');
    assert.equal((await calls(page, 'what_was_i_doing')).length, 1);
  });

  it('a held-back older reply is dropped', async () => {
    const page = await fresh();
    await page.evaluate(() => window.__rig.holds.add('search'));
    await type(page, 'alpha');
    await page.keyboard.press('Enter');
    await page.locator('#q').fill('beta');
    await page.keyboard.press('Enter');
    await settle(page);
    const beta = searchReply({ total: 1, results: [searchReply().results[3]], top_files: [], threads: [], files_total: 0 });
    await release(page, 1, beta);
    await settle(page);
    await release(page, 0, searchReply());
    await settle(page, 300);
    // The debounced runs of the typing come later still; answer them with beta too.
    const held = await page.evaluate(() => window.__rig.held.length);
    for (let i = 2; i < held; i++) await release(page, i, beta);
    await settle(page);
    assert.equal(await page.locator('.search-meta span').textContent(), 'I found 1 memory');
    assert.equal(await page.locator('.result').count(), 1);
  });

  it('"Found it?" appears once the user typed and opened nothing, and answers', async () => {
    const page = await fresh();
    await type(page, 'lantern');
    await settle(page, 300);
    await settle(page, 4400);
    assert.equal(await page.locator('.foundit').count(), 0);
    await settle(page, 200);
    assert.equal(await page.locator('.foundit').count(), 1);
    await shot(page, 'search-foundit');
    await page.locator('.foundit button', { hasText: 'Yes' }).click();
    await settle(page);
    assert.deepEqual(await calls(page, 'stats_feedback'), [{ found: true }]);
    assert.equal(await page.locator('.foundit').textContent(), 'Thanks');
    await settle(page, 1300);
    assert.equal(await page.locator('.foundit').count(), 0);
    // After an opening nothing is typed since, so a new run asks nothing.
    await page.locator('.result[data-i="0"] .result-title').dblclick();
    await page.evaluate(() => window.__rig.calls.splice(0));
    await page.locator('.fchip[data-kind="files"]').click();
    await settle(page, 5000);
    assert.deepEqual(await calls(page, 'stats_prompt_due'), []);
  });

  it('nothing found, a failing search, and a filtered search without results', async () => {
    const page = await fresh({ search: searchReply({ results: [], threads: [], top_files: [], total: 0, files_total: 0, facets: [], semantic_available: false }) });
    await type(page, 'zzz');
    await settle(page, 300);
    assert.equal(await page.locator('.results .empty h3').textContent(), 'Nothing found');
    assert.equal(await page.locator('.results .empty .small').textContent(), 'Concept search is off on this build, so only exact words match.');
    await page.selectOption('#f-time', '7').catch(() => {});
    await page.evaluate(() => { window.__rig.answers.search = { reject: 'The memory is busy <b>now</b>' }; });
    await type(page, 'zzzz');
    await settle(page, 300);
    assert.equal(await page.locator('.results .empty h3').textContent(), "Search isn't available");
    assert.equal(await page.locator('.results .empty p').textContent(), 'The memory is busy <b>now</b>');
    await shot(page, 'search-unavailable');
  });

  it('the home shows the next dates and recent threads and tucks the examples away', async () => {
    const page = await fresh({
      lib_upcoming: [{ id: 4, label: 'Invoice due', date: '2026-06-12', days_away: 2, name: 'invoice.pdf', path: '/home/alex/invoice.pdf', url: null, event_id: 3, snippet: '' }],
      lib_status: { enabled: true, upcoming: 9 },
      recent_threads: [{ ...searchReply().threads[0].thread }],
      reopen_prepare: { urls: [], files: [], apps: [] },
    });
    assert.equal(await page.locator('#hero').getAttribute('class'), 'search-hero centered lbA-compact');
    assert.equal(await page.locator('.lbA-seeall').textContent(), 'See all 9 ›');
    assert.equal(await page.locator('.lbA-date .soon').textContent(), 'in 2 days');
    assert.equal(await page.locator('.lbA-rs-main .rsl').textContent(), 'Yesterday morning');
    assert.equal(await page.locator('.lbA-rs-main .m').textContent(), '2 pages · 1 file · 4 apps');
    await shot(page, 'search-home-extras');
    await page.locator('.lbA-rs-go').click();
    await settle(page);
    assert.equal(await page.locator('.toast').last().textContent(), "There's nothing from that time to open again.");
    await page.locator('.lbA-date').click();
    await settle(page);
    assert.deepEqual((await calls(page)).filter(([c]) => c === 'week_recap').length, 1);
    void MEMORIES;
  });
});
