// The page toolkit in a real browser: escaping and highlighting, the formats, toasts,
// sheets, confirmations, menus, the what's-new sheet, pasting, icons and the typeface.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, scriptedShell, bootReply, calls, NOW, shot } from './rig.mjs';

let server;
let chrome;
let p;
before(async () => {
  server = await serve();
  chrome = await launch();
  p = await open(chrome.browser, server.origin, '/index.html');
  await ready(p.page);
  await settle(p.page);
  await p.page.keyboard.press('Escape');
});
after(async () => {
  p?.check();
  await p?.close();
  await chrome?.close();
  await server?.close();
});

// Runs `fn(ui, icons, arg)` in the page with the toolkit modules.
const withUi = (fn, arg) => p.page.evaluate(
  `(async () => (${fn})(await import('/js/ui.js'), await import('/js/icons.js'), ${JSON.stringify(arg ?? null)}))()`);

describe('escaping and highlighting', () => {
  it('esc replaces the five characters and nothing else', async () => {
    const out = await withUi((ui) => [ui.esc(null), ui.esc(undefined), ui.esc(0), ui.esc(`a&b<c>d"e'f`), ui.esc('plain ü')]);
    assert.deepEqual(out, ['', '', '0', 'a&amp;b&lt;c&gt;d&quot;e&#39;f', 'plain ü']);
  });

  // text, terms, markup
  const cases = [
    ['Invoice due', ['in'], '<mark>In</mark>voice due'],
    ['Invoice due', ['i'], 'Invoice due'],
    ['invoice invo', ['invo', 'invoice'], '<mark>invoice</mark> <mark>invo</mark>'],
    ['domain main', ['main'], 'domain <mark>main</mark>'],
    ['c++ and c', ['c++'], '<mark>c++</mark> and c'],
    ['Über über', ['üb'], '<mark>Üb</mark>er <mark>üb</mark>er'],
    [null, ['x'], ''],
    ['nothing', [], 'nothing'],
    ['a <b>', null, 'a &lt;b&gt;'],
    // Terms never split an entity, and terms holding markup characters match as typed.
    ['AT&T and <tag>', ['amp', 'lt', 'gt'], 'AT&amp;T and &lt;tag&gt;'],
    ["it's 39", ['39'], 'it&#39;s <mark>39</mark>'],
    ['AT&T rocks', ['at&t'], '<mark>AT&amp;T</mark> rocks'],
    ['x <b>bold</b>', ['<b>'], 'x <mark>&lt;b&gt;</mark>bold&lt;/b&gt;'],
    ['"quoted" words', ['"quoted"'], '<mark>&quot;quoted&quot;</mark> words'],
    ["O'Neil's", ["o'neil"], "<mark>O&#39;Neil</mark>&#39;s"],
    // A term starts a word only after a character that is not a letter, digit or underscore,
    // one outside the basic plane included; a term that starts with another character
    // matches inside a word.
    ['snake_case case', ['case'], 'snake_case <mark>case</mark>'],
    ['v2beta beta', ['beta'], 'v2beta <mark>beta</mark>'],
    ['𝒜bc bc', ['bc'], '𝒜bc <mark>bc</mark>'],
    ['foo.bar', ['o.bar', '.ba'], 'foo<mark>.ba</mark>r'],
  ];
  for (const [text, terms, want] of cases) {
    it(`hl(${JSON.stringify(text)}, ${JSON.stringify(terms)})`, async () => {
      assert.equal(await withUi((ui, _, a) => ui.hl(a[0], a[1]), [text, terms]), want);
    });
  }
});

describe('formats', () => {
  it('sizes, plurals, domains, file names and titles', async () => {
    const out = await withUi((ui) => ({
      bytes: [0, 999, 1500, 1_500_000, 1e9, 1e9 + 1, 2_345_000_000].map(ui.fmtBytes),
      plural: [ui.plural(1, 'file'), ui.plural(0, 'file'), ui.plural(2, 'memory', 'memories')],
      domain: ['https://www.example.com/x', 'not a url', 'https://wwwexample.com/', 'http://docs.example.org:8080/a'].map(ui.domainOf),
      file: ['C:\\Users\\a\\b.pdf', '/a/b/c.txt', null, 'plain'].map(ui.fileName),
      title: ['Report - Google Chrome', 'Report - Chrome - Google Chrome', 'About Safari', 'Notes | visual studio code',
        'A—Firefox', 'Plan – Microsoft Edge', null].map(ui.cleanTitle),
    }));
    assert.deepEqual(out, {
      bytes: ['1 KB', '1 KB', '2 KB', '1.5 MB', '1000.0 MB', '1.0 GB', '2.3 GB'],
      plural: ['1 file', '0 files', '2 memories'],
      domain: ['example.com', '', 'wwwexample.com', 'docs.example.org'],
      file: ['b.pdf', 'c.txt', '', 'plain'],
      title: ['Report', 'Report - Chrome', 'About Safari', 'Notes', 'A—Firefox', 'Plan', ''],
    });
  });

  it('days, times and ranges in the local time zone', async () => {
    // The clock stands at Wednesday 10 June 2026, 10:00 in Berlin.
    const at = (iso) => Date.parse(iso);
    const out = await withUi((ui, _, t) => ({
      day: t.days.map(ui.dayLabel),
      when: t.whens.map(ui.fmtWhen),
      range: t.ranges.map(([a, b]) => ui.fmtRange(a, b)),
    }), {
      days: [NOW, at('2026-06-09T21:59:00Z'), at('2026-06-07T12:00:00Z'), at('2026-06-03T12:00:00Z'), at('2026-06-11T12:00:00Z'), at('2025-06-10T12:00:00Z'), '2026-06-09T22:30:00Z'],
      whens: [NOW, at('2026-06-09T05:00:00Z'), at('2026-06-02T07:30:00Z'), at('2025-12-24T17:00:00Z')],
      ranges: [[at('2026-06-10T07:00:00Z'), at('2026-06-10T08:00:00Z')], [at('2026-06-08T07:00:00Z'), at('2026-06-10T08:00:00Z')]],
    });
    assert.deepEqual(out, {
      day: ['Today', 'Yesterday', 'Sunday', 'Wednesday, June 3', 'Thursday', 'Tuesday, June 10, 2025', 'Today'],
      when: ['Today, 10:00 AM', 'Yesterday, 7:00 AM', 'Jun 2, 9:30 AM', 'Dec 24, 2025, 6:00 PM'],
      range: ['Today · 9:00 AM – 10:00 AM', 'June 8 – June 10'],
    });
  });

  it('a day across the change to summer time still counts as one', async () => {
    await p.page.clock.setSystemTime(Date.parse('2026-03-30T10:00:00Z'));
    try {
      const out = await withUi((ui) => [ui.dayLabel(Date.parse('2026-03-28T23:30:00Z')), ui.dayLabel(Date.parse('2026-03-29T22:30:00Z'))]);
      assert.deepEqual(out, ['Yesterday', 'Today']);
    } finally {
      await p.page.clock.setSystemTime(NOW);
    }
  });
});

describe('surfaces', () => {
  const sheets = () => p.page.locator('.sheet-backdrop').count();

  it('a sheet closes with the result of the control clicked, Escape or a press beside it', async () => {
    await p.page.evaluate(async () => {
      const ui = await import('/js/ui.js');
      const html = '<h3>T</h3><p class="body">text</p><div class="buttons"><button class="btn" data-result="no">No</button><button class="btn primary" data-result="yes"><span class="in">Yes</span></button></div>';
      window.__results = [];
      for (let i = 0; i < 3; i++) ui.sheet(html).then((r) => window.__results.push(r));
    });
    assert.equal(await sheets(), 3);
    assert.equal(await p.page.evaluate(() => document.activeElement.dataset.result), 'yes');
    await p.page.locator('.sheet-backdrop').last().locator('.body').click();
    assert.equal(await sheets(), 3, 'a click inside the sheet keeps it');
    await p.page.locator('.sheet-backdrop').last().locator('.in').click();
    await p.page.mouse.click(5, 700);
    assert.equal(await sheets(), 1);
    await p.page.keyboard.press('Escape');
    assert.deepEqual(await p.page.evaluate(() => window.__results), ['yes', null, null]);
    assert.equal(await sheets(), 0);
  });

  it('Escape closes every open sheet', async () => {
    await p.page.evaluate(async () => {
      const ui = await import('/js/ui.js');
      ui.sheet('<p>one</p>');
      ui.sheet('<p>two</p>');
    });
    await p.page.keyboard.press('Escape');
    assert.equal(await sheets(), 0);
  });

  it('a confirmation answers true only for its confirm button', async () => {
    for (const [how, want, danger] of [['ok', true, false], ['cancel', false, false], ['escape', false, true], ['beside', false, false]]) {
      const pending = p.page.evaluate(async (d) => (await import('/js/ui.js')).confirmSheet({ title: 'Delete <b>?', body: 'It "goes" & stays gone', confirm: 'Delete', danger: d }), danger);
      await p.page.waitForSelector('.sheet');
      assert.equal(await p.page.textContent('.sheet h3'), 'Delete <b>?');
      assert.equal(await p.page.locator('.sheet [data-result="ok"]').getAttribute('class'), danger ? 'btn danger solid' : 'btn primary');
      if (how === 'escape') await p.page.keyboard.press('Escape');
      else if (how === 'beside') await p.page.mouse.click(5, 700);
      else await p.page.click(`.sheet [data-result="${how}"]`);
      assert.equal(await pending, want, how);
    }
  });

  it('a toast stays 3.2 s, or 7 s with an action, and its action runs once and removes it', async () => {
    await p.page.evaluate(async () => {
      const ui = await import('/js/ui.js');
      window.__ran = 0;
      ui.toast('Saved <b>');
      ui.toast('Moved', { label: 'Undo', run: () => window.__ran++ });
      ui.toast('Moved too', { label: 'Undo', run: () => window.__ran++ });
    });
    const toasts = () => p.page.$$eval('.toast span', (t) => t.map((x) => x.textContent));
    assert.deepEqual(await toasts(), ['Saved <b>', 'Moved', 'Moved too']);
    await p.page.clock.runFor(3199);
    assert.equal((await toasts()).length, 3);
    await p.page.clock.runFor(1);
    assert.deepEqual(await toasts(), ['Moved', 'Moved too']);
    await p.page.locator('.toast button').first().click();
    assert.deepEqual(await toasts(), ['Moved too']);
    await p.page.clock.runFor(7000 - 3200 - 1);
    assert.deepEqual(await toasts(), ['Moved too']);
    await p.page.clock.runFor(1);
    assert.deepEqual(await toasts(), []);
    assert.equal(await p.page.evaluate(() => window.__ran), 1);
  });

  it('a menu opens inside the window, one at a time, and closes on a press outside', async () => {
    // anchor position, expected top relative to the anchor, expected right margin
    await p.page.evaluate(() => {
      for (const [id, css] of [['a-top', 'left:40px;top:60px'], ['a-bottom', 'left:40px;bottom:10px'], ['a-right', 'right:4px;top:60px']]) {
        const b = document.createElement('button');
        b.id = id;
        b.textContent = id;
        b.style.cssText = 'position:fixed;z-index:70;width:60px;height:20px;' + css;
        document.body.append(b);
      }
    });
    const place = (id) => p.page.evaluate(async (anchorId) => {
      const ui = await import('/js/ui.js');
      window.__picked = [];
      const a = document.getElementById(anchorId);
      const m = ui.menu(a, [{ label: 'First <i>', run: () => window.__picked.push(1) }, '-', { label: 'Second', run: () => window.__picked.push(2) }]);
      const r = m.getBoundingClientRect();
      const ar = a.getBoundingClientRect();
      return { top: r.top - ar.top, bottom: r.bottom - ar.top, left: r.left, right: innerWidth - r.right, anchorLeft: ar.left };
    }, id);
    const top = await place('a-top');
    assert.equal(top.top, 24, '4 px below a 20 px anchor');
    assert.equal(top.left, top.anchorLeft);
    const bottom = await place('a-bottom');
    assert.equal(bottom.bottom, -4, 'above its anchor near the bottom');
    assert.equal(await p.page.locator('.menu').count(), 1);
    const right = await place('a-right');
    assert.equal(right.right, 8, 'moved left to stay 8 px inside');
    assert.deepEqual(await p.page.$$eval('.menu > *', (m) => m.map((x) => x.tagName + ':' + x.textContent)), ['BUTTON:First <i>', 'HR:', 'BUTTON:Second']);
    await p.page.clock.runFor(1);
    await p.page.mouse.click(500, 400);
    assert.equal(await p.page.locator('.menu').count(), 0);
    await place('a-top');
    await p.page.clock.runFor(1);
    await p.page.click('.menu button:has-text("Second")');
    assert.equal(await p.page.locator('.menu').count(), 0);
    assert.deepEqual(await p.page.evaluate(() => window.__picked), [2]);
  });

  it("what's new: nothing for no entries; a single entry's heading; the lists in order, escaped", async () => {
    assert.equal(await withUi((ui) => ui.whatsNewSheet([]) === undefined && !document.querySelector('.sheet')), true);
    const entry = { version: '2.4.2', date: '2026-05-12', title: 'Title <b>', new: ['one & two'], improved: [], fixed: ['<script>x</script>'] };
    await withUi((ui, _, e) => { ui.whatsNewSheet([e]); }, entry);
    assert.equal(await p.page.textContent('.sheet h3'), "What's new in 2.4.2");
    assert.deepEqual(await p.page.$$eval('.sheet .wn-tag', (t) => t.map((x) => x.textContent)), ['New', 'Fixed']);
    assert.equal(await p.page.textContent('.sheet .wn-head'), 'May 12, 2026');
    assert.equal(await p.page.textContent('.sheet .wn-title'), 'Title <b>');
    assert.equal(await p.page.locator('.sheet script').count(), 0);
    assert.equal(await p.page.textContent('.sheet .btn.primary'), 'Got it');
    assert.equal(await p.page.evaluate(() => document.querySelector('.sheet').classList.contains('wide')), false);
    await shot(p.page, 'whats-new-single');
    await p.page.keyboard.press('Escape');
    await withUi((ui, _, e) => { ui.whatsNewSheet([e, { ...e, version: '2.4.0', date: 'spring' }], { history: true }); }, entry);
    assert.equal(await p.page.textContent('.sheet h3'), "What's new");
    assert.deepEqual(await p.page.$$eval('.sheet .wn-head', (h) => h.map((x) => x.textContent)), ['2.4.2May 12, 2026', '2.4.0spring']);
    assert.equal(await p.page.textContent('.sheet .btn.primary'), 'Close');
    assert.equal(await p.page.locator('.sheet .wn-all').count(), 0, 'no changelog address, no link');
    await p.page.keyboard.press('Escape');
  });

  it('keycaps, debounce and icons', async () => {
    const out = await withUi(async (ui, icons) => {
      icons.registerIcons({ dot: '<circle cx="12" cy="12" r="2"/>' });
      window.__debounced = [];
      const d = ui.debounce((x) => window.__debounced.push(x), 100);
      d(1);
      d(2);
      return {
        caps: ui.keycaps(['Alt', '<Space>'], 'inline'),
        unknown: icons.icon('nope') === icons.icon('file'),
        dot: icons.icon('dot', 'x"y'),
      };
    });
    assert.equal(out.caps, '<span class="keycaps inline"><kbd>Alt</kbd><span class="plus">+</span><kbd>&lt;Space&gt;</kbd></span>');
    assert.equal(out.unknown, true);
    assert.match(out.dot, /^<svg class="x&quot;y" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-linecap="round" stroke-linejoin="round"[^>]*><circle cx="12" cy="12" r="2"\/><\/svg>$/);
    await p.page.clock.runFor(99);
    assert.deepEqual(await p.page.evaluate(() => window.__debounced), []);
    await p.page.clock.runFor(1);
    assert.deepEqual(await p.page.evaluate(() => window.__debounced), [2]);
  });
});

describe('the typeface', () => {
  it('is Inter, and 450, 550, 650 and 750 draw as distinct weights', async () => {
    const out = await p.page.evaluate(async () => {
      await document.fonts.ready;
      const widths = [400, 450, 500, 550, 600, 650, 700, 750].map((w) => {
        const s = document.createElement('span');
        s.style.cssText = `font: ${w} 40px Inter; position: absolute; white-space: nowrap`;
        s.textContent = 'Remember everything you saw';
        document.body.append(s);
        const width = s.getBoundingClientRect().width;
        s.remove();
        return width;
      });
      const face = [...document.fonts].find((f) => f.family.replace(/"/g, '') === 'Inter');
      return { widths, status: face?.status, weight: face?.weight };
    });
    assert.equal(out.status, 'loaded');
    assert.equal(out.weight, '100 900');
    for (let i = 1; i < out.widths.length; i++) {
      assert.ok(out.widths[i] > out.widths[i - 1] + 0.5, `weight ${400 + i * 50} is wider than ${350 + i * 50}: ${out.widths}`);
    }
  });
});

describe('pasting and the Mac editing keys (scripted interface)', () => {
  let q;
  before(async () => {
    q = await open(chrome.browser, server.origin, '/index.html', {
      ua: 'mac', initScript: scriptedShell({ bootstrap: bootReply(), read_clipboard: 'line one\n  line two' }),
    });
    await ready(q.page);
    await q.page.evaluate(() => {
      document.body.insertAdjacentHTML('beforeend', '<div id="fields" style="position:fixed;top:0;left:300px;z-index:99"><input id="one"><textarea id="many"></textarea><input id="box" type="checkbox"><input id="num" type="number"></div>');
    });
  });
  after(async () => {
    q?.check();
    await q?.close();
  });

  it('joins lines for a one-line field, keeps them in a text area, refuses other fields', async () => {
    const out = await q.page.evaluate(async () => {
      const { pasteInto } = await import('/js/clipboard.js');
      const r = [await pasteInto(document.getElementById('one')), await pasteInto(document.getElementById('many')),
        await pasteInto(document.getElementById('box')), await pasteInto(document.getElementById('num'))];
      return { r, one: document.getElementById('one').value, many: document.getElementById('many').value };
    });
    assert.deepEqual(out, { r: [true, true, false, false], one: 'line one line two', many: 'line one\n  line two' });
    for (const answer of ['', { reject: 'The clipboard holds no text' }]) {
      await q.page.evaluate((a) => { window.__rig.answers.read_clipboard = a; }, answer);
      assert.equal(await q.page.evaluate(async () => (await import('/js/clipboard.js')).pasteInto(document.getElementById('one'))), false);
    }
  });

  it('Command-C, -X and -V go through the program on a Mac', async () => {
    await q.page.evaluate(() => { window.__rig.answers.read_clipboard = 'pasted'; });
    await q.page.fill('#one', 'hello world');
    await q.page.evaluate(() => document.getElementById('one').setSelectionRange(0, 5));
    await q.page.keyboard.press('Meta+c');
    await q.page.keyboard.press('Meta+x');
    await settle(q.page);
    assert.equal(await q.page.inputValue('#one'), ' world');
    await q.page.keyboard.press('Meta+v');
    await settle(q.page);
    assert.equal(await q.page.inputValue('#one'), 'pasted world');
    assert.deepEqual(await calls(q.page, 'write_clipboard'), [{ text: 'hello' }, { text: 'hello' }]);
    await q.page.evaluate(() => document.getElementById('one').setSelectionRange(0, 0));
    await q.page.keyboard.press('Meta+c');
    assert.equal((await calls(q.page, 'write_clipboard')).length, 2, 'nothing selected: left to the system');
  });
});
