// Replies whose every text holds markup, in the quick-search bar (home, result rows of each
// kind, filter chips, the preview pane, the large preview, copied text) and in the
// screenshot card (heading, chips, first line): all of it shows as text, no element is
// injected, no script runs, a picture address that answers something else than a picture
// shows nothing, and a target that is no path asks for no icon.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, settle, scriptedShell } from './rig.mjs';
import { H, HOSTILE, hit, nothingInjected } from './memory-fixture.mjs';

// What every picture address answers: a page with markup and script, as if it were one.
const NOT_A_PICTURE = { body: Buffer.from(`<html><body onload="parent.__pwned=2">${H}<script>parent.__pwned=3</script></body></html>`), type: 'text/html' };
const [page, doc, shot, clip] = HOSTILE;
const QUERY = {
  query: 'x', clip_mode: false, instant: null,
  answer: { kind: 'amount', value: H, detail: H, date: null, snippet: H, event: doc },
  top_hits: [
    { item: { id: H, kind: 'app', name: H, keywords: [H], target: H }, score: 1 },
    { item: { id: H + '2', kind: 'setting', name: H, keywords: [], target: H }, score: 1 },
  ],
  files: [hit(doc, { snippet: H })], pictures_pages: [hit(page), hit(shot)], copied: [],
  folders: [{ name: H, path: '/home/alex/' + H, files: 2 }], total: 3,
  applied: [{ kind: H, label: H }], highlight: ['img', H],
};
const answers = {
  quick_home: {
    recent: [page, doc], downloads: [], screenshots: [shot],
    coming_up: [{ id: 1, label: H, date: '2026-06-12', days_away: 2, name: H, path: doc.file_path, url: null, event_id: 22, snippet: H, amount: H }],
    platform: H,
  },
  quick_query: QUERY,
  grab_text: { text: `${H}\n${H}`, chips: [{ kind: H, value: H }, { kind: 'amount', value: H }], lines: [] },
};

let server;
let chrome;
before(async () => {
  server = await serve();
  chrome = await launch();
});
after(async () => {
  await chrome?.close();
  await server?.close();
});

async function safe(p, where, root) {
  assert.deepEqual(await nothingInjected(p.page), { pwned: null, injected: 0, hrefs: [] }, where);
  const text = await p.page.locator(root).textContent();
  assert.ok(text.includes('<b class="pwn">x</b>'), `${where}: shown as text`);
  const pictures = await p.page.evaluate(() => [...document.querySelectorAll('*')]
    .map((el) => el.style?.backgroundImage).filter((b) => b && b !== 'none' && b !== 'initial'));
  assert.deepEqual(pictures, [], `${where}: no picture goes into a style`);
  // Every answer came and none was a picture: no picture element is left on the page.
  await p.page.waitForFunction(() => [...document.images].every((i) => i.complete));
  assert.equal(await p.page.evaluate(() => [...document.images].filter((i) => !i.closest('.qs-logo')).length), 0,
    `${where}: an answer that is no picture is not shown`);
  for (const a of p.pictures.asked) assert.match(a, /^\/(thumb\/\d+|lib-thumb(\/[^/]+)+)$/, `${where}: ${a}`);
  assert.ok(!p.pictures.asked.some((a) => a.startsWith('/icon/')), `${where}: an icon was asked for a target that is no path`);
}

describe('hostile text in the quick-search bar', () => {
  let p;
  before(async () => {
    p = await open(chrome.browser, server.origin, '/quick.html', {
      viewport: { width: 900, height: 720 }, initScript: scriptedShell(answers), pictures: () => NOT_A_PICTURE,
    });
    await settle(p.page);
    await p.page.evaluate(() => window.__rig.emit('quick-show', null));
    await settle(p.page, 20);
  });
  after(async () => {
    p?.check();
    await p?.close();
  });

  it('the home: recent rows, the screenshot strip and a coming date', async () => {
    assert.equal(await p.page.locator('.thumb').count(), 1);
    // The path holds the "/" of the markup's end tag, so the file name starts after it.
    assert.equal(await p.page.locator('.thumb').getAttribute('title'), 'b>.png');
    assert.ok((await p.page.locator('.it').nth(2).textContent()).includes(H + ' · Jun 12, 2026'));
    await safe(p, 'home', '#list');
    assert.ok(p.pictures.asked.includes('/thumb/23'), JSON.stringify(p.pictures.asked));
  });

  it('every result row kind, the chips and the preview pane', async () => {
    await p.page.fill('#q', 'x');
    await settle(p.page, 20);
    const labels = await p.page.locator('#list [role=option]').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
    assert.deepEqual(labels, [
      `${H}: ${H}, from b>.pdf`,
      `${H}, application`,
      `${H}, Settings`,
      'b>.pdf, document',
      `${H}, web page`,
      'b>.png, screenshot',
      `${H}, folder`,
      'See all 3 results in Vellumark',
      'Search the web for x',
    ]);
    assert.equal(await p.page.locator('.chip').getAttribute('data-chip'), H);
    assert.equal(await p.page.locator('.chip').textContent(), H + ' ✕');
    // The document row shows in the pane beside the list.
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press('ArrowDown');
    assert.equal(await p.page.locator('#prev .doc b').textContent(), 'b>.pdf');
    assert.ok((await p.page.locator('#prev').textContent()).includes('From' + H));
    await safe(p, 'results', '#panel');
  });

  it('the large preview and copied text', async () => {
    await p.page.keyboard.press('Space');
    assert.equal(await p.page.locator('#big .doc').textContent(), H);
    await safe(p, 'the large preview', '#big');
    await p.page.keyboard.press('Escape');
    await p.page.evaluate((c) => {
      window.__rig.answers.quick_query = { query: 'clip x', clip_mode: true, instant: null, answer: null, top_hits: [], files: [], pictures_pages: [], copied: [c], folders: [], total: 1, applied: [], highlight: [] };
    }, hit(clip, { snippet: null }));
    await p.page.fill('#q', 'clip x');
    await settle(p.page, 20);
    assert.equal(await p.page.locator('.it .t').textContent(), `${H} ${H}`);
    await safe(p, 'copied text', '#list');
  });
});

describe('hostile text in the screenshot card', () => {
  for (const [name, reply] of [
    ['with chips', answers.grab_text],
    ['with a first line', { text: `${H} and more words\nsecond`, chips: [], lines: [] }],
  ]) {
    it(name, async () => {
      const p = await open(chrome.browser, server.origin, '/grab-card.html?id=23', {
        viewport: { width: 340, height: 150 }, initScript: scriptedShell({ ...answers, grab_text: reply }), pictures: () => NOT_A_PICTURE,
      });
      try {
        await settle(p.page, 20);
        await p.page.waitForFunction(() => document.querySelector('#card')?.dataset.picture === 'none');
        assert.deepEqual(p.pictures.asked, ['/thumb/23']);
        assert.equal(await p.page.locator('#card').isVisible(), true);
        await safe(p, name, '#card');
        assert.equal(await p.page.locator('.lbB-th').count(), 0, 'no thumbnail from a bad address');
        p.check();
      } finally {
        await p.close();
      }
    });
  }
});
