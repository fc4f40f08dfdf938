// File names, suggested names, group and destination labels, reasons, recognised lines,
// fact values, copied texts, app names, results and error texts that hold markup show
// literally in Tidy, the tools, Grab text and Copied text, and no element or script comes
// from them. The rename field and the page choice carry such text as their values.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, scriptedShell, bootReply, shot } from './rig.mjs';
import { H, nothingInjected } from './memory-fixture.mjs';

// A file name holds no "/", so its markup is the text without the closing tag.
const N = '<img src=x onerror="window.__pwned=1"><b class="pwn">x';
const DIR = `/home/alex/Downloads/${N}/`;
const FILE = `${DIR}${N}.pdf`;
const PICTURE = `${DIR}${N}.png`;
const Q = '"\'><svg onload="window.__pwned=2">';
// What every picture address answers: a page with markup and script, as if it were one.
const NOT_A_PICTURE = { body: Buffer.from(`<html><body onload="parent.__pwned=3">${H}</body></html>`), type: 'text/html' };
const answers = {
  bootstrap: bootReply(),
  get_settings: { tidy_on: true, private_folder: `/home/alex/${N}/${N}` },
  tidy_suggestions: {
    renames: [{ path: FILE, event_id: 1, old_name: H + '.pdf', new_name: H + Q, found: [H, Q, H], confidence: 1 }],
    groups: [{ id: H, title: H, description: H, count: 1, dest_label: H, dest_dir: DIR, files: [FILE], thumbs: [{ event_id: 1, path: PICTURE }] }],
    space: [{ key: H, title: H, bytes: 10, count: 1, items: [{ path: FILE, name: H, size: 10, why: H }] }],
    safe: [{ path: PICTURE, name: H, label: H, event_id: 2 }],
    count: 4, space_bytes: 10,
  },
  tidy_history: [{ group_id: 1, ts_ms: Date.UTC(2026, 5, 10, 7), kind: 'rename', count: 1, undone: false, summary: H }],
  tidy_rename: { group_id: 2, done: 1, skipped: [H, H], action_ids: [], bytes: 0 },
  tool_pdf_info: [{ path: FILE, name: H + '.pdf', pages: 3, locked: false }],
  tool_run: { outputs: [FILE, `${DIR}${Q}.pdf`], message: H },
  tool_blur_find: { preview: `javascript:${H}`, read_ok: true, spots: [{ kind: H, x: 0.1, y: 0.1, w: 0.2, h: 0.1 }] },
  lib_items: [{ event_id: 9, path: PICTURE, name: H, date_ms: Date.UTC(2026, 5, 9), size: 1, ext: 'png', is_screenshot: true }],
  grab_text: { text: H + '\n' + Q, chips: [{ kind: H, value: H }], lines: [{ text: H, x: 0.1, y: 0.1, w: 0.5, h: 0.1 }, { text: Q, x: 0.1, y: 0.3, w: 0.5, h: 0.1 }] },
  copied_text_list: { items: [{ id: 1, ts_ms: Date.UTC(2026, 5, 10, 7), text: H, app: H, kind: 'code' }], skipped: 0 },
  write_clipboard: null,
};

let server;
let chrome;
let p;
before(async () => {
  server = await serve();
  chrome = await launch();
  p = await open(chrome.browser, server.origin, '/index.html', { initScript: scriptedShell(answers), pictures: () => NOT_A_PICTURE });
  await ready(p.page);
  await settle(p.page, 40);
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

const go = (view, params) => p.page.evaluate(([v, q]) => { window.__vm.navigate(v, q); }, [view, params]).then(() => settle(p.page));
const texts = (sel) => p.page.$$eval(sel, (els) => els.map((e) => e.textContent));
const clean = async () => assert.deepEqual(await nothingInjected(p.page), { pwned: null, injected: 0, hrefs: [] });

describe('hostile names', () => {
  it('in Tidy', async () => {
    await go('tidy');
    const page = p.page;
    assert.deepEqual(await texts('.lbB-rn .old'), [H + '.pdf']);
    assert.equal(await page.inputValue('.lbB-rn input.nm'), H + Q);
    assert.equal(await page.$eval('.lbB-rn .why', (w) => [w.textContent, w.title].join('|')), `found ${H}, ${Q}|${H}, ${Q}, ${H}`);
    assert.deepEqual(await texts('.lbB-mv .txt b'), [H]);
    assert.deepEqual(await texts('.lbB-fold'), [H]);
    assert.equal(await page.$eval('.lbB-mv [data-act="move-one"]', (b) => b.title), 'Move just these files to ' + H);
    assert.deepEqual(await texts('.lbB-fr .nm'), [H]);
    assert.deepEqual(await texts('.lbB-safe .nm'), [H]);
    assert.deepEqual(await texts('.lbB-safe .lbl'), [H]);
    assert.deepEqual(await texts('.lbB-hrow .what'), [H]);
    assert.equal(await page.textContent('#t-safe [data-act="apply"]'), `Move 1 file to ${N} › ${N}`);
    await page.click('#t-space [data-act="expand"]');
    await settle(page);
    assert.deepEqual(await texts('.lbB-fi .nm'), [H + H]);
    await page.click('#t-names [data-act="apply"]');
    await settle(page);
    assert.deepEqual(await texts('.sheet .lbB-sumlist li'), [`${H}.pdf → ${H}${Q}`]);
    await page.click('.sheet [data-result="apply"]');
    await settle(page);
    assert.equal(await page.locator('.toast span').last().textContent(), `1 file renamed · 2 left alone: ${H}, and 1 more`);
    await shot(page, 'tidy-hostile');
    await clean();
  });

  it('in the tools', async () => {
    await go('tools', { tab: 'files', tool: 'pick', files: [FILE] });
    const page = p.page;
    assert.deepEqual(await texts('.lbB-frow b'), [H + '.pdf']);
    await page.fill('#pick-choice', Q);
    await page.click('[data-act="home"]');
    await settle(page);
    await go('tools', { tab: 'files', tool: 'merge', files: [FILE] });
    await page.evaluate(() => document.dispatchEvent(new CustomEvent('vm-files-dropped', { detail: [`/x/${'<b class="pwn">'}.pdf`] })));
    await settle(page);
    await page.click('.lbB-go');
    await settle(page);
    assert.deepEqual(await texts('.lbB-result .o .nm'), [N + '.pdf', Q + '.pdf']);
    assert.equal(await page.textContent('.lbB-result .h'), H);
    await go('tools', { tab: 'files', tool: 'blur', files: [PICTURE] });
    assert.equal(await page.locator('.lbB-blurwrap img').count(), 0, 'a preview that is not a picture is not shown');
    assert.deepEqual(await texts('.lbB-spot-list label'), [H + ' (1)']);
    assert.equal(await page.$eval('.lbB-spot', (s) => s.title), 'Private info — click to show');
    await clean();
  });

  it('in Grab text and Copied text', async () => {
    await go('tools', { tab: 'grab', eventId: 9 });
    const page = p.page;
    assert.deepEqual(await texts('.lbB-gi b'), [H]);
    await page.waitForSelector('.lbB-paper .ln');
    assert.equal(await page.locator('.lbB-pic').count(), 0, 'a thumbnail that is not a picture is not shown');
    assert.equal(await page.locator('.lbB-th.has').count(), 0, 'a tile whose answer is not a picture keeps its shapes');
    assert.ok(p.pictures.asked.includes('/thumb/9'));
    assert.deepEqual(await texts('.lbB-paper .ln'), [H, Q]);
    assert.deepEqual(await texts('.lbB-fact i'), [H]);
    assert.deepEqual(await texts('.lbB-fact span'), [H]);
    assert.equal(await page.textContent('.lbB-alltext'), H + '\n' + Q);
    await shot(page, 'grab-hostile');
    await go('tools', { tab: 'copied' });
    assert.deepEqual(await texts('.lbA-clip .txt > div'), [H]);
    assert.match(await page.textContent('.lbA-clip .txt > span'), new RegExp('^' + H.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + ' · '));
    await clean();
  });
});
