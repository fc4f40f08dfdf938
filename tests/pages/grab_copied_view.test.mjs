// Grab text and Copied text on the scripted interface: the screenshot keys of each system,
// recent pictures and the visit list, a memory opened by its route with its lines over the
// picture, picking lines by dragging, copying facts, lines and all the words, the found mark,
// the states without words or with errors, late replies; then the copied texts by day with
// their badges and privacy line, searching, copying and the empty and failed states.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, scriptedShell, bootReply, calls, shot, NOW } from './rig.mjs';
import { HOLD, release } from './memory-fixture.mjs';
import { png } from './quick-fixture.mjs';

// The page server has the pictures of the memory opened by its route and of the files under
// Pictures; a document has none.
const PIC = png(800, 500, [221, 221, 238]);
const picture = (path) => (path === '/thumb/77' || path.startsWith('/lib-thumb/home/alex/Pictures/') ? PIC : null);
const line = (text, x, y) => ({ text, x, y, w: 0.3, h: 0.06 });
const GRAB = {
  text: 'Invoice 2041\nTotal due 1,250.00 EUR\nPay by 30 June\nbilling@example.com',
  chips: [{ kind: 'amount', value: '1,250.00 EUR' }, { kind: 'email', value: 'billing@example.com' }, { kind: 'iban', value: 'XX00 1234' }],
  lines: [line('Total due 1,250.00 EUR', 0.1, 0.3), line('Invoice 2041', 0.1, 0.1), line('billing@example.com', 0.5, 0.5), line('Pay by 30 June', 0.1, 0.5)],
};
const shots = (n) => Array.from({ length: n }, (_, i) => ({ event_id: 50 + i, path: `/home/alex/Pictures/Screenshots/Screenshot ${i}.png`, name: `Screenshot ${i}.png`, date_ms: NOW - i * 3600000, size: 1, ext: 'png', is_screenshot: true }));
const DAY = 86400000;
// Wednesday 10 June 2026 in Berlin: 12:02 today, 18:40 yesterday, 16:30 last Thursday, and 12 days ago.
const COPIES = [
  { id: 1, ts_ms: NOW + 2 * 60000 + 2 * 3600000, text: 'Meeting moved to Thursday', app: 'Safari', kind: 'text' },
  { id: 2, ts_ms: NOW - DAY + 8 * 3600000 + 40 * 60000, text: 'https://planning.example.com/board', app: 'Firefox', kind: 'link' },
  { id: 3, ts_ms: NOW - 6 * DAY + 6.5 * 3600000, text: 'git log --oneline', app: 'Canvas Pro', kind: 'code' },
  { id: 4, ts_ms: NOW - 12 * DAY, text: 'Order 55-1182', app: null, kind: 'text' },
];
const answers = {
  bootstrap: bootReply(), lib_items: shots(2), grab_text: GRAB, write_clipboard: null, lib_mark_found: null,
  pick_files: ['/home/alex/Pictures/scan.png'], copied_text_list: { items: COPIES, skipped: 2 },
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
  try {
    p?.check();
  } finally {
    await p?.close();
    await chrome?.close();
    await server?.close();
  }
});

async function fresh(over = {}, opts = {}) {
  if (p) {
    p.check();
    await p.close();
  }
  p = await open(chrome.browser, server.origin, '/index.html', { ...opts, initScript: { content: scriptedShell({ ...answers, ...over }).content + HOLD }, pictures: picture });
  pics = p.pictures;
  await ready(p.page);
  await settle(p.page, 40);
  return p.page;
}
const route = (page, r) => page.evaluate((x) => window.__vm.openRoute(x), r).then(() => settle(page));
const text = (page, sel) => page.locator(sel).first().textContent();
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const toasts = (page) => texts(page, '.toast span');
const answer = (page, cmd, v) => page.evaluate(([c, x]) => { window.__rig.answers[c] = x; }, [cmd, v]);
const drop = (page, paths) => page.evaluate((x) => document.dispatchEvent(new CustomEvent('vm-files-dropped', { detail: x })), paths).then(() => settle(page));
const click = async (page, sel) => {
  await page.click(sel);
  await settle(page);
};
const list = (page) => page.$$eval('.lbB-gi', (b) => b.map((x) => [x.querySelector('b').textContent, x.querySelector('.s').textContent, x.classList.contains('on')]));

describe('Grab text', () => {
  it('the screenshot keys of each system', async () => {
    for (const [ua, keys] of [['linux', ['PrtSc']], ['mac', ['⌘', '⇧', '4']], ['windows', ['Win', 'Shift', 'S']]]) {
      const page = await fresh({}, { ua });
      await route(page, 'tools/grab');
      assert.deepEqual(await texts(page, '.lbB-drop kbd'), keys, ua);
      assert.equal(await text(page, '.lbB-drop .msg'), `Drop a picture or PDF here · or take a screenshot (${keys.join('')}) and it shows up here`);
    }
  });

  it('a memory opened by its route: its lines over the picture, recent pictures beside', async () => {
    const page = await fresh();
    await route(page, 'tools/grab?eventId=77');
    assert.deepEqual(await calls(page, 'lib_items'), [{ args: { kind: 'type', key: 'screenshots', limit: 8 } }]);
    assert.deepEqual(await calls(page, 'grab_text'), [{ eventId: 77 }]);
    // The pictures come by address: the memory's stored thumbnail and the recent files'.
    await page.waitForFunction(() => document.querySelector('.lbB-pic img')?.naturalWidth === 800 && document.querySelectorAll('.lbB-th.has > img').length === 2);
    assert.deepEqual([...pics.asked].sort(), ['/lib-thumb/home/alex/Pictures/Screenshots/Screenshot%200.png', '/lib-thumb/home/alex/Pictures/Screenshots/Screenshot%201.png', '/thumb/77']);
    assert.equal(await page.$eval('.lbB-pic img', (i) => new URL(i.src).pathname), '/thumb/77');
    assert.deepEqual(await calls(page, 'lib_thumb'), []);
    assert.deepEqual(await page.$$eval('.lbB-pic .ln', (l) => l.map((x) => [x.title, x.style.left, x.style.top, x.style.width, x.style.height])), [
      ['Total due 1,250.00 EUR', '10%', '30%', '30%', '6%'], ['Invoice 2041', '10%', '10%', '30%', '6%'],
      ['billing@example.com', '50%', '50%', '30%', '6%'], ['Pay by 30 June', '10%', '50%', '30%', '6%']]);
    assert.equal(await text(page, '.lbB-hint'), 'Click a line to pick just that line · drag to pick several');
    assert.deepEqual(await list(page), [['Screenshot 0.png', 'Today, 10:00 AM', false], ['Screenshot 1.png', 'Today, 9:00 AM', false]]);
    assert.deepEqual(await page.$$eval('.lbB-fact', (f) => f.map((x) => [x.querySelector('i').textContent, x.querySelector('span').textContent, x.querySelector('em').textContent, x.style.getPropertyValue('--c')])), [
      ['Amount', '1,250.00 EUR', 'Copy', '#28a745'], ['Email', 'billing@example.com', 'Copy', '#5e5ce6'], ['iban', 'XX00 1234', 'Copy', '#888']]);
    assert.equal(await text(page, '.lbB-alltext'), GRAB.text);
    assert.equal(await text(page, '[data-act="copy-sel"]'), 'Copy selected');
    assert.equal(await page.locator('[data-act="copy-sel"]').isDisabled(), true);
    await shot(page, 'grab-picture');
  });

  it('dragging picks lines, pressing a picked one clears; copies go top to bottom; the found mark once', async () => {
    const page = await fresh();
    await route(page, 'tools/grab?eventId=77');
    const box = async (i) => {
      const b = await page.locator(`.ln[data-l="${i}"]`).boundingBox();
      return [b.x + b.width / 2, b.y + b.height / 2];
    };
    // Press on "Total due", drag over "Invoice 2041" and "Pay by 30 June".
    await page.mouse.move(...await box(0));
    await page.mouse.down();
    await page.mouse.move(...await box(1), { steps: 4 });
    await page.mouse.move(...await box(3), { steps: 4 });
    await page.mouse.up();
    assert.deepEqual(await page.$$eval('.ln.sel', (l) => l.map((x) => x.dataset.l)), ['0', '1', '3']);
    assert.equal(await text(page, '[data-act="copy-sel"]'), 'Copy selected (3 lines)');
    assert.equal(await page.evaluate(() => String(getSelection())), '', 'no text selected by the drag');
    // Moving without the button does nothing; pressing on a picked line and dragging clears.
    await page.mouse.move(...await box(2), { steps: 3 });
    assert.equal(await page.locator('.ln.sel').count(), 3);
    await page.mouse.move(...await box(1));
    await page.mouse.down();
    await page.mouse.up();
    assert.equal(await text(page, '[data-act="copy-sel"]'), 'Copy selected (2 lines)');
    await shot(page, 'grab-picked');

    await click(page, '[data-act="copy-sel"]');
    assert.deepEqual(await calls(page, 'write_clipboard'), [{ text: 'Total due 1,250.00 EUR\nPay by 30 June' }]);
    assert.equal(await text(page, '[data-act="copy-sel"]'), 'Copied ✓');
    assert.equal((await toasts(page)).at(-1), 'Copied');
    await settle(page, 1500);
    assert.equal(await text(page, '[data-act="copy-sel"]'), 'Copy selected (2 lines)');

    await click(page, '.lbB-fact[data-chip="1"]');
    assert.equal((await calls(page, 'write_clipboard')).at(-1).text, 'billing@example.com');
    assert.deepEqual(await page.$eval('.lbB-fact[data-chip="1"]', (f) => [f.querySelector('em').textContent, f.classList.contains('copied')]), ['Copied ✓', true]);
    await settle(page, 1500);
    assert.deepEqual(await page.$eval('.lbB-fact[data-chip="1"]', (f) => [f.querySelector('em').textContent, f.classList.contains('copied')]), ['Copy', false]);
    await click(page, '[data-act="copy-all"]');
    assert.equal((await calls(page, 'write_clipboard')).at(-1).text, GRAB.text);
    assert.equal((await calls(page, 'lib_mark_found')).length, 1);

    // Another picture opened: its first copy counts again.
    await click(page, '.lbB-gi');
    assert.equal(await page.locator('.ln.sel').count(), 0);
    await click(page, '[data-act="copy-all"]');
    assert.equal((await calls(page, 'lib_mark_found')).length, 2);
  });

  it('a copy that fails marks nothing', async () => {
    const page = await fresh({ write_clipboard: { reject: 'The clipboard is not available' } });
    await route(page, 'tools/grab?eventId=77');
    await click(page, '[data-act="copy-all"]');
    assert.deepEqual(await toasts(page), ["Couldn't copy. Please try again."]);
    assert.equal(await text(page, '[data-act="copy-all"]'), 'Copy the words');
    assert.deepEqual(await calls(page, 'lib_mark_found'), []);
  });

  it('files in: a document alone is refused, three pictures are listed and the first opened; the visit list keeps six', async () => {
    const page = await fresh();
    await route(page, 'tools/grab');
    await drop(page, ['/home/alex/Documents/budget.xlsx']);
    assert.deepEqual(await toasts(page), ['Vellumark can read pictures and PDFs here. Try another file.']);
    assert.deepEqual(await calls(page, 'grab_text'), []);
    assert.equal(await text(page, '.lbB-blank b'), 'Pick a picture to see its words');
    await shot(page, 'grab-empty');

    const pic = (n) => `/home/alex/Pictures/p${n}.png`;
    await drop(page, [pic(1), '/home/alex/notes.txt', pic(2), pic(3)]);
    assert.deepEqual(await calls(page, 'grab_text'), [{ path: pic(1) }]);
    assert.deepEqual((await list(page)).slice(0, 3), [['p1.png', 'Just now', true], ['p2.png', 'Just now', false], ['p3.png', 'Just now', false]]);
    await drop(page, [pic(4), pic(5), pic(6), pic(7)]);
    assert.deepEqual((await list(page)).map(([n]) => n).slice(0, 6), ['p4.png', 'p5.png', 'p6.png', 'p7.png', 'p1.png', 'p2.png']);
    await drop(page, [pic(2)]);
    assert.deepEqual((await list(page)).map(([n]) => n), ['p2.png', 'p4.png', 'p5.png', 'p6.png', 'p7.png', 'p1.png', 'Screenshot 0.png', 'Screenshot 1.png']);
    // A recent screenshot dropped again shows once, at the top.
    await drop(page, [shots(2)[1].path]);
    assert.deepEqual((await list(page)).map(([n]) => n), ['Screenshot 1.png', 'p2.png', 'p4.png', 'p5.png', 'p6.png', 'p7.png', 'Screenshot 0.png']);

    await click(page, 'button:has-text("Choose a PDF")');
    assert.deepEqual(await calls(page, 'pick_files'), [{ kind: 'pdf', multiple: false }]);
    assert.deepEqual((await calls(page, 'grab_text')).at(-1), { path: '/home/alex/Pictures/scan.png' });
  });

  it('no words, a damaged file, a picture that cannot be shown, and a late reply', async () => {
    const page = await fresh({ lib_items: { reject: 'store locked' } });
    await route(page, 'tools/grab');
    assert.equal(await page.locator('.lbB-gt.two').count(), 1, 'no recent pictures: two columns');
    await answer(page, 'grab_text', { text: '  \n ', chips: [], lines: [] });
    await drop(page, ['/home/alex/Pictures/blank.png']);
    assert.equal(await text(page, '.lbB-err'), 'No words found in this picture.Try a sharper picture, or one where the text is larger.');
    assert.equal(await page.locator('.lbB-pic img').count(), 1);
    assert.equal(await page.locator('#side').textContent(), '');
    await shot(page, 'grab-no-words');
    await answer(page, 'grab_text', { reject: "The words in that picture couldn't be read (not a picture)." });
    await drop(page, ['/home/alex/Pictures/broken.png']);
    assert.equal(await text(page, '.lbB-err b'), "We couldn't read the words in broken.png.");
    assert.equal(await text(page, '.lbB-err span'), "It may be damaged or in a format Vellumark can't read. Try a clearer picture or another file. Nothing was changed or uploaded.The words in that picture couldn't be read (not a picture).");
    await shot(page, 'grab-error');

    // Without a picture the lines are drawn on paper, in order.
    await answer(page, 'grab_text', GRAB);
    await drop(page, ['/home/alex/Documents/scan.pdf']);
    await page.waitForSelector('.lbB-paper .ln');
    assert.equal(pics.asked.at(-1), '/lib-thumb/home/alex/Documents/scan.pdf');
    assert.deepEqual(await texts(page, '.lbB-paper .ln'), GRAB.lines.map((l) => l.text));
    await shot(page, 'grab-paper');

    // The reply of an earlier opening arrives after a later one and is dropped.
    await page.evaluate(() => window.__rig.holds.add('grab_text'));
    await drop(page, ['/home/alex/Pictures/first.png']);
    await drop(page, ['/home/alex/Pictures/second.png']);
    await release(page, 1, { ...GRAB, text: 'second', lines: [line('second', 0, 0)] });
    await settle(page);
    await release(page, 0, { ...GRAB, text: 'first', lines: [line('first', 0, 0)] });
    await settle(page);
    assert.equal(await text(page, '.lbB-alltext'), 'second');
  });
});

describe('Copied text', () => {
  it('copies by day with badges, times and the privacy line', async () => {
    const page = await fresh();
    await route(page, 'tools/copied');
    assert.deepEqual(await calls(page, 'copied_text_list'), [{}]);
    assert.equal(await text(page, '#lbA-lock'), 'Passwords, codes and card numbers are never saved. 2 copies were left out this week because they looked private.');
    assert.deepEqual(await texts(page, '.lbA-grp'), ['Today', 'Yesterday', 'Earlier this week', 'Earlier']);
    const rows = await page.$$eval('.lbA-clip', (r) => r.map((x) => ({
      badge: [x.querySelector('.ap').textContent, x.querySelector('.ap').style.background, x.querySelector('.ap').getAttribute('aria-hidden')],
      text: x.querySelector('.txt > div').textContent, line: x.querySelector('.txt > span').textContent, code: x.classList.contains('code'),
    })));
    assert.deepEqual(rows.map((r) => [r.badge[0], r.text, r.line, r.code]), [
      ['WEB', 'Meeting moved to Thursday', 'Safari · 12:02 PM', false],
      ['WEB', 'https://planning.example.com/board', 'Firefox · 6:40 PM', true],
      ['CANV', 'git log --oneline', 'Canvas Pro · Thu 4:30 PM', true],
      ['APP', 'Order 55-1182', 'Fri 10:00 AM', false],
    ]);
    assert.equal(rows[0].badge[2], 'true');
    assert.equal(rows[3].badge[1], 'rgb(49, 132, 249)');
    await shot(page, 'copied-list');

    // A click on a text shows all of it; a second hides it again.
    await click(page, '.lbA-clip .txt > div');
    assert.equal(await page.locator('.lbA-clip.open').count(), 1);
    await click(page, '.lbA-clip .txt > div');
    assert.equal(await page.locator('.lbA-clip.open').count(), 0);

    const copy = page.locator('.lbA-clip').nth(2).locator('[data-act="copy"]');
    await copy.click();
    await settle(page);
    assert.deepEqual(await calls(page, 'write_clipboard'), [{ text: 'git log --oneline' }]);
    assert.equal((await toasts(page)).at(-1), 'Copied. Paste it anywhere.');
    assert.equal(await copy.textContent(), 'Copied');
    await settle(page, 1400);
    assert.equal(await copy.textContent(), 'Copy');
  });

  it('searching after the pause, at once with Enter, clearing, and a late reply', async () => {
    const page = await fresh();
    await route(page, 'tools/copied');
    await settle(page, 30);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'lbA-q');
    assert.equal(await page.locator('.lbA-find .clear').isHidden(), true);
    await answer(page, 'copied_text_list', { items: [], skipped: 0 });
    await page.keyboard.type('zebra');
    await settle(page, 200);
    assert.equal((await calls(page, 'copied_text_list')).length, 1, 'not before the pause');
    assert.equal(await page.locator('.lbA-find .clear').isVisible(), true);
    await settle(page, 20);
    assert.deepEqual(await calls(page, 'copied_text_list'), [{}, { query: 'zebra' }]);
    assert.equal(await text(page, '#lbA-list h3'), 'Nothing matches');
    assert.equal(await text(page, '#lbA-list p'), 'Try a different word.');
    assert.equal(await text(page, '#lbA-lock'), 'Passwords, codes and card numbers are never saved.');
    await shot(page, 'copied-no-match');

    await page.keyboard.type(' stripes ');
    await page.keyboard.press('Enter');
    await settle(page);
    assert.deepEqual((await calls(page, 'copied_text_list')).at(-1), { query: 'zebra stripes' });

    await answer(page, 'copied_text_list', { items: COPIES, skipped: 1 });
    await click(page, '.lbA-find .clear');
    assert.deepEqual((await calls(page, 'copied_text_list')).at(-1), {});
    assert.equal(await page.locator('.lbA-clip').count(), 4);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'lbA-q');
    assert.equal(await text(page, '#lbA-lock'), 'Passwords, codes and card numbers are never saved. 1 copy was left out this week because it looked private.');

    // Escape empties the field and loads; an older reply after a newer one is dropped.
    await page.evaluate(() => window.__rig.holds.add('copied_text_list'));
    await page.keyboard.type('old');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    await settle(page);
    assert.equal(await page.inputValue('#lbA-q'), '');
    const held = (await calls(page, 'copied_text_list')).slice(-2);
    assert.deepEqual(held, [{ query: 'old' }, {}]);
    await release(page, 1, { items: COPIES.slice(0, 1), skipped: 0 });
    await settle(page);
    await release(page, 0, { items: [], skipped: 0 });
    await settle(page);
    assert.equal(await page.locator('.lbA-clip').count(), 1);
  });

  it('nothing copied yet, and a list that is not available', async () => {
    let page = await fresh({ copied_text_list: { items: [], skipped: 0 } });
    await route(page, 'tools/copied');
    assert.equal(await text(page, '#lbA-list h3'), 'Nothing copied yet');
    assert.equal(await text(page, '#lbA-list p'), 'Text you copy will show up here for a few days, so you can find it again. Passwords and codes are never kept.');
    await shot(page, 'copied-empty');
    page = await fresh({ copied_text_list: { reject: 'Copied text is switched off in Settings' } });
    await route(page, 'tools/copied');
    assert.equal(await text(page, '#lbA-list h3'), "Copied text isn't available");
    assert.equal(await text(page, '#lbA-list p'), 'Copied text is switched off in Settings');
    await shot(page, 'copied-unavailable');
  });
});
