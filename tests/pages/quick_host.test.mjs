// The quick-search bar on the real host: quick.html as window "quick" and index.html as
// "main", both on the host's event stream, over a memory of real files, two applications
// and a settings panel. Queries and their order, the groups, the keys with the open request
// each row kind sends through the dispatcher, the rows that may not be acted on while a
// newer reply is out, the window's height, pictures and icons, and dragging a file out.
// Timers run on the test clock; replies are held back and let go by the test.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { host, launch, ready, shot } from './rig.mjs';
import { quickWorld, COUNT_REPLIES, HOSTILE_TEXT } from './quick-fixture.mjs';
import { nothingInjected } from './memory-fixture.mjs';

let world;
let h;
let chrome;
let main;
let bar;
before(async () => {
  world = quickWorld();
  h = await host({ seed: world.seed, env: world.env });
  await h.setKv('consent_given_at', '2026-01-01T00:00:00Z');
  await h.setKv('onboarding_done', '1');
  chrome = await launch();
  main = await h.open(chrome.browser, '/index.html');
  await ready(main.page);
  bar = await h.open(chrome.browser, '/quick.html', { viewport: { width: 760, height: 600 }, initScript: COUNT_REPLIES });
  await h.waitListening('quick-show', 'quick');
});
after(async () => {
  bar?.check();
  main?.check();
  await bar?.close();
  await main?.close();
  await chrome?.close();
  await h?.close();
  world?.remove();
});

const page = () => bar.page;
const invoked = async (cmd) => (await h.calls('invoke')).filter((c) => c.cmd === cmd && c.window === 'quick').map((c) => c.args);
const answeredCount = (cmd) => page().evaluate((c) => window.__answered[c] ?? 0, cmd);
const answered = (cmd, n) => page().waitForFunction(([c, k]) => (window.__answered[c] ?? 0) >= k, [cmd, n]);
// The calls of cmd the page has made so far, answered or not.
const sentCount = (cmd) => page().evaluate((c) => window.__sent[c] ?? 0, cmd);
// Until every call of cmd the page has made is answered, so the host has recorded them all.
const allAnswered = (cmd) => page().waitForFunction((c) => (window.__answered[c] ?? 0) >= (window.__sent[c] ?? 0), cmd);
const labels = () => page().locator('#list [role=option]').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
const headings = () => page().locator('#list .sec').evaluateAll((els) => els.map((e) => e.firstChild.textContent));
const selected = () => page().locator('#list .sel').getAttribute('data-i').then(Number);
const webTitle = () => page().locator('#list .it:last-child .t').textContent();
const press = async (key, times = 1) => {
  for (let i = 0; i < times; i++) await page().keyboard.press(key);
};

// Shows the bar as the shortcut does, with a text to restore or none, and waits for what
// that asks to be answered.
async function show(text = null) {
  const cmd = text ? 'quick_query' : 'quick_home';
  const n = await answeredCount(cmd);
  await h.emit('quick-show', text, 'quick');
  await answered(cmd, n + 1);
}

// Types into an empty bar letter by letter and waits for every reply.
async function search(text) {
  await show();
  const n = await answeredCount('quick_query');
  await page().keyboard.type(text);
  await answered('quick_query', n + [...text].length);
}

const reply = (query, o = {}) => h.invoke('quick_query', { query, noTime: false, noSource: false, ...o }, 'quick');
// The launch items of a reply in screen order: the top hit, the other apps, the other panes.
const launches = (r) => {
  const [top, ...rest] = r.top_hits.map((t) => t.item);
  return [top, ...rest.filter((i) => i.kind === 'app'), ...rest.filter((i) => i.kind === 'setting')];
};

describe('queries', () => {
  it('each keystroke sends one query with the text as typed', async () => {
    await show();
    await h.clearCalls();
    const n = await answeredCount('quick_query');
    await page().keyboard.type('lan');
    await answered('quick_query', n + 3);
    assert.deepEqual(await invoked('quick_query'), ['l', 'la', 'lan'].map((query) => ({ query, noTime: false, noSource: false })));
    assert.equal(await webTitle(), 'Search the web for “lan”');
  });

  it('a reply that arrives after a newer one is dropped', async () => {
    await show();
    await h.hold('quick_query');
    try {
      await page().keyboard.type('lan');
      const held = await h.waitHeld('quick_query', 3);
      assert.deepEqual(held.map((c) => c.args.query), ['l', 'la', 'lan']);
      const n = await answeredCount('quick_query');
      await h.release(held[0].id);
      await h.release(held[2].id);
      await answered('quick_query', n + 2);
      const shown = await labels();
      assert.equal(await webTitle(), 'Search the web for “lan”');
      await h.release(held[1].id);
      await answered('quick_query', n + 3);
      assert.deepEqual(await labels(), shown, 'the reply for "la" replaced the rows of "lan"');
      assert.match(await page().locator('#live').textContent(), new RegExp(`^${shown.length} results\\. Lantern`));
    } finally {
      await h.release('quick_query');
    }
  });

  it('clearing the field while a query is out shows the home, never the late rows', async () => {
    await show();
    await h.hold('quick_query');
    try {
      await page().keyboard.type('z');
      await h.waitHeld('quick_query', 1);
      const homes = await answeredCount('quick_home');
      await press('Backspace');
      await answered('quick_home', homes + 1);
      assert.deepEqual(await headings(), ['Recent', 'Recent screenshots', 'Coming up']);
      await shot(page(), 'quick-host-home');
      const n = await answeredCount('quick_query');
      await h.release('quick_query');
      await answered('quick_query', n + 1);
      assert.deepEqual(await headings(), ['Recent', 'Recent screenshots', 'Coming up']);
      assert.equal(await page().locator('#q').inputValue(), '');
    } finally {
      await h.release('quick_query');
    }
  });
});

describe('groups', () => {
  it('come in order: top hit, apps, settings, files, screenshots and pages, folders, then see all and the web', async () => {
    const r = await reply('lan');
    assert.ok(r.top_hits.length === 3 && r.files.length && r.pictures_pages.length && r.folders.length, JSON.stringify(r).slice(0, 300));
    await search('lan');
    assert.deepEqual(await headings(), ['Top hit', 'Apps', 'Settings', 'Files', 'Screenshots and pages', 'Folders']);
    const got = await labels();
    assert.deepEqual(got.slice(0, 3), launches(r).map((i) => `${i.name}, ${i.kind === 'app' ? 'application' : 'Settings'}`));
    assert.deepEqual(got.slice(-3), [`${r.folders[0].name}, folder`, `See all ${r.total} results in Vellumark`, 'Search the web for lan']);
    assert.equal(got.length, 3 + r.files.length + r.pictures_pages.length + r.folders.length + 2);
    await page().locator('#opt-3').hover();
    await page().clock.runFor(16);
    await shot(page(), 'quick-host-results');
    // An answer found in a file comes first.
    await search('lantern due');
    assert.match((await labels())[0], /^Pay by: .*, from lantern-invoice\.pdf$/);
    assert.equal(await page().locator('#opt-0').getAttribute('class'), 'it answer sel');
  });

  it('removing a chip sends the same text again without its time, until the field is emptied', async () => {
    await search('lantern today');
    const chip = page().locator('.sec .chip');
    assert.equal(await chip.textContent(), 'Today ✕');
    assert.equal(await chip.getAttribute('data-chip'), 'time');
    await h.clearCalls();
    const n = await answeredCount('quick_query');
    await chip.click();
    await answered('quick_query', n + 1);
    assert.deepEqual(await invoked('quick_query'), [{ query: 'lantern today', noTime: true, noSource: false }]);
    assert.equal(await page().locator('.chip').count(), 0);
    assert.equal(await page().evaluate(() => document.activeElement.id), 'q');
    await page().keyboard.type('s');
    await answered('quick_query', n + 2);
    await search('l');
    assert.deepEqual((await invoked('quick_query')).map((a) => a.noTime), [true, true, false]);
  });

  it('a calculation shows only the calculator row', async () => {
    await search('12*7');
    assert.deepEqual(await headings(), ['Calculator']);
    assert.deepEqual(await labels(), ['12 × 7 equals 84']);
  });

  it('clip mode without a match shows the note, and the live region says "No results"', async () => {
    await search('clip zzzz');
    assert.equal(await page().locator('#list .empty-note').textContent(),
      "No copied text matches. Copied text is only remembered when it's turned on in Settings → Privacy.");
    assert.deepEqual(await labels(), []);
    assert.equal(await page().locator('#live').textContent(), 'No results');
    assert.equal(await page().locator('#q').getAttribute('aria-expanded'), 'false');
  });
});

describe('keys', () => {
  it('the arrows wrap; Ctrl+Down and Ctrl+Up jump by groups', async () => {
    const r = await reply('lan');
    await search('lan');
    const n = (await labels()).length;
    await press('ArrowUp');
    assert.equal(await selected(), n - 1);
    await press('ArrowDown');
    assert.equal(await selected(), 0);
    // The first row of each group: top hit, apps, settings, files, pictures and pages, folders, see all, web.
    const apps = launches(r).slice(1).filter((i) => i.kind === 'app').length;
    const sizes = [1, apps, launches(r).length - 1 - apps, r.files.length, r.pictures_pages.length, r.folders.length, 1, 1];
    assert.ok(sizes.every((k) => k > 0), 'every group is there: ' + sizes);
    const starts = sizes.map((_, i) => sizes.slice(0, i).reduce((a, b) => a + b, 0));
    const down = [];
    for (let i = 0; i < starts.length; i++) {
      await press('Control+ArrowDown');
      down.push(await selected());
    }
    assert.deepEqual(down, [...starts.slice(1), starts[starts.length - 1]], 'down to each next group, staying on the last');
    await press('Control+ArrowUp');
    assert.equal(await selected(), starts[6]);
    await press('Control+ArrowUp', 3);
    assert.equal(await selected(), starts[3]);
    await press('ArrowDown');
    await press('Control+ArrowUp');
    assert.equal(await selected(), starts[3], 'from a second row up to its own group first');
    await press('Control+ArrowUp', 5);
    assert.equal(await selected(), 0);
  });

  it('Enter sends each row kind\'s open request through the dispatcher, and Ctrl+Enter reveals', async () => {
    const r = await reply('lan');
    await search('lan');
    const n = (await labels()).length;
    await h.clearCalls();
    const opens = await answeredCount('quick_open');
    for (let i = 0; i < n; i++) {
      await press('Enter');
      await press('ArrowDown');
    }
    await answered('quick_open', opens + n - 1);
    const memory = (hits) => hits.map((x) => ({ kind: 'event', event_id: x.event.id, query: 'lan' }));
    assert.deepEqual((await invoked('quick_open')).map((a) => a.req), [
      ...launches(r).map((i) => ({ kind: i.kind, target: i.target, id: i.id, query: 'lan' })),
      ...memory(r.files), ...memory(r.pictures_pages),
      { kind: 'folder', target: r.folders[0].path, query: 'lan' },
      { kind: 'web', query: 'lan' },
    ]);
    assert.deepEqual(await invoked('quick_open_in_app'), [{ query: 'lan' }], 'the see-all row');
    // The web row opens last; what the build's web search answers shows as it is.
    const web = await h.reply('quick_open', { req: { kind: 'web', query: 'lan' } }, 'quick');
    assert.equal(await page().locator('#foot .ok').count(), web.ok ? 0 : 1);
    if (!web.ok) assert.equal(await page().locator('#foot .ok').textContent(), web.error);
    await page().clock.runFor(1400);
    const opener = await h.calls('opener');
    assert.ok(opener.some((l) => l === 'open_path ' + r.files[0].event.file_path), opener.join('\n'));
    assert.ok(opener.some((l) => l === 'open_path ' + r.folders[0].path), opener.join('\n'));

    // Ctrl+Enter: a file and a folder are shown in their folder; an application has nothing to reveal.
    await h.clearCalls();
    const folder = 3 + r.files.length + r.pictures_pages.length;
    for (const i of [0, 3, folder]) {
      await page().locator(`#opt-${i}`).hover();
      await press('Control+Enter');
    }
    await answered('quick_open', opens + n + 1);
    assert.deepEqual((await invoked('quick_open')).map((a) => a.req), [
      { kind: 'event', event_id: r.files[0].event.id, reveal: true, query: 'lan' },
      { kind: 'folder', target: r.folders[0].path, reveal: true, query: 'lan' },
    ]);
  });

  it('the other row kinds: an answer, a coming date, the calculator and copied text', async () => {
    await h.clearCalls();
    const opens = await answeredCount('quick_open');
    await search('lantern due');
    await press('Enter');
    await show();
    const date = (await labels()).findIndex((l) => l.startsWith('Pay by, '));
    assert.ok(date >= 0, 'a coming date on the home');
    await page().locator(`#opt-${date}`).hover();
    await press('Enter');
    await answered('quick_open', opens + 2);
    const invoice = world.seed[2].id;
    assert.deepEqual((await invoked('quick_open')).map((a) => a.req),
      [{ kind: 'event', event_id: invoice, query: 'lantern due' }, { kind: 'event', event_id: invoice, query: '' }]);
    // Copying rows write the clipboard and close the bar 450 ms later, without an open.
    for (const [text, copied] of [['12*7', '84'], ['clip lantern', 'lantern --build --release']]) {
      await search(text);
      await h.clearCalls();
      const writes = await answeredCount('write_clipboard');
      const hides = await answeredCount('quick_hide');
      await press('Enter');
      await answered('write_clipboard', writes + 1);
      assert.equal(await page().locator('#foot .ok').textContent(), 'Copied ✓');
      assert.deepEqual(await h.calls('clipboard'), ['write_text ' + JSON.stringify(copied)]);
      await page().clock.runFor(449);
      assert.deepEqual(await invoked('quick_hide'), []);
      await page().clock.runFor(1);
      await answered('quick_hide', hides + 1);
      assert.deepEqual(await invoked('quick_hide'), [{ query: text }]);
      assert.deepEqual(await invoked('quick_open'), []);
      await page().clock.runFor(1400);
    }
  });

  it('Space opens the large preview inside the bar and asks for no Mac preview; Escape closes it, then hides', async () => {
    await search('lan');
    await h.clearCalls();
    await page().locator('#opt-3').hover();
    await press('ArrowDown');
    await press('ArrowUp');
    await press('Space');
    assert.equal(await page().locator('#big').isVisible(), true);
    assert.equal(await page().locator('#body').isVisible(), false);
    assert.equal(await page().locator('#q').inputValue(), 'lan');
    await press('Escape');
    assert.equal(await page().locator('#big').isVisible(), false);
    assert.equal(await page().locator('#body').isVisible(), true);
    const hides = await answeredCount('quick_hide');
    await press('Escape');
    await answered('quick_hide', hides + 1);
    assert.deepEqual(await invoked('quick_hide'), [{ query: 'lan' }]);
    assert.deepEqual(await invoked('quick_preview'), []);
  });

  it('Ctrl+C copies the row, or the field\'s own selection when it has one', async () => {
    const r = await reply('lan');
    await bar.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.origin });
    await search('lan');
    await h.clearCalls();
    await page().evaluate(() => navigator.clipboard.writeText('before'));
    await page().locator('#opt-3').hover();
    const writes = await answeredCount('write_clipboard');
    await press('Control+c');
    await answered('write_clipboard', writes + 1);
    assert.deepEqual(await h.calls('clipboard'), ['write_text ' + JSON.stringify(r.files[0].event.file_path)]);
    assert.equal(await page().evaluate(() => navigator.clipboard.readText()), 'before', 'the row went by the host');
    // A part of the field selected: the web view copies exactly that, and the row is not copied.
    await page().locator('#q').evaluate((q) => q.setSelectionRange(1, 3));
    const sent = await sentCount('write_clipboard');
    await press('Control+c');
    assert.equal(await page().evaluate(() => navigator.clipboard.readText()), 'an');
    assert.equal(await sentCount('write_clipboard'), sent, 'the field\'s selection went through the row\'s copy');
    assert.deepEqual(await h.calls('clipboard'), ['write_text ' + JSON.stringify(r.files[0].event.file_path)]);
  });

  it('Ctrl+O shows all results in the main window, which then shows Search with that text', async () => {
    await search('lan');
    await h.clearCalls();
    await press('Control+o');
    await main.page.waitForFunction(() => document.querySelector('#q')?.value === 'lan');
    assert.deepEqual(await invoked('quick_open_in_app'), [{ query: 'lan' }]);
    assert.equal(await main.page.locator('.nav-item.active').getAttribute('data-view'), 'search');
  });

  it('"quick-show" with a text restores it, all of it selected, with its results', async () => {
    await show('lantern');
    assert.deepEqual(await page().evaluate(() => {
      const q = document.getElementById('q');
      return [q.value, q.selectionStart, q.selectionEnd];
    }), ['lantern', 0, 7]);
    assert.equal(await webTitle(), 'Search the web for “lantern”');
  });

  it('the Linux footer and look', async () => {
    await page().clock.runFor(1400);
    assert.equal(await page().evaluate(() => document.documentElement.className), 'qs win');
    assert.deepEqual(await page().locator('#foot').evaluate((f) => [...f.children].map((c) => c.textContent)),
      ['EnterOpen', 'Ctrl EnterShow in Folder', 'SpacePreview', 'Ctrl OOpen in Vellumark', 'Offline']);
  });
});

describe('acting only on rows that answer the field', () => {
  it('Enter waits for the newest reply and acts on its row, never on the older rows', async () => {
    await search('lanx');
    assert.deepEqual(await labels(), ['Search the web for lanx'], 'the case needs the web row alone');
    await h.hold('quick_query');
    try {
      await press('Backspace');
      await h.waitHeld('quick_query', 1);
      await h.clearCalls();
      await press('Enter');
      await page().locator('#list .it').first().click();
      await page().evaluate(() => window.__VELLUMARK__.invoke('quick_mode'));
      assert.deepEqual(await invoked('quick_open'), [], 'the rows of "lanx" were acted on');
      const opens = await answeredCount('quick_open');
      await h.release('quick_query');
      await answered('quick_open', opens + 1);
      const top = (await reply('lan')).top_hits[0].item;
      assert.deepEqual((await invoked('quick_open')).map((a) => a.req), [{ kind: top.kind, target: top.target, id: top.id, query: 'lan' }]);
    } finally {
      await h.release('quick_query');
    }
  });

  it('an Enter still waiting is dropped by Escape, the bar hiding, showing again or another text', async () => {
    // A listener after the page's own on the one event stream: when it has heard the event,
    // so has the page.
    await page().evaluate(() => window.__VELLUMARK__.listen('quick-hidden', () => {
      window.__hidden = (window.__hidden ?? 0) + 1;
    }));
    const cases = [
      ['Escape', async () => {
        const n = await answeredCount('quick_hide');
        await press('Escape');
        await answered('quick_hide', n + 1);
      }],
      ['the bar hidden', async () => {
        const n = await page().evaluate(() => window.__hidden ?? 0);
        await h.emit('quick-hidden', null, 'quick');
        await page().waitForFunction((k) => (window.__hidden ?? 0) > k, n);
      }],
      ['the bar shown again', () => show()],
      ['the bar shown again with that text', async () => {
        await h.emit('quick-show', 'lan', 'quick');
        await h.waitHeld('quick_query', 2);
      }],
      ['another text', async () => {
        await page().keyboard.type('t');
        await h.waitHeld('quick_query', 2);
      }],
    ];
    for (const [what, drop] of cases) {
      await search('lanx');
      await h.hold('quick_query');
      try {
        await press('Backspace');
        await h.waitHeld('quick_query', 1);
        await press('Enter');
        const opens = await sentCount('quick_open');
        await drop();
        const held = (await h.held('quick_query')).length;
        const n = await answeredCount('quick_query');
        await h.release('quick_query');
        await answered('quick_query', n + held);
        assert.equal(await sentCount('quick_open'), opens, `the Enter fired after ${what}`);
      } finally {
        await h.release('quick_query');
      }
    }
  });
});

describe('the window\'s height', () => {
  it('follows the panel\'s measured height, at most once a frame', async () => {
    await search('lan');
    // The frame's measure of those rows is sent now; its call may still be on its way to
    // the host, so it is answered before the host forgets what it saw.
    await page().clock.runFor(16);
    await allAnswered('quick_resize');
    await h.clearCalls();
    const resizes = await answeredCount('quick_resize');
    const sent = await sentCount('quick_resize');
    const measured = () => page().evaluate(() => Math.ceil(document.getElementById('panel').getBoundingClientRect().height));
    await show('12*7');
    await page().clock.runFor(16);
    await answered('quick_resize', resizes + 1);
    const calc = await measured();
    // Results for each letter typed over it, then the preview pane: many changes before the
    // next frame.
    const n = await answeredCount('quick_query');
    await page().keyboard.type('lantern');
    await answered('quick_query', n + 7);
    const file = (await labels()).findIndex((l) => l.endsWith(', document'));
    await page().locator(`#opt-${file}`).hover();
    assert.equal(await page().locator('#body').getAttribute('class'), 'qs-body split');
    assert.equal(await sentCount('quick_resize'), sent + 1, 'measured before the frame came');
    await page().clock.runFor(16);
    await answered('quick_resize', resizes + 2);
    const split = await measured();
    assert.ok(split > calc, `${split} after ${calc}`);
    assert.deepEqual(await invoked('quick_resize'), [{ height: calc }, { height: split }]);
    assert.ok((await h.calls('shell')).includes(`set_window_size quick 760 ${Math.min(600, split)}`));
    await page().clock.runFor(100);
    assert.equal(await sentCount('quick_resize'), sent + 2, 'measured again with nothing changed');
  });
});

// Another bar page of its own, with empty picture caches, once it has started; it is driven
// by typing (an event would reach the first bar page too).
async function freshBar() {
  const p = await h.open(chrome.browser, '/quick.html', { viewport: { width: 760, height: 600 }, initScript: COUNT_REPLIES });
  await p.page.waitForFunction(() => (window.__answered.quick_home ?? 0) >= 1);
  await p.page.locator('#q').focus();
  return p;
}
async function typeIn(p, text) {
  await p.page.locator('#q').fill(text);
  if (text) await p.page.waitForFunction((t) => document.querySelector('#list .it:last-child .t')?.textContent === `Search the web for “${t}”`, text);
}

// The picture answers held back, each let go when it matches `test`, until `done()` holds.
async function letGo(test, done) {
  const end = Date.now() + 15000;
  for (;;) {
    for (const c of await h.held('pictures')) if (test(c.args.path)) await h.release(c.id);
    if (await done()) return;
    if (Date.now() > end) throw new Error('timed out letting pictures go');
    await new Promise((r) => setTimeout(r, 20));
  }
}
// Whether an address is the picture of a memory: its stored thumbnail or its file's.
const pictureOf = (m) => (path) => path === '/thumb/' + m.id ||
  (path.startsWith('/lib-thumb/') && decodeURIComponent(path.slice('/lib-thumb'.length)) === (m.file_path ?? m.screenshot_reference));

describe('pictures and icons', () => {
  it('rows are drawn before their pictures', async () => {
    const fresh = await freshBar();
    await h.hold('pictures');
    try {
      await typeIn(fresh, 'x');
      const homes = await fresh.page.evaluate(() => window.__answered.quick_home);
      await fresh.page.keyboard.press('Backspace');
      await fresh.page.waitForFunction((n) => window.__answered.quick_home > n, homes);
      // Each screenshot's stored thumbnail is asked for by address; none is answered yet.
      const held = await h.waitHeld('pictures', 2);
      const shots = world.seed.filter((e) => e.source_type === 'screenshot').map((e) => '/thumb/' + e.id);
      assert.deepEqual(held.map((c) => c.args.path).sort(), shots.sort());
      const tiles = fresh.page.locator('.thumbs .thumb');
      assert.equal(await tiles.count(), 2);
      assert.deepEqual(await tiles.evaluateAll((els) => els.map((e) => e.querySelectorAll('img').length)), [0, 0]);
      // Without stored thumbnails the files' pictures are made and shown.
      await h.release('pictures');
      await fresh.page.waitForFunction(() => [...document.querySelectorAll('.thumbs .thumb')]
        .every((e) => e.querySelector(':scope > img')?.naturalWidth > 0));
      assert.deepEqual(await invoked('lib_thumb'), []);
      fresh.check();
    } finally {
      await h.release('pictures');
      await fresh.close();
    }
  });

  it('a thumbnail that arrives after the selection moved does not replace the preview', async () => {
    const fresh = await freshBar();
    await h.hold('pictures');
    try {
      await typeIn(fresh, 'lantern');
      await h.waitHeld('pictures', 2);
      const rows = await fresh.page.locator('#list [role=option]').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
      const chart = rows.findIndex((l) => l === 'Screenshot lantern chart.png, screenshot');
      const board = rows.findIndex((l) => l === 'Screenshot lantern board.png, screenshot');
      assert.ok(chart >= 0 && board >= 0, rows.join('\n'));
      await fresh.page.locator(`#opt-${chart}`).hover();
      assert.equal(await fresh.page.locator('#prev .pic').count(), 1);
      await fresh.page.locator(`#opt-${board}`).hover();
      const picture = (sel) => fresh.page.locator(sel).evaluate((e) => {
        const img = e.querySelector(':scope > img');
        return img && img.naturalWidth > 0 ? new URL(img.src).pathname : null;
      });
      // The chart's picture comes: its tile shows it, the board's preview does not.
      await letGo(pictureOf(world.seed[3]), async () => (await picture(`#opt-${chart} .ic`)) !== null);
      assert.equal(await fresh.page.locator('#prev .pic > img').count(), 0, 'the chart replaced the board\'s preview');
      await h.release('pictures');
      await fresh.page.waitForFunction(() => document.querySelector('#prev .pic > img')?.naturalWidth > 0);
      assert.equal(await fresh.page.locator('#prev .pic > img').count(), 1);
      assert.equal(await picture('#prev .pic'), await picture(`#opt-${board} .ic`));
      assert.notEqual(await picture('#prev .pic'), await picture(`#opt-${chart} .ic`));
      fresh.check();
    } finally {
      await h.release('pictures');
      await fresh.close();
    }
  });

  it('an icon is asked for once per application, a missing one included', async () => {
    const fresh = await freshBar();
    try {
      await h.clearCalls();
      const icons = async () => (await h.calls('pictures')).filter((a) => / \/icon\//.test(a));
      for (const text of ['lan', 'lant']) {
        await typeIn(fresh, text);
        const end = Date.now() + 15000;
        while ((await icons()).length < 2 && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
      }
      await fresh.page.waitForFunction(() => document.querySelector('#list .ic.app > img')?.naturalWidth > 0);
      const asked = await icons();
      assert.equal(asked.length, 2, asked.join('\n'));
      assert.deepEqual(asked.map((a) => [a.slice(0, 3), a.slice(a.lastIndexOf('/') + 1)]).sort(),
        [['200', 'lantern-studio.desktop'], ['404', 'lantern-notes.desktop']]);
      assert.deepEqual(await invoked('quick_icon'), []);
      const tiles = await fresh.page.locator('#list .ic.letter, #list .ic.app').evaluateAll((els) =>
        els.map((e) => [e.className, e.parentElement.getAttribute('aria-label')]));
      assert.deepEqual(tiles.sort(), [['ic app', 'Lantern Studio, application'], ['ic letter', 'Lantern Notes, application']]);
      fresh.check();
    } finally {
      await fresh.close();
    }
  });
});

describe('markup in the memory', () => {
  it('shows as text in the rows, the preview pane and the large preview, with nothing injected', async () => {
    await search('pwned');
    const name = '<img src=x onerror="window.__pwned=1">.pdf';
    const row = (await labels()).indexOf(`${name}, document`);
    assert.ok(row >= 0, (await labels()).join('\n'));
    assert.equal(await page().locator(`#opt-${row} .t`).textContent(), name);
    await page().locator(`#opt-${row}`).hover();
    assert.equal(await page().locator('#prev .doc').textContent(), name + HOSTILE_TEXT);
    assert.equal(await page().locator('#prev .pm em').first().textContent(), HOSTILE_TEXT);
    await press('ArrowDown');
    await press('ArrowUp');
    await press('Space');
    assert.equal(await page().locator('#big .doc').textContent(), HOSTILE_TEXT);
    assert.deepEqual(await nothingInjected(page()), { pwned: null, injected: 0, hrefs: [] });
    await press('Escape');
  });
});

describe('dragging a file out', () => {
  it('a 4 px move then a release opens the row; 5 px drags the file out with its picture', async () => {
    const r = await reply('lan');
    await search('lan');
    const file = r.files[0].event.file_path;
    const row = page().locator('#opt-3');
    assert.equal(await row.getAttribute('data-drag'), '1');
    const box = await row.boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    await h.clearCalls();
    const opens = await answeredCount('quick_open');
    await page().mouse.move(x, y);
    await page().mouse.down();
    await page().mouse.move(x + 4, y);
    await page().mouse.up();
    await answered('quick_open', opens + 1);
    assert.deepEqual((await invoked('quick_open')).map((a) => a.req), [{ kind: 'event', event_id: r.files[0].event.id, query: 'lan' }]);
    assert.deepEqual(await invoked('quick_dragging'), []);

    await h.clearCalls();
    const done = await answeredCount('quick_drag_done');
    await page().mouse.move(x, y);
    await page().mouse.down();
    await page().mouse.move(x + 3, y + 4);
    await answered('quick_drag_done', done + 1);
    await page().mouse.up();
    assert.deepEqual(await h.calls('drag'), [`start_drag quick ${JSON.stringify([file])} picture 64x64`]);
    const order = (await h.calls('invoke')).filter((c) => c.window === 'quick').map((c) => c.cmd);
    assert.deepEqual(order.filter((c) => c.startsWith('quick_drag')), ['quick_dragging', 'quick_drag_done']);
    await page().evaluate(() => window.__VELLUMARK__.invoke('quick_mode'));
    assert.deepEqual(await invoked('quick_open'), [], 'the release after a drag opened the row');
  });

  it('a drag that cannot start says so', async () => {
    await search('lan');
    await h.answer('drag', { fail: 'no pointer' });
    try {
      const box = await page().locator('#opt-3').boundingBox();
      await page().mouse.move(box.x + 20, box.y + 20);
      await page().mouse.down();
      await page().mouse.move(box.x + 30, box.y + 20);
      await page().mouse.up();
      await page().waitForFunction(() => document.querySelector('#foot .ok')?.textContent === "Couldn't drag this file");
      await page().waitForFunction(() => (window.__answered.quick_drag_done ?? 0) > 0);
    } finally {
      await h.answer('drag', { fail: null });
    }
  });
});
