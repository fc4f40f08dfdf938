// Tidy, the tools, Grab text and Copied text on the real host: the real dispatcher over a
// fresh memory whose HOME and XDG_DATA_HOME lie in the test's folder, with real files in
// Downloads, Desktop and Documents, the freedesktop Trash there, Tesseract reading the
// pictures, and recording stand-ins for the dialogs, the opener and the clipboard. Timers
// run on the page's clock; the host's replies are waited for.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { host, launch, ready, settle, shot } from './rig.mjs';
import { quiet, until } from './real-host-fixture.mjs';
import { TIME_ZONE, H } from './seeded-memory.mjs';
import { nothingInjected } from './memory-fixture.mjs';
import { homeFolders, write, writePdf, age, scanPdf, lockPdf, wordsPicture, pageCount, qpdfCheck, fileEvent, event, png } from './files-fixture.mjs';

const HOUR = 3600000;
// The native side keys its daily counters by the date in UTC; the pages count days in Berlin.
const utcDay = () => new Date().toISOString().slice(0, 10);
const berlinDay = (ms) => new Intl.DateTimeFormat('en-CA', { timeZone: TIME_ZONE, year: 'numeric', month: '2-digit', day: '2-digit' }).format(new Date(ms));
const DAY = 24 * HOUR;
// Markup in a file's name (which holds no "/").
const HF = '<img src=x onerror=window.__pwned=1><b class=pwn>x';

let chrome;
before(async () => {
  chrome = await launch();
});
after(async () => {
  await chrome?.close();
});

// A host on the memory `seed` makes in its HOME, set up as after the first run, and its
// main page; started before the enclosing describe's tests and stopped after them.
function onHost(seed, { kv = {} } = {}) {
  const s = {};
  before(async () => {
    s.h = await host({ seed: (home) => (s.fx = seed(home)).events, env: { TZ: TIME_ZONE } });
    s.home = s.h.home;
    const stamp = new Date(Date.now() - DAY).toISOString();
    for (const [k, v] of Object.entries({
      consent_given_at: stamp, onboarding_done: stamp, notice_copied_text_notes: 'seen', notice_quick_search: 'seen', browser_restart_hint: 'done', ...kv,
    })) await s.h.setKv(k, v);
    s.p = await s.h.open(chrome.browser);
    s.page = s.p.page;
    await ready(s.page);
    await settle(s.page, 40);
  });
  after(async () => {
    try {
      s.p?.check();
    } finally {
      await s.p?.close();
      await s.h?.close();
    }
  });
  return s;
}

const go = (page, view, params = {}) => page.evaluate(([v, q]) => { window.__vm.navigate(v, q); }, [view, params]);
const texts = (page, sel) => page.evaluate((s) => [...document.querySelectorAll(s)].map((e) => e.textContent), sel);
const count = (page, sel) => page.evaluate((s) => document.querySelectorAll(s).length, sel);
// The text of the first element the selector finds, or null, without waiting for it.
const textOf = (page, sel) => page.evaluate((s) => document.querySelector(s)?.textContent ?? null, sel);
const seen = (page, sel, what = sel) => until(page, () => count(page, sel), { what });
const toastCount = (page, text) => page.evaluate((t) => [...document.querySelectorAll('.toast span')].filter((x) => x.textContent === t).length, text);
const invoked = async (h, cmd) => (await h.calls('invoke')).filter((c) => c.cmd === cmd).map((c) => c.args);
const clean = async (page) => assert.deepEqual(await nothingInjected(page), { pwned: null, injected: 0, hrefs: [] });
// Does `act`, then waits until one more toast reads `text`.
async function toastAfter(page, text, act) {
  const before = await toastCount(page, text);
  await act();
  await until(page, async () => (await toastCount(page, text)) > before, { what: `the toast "${text}"` });
}

// ---- Tidy ----

function seedTidy(home) {
  homeFolders(home);
  const dl = (n) => join(home, 'Downloads', n);
  const desk = (n) => join(home, 'Desktop', n);
  const copy = Buffer.alloc(2000, 'Holiday plan: the trains, the lake and the museum on Sunday.\n');
  const f = {
    copyA: write(dl('holiday plan.txt'), copy, { ageDays: 1 }),
    copyB: write(desk('holiday plan (copy).txt'), copy, { ageDays: 3 }),
    deb: write(dl('pixelpad_2.1_amd64.deb'), Buffer.alloc(6000, 'deb package '), { ageDays: 12 }),
    scan: writePdf(dl('scan0001.pdf'), [{ text: 'Tax invoice' }]),
    receipt: age(writePdf(dl('document(3).pdf'), [{ text: 'Receipt' }]), 1),
    invoices: [1, 2, 3, 4].map((i) => age(writePdf(dl(`Acme hosting invoice ${i}.pdf`), [{ text: `Invoice ${i}` }]), 1 + i)),
    passport: age(writePdf(desk('passport scan.pdf'), [{ text: 'Passport' }]), 6),
    hostile: age(writePdf(dl(`${HF}.pdf`), [{ text: 'Statement' }]), 7),
  };
  // The application the installer set up, as the desktop lists it.
  write(join(home, '.local', 'share', 'applications', 'pixelpad.desktop'), '[Desktop Entry]\nType=Application\nName=PixelPad\nExec=pixelpad\n');
  const invoiceText = (seller, n) => `TAX INVOICE\nInvoice number ${n}\nInvoice date: 2 Jun 2026\nFrom: ${seller}\nTotal amount due: 1,250.00 EUR`;
  // Hours apart, so that no activity thread gathers them into a project of its own.
  const events = [
    fileEvent(f.scan, invoiceText('Acme Traders', 2041), 1 * HOUR),
    fileEvent(f.receipt, 'Payment receipt\nSold by: Blue Kite.\nTotal 12.00 EUR', 4 * HOUR),
    ...f.invoices.map((p, i) => fileEvent(p, invoiceText('Acme Hosting', 100 + i), (7 + 3 * i) * HOUR)),
    fileEvent(f.copyA, 'Holiday plan: the trains, the lake and the museum on Sunday.', 22 * HOUR),
    fileEvent(f.copyB, 'Holiday plan: the trains, the lake and the museum on Sunday.', 25 * HOUR),
    fileEvent(f.deb, null, 28 * HOUR, { source_type: 'download', event_type: 'downloaded', url: 'https://downloads.example.net/pixelpad_2.1_amd64.deb' }),
    fileEvent(f.passport, 'PASSPORT\nSurname: Lee\nGiven names: Ann\nPassport No. P1234567\nNationality: Utopian', 31 * HOUR),
    fileEvent(f.hostile, 'Bank statement for May\nAccount holder: Ann Lee\nOpening balance 1,200.00\nWithdrawal 300.00\nClosing balance 900.00', 34 * HOUR),
  ];
  return { events, f };
}

const trashed = (home, name) => existsSync(join(home, '.local', 'share', 'Trash', 'files', name));
const loaded = (page) => until(page, async () => (await count(page, '.lbB-tcard, .lbB-state h3')) > 0 && !(await count(page, '.lbB-state .spinner')), { what: 'Tidy to load' });

describe('Tidy on the real host', () => {
  const s = onHost(seedTidy);

  it('the four cards load, with the hostile name literal; a row\'s Rename renames the file on disk', async () => {
    const { page, h, fx, home } = s;
    // What the native side suggests here, to compare the page with.
    s.suggested = await h.invoke('tidy_suggestions');
    await go(page, 'tidy');
    await loaded(page);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.lbB-tcard')].map((c) => [c.id, c.hidden])),
      [['t-names', false], ['t-move', false], ['t-space', false], ['t-safe', false]]);
    assert.deepEqual(await texts(page, '.lbB-rn .old'), ['scan0001.pdf', 'document(3).pdf']);
    assert.deepEqual(await texts(page, '.lbB-fr .nm'), ['Identical copies · the newest stays', "Setup files for apps you've installed"]);
    assert.deepEqual((await texts(page, '.lbB-safe .nm')).sort(), [`${HF}.pdf`, 'passport scan.pdf'].sort());
    assert.ok(s.suggested.groups.length > 0);
    assert.deepEqual(await texts(page, '.lbB-mv .txt b'), s.suggested.groups.map((g) => g.title));
    assert.deepEqual(await texts(page, '.lbB-mv .lbB-fold'), s.suggested.groups.map((g) => g.dest_label));
    await shot(page, 'tidy-host-cards');
    await clean(page);

    const name = await page.inputValue('.lbB-rn[data-i="0"] input.nm');
    assert.match(name, /^Acme Traders invoice . Jun 2026\.pdf$/);
    await toastAfter(page, `Renamed to “${name}”`, () => page.click('.lbB-rn[data-i="0"] [data-act="rename-one"]'));
    assert.equal(existsSync(fx.f.scan), false);
    assert.equal(existsSync(join(home, 'Downloads', name)), true);
    assert.deepEqual(await texts(page, '.lbB-rn .old'), ['document(3).pdf']);
    assert.equal((await invoked(h, 'tidy_rename')).length, 1);
  });

  it('Not now hides a suggestion, and the next load leaves it out', async () => {
    const { page, h, fx } = s;
    await page.click('.lbB-rn [data-act="skip"]');
    await until(page, async () => (await invoked(h, 'tidy_hide')).length === 1, { what: 'the hide' });
    assert.deepEqual(await invoked(h, 'tidy_hide'), [{ kind: 'rename', key: fx.f.receipt }]);
    const loads = (await invoked(h, 'tidy_suggestions')).length;
    await page.click('#t-again');
    await until(page, async () => (await invoked(h, 'tidy_suggestions')).length > loads && !(await count(page, '.lbB-state .spinner')), { what: 'the next load' });
    assert.equal(await page.locator('#t-names').isHidden(), true, 'no rename is left to suggest');
    assert.equal(existsSync(fx.f.receipt), true);
  });

  it('space: Cancel changes nothing, Apply moves the copy to the Trash, and the Undo toast puts it back byte for byte', async () => {
    const { page, fx, home } = s;
    const bytes = readFileSync(fx.f.copyB);
    await page.click('#t-space [data-act="apply"]');
    assert.match(await page.textContent('.sheet h3'), /^Move 2 files \(\d+ KB\) to the Trash\?$/);
    await page.click('.sheet [data-result="cancel"]');
    await settle(page);
    assert.equal(existsSync(fx.f.copyB) && existsSync(fx.f.deb), true);

    await page.click('#t-space [data-act="apply"]');
    await page.click('.sheet [data-result="apply"]');
    await seen(page, '#t-space .lbB-done', 'the done row');
    assert.match(await page.textContent('#t-space .lbB-done .msg'), /^\d+ KB moved to the TrashYou can undo this any time in Tidy history\.$/);
    assert.equal(existsSync(fx.f.copyB), false);
    assert.equal(existsSync(fx.f.copyA), true, 'the newest copy stays');
    assert.equal(trashed(home, 'holiday plan (copy).txt'), true);
    assert.equal(trashed(home, 'pixelpad_2.1_amd64.deb'), true);
    await shot(page, 'tidy-host-space-done');

    await toastAfter(page, 'Undone', () => page.locator('.toast button').last().click());
    assert.deepEqual(readFileSync(fx.f.copyB), bytes);
    assert.equal(existsSync(fx.f.deb), true);
    assert.equal(trashed(home, 'holiday plan (copy).txt'), false);
  });

  it('the history shows the groups, and an Undo there works', async () => {
    const { page, fx, home } = s;
    // The Trash forgets the files' information, which the library pass gathers again later:
    // the space card does not come back at once.
    // The history drawn before the space card's undo had come back may still be on screen.
    await until(page, async () => (await texts(page, '.lbB-hrow .what')).length >= 2 && (await count(page, '.lbB-hrow .what.undone')) === 1, { what: 'the history after the undo' });
    const rows = await page.evaluate(() => [...document.querySelectorAll('.lbB-hrow')].map((r) => [r.querySelector('.what').textContent, !!r.querySelector('button[data-h]')]));
    assert.deepEqual(rows[0], ['Moved to the Trash · 2 files', false]);
    const renamed = rows.find(([what]) => what.startsWith('Renamed “scan0001.pdf” to “'));
    assert.ok(renamed && renamed[1], JSON.stringify(rows));
    const name = /to “(.*)”$/.exec(renamed[0])[1];
    await toastAfter(page, 'Undone', () => page.locator('.lbB-hrow', { hasText: 'Renamed “scan0001.pdf”' }).locator('button[data-h]').click());
    assert.equal(existsSync(fx.f.scan), true);
    assert.equal(existsSync(join(home, 'Downloads', name)), false);
    await until(page, async () => (await count(page, '.lbB-hrow .what.undone')) === 2, { what: 'the undone rows' });
  });

  it('a moved file edited afterwards: Leave it keeps it where Tidy put it, Put it back anyway brings it back', async () => {
    const { page, fx, home } = s;
    await seen(page, '#t-move [data-act="apply"]:not([disabled])', 'the move card');
    await page.click('#t-move [data-act="apply"]');
    await page.click('.sheet [data-result="apply"]');
    await seen(page, '#t-move .lbB-done', 'the done row');
    // A file of the first group, moved into its folder, is edited there.
    const group = s.suggested.groups[0];
    const original = group.files.find((f) => fx.f.invoices.includes(f));
    const name = original.split('/').pop();
    const moved = join(group.dest_dir, name);
    assert.equal(existsSync(moved), true);
    assert.equal(existsSync(original), false);
    appendFileSync(moved, '% edited after the move\n');

    await page.click('#t-move [data-act="undo-done"]');
    await seen(page, '.sheet h3', 'the sheet');
    assert.equal(await page.textContent('.sheet h3'), 'This file was changed since Tidy moved it.');
    assert.equal(await page.textContent('.sheet p'), `“${name}” has been edited. Put it back anyway?`);
    await shot(page, 'tidy-host-changed');
    await page.click('.sheet [data-result="leave"]');
    await until(page, () => page.locator('#t-move [data-act="undo-done"]').isEnabled(), { what: 'the button back' });
    assert.equal(existsSync(moved), true, 'left where Tidy put it');

    await page.click('#t-move [data-act="undo-done"]');
    await seen(page, '.sheet [data-result="force"]', 'the sheet');
    await toastAfter(page, 'Undone', () => page.click('.sheet [data-result="force"]'));
    assert.equal(existsSync(original), true);
    assert.equal(existsSync(moved), false);
    assert.match(readFileSync(original, 'latin1'), /edited after the move/);
  });

  it('a held-back older load is never drawn', async () => {
    const { page, h, fx } = s;
    await loaded(page);
    await page.click('#t-safe [data-act="apply"]');
    await page.click('.sheet [data-result="apply"]');
    await seen(page, '#t-safe .lbB-done', 'the done row');
    await h.hold('tidy_suggestions');
    // The reload after an undo is held while the private files are suggested...
    await page.click('#t-safe [data-act="undo-done"]');
    const [older] = await h.waitHeld('tidy_suggestions', 1);
    assert.equal(existsSync(fx.f.passport), true);
    // ...then one is hidden and "Check again" asks anew.
    await h.invoke('tidy_hide', { kind: 'safe', key: fx.f.passport });
    await page.click('#t-again');
    const held = await h.waitHeld('tidy_suggestions', 2);
    await h.release(held.at(-1).id);
    await until(page, async () => !(await count(page, '.lbB-state .spinner')) && !(await count(page, '#t-safe .lbB-done')), { what: 'the newer load' });
    assert.deepEqual(await texts(page, '.lbB-safe .nm'), [`${HF}.pdf`]);
    await h.release(older.id);
    await h.release('tidy_suggestions');
    await quiet(h, page);
    await settle(page, 100);
    assert.deepEqual(await texts(page, '.lbB-safe .nm'), [`${HF}.pdf`], 'the older reply is not drawn');
  });
});

// ---- The tools ----

function seedTools(home) {
  homeFolders(home);
  const docs = (n) => join(home, 'Documents', n);
  const text = (n, label) => Array.from({ length: n }, (_, i) => ({ text: `${label} page ${i + 1}` }));
  const f = {
    a: writePdf(docs('a.pdf'), text(2, 'A')),
    b: writePdf(docs('b.pdf'), text(3, 'B')),
    ten: writePdf(docs('ten.pdf'), text(10, 'Ten')),
    damaged: write(docs('damaged.pdf'), '%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\n trailer garbage'),
    hostile: writePdf(docs(`${HF}.pdf`), text(1, 'H')),
    mail: wordsPicture(join(home, 'Pictures', 'mail.png'), ['Write to ann.lee@example.com', 'or to the office@example.org desk']),
  };
  f.locked = lockPdf(f.b, docs('locked.pdf'), 'secret');
  return { events: [], f };
}

describe('the tools on the real host', () => {
  const s = onHost(seedTools);
  const tool = async (id) => {
    // The toasts of earlier runs go, as they would by now.
    await s.page.clock.runFor(7500);
    await go(s.page, 'tools', { tab: 'files', tool: id });
    await seen(s.page, '.lbB-tpan');
  };
  const drop = (paths) => s.h.emit('files-dropped', paths);
  const rows = () => texts(s.page, '.lbB-frow .nm span');
  const result = () => seen(s.page, '.lbB-result, .lbB-toolerr', 'the run to end');

  it('join two real PDFs from the dialog: the result lies next to the first, passes qpdf --check, and reveals', async () => {
    const { page, h, fx } = s;
    await h.answer('dialogs', { open: [fx.f.a, fx.f.b] });
    await tool('merge');
    await page.click('[data-act="choose"]');
    await until(page, async () => (await rows()).join() === '2 pages,3 pages', { what: 'the page counts' });
    await page.click('.lbB-go');
    await result();
    const out = join(s.home, 'Documents', 'a (joined).pdf');
    assert.equal(await page.textContent('.lbB-result .h'), 'Joined 2 PDFs into a (joined).pdf.');
    assert.deepEqual(await texts(page, '.lbB-result .o .nm'), ['a (joined).pdf']);
    qpdfCheck(out);
    assert.equal(pageCount(out), 5);
    await shot(page, 'tools-host-joined');
    await page.click('.lbB-result [data-act="reveal"]');
    await until(page, async () => (await h.calls('opener')).includes('reveal_path ' + out), { what: 'the reveal' });
  });

  it('a locked PDF lists as locked and is left out; a damaged one\'s run shows the command\'s text', async () => {
    const { page, h, fx } = s;
    await tool('merge');
    await drop([fx.f.a, fx.f.locked]);
    await until(page, async () => (await rows()).includes('Locked with a password — Vellumark can\'t use it'), { what: 'the locked row' });
    assert.equal(await page.textContent('.lbB-tmain .lbB-sum'), 'Add at least two PDFs to join.');
    assert.equal(await page.locator('.lbB-go').isDisabled(), true);
    await drop([fx.f.b]);
    await until(page, async () => (await rows()).length === 3 && !(await rows()).includes('Reading…'), { what: 'three rows' });
    await page.click('.lbB-go');
    await result();
    assert.deepEqual((await invoked(h, 'tool_run')).at(-1).job, { kind: 'merge_pdfs', files: [fx.f.a, fx.f.b] });

    await page.click('[data-act="again"]');
    await drop([fx.f.a, fx.f.damaged]);
    await until(page, async () => (await rows()).join() === '2 pages,Pages unknown', { what: 'the damaged row' });
    await page.click('.lbB-go');
    await result();
    const expected = await h.reply('tool_run', { job: { kind: 'merge_pdfs', files: [fx.f.a, fx.f.damaged] } });
    assert.equal(expected.ok, false);
    assert.equal(await page.textContent('.lbB-status'), expected.error);

    // A name with markup shows as it is.
    await tool('merge');
    await drop([fx.f.hostile]);
    await until(page, async () => (await rows()).join() === '1 page', { what: 'the hostile row' });
    assert.deepEqual(await texts(page, '.lbB-frow b'), [`${HF}.pdf`]);
    await clean(page);
  });

  it('pick pages on a 10-page PDF, and a rearrange with one page turned sends that order', async () => {
    const { page, h, fx, home } = s;
    await tool('pick');
    await drop([fx.f.ten]);
    await until(page, async () => (await textOf(page, '#pick-line')) === 'Keeps 1 page of 10.', { what: 'the page line' });
    await page.fill('#pick-choice', '1-3, 5, 8-');
    assert.equal(await page.textContent('#pick-line'), 'Keeps 7 pages of 10.');
    await page.click('.lbB-go');
    await result();
    assert.equal(pageCount(join(home, 'Documents', 'ten (pages).pdf')), 7);

    await tool('rearrange');
    await drop([fx.f.a]);
    await seen(page, '.lbB-page[data-i="1"]', 'the page cards');
    await page.click('.lbB-page[data-i="1"] [data-act="turn"]');
    await page.click('.lbB-page[data-i="0"] [data-act="later"]');
    assert.deepEqual(await texts(page, '.lbB-page small'), ['Page 2 · turned 90°', 'Page 1']);
    await page.click('.lbB-go');
    await result();
    assert.deepEqual((await invoked(h, 'tool_run')).at(-1).job, { kind: 'rearrange', file: fx.f.a, order: [[2, 90], [1, 0]] });
    const out = join(home, 'Documents', 'a (rearranged).pdf');
    qpdfCheck(out);
    assert.equal(pageCount(out), 2);
  });

  it('lock with passwords that differ stays disabled, and a run leaves both fields empty', async () => {
    const { page, fx, home } = s;
    await tool('lock');
    await drop([fx.f.ten]);
    await seen(page, '#pw1');
    await page.fill('#pw1', 'blue horse');
    await page.fill('#pw2', 'blue hors');
    assert.equal(await page.textContent('#pw-hint'), "The two passwords don't match yet.");
    assert.equal(await page.locator('.lbB-go').isDisabled(), true);
    await page.fill('#pw2', 'blue horse');
    await page.click('.lbB-go');
    await result();
    assert.deepEqual([await page.inputValue('#pw1'), await page.inputValue('#pw2')], ['', '']);
    const out = join(home, 'Documents', 'ten (locked).pdf');
    // qpdf's exit code 0 means "a password is needed".
    execFileSync('qpdf', ['--requires-password', out]);
    execFileSync('qpdf', ['--password=blue horse', '--check', out]);
  });

  it('blur on a picture holding e-mail addresses finds their spots, and a spot turned off is left out', async () => {
    const { page, h, fx, home } = s;
    await h.answer('dialogs', { open: [fx.f.mail] });
    await tool('blur');
    await page.click('[data-act="choose"]');
    await seen(page, '.lbB-spot', 'the spots Tesseract found');
    const spots = await page.evaluate(() => [...document.querySelectorAll('.lbB-spot')].map((x) => x.title));
    assert.deepEqual(spots, ['Email address — click to show', 'Email address — click to show']);
    assert.deepEqual(await texts(page, '.lbB-spot-list label'), ['Email addresses (2)']);
    await shot(page, 'tools-host-blur');
    await page.click('.lbB-spot[data-i="0"]');
    await page.click('.lbB-go');
    await result();
    const job = (await invoked(h, 'tool_run')).at(-1).job;
    const found = await h.invoke('tool_blur_find', { path: fx.f.mail });
    assert.deepEqual(job.spots, [found.spots[1]].map((p) => [p.x, p.y, p.w, p.h]));
    assert.equal(existsSync(join(home, 'Pictures', 'mail (private info hidden).png')), true);
  });

  it('a 20-page scan made searchable moves its bar with each page; Stop ends it with the stop text and no new file', async () => {
    const { page, home } = s;
    const scan = scanPdf(join(home, 'Scans', 'scan20.pdf'), Array.from({ length: 20 }, (_, i) => [`Scanned page ${i + 1} of the lantern report`, 'The quarterly figures and the budget review']));
    const before = readdirSync(join(home, 'Scans'));
    await tool('searchable');
    await s.h.emit('files-dropped', [scan]);
    await until(page, async () => (await rows()).join() === '20 pages', { what: 'the page count' });
    await page.click('.lbB-go');
    // The pages done so far and the bar's width, as the page shows them.
    const bar = () => page.evaluate(() => {
      const m = /^Working on this computer… (\d+) of 20$/.exec(document.querySelector('.lbB-working span')?.textContent ?? '');
      return m ? [Number(m[1]), document.querySelector('.lbB-prog i').style.width] : null;
    });
    const [first, width] = await until(page, bar, { what: 'the first page', timeout: 60000 });
    assert.equal(width, `${first * 5}%`);
    const [later, moved] = await until(page, async () => {
      const b = await bar();
      return b && b[0] > first ? b : null;
    }, { what: 'the next page', timeout: 60000 });
    assert.equal(moved, `${later * 5}%`);
    await shot(page, 'tools-host-progress');
    await page.click('[data-act="stop"]');
    // Pressed once, until the run ends.
    assert.equal(await page.evaluate(() => document.querySelector('[data-act="stop"]')?.disabled ?? true), true);
    await until(page, async () => (await count(page, '.lbB-toolerr')) > 0, { what: 'the stop', timeout: 60000 });
    assert.equal(await page.textContent('.lbB-toolerr'), 'Stopped before the end. Nothing more was saved.');
    assert.deepEqual(readdirSync(join(home, 'Scans')), before);
  });
});

// ---- Grab text ----

function seedGrab(home) {
  homeFolders(home);
  const shotPath = wordsPicture(join(home, 'Pictures', 'Screenshots', 'Screenshot invoice.png'),
    ['Invoice 2041', 'Total due 1,250.00 EUR', 'Questions: billing@example.com'], { width: 1000, height: 400, size: 36 });
  // The middle line is read as two, side by side; the list order is neither the order on
  // the picture nor the order of either drag below, so only top to bottom, then left to
  // right gives the copy its order.
  const line = (text, x, y, w) => ({ text, x, y, w, h: 0.12 });
  const lines = [line('1,250.00 EUR', 0.27, 0.36, 0.25), line('Invoice 2041', 0.05, 0.14, 0.3),
    line('Questions: billing@example.com', 0.05, 0.58, 0.6), line('Total due', 0.05, 0.36, 0.2)];
  const events = [event({
    source_type: 'screenshot', event_type: 'captured', timestamp_start: new Date(Date.now() - HOUR).toISOString().replace(/\.\d+Z$/, 'Z'),
    window_title: 'Invoice', file_path: shotPath, screenshot_reference: shotPath, extracted_text: 'Invoice 2041\nTotal due 1,250.00 EUR\nQuestions: billing@example.com',
    metadata: { ocr_lines: lines },
  })];
  const blank = write(join(home, 'Pictures', 'blank.png'), png(600, 300, [255, 255, 255]));
  const broken = write(join(home, 'Pictures', 'broken.png'), 'this is not a picture at all');
  const hostile = wordsPicture(join(home, 'Pictures', `${HF}.png`), ['Hello'], { width: 400, height: 160 });
  return { events, f: { shotPath, blank, broken, hostile }, lines };
}

describe('Grab text on the real host', () => {
  const s = onHost(seedGrab);

  it('a seeded screenshot opens through its route with its lines over the picture; picked lines and facts copy; the found mark counts once', async () => {
    const { page, h, fx } = s;
    const [item] = await h.invoke('lib_items', { args: { kind: 'type', key: 'screenshots', limit: 8 } });
    assert.equal(item.path, fx.f.shotPath);
    // The screenshot's stored thumbnail, as the capture keeps it.
    const thumbs = join(h.dataDir, 'artifacts', 'thumbs');
    mkdirSync(thumbs, { recursive: true });
    execFileSync('/usr/bin/convert', [fx.f.shotPath, '-resize', '720x720', join(thumbs, `${item.event_id}.jpg`)]);
    await h.emit('navigate', `tools/grab?eventId=${item.event_id}`);
    await seen(page, '.lbB-pic img', 'the picture');
    await seen(page, '.lbB-pic .ln');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.lbB-pic .ln')].map((l) => [l.title, l.style.left, l.style.top])),
      [['1,250.00 EUR', '27%', '36%'], ['Invoice 2041', '5%', '14%'], ['Questions: billing@example.com', '5%', '58%'], ['Total due', '5%', '36%']]);
    await seen(page, '.lbB-gi.on', 'the recent picture marked');
    const words = await h.invoke('grab_text', { eventId: item.event_id });

    const box = async (i) => page.locator(`.ln[data-l="${i}"]`).boundingBox();
    const centre = async (i) => {
      const b = await box(i);
      return [b.x + b.width / 2, b.y + b.height / 2];
    };
    const picked = () => page.$$eval('.lbB-pic .ln.sel', (l) => l.map((x) => Number(x.dataset.l)).sort());
    const clip = async () => (await h.calls('clipboard')).filter((l) => l.startsWith('write_text ')).map((l) => JSON.parse(l.slice(11)));
    // A drag from the middle line's right half, to its left half, up to the top line.
    await page.mouse.move(...await centre(0));
    await page.mouse.down();
    await page.mouse.move(...await centre(3), { steps: 5 });
    await page.mouse.move(...await centre(1), { steps: 5 });
    await page.mouse.up();
    assert.deepEqual(await picked(), [0, 1, 3]);
    assert.equal(await page.textContent('[data-act="copy-sel"]'), 'Copy selected (3 lines)');
    // A press on a picked line clears: dragged from the top line, round the right of the
    // middle line and across the bottom one, it clears the line it began on and leaves the
    // bottom one as it was.
    const top = await box(1);
    const bottom = await box(2);
    const aside = (await box(0)).x + (await box(0)).width + 40;
    await page.mouse.move(...await centre(1));
    await page.mouse.down();
    await page.mouse.move(aside, top.y + top.height / 2, { steps: 5 });
    await page.mouse.move(aside, bottom.y + bottom.height / 2, { steps: 5 });
    await page.mouse.move(...await centre(2), { steps: 5 });
    await page.mouse.up();
    assert.deepEqual(await picked(), [0, 3]);
    assert.equal(await page.textContent('[data-act="copy-sel"]'), 'Copy selected (2 lines)');
    await shot(page, 'grab-host-picked');
    await toastAfter(page, 'Copied', () => page.click('[data-act="copy-sel"]'));
    assert.deepEqual((await clip()).at(-1), 'Total due\n1,250.00 EUR');
    // The bottom line picked too: it comes last although it lies furthest left.
    await page.mouse.move(...await centre(2));
    await page.mouse.down();
    await page.mouse.up();
    await toastAfter(page, 'Copied', () => page.click('[data-act="copy-sel"]'));
    assert.deepEqual((await clip()).at(-1), 'Total due\n1,250.00 EUR\nQuestions: billing@example.com');

    // The facts the native side found in the words copy their values.
    const facts = await page.evaluate(() => [...document.querySelectorAll('.lbB-fact')].map((f) => [f.querySelector('i').textContent, f.querySelector('span').textContent]));
    assert.deepEqual(facts, words.chips.map((c) => [c.kind[0].toUpperCase() + c.kind.slice(1), c.value]));
    assert.ok(facts.some(([k, v]) => k === 'Email' && v === 'billing@example.com'), JSON.stringify(facts));
    await toastAfter(page, 'Copied', () => page.click(`.lbB-fact:has(i:text-is("Email"))`));
    assert.equal((await clip()).at(-1), 'billing@example.com');
    await toastAfter(page, 'Copied', () => page.click('[data-act="copy-all"]'));
    assert.equal((await clip()).at(-1), words.text);
    assert.equal(await page.textContent('.lbB-alltext'), words.text);
    // Four copies, one find.
    assert.equal(await h.kv('lib:found:' + utcDay()), '1');
  });

  it('a blank picture gives no words; a damaged file gives the error block; a hostile name shows literally', async () => {
    const { page, h, fx } = s;
    await h.emit('files-dropped', [fx.f.blank]);
    await until(page, async () => (await textOf(page, '#mid'))?.includes('No words found in this picture.'), { what: 'no words', timeout: 30000 });
    assert.equal(await page.textContent('.lbB-err'), 'No words found in this picture.Try a sharper picture, or one where the text is larger.');
    await h.emit('files-dropped', [fx.f.broken]);
    await until(page, async () => (await textOf(page, '.lbB-err b')) === "We couldn't read the words in broken.png.", { what: 'the error block', timeout: 30000 });
    const native = await h.reply('grab_text', { path: fx.f.broken });
    assert.equal(native.ok, false);
    assert.equal(await page.textContent('.lbB-err span'),
      "It may be damaged or in a format Vellumark can't read. Try a clearer picture or another file. Nothing was changed or uploaded." + native.error);
    await shot(page, 'grab-host-error');
    await h.emit('files-dropped', [fx.f.hostile]);
    await until(page, async () => (await texts(page, '.lbB-gi b')).includes(`${HF}.png`), { what: 'the hostile name' });
    await clean(page);
  });
});

// ---- Copied text ----

function seedCopied(home) {
  homeFolders(home);
  const at = (ago) => new Date(Date.now() - ago).toISOString().replace(/\.\d+Z$/, 'Z');
  const copied = (ago, app, text) => event({ source_type: 'clipboard', event_type: 'copied', timestamp_start: at(ago), application_name: app, extracted_text: text });
  return {
    events: [
      copied(5 * 60000, 'Firefox', 'https://lake.example.org/trains'),
      copied(20 * 60000, H, `Meeting about the lake ${H}`),
      copied(DAY + HOUR, 'GNOME Terminal', 'git log --oneline --since=yesterday'),
      copied(3 * DAY, 'Slack', 'Lunch on Thursday?'),
    ],
  };
}

describe('Copied text on the real host', () => {
  const s = onHost(seedCopied, { kv: { ['lib:clip_skipped:' + utcDay()]: '2' } });

  it('copies over several days show their day groups, badges and privacy line; a search runs after the pause; Copy reaches the clipboard', async () => {
    const { page, h } = s;
    await go(page, 'tools', { tab: 'copied' });
    await seen(page, '.lbA-clip', 'the copies');
    // The day groups of the seeded times, counted in whole days of Berlin.
    const daysBack = (ms) => Math.round((Date.parse(berlinDay(Date.now())) - Date.parse(berlinDay(ms))) / DAY);
    const group = (d) => (d <= 0 ? 'Today' : d === 1 ? 'Yesterday' : d <= 6 ? 'Earlier this week' : 'Earlier');
    const want = [...new Set(s.fx.events.map((e) => group(daysBack(Date.parse(e.timestamp_start)))))];
    assert.deepEqual(await texts(page, '.lbA-grp'), want);
    assert.deepEqual(await texts(page, '.lbA-clip .ap'), ['WEB', 'IMGS', 'TERM', 'CHAT']);
    assert.equal(await page.textContent('#lbA-lock'), 'Passwords, codes and card numbers are never saved. 2 copies were left out this week because they looked private.');
    assert.equal((await texts(page, '.lbA-clip .txt > div'))[1], `Meeting about the lake ${H}`);
    await clean(page);
    await shot(page, 'copied-host');

    await page.locator('#lbA-q').pressSequentially('lake');
    await settle(page, 200);
    assert.equal((await invoked(h, 'copied_text_list')).length, 1, 'not before the pause');
    await page.clock.runFor(30);
    await until(page, async () => (await count(page, '.lbA-clip')) === 2, { what: 'the search' });
    assert.deepEqual((await invoked(h, 'copied_text_list')).at(-1), { query: 'lake' });
    await page.locator('.lbA-clip').first().locator('[data-act="copy"]').click();
    await until(page, async () => (await h.calls('clipboard')).includes('write_text "https://lake.example.org/trains"'), { what: 'the copy' });
  });
});
