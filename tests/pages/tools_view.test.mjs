// The PDF and picture tools on the scripted interface: the home, files from the chooser and
// from drops, the jobs each tool sends, page counts and locked PDFs, the page choice, the
// rearranged order (and 2,000 pages that stay small), passwords, private spots, progress
// and Stop, results, errors, and one drop listener whatever the number of renders.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, scriptedShell, bootReply, calls, shot } from './rig.mjs';
import { HOLD, release } from './memory-fixture.mjs';

const DOCS = '/home/alex/Documents/';
// A picture of 900 × 600 for the private-spot preview.
const PREVIEW = 'data:image/svg+xml;base64,' + Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="900" height="600"><rect width="900" height="600" fill="#eee"/></svg>').toString('base64');
const pdf = (name) => DOCS + name + '.pdf';
const info = (path, pages, locked = false) => ({ path, name: path.split('/').pop(), pages, locked });
const answers = {
  bootstrap: bootReply(),
  pick_files: [pdf('a'), pdf('b')],
  tool_pdf_info: [info(pdf('a'), 3), info(pdf('b'), 7)],
  tool_run: { outputs: [DOCS + 'a (joined).pdf'], message: 'Joined 2 PDFs into a (joined).pdf.' },
  tool_blur_find: {
    preview: PREVIEW, read_ok: true,
    spots: [{ kind: 'email', x: 0.1, y: 0.2, w: 0.3, h: 0.05 }, { kind: 'phone', x: 0.1, y: 0.4, w: 0.3, h: 0.05 }, { kind: 'email', x: 0.1, y: 0.6, w: 0.3, h: 0.05 }],
  },
  lib_mark_found: null, lib_open_path: null, tool_cancel: true,
};

let server;
let chrome;
let p;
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
  p = await open(chrome.browser, server.origin, '/index.html', { ...opts, initScript: { content: scriptedShell({ ...answers, ...over }).content + HOLD } });
  await ready(p.page);
  await settle(p.page, 40);
  return p.page;
}
const tools = (page, params = {}) => page.evaluate((q) => { window.__vm.navigate('tools', { tab: 'files', ...q }); }, params).then(() => settle(page));
const text = (page, sel) => page.locator(sel).first().textContent();
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const toasts = (page) => texts(page, '.toast span');
const answer = (page, cmd, v) => page.evaluate(([c, x]) => { window.__rig.answers[c] = x; }, [cmd, v]);
const drop = (page, paths) => page.evaluate((x) => document.dispatchEvent(new CustomEvent('vm-files-dropped', { detail: x })), paths).then(() => settle(page));
const click = async (page, sel) => {
  await page.click(sel);
  await settle(page);
};
const rows = (page) => page.$$eval('.lbB-frow', (r) => r.map((x) => [x.querySelector('b').textContent, x.querySelector('.nm span').textContent]));
const goDisabled = (page) => page.locator('.lbB-go').isDisabled();
const lastJob = async (page) => (await calls(page, 'tool_run')).at(-1);

describe('the home', () => {
  it('shows the twelve tools by section; a drop there opens nothing; Copy the words opens Grab text', async () => {
    const page = await fresh();
    await tools(page);
    assert.equal(await text(page, '.lbB-lead'), 'Everyday PDF and picture jobs, done on this computer. Nothing is uploaded. Your originals are never changed. Results are saved next to the original.');
    assert.deepEqual(await texts(page, '.lbB-tsec h3'), ['PDFs', 'Pictures & screenshots', 'Privacy · before you share anything']);
    assert.deepEqual(await page.$$eval('.lbB-tc', (c) => c.map((x) => [x.querySelector('b').textContent, x.style.getPropertyValue('--c')])), [
      ['Join PDFs', '#ff3b30'], ['Pick pages', '#ff3b30'], ['Rotate or reorder pages', '#ff3b30'], ['Make a scan searchable', '#ff3b30'],
      ['Pictures to PDF', '#ff9f0a'], ['PDF to pictures', '#ff9f0a'], ['Make pictures smaller', '#ff9f0a'], ['Change picture type', '#ff9f0a'], ['Copy the words', '#ff9f0a'],
      ['Hide private info', '#5e5ce6'], ['Remove location & camera details', '#5e5ce6'], ['Lock a PDF', '#5e5ce6']]);
    assert.equal(await text(page, '.lbB-promise'), 'Everything here runs on this computer. Your files are never uploaded.');
    await shot(page, 'tools-home');
    await drop(page, [pdf('a')]);
    assert.deepEqual(await toasts(page), ['Choose a tool first, then drop your files.']);
    assert.equal(await page.locator('.lbB-tpan').count(), 0);
    assert.deepEqual(await calls(page, 'tool_pdf_info'), []);
    await click(page, '.lbB-tc[data-tool="grab"]');
    assert.equal(await page.locator('.hub-tab.on').getAttribute('data-tab'), 'grab');
  });
});

describe('files', () => {
  it('join: chosen and dropped files, refusals, page counts, a locked PDF, the order and the job', async () => {
    const page = await fresh();
    await tools(page, { tool: 'merge' });
    assert.equal(await text(page, '.lbB-crumb'), '‹ All PDF & picture tools/Join PDFs');
    assert.equal(await text(page, '.lbB-drop .msg'), 'Drop files here · or choose them');
    assert.equal(await goDisabled(page), true);
    await click(page, '[data-act="choose"]');
    assert.deepEqual(await calls(page, 'pick_files'), [{ kind: 'pdf', multiple: true }]);
    assert.deepEqual(await rows(page), [['a.pdf', '3 pages'], ['b.pdf', '7 pages']]);
    assert.equal(await text(page, '.lbB-tmain .lbB-sum'), '10 pages in total · use the arrows to change the order');

    // A drop of a PDF already listed, a new locked one and a picture.
    await answer(page, 'tool_pdf_info', [info(pdf('a'), 3), info(pdf('b'), 7), info(pdf('c'), null, true)]);
    await drop(page, [pdf('a'), pdf('c'), '/home/alex/Pictures/lake.jpg']);
    assert.deepEqual(await toasts(page), ['1 file skipped — this tool takes PDFs only.']);
    assert.deepEqual(await calls(page, 'tool_pdf_info'), [{ paths: [pdf('a'), pdf('b')] }, { paths: [pdf('a'), pdf('b'), pdf('c')] }]);
    assert.deepEqual(await rows(page), [['a.pdf', '3 pages'], ['b.pdf', '7 pages'], ['c.pdf', 'Locked with a password — Vellumark can\'t use it']]);
    assert.equal(await page.locator('.lbB-frow .bad').count(), 1);

    // Arrows: the first row's up and the last row's down are off.
    assert.deepEqual(await page.$$eval('.lbB-frow', (r) => r.map((x) => [...x.querySelectorAll('.lbB-ord button')].map((b) => b.disabled))), [[true, false], [false, false], [false, true]]);
    await click(page, '.lbB-frow[data-i="1"] [data-act="up"]');
    assert.deepEqual((await rows(page)).map(([n]) => n), ['b.pdf', 'a.pdf', 'c.pdf']);
    await shot(page, 'tools-join');
    await click(page, '.lbB-go');
    assert.deepEqual((await lastJob(page)).job, { kind: 'merge_pdfs', files: [pdf('b'), pdf('a')] });
    assert.match((await lastJob(page)).jobId, /^\S+$/);

    // The result, its toast, the found mark and revealing.
    assert.equal(await text(page, '.lbB-result .h'), 'Joined 2 PDFs into a (joined).pdf.');
    assert.equal(await text(page, '.lbB-result .o .nm'), 'a (joined).pdf');
    assert.equal((await toasts(page)).at(-1), 'Saved “a (joined).pdf” next to the original');
    assert.equal(await page.locator('.toast button').last().textContent(), 'Show in Folder');
    assert.equal((await calls(page, 'lib_mark_found')).length, 1);
    await shot(page, 'tools-result');
    await click(page, '.lbB-result [data-act="reveal"]');
    await page.locator('.toast button').last().click();
    await settle(page);
    assert.deepEqual(await calls(page, 'lib_open_path'), [{ path: DOCS + 'a (joined).pdf', reveal: true }, { path: DOCS + 'a (joined).pdf', reveal: true }]);

    // Removing a file forgets the result; with one usable file left the join cannot run.
    await click(page, '.lbB-frow[data-i="0"] [data-act="remove"]');
    assert.equal(await page.locator('.lbB-result').count(), 0);
    assert.equal(await text(page, '.lbB-tmain .lbB-sum'), 'Add at least two PDFs to join.');
    assert.equal(await goDisabled(page), true);
  });

  it('a one-file tool keeps only the newest file, and page counts that cannot be read', async () => {
    const page = await fresh({ tool_pdf_info: { reject: 'reader crashed' } });
    await tools(page, { tool: 'searchable', files: [pdf('a'), pdf('b')] });
    assert.deepEqual(await rows(page), [['a.pdf', 'Pages unknown']]);
    assert.equal(await text(page, '.lbB-drop .msg'), 'Drop a file here · or choose it');
    await answer(page, 'tool_pdf_info', [info(pdf('b'), 2)]);
    await drop(page, [pdf('b')]);
    assert.deepEqual(await rows(page), [['b.pdf', '2 pages']]);
    await shot(page, 'tools-searchable');
    // A reply that leaves a file out counts that file as unknown.
    await answer(page, 'tool_pdf_info', []);
    await drop(page, [pdf('b')]);
    assert.deepEqual(await rows(page), [['b.pdf', 'Pages unknown']]);
    await click(page, '.lbB-go');
    assert.deepEqual((await lastJob(page)).job, { kind: 'searchable', file: pdf('b') });
  });

  it('a chooser that fails, and a chooser that was cancelled', async () => {
    const page = await fresh({ pick_files: { reject: 'No display to show the chooser on' } });
    await tools(page, { tool: 'imgpdf' });
    await click(page, '[data-act="choose"]');
    assert.deepEqual(await toasts(page), ['No display to show the chooser on']);
    await answer(page, 'pick_files', { reject: null });
    await click(page, '[data-act="choose"]');
    assert.equal((await toasts(page)).at(-1), "Couldn't open the file chooser.");
    await answer(page, 'pick_files', []);
    await click(page, '[data-act="choose"]');
    assert.equal(await page.locator('.lbB-frow').count(), 0);
    assert.deepEqual((await calls(page, 'pick_files')).at(-1), { kind: 'image', multiple: true });
  });

  it('one render listens to drops: the next drop after the view is drawn again adds once', async () => {
    const page = await fresh();
    await tools(page, { tool: 'merge' });
    await tools(page, { tool: 'merge' });
    await page.evaluate(() => { window.__vm.navigate('search'); });
    await tools(page, { tool: 'merge' });
    await drop(page, [pdf('a')]);
    assert.deepEqual(await calls(page, 'tool_pdf_info'), [{ paths: [pdf('a')] }]);
    assert.equal(await page.locator('.toast').count(), 0);
  });
});

describe('choices and jobs', () => {
  it('pick pages: the page line for valid, invalid and unknown counts, and the trimmed choice', async () => {
    const page = await fresh({ tool_pdf_info: [info(pdf('ten'), 10)] });
    await tools(page, { tool: 'pick', files: [pdf('ten')] });
    const line = () => text(page, '#pick-line');
    assert.equal(await page.locator('#pick-choice').inputValue(), '1');
    assert.equal(await line(), 'Keeps 1 page of 10.');
    const cases = [
      ['1-3, 5, 8-', 'Keeps 7 pages of 10.', false],
      ['0', 'Use page numbers from 1 to 10, like 1-3, 5, 8- (8- means page 8 to the end).', true],
      ['3-2', 'Use page numbers from 1 to 10, like 1-3, 5, 8- (8- means page 8 to the end).', true],
      ['11', 'Use page numbers from 1 to 10, like 1-3, 5, 8- (8- means page 8 to the end).', true],
      ['4, 4,4', 'Keeps 1 page of 10.', false],
      [' 2-4 ', 'Keeps 3 pages of 10.', false],
    ];
    for (const [choice, want, off] of cases) {
      await page.locator('#pick-choice').fill(choice);
      assert.deepEqual([await line(), await goDisabled(page)], [want, off], choice);
    }
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pick-choice', 'typing does not redraw');
    await shot(page, 'tools-pick');
    await click(page, '.lbB-go');
    assert.deepEqual((await lastJob(page)).job, { kind: 'pick_pages', file: pdf('ten'), choice: '2-4' });

    // With a count that cannot be read the choice is sent as typed.
    await answer(page, 'tool_pdf_info', [info(pdf('odd'), null)]);
    await click(page, '[data-act="again"]');
    await drop(page, [pdf('odd')]);
    assert.equal(await line(), "Vellumark couldn't count the pages, but you can still try.");
    await page.locator('#pick-choice').fill('99');
    assert.equal(await line(), '');
    assert.equal(await goDisabled(page), false);
  });

  it('rearrange: a page turned twice and a page moved, sent as that order', async () => {
    const page = await fresh({ tool_pdf_info: [info(pdf('three'), 3)] });
    await tools(page, { tool: 'rearrange', files: [pdf('three')] });
    assert.deepEqual(await texts(page, '.lbB-page small'), ['Page 1', 'Page 2', 'Page 3']);
    await click(page, '.lbB-page[data-i="1"] [data-act="turn"]');
    await click(page, '.lbB-page[data-i="1"] [data-act="turn"]');
    assert.deepEqual(await texts(page, '.lbB-page small'), ['Page 1', 'Page 2 · turned 180°', 'Page 3']);
    assert.equal(await page.$eval('.lbB-page[data-i="1"] .sheet2', (s) => s.style.transform), 'rotate(180deg)');
    assert.deepEqual(await page.$$eval('.lbB-page', (c) => c.map((x) => [...x.querySelectorAll('button')].map((b) => b.disabled))), [[true, false, false], [false, false, false], [false, false, true]]);
    await click(page, '.lbB-go');
    assert.deepEqual((await lastJob(page)).job, { kind: 'rearrange', file: pdf('three'), order: [[1, 0], [2, 180], [3, 0]] });
    await click(page, '.lbB-page[data-i="2"] [data-act="earlier"]');
    assert.equal(await page.locator('.lbB-result').count(), 0, 'a change forgets the result');
    await click(page, '.lbB-page[data-i="0"] [data-act="turn"]');
    await click(page, '.lbB-go');
    assert.deepEqual((await lastJob(page)).job.order, [[1, 90], [3, 0], [2, 180]]);
    await shot(page, 'tools-rearrange');
  });

  it('rearrange: 2,000 pages stay within the element bound wherever the grid is scrolled', async () => {
    const page = await fresh({ tool_pdf_info: [info(pdf('big'), 2000)] });
    await tools(page, { tool: 'rearrange', files: [pdf('big')] });
    const at = (f) => page.evaluate((x) => {
      const el = document.querySelector('.lbB-pages');
      el.scrollTop = (el.scrollHeight - el.clientHeight) * x;
      el.dispatchEvent(new Event('scroll'));
      const shown = [...document.querySelectorAll('.lbB-page small')].map((s) => Number(s.textContent.replace('Page ', '')));
      return [document.getElementsByTagName('*').length, shown.length, Math.min(...shown), Math.max(...shown)];
    }, f);
    const top = await at(0);
    const middle = await at(0.5);
    const bottom = await at(1);
    for (const [all, cards] of [top, middle, bottom]) {
      assert.ok(all < 20000, `${all} elements`);
      assert.ok(cards > 0 && cards < 400, `${cards} cards`);
    }
    assert.equal(top[2], 1);
    assert.ok(middle[2] > 500 && middle[3] < 1500, `middle shows ${middle[2]}–${middle[3]}`);
    assert.equal(bottom[3], 2000);
    // A turn far down keeps the grid where it was.
    const before = await page.$eval('.lbB-pages', (el) => el.scrollTop);
    await click(page, '.lbB-page[data-i="1990"] [data-act="turn"]');
    assert.equal(await page.$eval('.lbB-pages', (el) => el.scrollTop), before);
    assert.equal(await text(page, '.lbB-page[data-i="1990"] small'), 'Page 1991 · turned 90°');
  });

  it('lock: different passwords keep it off, and a run leaves both fields empty', async () => {
    const page = await fresh({ tool_pdf_info: [info(pdf('deal'), 4)], tool_run: { outputs: [DOCS + 'deal (locked).pdf'], message: 'Saved deal (locked).pdf. Keep the password safe: Vellumark can\'t recover it.' } });
    await tools(page, { tool: 'lock', files: [pdf('deal')] });
    const hint = () => page.$eval('#pw-hint', (h) => [h.textContent, h.classList.contains('warn')]);
    assert.deepEqual(await hint(), ['Vellumark never saves this password. If you forget it, nobody can open the file.', false]);
    await page.fill('#pw1', 'blue horse');
    await page.fill('#pw2', 'blue hors');
    assert.deepEqual(await hint(), ["The two passwords don't match yet.", true]);
    assert.equal(await goDisabled(page), true);
    await shot(page, 'tools-lock-mismatch');
    await page.fill('#pw2', 'blue horse');
    assert.equal(await goDisabled(page), false);
    await click(page, '.lbB-go');
    assert.deepEqual((await lastJob(page)).job, { kind: 'lock_pdf', file: pdf('deal'), password: 'blue horse' });
    assert.deepEqual([await page.inputValue('#pw1'), await page.inputValue('#pw2')], ['', '']);
    assert.equal(await goDisabled(page), true);
  });

  it('lock: a run that ends after the tool was opened again keeps the passwords typed since', async () => {
    const page = await fresh({ tool_pdf_info: [info(pdf('deal'), 4)] });
    await tools(page, { tool: 'lock', files: [pdf('deal')] });
    await page.fill('#pw1', 'blue horse');
    await page.fill('#pw2', 'blue horse');
    await page.evaluate(() => window.__rig.holds.add('tool_run'));
    await click(page, '.lbB-go');
    await click(page, '[data-act="home"]');
    await click(page, '.lbB-tc[data-tool="lock"]');
    await drop(page, [pdf('deal')]);
    await page.fill('#pw1', 'red fox');
    await page.fill('#pw2', 'red fox');
    await page.evaluate(() => window.__rig.holds.clear());
    await release(page, 0, { outputs: [DOCS + 'deal (locked).pdf'], message: 'Saved deal (locked).pdf.' });
    await settle(page);
    assert.deepEqual([await page.inputValue('#pw1'), await page.inputValue('#pw2')], ['red fox', 'red fox']);
    await click(page, '.lbB-go');
    const runs = await calls(page, 'tool_run');
    assert.equal(runs.length, 2, 'the new passwords can run');
    assert.deepEqual(runs[1].job, { kind: 'lock_pdf', file: pdf('deal'), password: 'red fox' });
    assert.deepEqual([await page.inputValue('#pw1'), await page.inputValue('#pw2')], ['', '']);
  });

  it('pictures: shrink and convert send their choices; strip and pictures to PDF send every file', async () => {
    const pics = ['/home/alex/Pictures/a.png', '/home/alex/Pictures/b.HEIC'];
    const page = await fresh();
    const cases = [
      ['shrink', async () => {
        await click(page, '[data-seg="size"][data-v="0"]');
        await click(page, '[data-seg="quality"][data-v="90"]');
        assert.deepEqual(await texts(page, '.lbB-seg button.on'), ['Keep size', 'Best quality']);
      }, { kind: 'shrink', files: pics, max_side: 0, quality: 90 }],
      ['shrink', null, { kind: 'shrink', files: pics, max_side: 1600, quality: 70 }],
      ['convert', () => click(page, '[data-seg="to"][data-v="tiff"]'), { kind: 'convert', files: pics, to: 'tiff' }],
      ['convert', null, { kind: 'convert', files: pics, to: 'jpeg' }],
      ['strip', null, { kind: 'strip_location', files: pics }],
      ['imgpdf', null, { kind: 'images_to_pdf', files: pics }],
    ];
    const shown = new Set();
    for (const [id, act, job] of cases) {
      await tools(page, { tool: id, files: pics });
      assert.deepEqual(await rows(page), [['a.png', 'Picture'], ['b.HEIC', 'Picture']]);
      if (act) await act();
      if (!shown.has(id)) {
        // The toasts of the runs before have gone by then.
        await settle(page, 7000);
        await shot(page, 'tools-' + id);
      }
      shown.add(id);
      await click(page, '.lbB-go');
      assert.deepEqual((await lastJob(page)).job, job, id);
    }
    await drop(page, ['/home/alex/Documents/a.pdf', '/home/alex/notes.txt']);
    assert.equal((await toasts(page)).at(-1), '2 files skipped — this tool takes pictures only.');
  });

  it('hide private info: spots found, one turned off and left out, the last one off disables the run', async () => {
    const page = await fresh();
    await page.evaluate(() => window.__rig.holds.add('tool_blur_find'));
    await tools(page, { tool: 'blur', files: ['/home/alex/Pictures/form.png'] });
    assert.equal(await text(page, '.lbB-working'), 'Looking for private details in this picture…');
    await release(page, 0, answers.tool_blur_find);
    await settle(page);
    assert.deepEqual(await calls(page, 'tool_blur_find'), [{ path: '/home/alex/Pictures/form.png' }]);
    assert.deepEqual(await page.$$eval('.lbB-spot', (s) => s.map((x) => [x.classList.contains('on'), x.title, x.style.left, x.style.width])), [
      [true, 'Email address — click to show', '10%', '30%'], [true, 'Phone number — click to show', '10%', '30%'], [true, 'Email address — click to show', '10%', '30%']]);
    assert.equal(await text(page, '.lbB-bnote'), 'Found 3 private things. Click any box to hide or show it.');
    assert.deepEqual(await texts(page, '.lbB-spot-list label'), ['Email addresses (2)', 'Phone numbers (1)']);
    await shot(page, 'tools-blur');
    await click(page, '.lbB-spot[data-i="1"]');
    assert.equal(await page.$eval('.lbB-spot[data-i="1"]', (s) => s.title), 'Phone number — click to hide');
    assert.equal(await page.locator('[data-kind="phone"]').isChecked(), false);
    await click(page, '.lbB-go');
    assert.deepEqual((await lastJob(page)).job, { kind: 'blur', file: '/home/alex/Pictures/form.png', spots: [[0.1, 0.2, 0.3, 0.05], [0.1, 0.6, 0.3, 0.05]] });
    await page.locator('[data-kind="email"]').uncheck();
    await settle(page);
    assert.equal(await page.locator('.lbB-spot.on').count(), 0);
    assert.equal(await goDisabled(page), true);
  });

  it('hide private info: a picture without words, one with nothing private, and a failed look', async () => {
    const page = await fresh();
    const cases = [
      ['no-words', { preview: PREVIEW, read_ok: false, spots: [] }, "We couldn't read any words in this picture.So Vellumark can't look for private details here. Try a sharper picture."],
      ['nothing-private', { preview: PREVIEW, read_ok: true, spots: [] }, 'Nothing private was found.No card numbers, email addresses or phone numbers showed up in this picture.'],
    ];
    for (const [name, reply, note] of cases) {
      await answer(page, 'tool_blur_find', reply);
      await tools(page, { tool: 'blur', files: ['/home/alex/Pictures/p.png'] });
      assert.equal(await text(page, '.lbB-bnote'), note);
      assert.equal(await text(page, '.lbB-opts p'), 'Vellumark looks for card numbers, email addresses and phone numbers, then lets you pick what to hide.');
      assert.equal(await goDisabled(page), true);
      // The note lies under the picture.
      await page.$eval('#view', (v) => { v.scrollTop = v.scrollHeight; });
      await shot(page, 'tools-blur-' + name);
    }
    await answer(page, 'tool_blur_find', { reject: 'That picture couldn\'t be read.' });
    await tools(page, { tool: 'blur', files: ['/home/alex/Pictures/p.png'] });
    assert.equal(await text(page, '.lbB-toolerr'), "That picture couldn't be read.");
    assert.equal(await goDisabled(page), true);
    await shot(page, 'tools-blur-failed');
  });
});

describe('running', () => {
  it('progress fills the bar with done of total; Stop cancels once and ends as a failure', async () => {
    const page = await fresh({ tool_pdf_info: [info(pdf('scan'), 20)] });
    await tools(page, { tool: 'searchable', files: [pdf('scan')] });
    await page.evaluate(() => window.__rig.holds.add('tool_run'));
    await click(page, '.lbB-go');
    const { jobId } = await lastJob(page);
    assert.equal(await text(page, '.lbB-working span'), 'Working on this computer…');
    assert.equal(await goDisabled(page), true);
    assert.equal(await page.locator('.lbB-prog.det').count(), 0);
    const emit = (payload) => page.evaluate((x) => window.__rig.emit('tool-progress', x), payload).then(() => settle(page));
    await emit({ job_id: jobId, done: 3, total: 20 });
    await emit({ job_id: 'another-job', done: 19, total: 20 });
    assert.equal(await text(page, '.lbB-working span'), 'Working on this computer… 3 of 20');
    assert.equal(await page.$eval('.lbB-prog i', (i) => i.style.width), '15%');
    await shot(page, 'tools-progress');
    await click(page, '[data-act="stop"]');
    assert.equal(await page.locator('[data-act="stop"]').isDisabled(), true);
    await emit({ job_id: jobId, done: 4, total: 20 });
    assert.equal(await page.locator('[data-act="stop"]').isDisabled(), true, 'still pressed after a redraw');
    assert.deepEqual(await calls(page, 'tool_cancel'), [{ jobId }]);
    await release(page, 0, 'Stopped before the end. Nothing more was saved.', true);
    await settle(page);
    assert.equal(await text(page, '.lbB-toolerr'), 'Stopped before the end. Nothing more was saved.');
    assert.equal(await page.locator('.lbB-prog').count(), 0);
    assert.deepEqual(await calls(page, 'lib_mark_found'), []);
    // The next run has an id of its own.
    await page.evaluate(() => window.__rig.holds.clear());
    await click(page, '.lbB-go');
    assert.notEqual((await lastJob(page)).jobId, jobId);
  });

  it('a failure shows the command\'s text, or a sentence of ours, and keeps the choices', async () => {
    const page = await fresh({ tool_pdf_info: [info(pdf('bad'), 2)], tool_run: { reject: "That file doesn't look like a PDF that can be opened." } });
    await tools(page, { tool: 'pick', files: [pdf('bad')] });
    await page.fill('#pick-choice', '2');
    await click(page, '.lbB-go');
    assert.equal(await text(page, '.lbB-status'), "That file doesn't look like a PDF that can be opened.");
    assert.equal(await page.inputValue('#pick-choice'), '2');
    assert.equal(await page.locator('.lbB-frow').count(), 1);
    await shot(page, 'tools-error');
    await answer(page, 'tool_run', { reject: { code: 5 } });
    await click(page, '.lbB-go');
    assert.equal(await text(page, '.lbB-status'), "That didn't work, and nothing was changed.");
  });

  it('ten outputs list six, then the rest in one line; a run without outputs toasts its message', async () => {
    const outs = Array.from({ length: 10 }, (_, i) => `${DOCS}scan (page ${i + 1}).png`);
    const page = await fresh({ tool_pdf_info: [info(pdf('scan'), 10)], tool_run: { outputs: outs, message: 'Saved 10 pictures.' } });
    await tools(page, { tool: 'pdfimg', files: [pdf('scan')] });
    assert.equal(await text(page, '.lbB-tmain .lbB-sum'), 'This works for PDFs made of pictures, like scans. The pictures are saved next to the PDF, one for each page.');
    await shot(page, 'tools-pdfimg');
    await click(page, '.lbB-go');
    assert.equal(await page.locator('.lbB-result .o').count(), 6);
    assert.equal(await text(page, '.lbB-result .lbB-sum'), 'and 4 more in the same place');
    await click(page, '[data-act="again"]');
    assert.equal(await page.locator('.lbB-frow').count(), 0, 'Do another starts afresh');
    await answer(page, 'tool_run', { outputs: [], message: '' });
    await drop(page, [pdf('scan')]);
    await click(page, '.lbB-go');
    assert.equal((await toasts(page)).at(-1), 'Done');
    assert.equal(await text(page, '.lbB-result .h'), 'Done');
  });
});
