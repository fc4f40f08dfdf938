// Collections and Your week on the scripted interface: the home and a collection, its chips
// and source chip, the arrows, the side panel's grip, the bigger look, copying the words,
// making a folder; the recap, its dates, where a date was found and the share picture;
// the thumbnails by address.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve, launch, open, ready, settle, scriptedShell, calls, shot, pictures } from './rig.mjs';
import { png } from './quick-fixture.mjs';
import { HOLD, release, LIBRARY, libDate as date } from './memory-fixture.mjs';

const answers = LIBRARY;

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

describe('Collections', () => {
  it('the home, a type collection, its chips and source chip', async () => {
    const page = await fresh();
    await go(page, 'collections');
    const home = await page.evaluate(() => ({
      sections: [...document.querySelectorAll('.lbA-sec')].map((s) => s.id),
      shelves: [...document.querySelectorAll('.lbA-shelf')].map((s) => [s.querySelector('b').textContent, s.querySelector('.m').textContent, s.style.getPropertyValue('--c')]),
      sources: [...document.querySelectorAll('.lbA-srcb')].map((s) => s.textContent),
      more: document.querySelector('.lbA-srcmore').title,
      proj: document.querySelector('.lbA-proj .m').textContent,
      mix: [...document.querySelectorAll('.lbA-proj .mix span')].map((x) => x.textContent),
    }));
    assert.deepEqual(home.sections, ['lbA-s-type', 'lbA-s-source', 'lbA-s-project']);
    assert.deepEqual(home.shelves[0], ['Invoices & receipts', '10 items', '#E5484D']);
    assert.deepEqual(home.shelves[1], ['Contracts & forms', 'Nothing yet', '#4E63EA']);
    assert.deepEqual(home.sources, ['SShop6 files', 'GGmail2 files', '…More…3 more sites']);
    assert.equal(home.more, '3 more sites');
    assert.equal(home.proj, '12 items · last opened yesterday');
    assert.deepEqual(home.mix, ['4 pages', '1 screenshot', '2 notes']);
    await shot(page, 'collections-home');

    await page.locator('.lbA-shelf').first().click();
    await settle(page);
    assert.deepEqual(await calls(page, 'lib_items'), [{ args: { kind: 'type', key: 'invoices', chip: 'all', limit: 120 } }]);
    const detail = await page.evaluate(() => ({
      crumb: document.querySelector('.lbA-crumb').textContent,
      chips: [...document.querySelectorAll('.lbA-chip')].map((c) => [c.dataset.chip, c.textContent, c.classList.contains('on')]),
      cards: document.querySelectorAll('.lbA-card').length,
      sel: document.querySelector('.lbA-card.sel').dataset.eid,
      line: document.querySelector('.lbA-card span:not(.a):not(.b):not(.c)').textContent,
      kv: [...document.querySelectorAll('.lbA-pv .lbA-kv > *')].map((x) => x.textContent),
      acts: [...document.querySelectorAll('.lbA-pv .lbA-acts .btn')].map((b) => b.textContent),
    }));
    assert.equal(detail.crumb, '‹ Collections/Invoices & receipts');
    // Shop is the most frequent source of the items and has a card.
    assert.deepEqual(detail.chips, [['all', 'All', true], ['source:shop', 'From Shop', false], ['this_month', 'This month', false], ['biggest', 'Biggest first', false]]);
    assert.equal(detail.cards, 10);
    assert.equal(detail.sel, '100');
    assert.match(detail.line, /^Billing · Jun 10$/);
    assert.deepEqual(detail.kv.slice(0, 4), ['Saved from', 'Billing', 'Where', 'Downloads']);
    assert.deepEqual(detail.acts, ['Open', 'Copy the words', 'Show in Folder']);
    await shot(page, 'collections-detail');

    await page.locator('.lbA-chip[data-chip="source:shop"]').click();
    await settle(page);
    await page.locator('.lbA-chip[data-chip="all"]').click();
    await settle(page);
    assert.deepEqual((await calls(page, 'lib_items')).map((a) => a.args.chip), ['all', 'source:shop', 'all']);
    assert.equal(await page.locator('.lbA-chip[data-chip="source:shop"]').count(), 1, 'the source chip stays offered');
    // A library update reloads the items and does not work the source chip out again.
    await page.evaluate(() => { window.__rig.answers.lib_items = window.__rig.answers.lib_items.map((x) => ({ ...x, source: 'Gmail' })); });
    await page.evaluate(() => document.dispatchEvent(new CustomEvent('vm-library-updated')));
    await settle(page);
    assert.equal((await calls(page, 'lib_items')).length, 4);
    assert.equal(await page.locator('.lbA-chip[data-chip="source:shop"]').count(), 1);

    await page.locator('.lbA-back').click();
    await settle(page);
    assert.equal(await page.locator('.lbA-shelf').count(), 6);
  });

  it('a source collection has no source chip; the arrows move the selection', async () => {
    const page = await fresh();
    await go(page, 'collections', { kind: 'source', key: 'shop', title: 'From Shop' });
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.lbA-chip')].map((c) => c.dataset.chip)), ['all', 'this_month', 'biggest']);
    const cols = await page.evaluate(() => getComputedStyle(document.querySelector('.lbA-grid')).gridTemplateColumns.split(' ').length);
    const sel = () => page.evaluate(() => document.querySelector('.lbA-card.sel').dataset.i);
    await page.locator('.lbA-card[data-i="0"]').click();
    await page.keyboard.press('ArrowRight');
    assert.equal(await sel(), '1');
    await page.keyboard.press('ArrowDown');
    assert.equal(await sel(), String(1 + cols));
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowUp');
    assert.equal(await sel(), '0');
    await page.locator('.lbA-card[data-i="9"]').click();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    assert.equal(await sel(), '9', 'a move that would leave the list does nothing');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.i), '9');
    assert.equal(await page.locator('.lbA-pv h4').textContent(), 'file-9.pdf');
  });

  it('the grip by drag and by keys, its clamps, and a double click forgets the width', async () => {
    const page = await fresh();
    await go(page, 'collections', { kind: 'type', key: 'invoices', title: 'Invoices' });
    const width = () => page.evaluate(() => Math.round(document.querySelector('.lbA-pv').getBoundingClientRect().width));
    const stored = () => page.evaluate(() => localStorage.getItem('vm.sidePanelWidth'));
    const split = await page.evaluate(() => document.querySelector('.lbA-split').getBoundingClientRect().width);
    assert.equal(await width(), 320);
    const box = await page.locator('.lbA-grip').boundingBox();
    const drag = async (dx) => {
      await page.mouse.move(box.x + box.width / 2, box.y + 40);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + dx / 2, box.y + 40);
      await page.mouse.move(box.x + box.width / 2 + dx, box.y + 40);
      await page.mouse.up();
    };
    await drag(-2000);
    const widest = Math.round(Math.min(640, split - 260));
    assert.equal(await width(), widest);
    assert.equal(await stored(), String(widest));
    await page.evaluate(() => document.querySelector('.lbA-grip').focus());
    await page.keyboard.press('ArrowRight');
    assert.equal(await width(), widest - 24);
    assert.equal(await stored(), String(widest - 24));
    await page.locator('.lbA-grip').dblclick();
    assert.equal(await stored(), null);
    assert.equal(await width(), 320);
    await page.locator('.lbA-grip').boundingBox().then((b) => Object.assign(box, b));
    await drag(3000);
    assert.equal(await width(), 240);
    await page.keyboard.press('ArrowLeft');
    assert.equal(await stored(), '264');
    // A later visit starts with the stored width.
    await go(page, 'collections', { kind: 'type', key: 'invoices', title: 'Invoices' });
    assert.equal(await width(), 264);
  });

  it('Space shows the bigger look, and "Copy the words" reaches the clipboard', async () => {
    const page = await fresh();
    await go(page, 'collections', { kind: 'type', key: 'invoices', title: 'Invoices' });
    await page.locator('.lbA-card[data-i="0"]').click();
    await page.keyboard.press('Space');
    await settle(page);
    assert.equal(await page.locator('.sheet h3').textContent(), 'file-0.pdf');
    assert.equal(await page.locator('.sheet .lbA-ex').textContent(), 'Total due 1,250.00');
    assert.deepEqual(await calls(page, 'preview_file'), []);
    await shot(page, 'collections-bigger-look');
    await page.keyboard.press('Escape');
    await page.locator('.lbA-pv [data-act="copy"]').click();
    await settle(page);
    assert.deepEqual(await calls(page, 'lib_item_text'), [{ eventId: 100 }]);
    assert.deepEqual(await calls(page, 'write_clipboard'), [{ text: 'Total due 1,250.00' }]);
    assert.equal(await page.locator('.toast').last().textContent(), 'Copied the words. Paste them anywhere.');
    await page.evaluate(() => { window.__rig.answers.lib_item_text = '  \n '; });
    await page.locator('.lbA-pv [data-act="copy"]').click();
    await settle(page);
    assert.equal(await page.locator('.toast').last().textContent(), 'No words were found in this one.');
    assert.equal((await calls(page, 'write_clipboard')).length, 1);
  });

  it('"Make a folder" asks first over the size limit, and shows only short texts of its own', async () => {
    const page = await fresh({ lib_make_folder: { reject: 'BIG:312 MB' } });
    await go(page, 'collections');
    const mk = page.locator('.lbA-mkfolder');
    await mk.click();
    await settle(page);
    assert.equal(await page.locator('.sheet h3').textContent(), "That's a lot of files");
    assert.equal(await page.locator('.sheet p b').textContent(), '312 MB');
    await shot(page, 'collections-big-folder');
    await page.locator('.sheet [data-result="cancel"]').click();
    await settle(page);
    assert.equal(await mk.isDisabled(), false);
    assert.deepEqual(await calls(page, 'lib_make_folder'), [{ threadId: 7 }]);
    assert.deepEqual(await calls(page, 'lib_items'), [], 'the click did not open the project');
    await mk.click();
    await settle(page);
    await page.evaluate(() => { window.__rig.answers.lib_make_folder = { folder: '/home/alex/Documents/Vellumark/Lantern planning', copied: 3, links: 2 }; });
    await page.locator('.sheet [data-result="go"]').click();
    await settle(page);
    assert.deepEqual((await calls(page, 'lib_make_folder')).at(-1), { threadId: 7, confirmed: true });
    assert.equal(await page.locator('.toast').last().textContent(), 'Made a folder: Lantern planning (3 items)');
    for (const [text, shown] of [["There's nothing in that project to put in a folder.", true], ['x'.repeat(140), false], ['failed to invoke command', false]]) {
      await page.evaluate((t) => { window.__rig.answers.lib_make_folder = { reject: t }; }, text);
      await mk.click();
      await settle(page);
      assert.equal(await page.locator('.toast').last().textContent(), shown ? text : "Couldn't make that folder just now. Your files weren't touched.");
    }
  });

  it('turned off, reading and empty', async () => {
    const page = await fresh({ lib_status: { enabled: false, upcoming: 0 } });
    await go(page, 'collections');
    assert.equal(await page.locator('.lbA-empty h3').textContent(), 'Collections is turned off');
    await page.locator('.lbA-empty .btn.primary').click();
    await settle(page);
    assert.equal(await page.locator('.nav-item.active').getAttribute('data-view'), 'settings');
    // The switch that turns it back on is on the Privacy tab.
    assert.equal(await page.locator('.prefs-tab.on').getAttribute('data-tab'), 'privacy');
    await page.evaluate(() => Object.assign(window.__rig.answers, {
      lib_status: { enabled: true, upcoming: 0 }, lib_type_cards: [], lib_source_cards: { reject: 'x' }, lib_project_cards: [],
      indexing_status: { running: true, done: 9, total: 0 },
    }));
    await go(page, 'collections');
    assert.equal(await page.locator('.lbA-reading-pct').textContent(), '0%');
    assert.equal(await page.evaluate(() => document.querySelector('.lbA-bar i').style.width), '4%');
    await shot(page, 'collections-reading');
    await page.evaluate(() => { window.__rig.answers.indexing_status = { running: true, done: 90, total: 40 }; });
    await settle(page, 3000);
    assert.equal(await page.locator('.lbA-reading-pct').textContent(), '100%');
    await page.evaluate(() => { window.__rig.answers.indexing_status = { running: false }; });
    await settle(page, 3000);
    assert.equal(await page.locator('.lbA-empty h3').textContent(), 'Nothing here yet');
  });
});

describe('thumbnails', () => {
  it('ten tiles ask by address, one event once, a failing one keeps its tile, and an update asks afresh', async () => {
    const page = await fresh();
    const answers = [];
    const pics = await pictures(page, (path) => new Promise((resolve) => answers.push([path, resolve])));
    const until = async (what, test) => {
      for (let i = 0; !test(); i++) {
        if (i > 500) throw new Error('timed out waiting for ' + what);
        await new Promise((r) => setTimeout(r, 20));
      }
    };
    await go(page, 'collections', { kind: 'type', key: 'invoices', title: 'Invoices' });
    await settle(page, 50);
    // Each tile asks for its event's stored thumbnail first; the panel's tile shares the
    // first card's and asks nothing.
    const thumbs = () => pics.asked.filter((a) => a.startsWith('/thumb/'));
    await until('ten thumbnails asked', () => thumbs().length === 10);
    assert.deepEqual(thumbs(), Array.from({ length: 10 }, (_, i) => '/thumb/' + (100 + i)));
    answers.find(([a]) => a === '/thumb/100')[1](png(2, 2, [200, 80, 40]));
    for (const [a, answer] of answers) if (a !== '/thumb/100') answer(null);
    // Without a stored thumbnail the file is asked next, by its path; none can be had.
    await until('nine files asked', () => pics.asked.filter((a) => a.startsWith('/lib-thumb/')).length === 9);
    assert.deepEqual(pics.asked.filter((a) => a.startsWith('/lib-thumb/')).sort(), Array.from({ length: 9 }, (_, i) => `/lib-thumb/home/alex/Downloads/file-${i + 1}.pdf`));
    for (const [a, answer] of answers) if (a.startsWith('/lib-thumb/')) answer(null);
    await until('no picture still asked', () => pics.waiting().length === 0);
    await page.waitForFunction(() => document.querySelectorAll('.lbA-th.real').length === 2);
    assert.equal(await page.locator('.lbA-th.real > img').count(), 2);
    assert.equal(await page.evaluate(() => document.querySelector('.lbA-th.real > img').naturalWidth), 2);
    // The tiles without a picture keep their placeholder.
    assert.equal(await page.locator('.lbA-th:not(.real) > .a').count() >= 9, true);
    assert.equal(pics.asked.length, 19);
    await page.evaluate(() => document.dispatchEvent(new CustomEvent('vm-library-updated')));
    await settle(page, 50);
    // The redrawn tiles are seen by the intersection observer at the next frame.
    await until('asked afresh after the update', () => pics.asked.length > 19);
    for (const [, answer] of answers) answer(null);
  });
});

describe('Your week', () => {
  it('the figures, the boxes and the dates', async () => {
    const page = await fresh();
    await go(page, 'week');
    const week = await page.evaluate(() => ({
      lead: document.querySelector('.lbA-lead').textContent,
      h3: document.querySelector('.lbA-rc h3').textContent,
      headline: document.querySelector('.lbA-headline').textContent,
      tiles: [...document.querySelectorAll('.lbA-stats .st')].map((t) => t.textContent),
      three: document.querySelector('.lbA-stats').classList.contains('three'),
      bars: [...document.querySelectorAll('.lbA-top3 .tp')].map((t) => [t.querySelector('i').style.width, t.querySelector('.pc').textContent]),
      facts: document.querySelector('.lbA-facts').textContent,
      tidy: [...document.querySelectorAll('.lbA-tidy h4, .lbA-tidy p')].map((x) => x.textContent),
      rows: [...document.querySelectorAll('.lbA-drow')].map((r) => [r.querySelector('.lb').textContent, r.querySelector('.lb span').className, r.querySelector('.in').textContent]),
    }));
    assert.equal(week.lead, '3 – 10 June · worked out on this computer, never uploaded.');
    assert.equal(week.h3, 'You worked on 3 projects.');
    assert.equal(week.headline, 'Found 3 files this week, all on the first try');
    // Nothing to get back shows no space tile.
    assert.deepEqual(week.tiles, ['1,234new files', '341web pages read', '12things found with Vellumark']);
    assert.equal(week.three, true);
    assert.deepEqual(week.bars, [['100%', '50%'], ['50%', '25%'], ['50%', '25%']]);
    assert.equal(week.facts, 'Busiest dayTuesdayMost used appNot enough yetDates found in new files3');
    assert.deepEqual(week.tidy, ['Tidy has 5 suggestions', '2 files to rename, 1 group to put together.']);
    assert.deepEqual(week.rows, [['Invoice duein 2 days', 'soon', 'Documents › Bills'], ['Notice endsin 3 weeks', '', 'Documents'],
      ['Design reviewin 6 weeks', '', 'Web page · planning.example.com']]);
    await shot(page, 'week');

    await page.locator('.lbA-drow[data-id="1"] .lbA-fbtn').click();
    await settle(page);
    assert.equal(await page.locator('.sheet .lbA-ex').innerHTML(), 'Pay by <mark>12/06/2026</mark> or <mark>06/12/2026</mark>, not 13/06/2026.');
    assert.equal(await page.locator('.sheet .lbA-pvhead p').textContent(), 'Documents › Bills · date found: Invoice due');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.sheet .buttons .btn')].map((b) => b.textContent)), ['Show in Folder', 'Close', 'Open']);
    await shot(page, 'week-where-found');
    await page.locator('.sheet [data-result="open"]').click();
    await settle(page);
    assert.deepEqual(await calls(page, 'lib_open_path'), [{ path: '/home/alex/Documents/Bills/invoice.pdf', reveal: false }]);
    assert.equal((await calls(page, 'lib_mark_found')).length, 1);
    await page.locator('.lbA-drow[data-id="3"] .lbA-fbtn').click();
    await settle(page);
    assert.equal(await page.locator('.sheet .muted').last().textContent(), 'No text was kept for this one.');
    await page.locator('.sheet [data-result="open"]').click();
    await settle(page);
    assert.deepEqual(await calls(page, 'open_url'), [], 'a date with an event id opens its memory');
    assert.deepEqual(await calls(page, 'open_event'), [{ id: 9, reveal: false }]);
  });

  it('a highlighted date flashes; a quiet week without Tidy; an unavailable week', async () => {
    const page = await fresh();
    await go(page, 'week', { dates: true, highlight: 2 });
    await settle(page, 100);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.lbA-drow.flash')].map((r) => r.dataset.id)), ['2']);
    await settle(page, 1800);
    assert.equal(await page.locator('.lbA-drow.flash').count(), 0);
    await page.evaluate(() => Object.assign(window.__rig.answers, {
      week_recap: { ...window.__rig.answers.week_recap, projects: 0, top_projects: [], search: undefined },
      tidy_suggestions: { reject: 'no' }, lib_upcoming: [],
    }));
    await go(page, 'week');
    assert.equal(await page.locator('.lbA-rc h3').textContent(), 'A quiet week so far.');
    assert.equal(await page.locator('.lbA-headline').count(), 0);
    assert.equal(await page.locator('.lbA-tidy').count(), 0);
    assert.equal(await page.locator('#lbA-dates .empty h3').textContent(), 'No upcoming dates yet');
    await page.evaluate(() => { window.__rig.answers.week_recap = { reject: 'The memory is locked' }; });
    await go(page, 'week');
    assert.equal(await page.locator('.empty h3').textContent(), "Your week isn't available");
    assert.equal(await page.locator('.empty p').textContent(), 'The memory is locked');
  });

  it('"Save image" writes a PNG of 1200 × 675 through the save dialog', async () => {
    const page = await fresh({ tidy_suggestions: { count: 0, space_bytes: 2.5e9, renames: [], groups: [], safe: [], space: [] } });
    await go(page, 'week');
    assert.equal(await page.locator('.lbA-stats .st').count(), 4);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.lbA-tidy h4, .lbA-tidy p')].map((x) => x.textContent)),
      ['Tidy has nothing for you', 'Your files are in good shape right now.']);
    await page.locator('.lbA-share').click();
    await settle(page, 50);
    assert.equal(await page.locator('.sheet h3').textContent(), 'Share your week');
    assert.equal(await page.locator('.sheet .lbA-names').isChecked(), false);
    await shot(page, 'week-share');
    await page.locator('.sheet .lbA-saveimg').click();
    await settle(page);
    const [saved] = await calls(page, 'save_png');
    assert.equal(saved.name, 'Vellumark week.png');
    assert.match(saved.dataUrl, /^data:image\/png;base64,/);
    assert.equal(await page.locator('.toast').last().textContent(), 'Saved the image. It has numbers only.');
    const dir = mkdtempSync(join(tmpdir(), 'vm-week-'));
    try {
      const file = join(dir, 'week.png');
      writeFileSync(file, Buffer.from(saved.dataUrl.slice(saved.dataUrl.indexOf(',') + 1), 'base64'));
      assert.equal(execFileSync('identify', ['-format', '%m %w %h', file]).toString(), 'PNG 1200 675');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    // A cancelled dialog shows nothing.
    const toasts = await page.locator('.toast').count();
    await page.evaluate(() => { window.__rig.answers.save_png = false; });
    await page.locator('.sheet .lbA-saveimg').click();
    await settle(page);
    assert.equal(await page.locator('.toast').count(), toasts);
  });

  it('replies that come after the user moved on are dropped', async () => {
    const page = await fresh();
    await page.evaluate(() => { window.__rig.holds.add('week_recap'); window.__rig.holds.add('lib_items'); });
    // The drawing of a view waits for its replies, so the test does not wait for it.
    const leave = (v, q) => page.evaluate(([a, b]) => { window.__vm.navigate(a, b); }, [v, q]).then(() => settle(page));
    await leave('week', {});
    await leave('collections', { kind: 'type', key: 'invoices', title: 'Invoices' });
    await leave('search', {});
    assert.deepEqual(await page.evaluate(() => window.__rig.held.map((h) => h.cmd)), ['week_recap', 'lib_items']);
    await release(page, 0, answers.week_recap);
    await release(page, 1, answers.lib_items);
    await settle(page, 100);
    assert.equal(await page.locator('.lbA').count(), 0);
    assert.equal(await page.locator('#hero').count(), 1);
  });

  it('with 10,000 upcoming dates the page stays small wherever it is scrolled', async () => {
    const many = Array.from({ length: 10000 }, (_, i) => date(i + 1, 1 + (i % 300), { label: 'Date ' + i }));
    const page = await fresh({ lib_upcoming: many });
    await go(page, 'week');
    for (const where of [0, 0.5, 1]) {
      await page.evaluate((f) => {
        const v = document.getElementById('view');
        v.scrollTop = (v.scrollHeight - v.clientHeight) * f;
        v.dispatchEvent(new Event('scroll'));
      }, where);
      await settle(page);
      const [all, rows, last] = await page.evaluate(() => [document.getElementsByTagName('*').length, document.querySelectorAll('.lbA-drow').length,
        document.querySelector('.lbA-drow:last-child .lb b').textContent]);
      assert.ok(all < 20000, `${all} elements`);
      assert.ok(rows > 5 && rows < 400, `${rows} rows`);
      if (where === 1) assert.equal(last, 'Date 9999');
    }
  });
});
