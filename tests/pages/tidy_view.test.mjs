// Tidy on the scripted interface: the four cards and the combined button, each change after
// its confirmation and undone from a toast, a done row or the history, the file that was
// edited since, hiding, the off, error and tidy states, a load held back behind a newer one,
// and a long list of renames that stays small wherever it is scrolled.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, scriptedShell, bootReply, calls, shot, NOW } from './rig.mjs';
import { HOLD, release } from './memory-fixture.mjs';

const D = '/home/alex/Downloads/';
const rename = (i) => ({ path: `${D}scan000${i}.pdf`, event_id: 10 + i, old_name: `scan000${i}.pdf`, new_name: `Invoice 204${i}.pdf`, found: ['Invoice', `204${i}`, 'Billing'], confidence: 0.9 });
const group = (id, title, label, n) => ({
  id, title, description: 'Bills and receipts from your downloads', count: n, dest_label: label, dest_dir: '/home/alex/Documents/' + title,
  files: Array.from({ length: n }, (_, k) => `${D}${title}-${k}.pdf`), thumbs: [{ event_id: 1, path: `${D}${title}-0.png` }],
});
const item = (name, size, why = 'Same as the newer copy') => ({ path: D + name, name, size, why });
const SUGGESTIONS = {
  renames: Array.from({ length: 6 }, (_, i) => rename(i + 1)),
  groups: [group('type:invoices', 'Invoices', 'Documents › Invoices', 3), group('project:4', 'Lantern', 'Documents › Lantern', 2)],
  space: [
    { key: 'identical', title: 'Identical copies', bytes: 4000, count: 2, items: [item('a (1).pdf', 2000), item('b (1).pdf', 2000)] },
    { key: 'installers', title: 'Installers you already used', bytes: 5_000_000, count: 5, items: [1, 2, 3, 4, 5].map((k) => item(`setup-${k}.deb`, 1_000_000, 'Installed')) },
    { key: 'videos', title: 'Big videos', bytes: 0, count: 0, items: [] },
  ],
  safe: [{ path: D + 'passport.pdf', name: 'passport.pdf', label: 'Passport', event_id: 3 }, { path: D + 'bank.pdf', name: 'bank.pdf', label: 'Bank statement', event_id: 4 }],
  count: 21, space_bytes: 5_004_000,
};
const SETTINGS = { tidy_on: true, private_folder: '/home/alex/Documents/Safe place' };
const outcome = (group_id, done, skipped = [], bytes = 0) => ({ group_id, done, skipped, action_ids: [], bytes });
const HISTORY = [
  { group_id: 7, ts_ms: NOW - 60000, kind: 'trash', count: 2, undone: false, summary: 'Moved to the Trash · 2 files' },
  { group_id: 6, ts_ms: NOW - 86400000, kind: 'rename', count: 1, undone: true, summary: 'Renamed “a.pdf” to “b.pdf”' },
];
const answers = {
  bootstrap: bootReply(), get_settings: SETTINGS, tidy_suggestions: SUGGESTIONS, tidy_history: HISTORY, tidy_count: 21,
  tidy_rename: outcome(11, 6), tidy_move: outcome(12, 3), tidy_trash: outcome(13, 7, [], 5_004_000), tidy_keep_safe: outcome(14, 2),
  tidy_undo: { Done: { restored: 3 } }, tidy_hide: null,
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

async function fresh(over = {}, { view = true, ...opts } = {}) {
  if (p) {
    p.check();
    await p.close();
  }
  p = await open(chrome.browser, server.origin, '/index.html', { ...opts, initScript: { content: scriptedShell({ ...answers, ...over }).content + HOLD } });
  await ready(p.page);
  await settle(p.page, 40);
  if (view) await tidy(p.page);
  return p.page;
}
// The view's promise is not awaited: a held reply would hold the test.
const tidy = (page) => page.evaluate(() => { window.__vm.navigate('tidy'); }).then(() => settle(page));
const text = (page, sel) => page.locator(sel).first().textContent();
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const toasts = (page) => texts(page, '.toast span');
const keyed = (page, cmd, map) => page.evaluate(([c, m]) => { window.__rig.keyed[c] = m; }, [cmd, map]);
const answer = (page, cmd, v) => page.evaluate(([c, x]) => { window.__rig.answers[c] = x; }, [cmd, v]);
// Scrolls the view area to a fraction of its height and counts the elements of the page and
// the rename rows drawn. The scroll event is sent at once: the rig's clock holds frames.
const scrollTo = (page, f) => page.evaluate((x) => {
  const el = document.getElementById('view');
  el.scrollTop = (el.scrollHeight - el.clientHeight) * x;
  el.dispatchEvent(new Event('scroll'));
  return [document.getElementsByTagName('*').length, document.querySelectorAll('.lbB-rn').length];
}, f);
const click = async (page, sel) => {
  await page.click(sel);
  await settle(page);
};

describe('the cards', () => {
  it('draw in order with their titles, rows, buttons and the combined action', async () => {
    const page = await fresh();
    assert.deepEqual(await page.$$eval('#body .lbB-tcard', (c) => c.map((x) => [x.id, x.hidden, x.style.getPropertyValue('--c')])),
      [['t-names', false, 'var(--accent)'], ['t-move', false, '#5e5ce6'], ['t-space', false, 'var(--green)'], ['t-safe', false, 'var(--orange)']]);
    assert.deepEqual(await texts(page, '.lbB-hd .tt b'), ['Give 6 files proper names', 'Put things together', 'Space you can get back: 5.0 MB', 'Keep these safe']);
    assert.deepEqual(await texts(page, '.lbB-hd .tt span'), [
      "Named after what's inside them. Edit any name before you rename.", 'Files that belong together, moved into one folder.',
      'Goes to the Trash, so you can always put it back.', '2 files in Downloads or Desktop look private.']);
    assert.deepEqual(await texts(page, '.lbB-hd [data-act="apply"]'), ['Rename 6 files', 'Move 5 files into 2 folders', 'Move 7 files to the Trash', 'Move 2 files to Documents › Safe place']);
    assert.equal(await text(page, '#t-both'), 'Rename 6 files and move 5 into 2 folders');

    // Five renames, the link for the sixth, and the first row's parts.
    assert.equal(await page.locator('.lbB-rn').count(), 5);
    assert.equal(await text(page, '.lbB-more'), '+ 1 more');
    const row = await page.$eval('.lbB-rn', (r) => ({
      old: r.querySelector('.old').textContent, tip: r.querySelector('.old').title, name: r.querySelector('input.nm').value,
      why: r.querySelector('.why').textContent, whyTip: r.querySelector('.why').title, marks: r.querySelectorAll('.why mark').length,
      buttons: [...r.querySelectorAll('button')].map((b) => [b.textContent, b.title]),
    }));
    assert.deepEqual(row, {
      old: 'scan0001.pdf', tip: 'scan0001.pdf', name: 'Invoice 2041.pdf', why: 'found Invoice, 2041', whyTip: 'Invoice, 2041, Billing', marks: 2,
      buttons: [['Rename', 'Rename just this file'], ['Skip', 'Leave this file as it is']],
    });
    await click(page, '.lbB-more');
    assert.equal(await page.locator('.lbB-rn').count(), 6);

    // Groups: one row each, with the destination and the row's own button.
    assert.deepEqual(await page.$$eval('.lbB-mv', (rows) => rows.map((r) => [r.querySelector('.txt b').textContent, r.querySelector('.lbB-fold').textContent,
      r.querySelector('[data-act="move-one"]').textContent, r.querySelector('[data-act="move-one"]').title])), [
      ['Invoices', 'Documents › Invoices', 'Move these 3', 'Move just these files to Documents › Invoices'],
      ['Lantern', 'Documents › Lantern', 'Move these 2', 'Move just these files to Documents › Lantern']]);

    // The space card: shown categories, their bar and rows.
    assert.deepEqual(await page.$$eval('.lbB-bar i', (b) => b.map((i) => [i.style.width, i.title])), [['0.1%', 'Identical copies'], ['99.9%', 'Installers you already used']]);
    assert.deepEqual(await page.$$eval('.lbB-fr', (rows) => rows.map((r) => [r.querySelector('.nm').textContent, r.querySelector('.sz').textContent, r.querySelector('.n').textContent])), [
      ['Identical copies · the newest stays', '4 KB', '2 files'], ['Installers you already used', '5.0 MB', '5 files']]);
    assert.deepEqual(await page.$$eval('.lbB-safe', (rows) => rows.map((r) => [r.querySelector('.nm').textContent, r.querySelector('.lbl').textContent])), [['passport.pdf', 'Passport'], ['bank.pdf', 'Bank statement']]);
    assert.equal(await text(page, '#t-safe .lbB-note'), 'Checked on this computer. Nothing is uploaded. They move to Documents › Safe place and are never deleted.');
    assert.deepEqual(await texts(page, '.lbB-hrow'), [`Today, 9:59 AMMoved to the Trash · 2 filesUndo`, 'Yesterday, 10:00 AMRenamed “a.pdf” to “b.pdf”Undone']);
    assert.equal(await page.locator('.lbB-hrow .what.undone').count(), 1);
    await shot(page, 'tidy-cards');
    // At 1000 px or less the reason moves under the new name.
    await page.setViewportSize({ width: 960, height: 720 });
    const [name, why] = await page.$$eval('.lbB-rn[data-i="0"] input.nm, .lbB-rn[data-i="0"] .why', (els) => els.map((e) => e.getBoundingClientRect()));
    assert.ok(why.top >= name.bottom - 1 && Math.abs(why.left - name.left) < 2, JSON.stringify([name, why]));
    await shot(page, 'tidy-narrow');
    await page.setViewportSize({ width: 1100, height: 720 });

    // Unticking every rename disables the apply and hides the combined button.
    for (const box of await page.locator('.lbB-rn input[type=checkbox]').all()) await box.uncheck();
    assert.equal(await text(page, '#t-names [data-act="apply"]'), 'Tick files to rename');
    assert.equal(await page.locator('#t-names [data-act="apply"]').isDisabled(), true);
    assert.equal(await page.locator('#t-both').isHidden(), true);
  });

  it('on Windows the bin is the Recycle Bin, and without a private folder the label is Documents › Private', async () => {
    const page = await fresh({ bootstrap: bootReply({ platform: 'Windows' }), get_settings: { tidy_on: true, private_folder: null } }, { ua: 'windows' });
    assert.equal(await text(page, '#t-space [data-act="apply"]'), 'Move 7 files to the Recycle Bin');
    assert.equal(await text(page, '#t-safe [data-act="apply"]'), 'Move 2 files to Documents › Private');
    assert.equal(await text(page, '#histwrap .lbB-note'), 'Tidy never deletes anything for good. Removed files go to the Recycle Bin.');
  });
});

describe('changes', () => {
  it('renaming after the confirmation, a typed name, the done row and its undo', async () => {
    const page = await fresh({ tidy_rename: outcome(11, 5, ['scan0006.pdf is open in another app']) });
    await page.locator('.lbB-rn input.nm').nth(1).fill('  Rental contract.pdf ');
    await click(page, '#t-names [data-act="apply"]');
    assert.equal(await text(page, '.sheet h3'), 'Rename 6 files?');
    assert.equal(await text(page, '.sheet p'), 'This will rename 6 files. Nothing is deleted. You can undo it any time in Tidy history.');
    assert.deepEqual(await texts(page, '.sheet .lbB-sumlist li'), ['scan0001.pdf → Invoice 2041.pdf', 'scan0002.pdf → Rental contract.pdf', 'scan0003.pdf → Invoice 2043.pdf', 'scan0004.pdf → Invoice 2044.pdf', 'and 2 more']);
    await shot(page, 'tidy-confirm');
    await click(page, '.sheet [data-result="cancel"]');
    assert.deepEqual(await calls(page, 'tidy_rename'), []);

    // Escape and a click outside are no answer either.
    await click(page, '#t-names [data-act="apply"]');
    await page.keyboard.press('Escape');
    await settle(page);
    assert.deepEqual(await calls(page, 'tidy_rename'), []);

    await click(page, '#t-names [data-act="apply"]');
    await click(page, '.sheet [data-result="apply"]');
    const [sent] = await calls(page, 'tidy_rename');
    assert.equal(sent.items.length, 6);
    assert.deepEqual(sent.items[1], [`${D}scan0002.pdf`, 'Rental contract.pdf']);
    assert.equal(await text(page, '#t-names .lbB-done .msg'), '5 files renamed · 1 left alone: scan0006.pdf is open in another appYou can undo this any time in Tidy history.');
    assert.equal(await page.locator('#t-both').isHidden(), true, 'a done card ends the combined action');
    assert.equal((await toasts(page)).at(-1), '5 files renamed · 1 left alone: scan0006.pdf is open in another app');
    assert.ok((await calls(page, 'tidy_count')).length >= 2, 'the badge refreshes');
    await shot(page, 'tidy-done-row');

    const loads = (await calls(page, 'tidy_suggestions')).length;
    await click(page, '#t-names [data-act="undo-done"]');
    assert.deepEqual(await calls(page, 'tidy_undo'), [{ group: 11 }]);
    assert.equal((await toasts(page)).at(-1), 'Undone');
    assert.equal((await calls(page, 'tidy_suggestions')).length, loads + 1);
    assert.equal(await page.locator('#t-names .lbB-done').count(), 0, 'the reload forgets the done row');
  });

  it('names that are empty block the card, the combined action and a row', async () => {
    const page = await fresh();
    await page.locator('.lbB-rn input.nm').first().fill('   ');
    for (const sel of ['#t-names [data-act="apply"]', '#t-both']) {
      await click(page, sel);
      assert.equal(await page.locator('.sheet').count(), 0);
      assert.equal((await toasts(page)).at(-1), 'Every ticked file needs a name.');
    }
    await click(page, '.lbB-rn [data-act="rename-one"]');
    assert.equal((await toasts(page)).at(-1), 'Type a name first.');
    // An unticked row with no name does not block the card.
    await page.locator('.lbB-rn input[type=checkbox]').first().uncheck();
    await click(page, '#t-names [data-act="apply"]');
    assert.equal(await text(page, '.sheet h3'), 'Rename 5 files?');
    assert.deepEqual(await calls(page, 'tidy_rename'), []);
  });

  it('a row renames alone, keeps the other rows and offers Undo in its toast', async () => {
    const page = await fresh({ tidy_rename: outcome(21, 1) });
    await page.evaluate(() => window.__rig.holds.add('tidy_rename'));
    await click(page, '.lbB-rn:nth-child(2) [data-act="rename-one"]');
    // While it works the row's button spins and every other action waits.
    assert.equal(await page.locator('.lbB-rn:nth-child(2) [data-act="rename-one"] .spinner').count(), 1);
    await click(page, '#t-move [data-act="apply"]');
    assert.equal(await page.locator('.sheet').count(), 0, 'busy: the card action is ignored');
    await release(page, 0, outcome(21, 1));
    await settle(page);
    assert.deepEqual(await calls(page, 'tidy_rename'), [{ items: [[`${D}scan0002.pdf`, 'Invoice 2042.pdf']] }]);
    assert.equal(await text(page, '#t-names .lbB-hd .tt b'), 'Give 5 files proper names');
    assert.equal(await page.locator('.lbB-done').count(), 0);
    assert.equal(await text(page, '.toast span'), 'Renamed to “Invoice 2042.pdf”');
    await click(page, '.toast button');
    assert.deepEqual(await calls(page, 'tidy_undo'), [{ group: 21 }]);
  });

  it('a row whose rename changes nothing comes back with its reason', async () => {
    const page = await fresh({ tidy_rename: outcome(null, 0, ['scan0001.pdf is no longer there']) });
    await click(page, '.lbB-rn [data-act="rename-one"]');
    assert.equal((await toasts(page)).at(-1), 'Not renamed: scan0001.pdf is no longer there');
    assert.equal(await text(page, '.lbB-rn [data-act="rename-one"]'), 'Rename');
    assert.equal(await page.locator('.lbB-rn').count(), 5);
  });

  it('moving groups one after another: a later failure keeps the moves made', async () => {
    const page = await fresh();
    const [first, second] = SUGGESTIONS.groups.map((g) => JSON.stringify({ args: { files: g.files, dest_dir: g.dest_dir, label: g.dest_label, kind: 'group' } }));
    await keyed(page, 'tidy_move', { [first]: outcome(31, 2, ['Invoices-2.pdf is hidden']), [second]: { reject: 'The disk is full' } });
    await click(page, '#t-move [data-act="apply"]');
    assert.equal(await text(page, '.sheet h3'), 'Move 5 files into 2 folders?');
    assert.deepEqual(await texts(page, '.sheet .lbB-sumlist li'), ['3 files → Documents › Invoices', '2 files → Documents › Lantern']);
    await click(page, '.sheet [data-result="apply"]');
    assert.equal((await calls(page, 'tidy_move')).length, 2);
    assert.equal(await text(page, '#t-move .lbB-done .msg'), '2 files moved into 1 folder · 1 left alone: Invoices-2.pdf is hiddenYou can undo this any time in Tidy history.');
    assert.deepEqual((await toasts(page)).slice(-2), ['2 files moved into 1 folder · 1 left alone: Invoices-2.pdf is hidden', 'The disk is full']);

    // When the first group already fails, nothing moved and the card stays.
    const again = await fresh();
    await keyed(again, 'tidy_move', { [first]: { reject: 'That folder is outside the folders Tidy may change' } });
    await click(again, '#t-move [data-act="apply"]');
    await click(again, '.sheet [data-result="apply"]');
    assert.equal((await calls(again, 'tidy_move')).length, 1);
    assert.equal((await toasts(again)).at(-1), 'That folder is outside the folders Tidy may change');
    assert.equal(await text(again, '#t-move [data-act="apply"]'), 'Move 5 files into 2 folders');
    assert.equal(await again.locator('#t-move .lbB-done').count(), 0);
  });

  it('the combined action renames, then moves, with one Undo toast for every group', async () => {
    const page = await fresh();
    await keyed(page, 'tidy_move', { [JSON.stringify({ args: { files: SUGGESTIONS.groups[1].files, dest_dir: SUGGESTIONS.groups[1].dest_dir, label: 'Documents › Lantern', kind: 'group' } })]: outcome(33, 2) });
    await click(page, '#t-both');
    assert.equal(await text(page, '.sheet h3'), 'Rename 6 files and move 5 into 2 folders?');
    assert.equal(await page.locator('.sheet .lbB-sumlist li').count(), 7);
    await click(page, '.sheet [data-result="apply"]');
    assert.deepEqual((await calls(page)).filter(([c]) => c === 'tidy_rename' || c === 'tidy_move').map(([c]) => c), ['tidy_rename', 'tidy_move', 'tidy_move']);
    assert.equal(await page.locator('.lbB-done').count(), 2);
    assert.equal((await toasts(page)).at(-1), '6 files renamed and 5 files moved');
    await click(page, '.toast button');
    assert.deepEqual(await calls(page, 'tidy_undo'), [{ group: 11 }, { group: 12 }, { group: 33 }]);
  });

  it('the space card: partial ticks, the file lists, hiding a file and moving to the Trash', async () => {
    const page = await fresh();
    await click(page, '#t-space [data-act="expand"]');
    assert.equal(await text(page, '#t-space [data-act="expand"]'), 'Hide the files');
    assert.equal(await page.locator('.lbB-fi').count(), 7);
    const installers = page.locator('.lbB-fi[data-c="1"] input');
    for (const k of [0, 1, 2]) await installers.nth(k).uncheck();
    const row = await page.$eval('.lbB-fr[data-c="1"]', (r) => [r.querySelector('input').checked, r.querySelector('input').indeterminate, r.querySelector('.sz').textContent, r.querySelector('.n').textContent]);
    assert.deepEqual(row, [false, true, '2.0 MB', '2 of 5']);
    assert.equal(await text(page, '#t-space .lbB-hd .tt b'), 'Space you can get back: 2.0 MB');
    assert.equal(await text(page, '#t-space [data-act="apply"]'), 'Move 4 files to the Trash');
    await shot(page, 'tidy-space-open');

    // The category's box ticks all of them again.
    await page.locator('.lbB-fr[data-c="1"] input').check();
    assert.equal(await text(page, '.lbB-fr[data-c="1"] .n'), '5 files');
    assert.equal(await page.locator('.lbB-fi[data-c="1"] input:checked').count(), 5);

    // Not now on the two identical copies: the category goes and the bar is drawn again.
    // The button shows only under the pointer.
    assert.equal(await page.locator('.lbB-fi[data-c="0"] [data-act="hide-file"]').first().isVisible(), false);
    await page.hover('.lbB-fi[data-c="0"]');
    await click(page, '.lbB-fi[data-c="0"] [data-act="hide-file"]');
    assert.equal(await text(page, '.lbB-fr[data-c="0"] .n'), '1 file');
    await page.hover('.lbB-fi[data-c="0"]');
    await click(page, '.lbB-fi[data-c="0"] [data-act="hide-file"]');
    assert.deepEqual(await calls(page, 'tidy_hide'), [{ kind: 'file', key: `${D}a (1).pdf` }, { kind: 'file', key: `${D}b (1).pdf` }]);
    assert.equal(await page.locator('.lbB-fr').count(), 1);
    assert.deepEqual(await page.$$eval('.lbB-bar i', (b) => b.map((i) => i.style.width)), ['100%']);

    await click(page, '#t-space [data-act="apply"]');
    assert.equal(await text(page, '.sheet h3'), 'Move 5 files (5.0 MB) to the Trash?');
    assert.equal(await text(page, '.sheet p'), 'This will move 5 files (5.0 MB) to the Trash. Nothing is deleted for good. You can put them back from the Trash, or with Undo in Tidy history.');
    assert.equal(await page.locator('.sheet .lbB-sumlist').count(), 0);
    await click(page, '.sheet [data-result="apply"]');
    assert.deepEqual(await calls(page, 'tidy_trash'), [{ files: [1, 2, 3, 4, 5].map((k) => `${D}setup-${k}.deb`) }]);
    assert.equal(await text(page, '#t-space .lbB-done .msg'), '5.0 MB moved to the TrashYou can undo this any time in Tidy history.');
    assert.equal(await text(page, '#t-space .lbB-done button'), 'Put back');
  });

  it('an edited file: Leave it keeps the done row, Put it back anyway forces the undo', async () => {
    const page = await fresh();
    await keyed(page, 'tidy_undo', { [JSON.stringify({ group: 14 })]: { Changed: { name: 'passport.pdf' } }, [JSON.stringify({ group: 14, force: true })]: { Done: { restored: 2 } } });
    await click(page, '#t-safe [data-act="apply"]');
    assert.equal(await text(page, '.sheet h3'), 'Move 2 files to Documents › Safe place?');
    await click(page, '.sheet [data-result="apply"]');
    assert.deepEqual(await calls(page, 'tidy_keep_safe'), [{ files: [`${D}passport.pdf`, `${D}bank.pdf`] }]);

    await click(page, '#t-safe [data-act="undo-done"]');
    assert.equal(await text(page, '.sheet h3'), 'This file was changed since Tidy moved it.');
    assert.equal(await text(page, '.sheet p'), '“passport.pdf” has been edited. Put it back anyway?');
    await shot(page, 'tidy-changed-sheet');
    await click(page, '.sheet [data-result="leave"]');
    assert.equal(await page.locator('#t-safe [data-act="undo-done"]').isEnabled(), true);
    assert.ok(!(await toasts(page)).includes('Undone'));

    await click(page, '#t-safe [data-act="undo-done"]');
    await click(page, '.sheet [data-result="force"]');
    assert.deepEqual((await calls(page, 'tidy_undo')).slice(-2), [{ group: 14 }, { group: 14, force: true }]);
    assert.equal((await toasts(page)).at(-1), 'Undone');
  });

  it('undo from the history, a file no longer there, and a failed undo', async () => {
    const page = await fresh();
    await keyed(page, 'tidy_undo', { [JSON.stringify({ group: 7 })]: { Missing: { name: 'a (1).pdf' } } });
    await click(page, '.lbB-hrow [data-h="0"]');
    assert.equal((await toasts(page)).at(-1), 'Couldn\'t put back “a (1).pdf” — it isn\'t where Tidy left it any more.');
    assert.equal(await page.locator('.lbB-hrow [data-h="0"]').isEnabled(), true);
    await keyed(page, 'tidy_undo', { [JSON.stringify({ group: 7 })]: { reject: 42 } });
    await click(page, '.lbB-hrow [data-h="0"]');
    assert.equal((await toasts(page)).at(-1), "That couldn't be undone.");
    await keyed(page, 'tidy_undo', {});
    const loads = (await calls(page, 'tidy_suggestions')).length;
    await click(page, '.lbB-hrow [data-h="0"]');
    assert.equal((await toasts(page)).at(-1), 'Undone');
    assert.equal((await calls(page, 'tidy_suggestions')).length, loads + 1);
  });
});

describe('hiding', () => {
  it('Skip, a group\'s Not now and a card\'s Not now', async () => {
    const page = await fresh();
    await click(page, '.lbB-rn [data-act="skip"]');
    assert.equal(await text(page, '#t-names .lbB-hd .tt b'), 'Give 5 files proper names');
    await click(page, '.lbB-mv [data-act="hide-one"]');
    assert.equal(await page.locator('.lbB-mv').count(), 1);
    assert.equal(await text(page, '#t-both'), 'Rename 5 files and move 2 to Documents › Lantern');
    await click(page, '#t-names [data-act="hide-all"]');
    assert.equal(await page.locator('#t-names').isHidden(), true);
    assert.equal((await toasts(page)).at(-1), 'Okay — Vellumark won\'t suggest this again for now.');
    await click(page, '#t-safe [data-act="hide-all"]');
    assert.deepEqual(await calls(page, 'tidy_hide'), [
      { kind: 'rename', key: `${D}scan0001.pdf` }, { kind: 'group', key: 'type:invoices' },
      ...[2, 3, 4, 5, 6].map((i) => ({ kind: 'rename', key: `${D}scan000${i}.pdf` })),
      { kind: 'safe', key: `${D}passport.pdf` }, { kind: 'safe', key: `${D}bank.pdf` },
    ]);
    assert.equal(await page.locator('#t-both').isHidden(), true);
  });

  it('a failed hide is silent and the rest stays hidden', async () => {
    const page = await fresh({ tidy_hide: { reject: 'database is locked' } });
    await click(page, '#t-move [data-act="hide-all"]');
    assert.equal(await page.locator('#t-move').isHidden(), true);
    assert.deepEqual(await toasts(page), ['Okay — Vellumark won\'t suggest this again for now.']);
  });
});

describe('states', () => {
  it('off, failed, tidy, and a done row that outlives its list', async () => {
    let page = await fresh({ get_settings: { tidy_on: false } });
    assert.equal(await text(page, '.lbB-state h3'), 'Tidy is switched off');
    assert.equal(await text(page, '.lbB-state p'), "You can turn it back on in Settings. Nothing is changed while it's off.");
    assert.deepEqual(await calls(page, 'tidy_suggestions'), []);
    assert.equal((await calls(page, 'tidy_history')).length, 1);
    assert.equal(await page.locator('#t-both').isHidden(), true);
    await shot(page, 'tidy-off');
    await click(page, '.lbB-state .btn');
    assert.equal(await page.evaluate(() => JSON.stringify(window.__vm.sub ?? null)), 'null');
    assert.equal(await page.locator('.nav-item.active').getAttribute('data-view'), 'settings');

    // A reply without tidy_on counts as on.
    page = await fresh({ get_settings: {} });
    assert.equal((await calls(page, 'tidy_suggestions')).length, 1);

    page = await fresh({ tidy_suggestions: { reject: 'The Documents folder could not be read' } });
    assert.equal(await text(page, '.lbB-state h3'), "Couldn't check just now");
    assert.equal(await text(page, '.lbB-state p'), 'The Documents folder could not be read');
    assert.equal(await page.locator('#t-again').isEnabled(), true);
    page = await fresh({ get_settings: { reject: { code: 1 } } });
    assert.equal(await text(page, '.lbB-state p'), 'Something went wrong while looking through your folders.');
    await shot(page, 'tidy-error');

    page = await fresh({ tidy_suggestions: { renames: [], groups: [], space: [{ key: 'videos', title: 'Big videos', bytes: 0, count: 0, items: [] }], safe: [] }, tidy_history: { reject: 'no history' } });
    assert.equal(await text(page, '.lbB-state h3'), 'Everything looks tidy.');
    assert.equal(await text(page, '.lbB-state p'), 'Nothing to suggest in Downloads, Desktop or Documents right now. Vellumark keeps checking quietly in the background.');
    assert.equal(await text(page, '.lbB-hist'), 'Nothing yet. Changes you make here will show up so you can undo them.');
    await shot(page, 'tidy-empty');

    page = await fresh({ tidy_suggestions: { renames: [], groups: [], space: [], safe: [SUGGESTIONS.safe[0]] } });
    await click(page, '#t-safe [data-act="apply"]');
    await click(page, '.sheet [data-result="apply"]');
    assert.equal(await page.locator('.lbB-state').count(), 0);
    assert.equal(await page.locator('#t-safe .lbB-done').count(), 1);
  });

  it('files not yet read are no tidy folder: the view says it is still reading and looks again', async () => {
    const EMPTY = { renames: [], groups: [], space: [], safe: [] };
    let page = await fresh({ tidy_suggestions: EMPTY, catchup_status: { running: true, done: 3, total: 4 } });
    assert.equal(await text(page, '.lbB-state h3'), 'Still reading your files…');
    assert.equal(await text(page, '.lbB-state p'), 'Vellumark is looking at files that just arrived in your folders. Suggestions show up here in a moment.');
    await shot(page, 'tidy-reading');
    // It looks again every two seconds while the library reads, then loads the suggestions.
    await settle(page, 2000);
    assert.equal((await calls(page, 'tidy_suggestions')).length, 1);
    await answer(page, 'catchup_status', { running: false, done: 4, total: 4 });
    await answer(page, 'tidy_suggestions', { ...EMPTY, renames: [rename(1)] });
    await settle(page, 2000);
    await settle(page);
    assert.equal((await calls(page, 'tidy_suggestions')).length, 2);
    assert.equal(await page.locator('#t-names .lbB-rn').count(), 1);
    assert.equal(await page.locator('#t-reading').isHidden(), true);

    // With suggestions on screen, a note says more may follow; Check again asks afresh.
    page = await fresh({ catchup_status: { running: true, done: 1, total: 9 } });
    assert.equal(await page.locator('#t-reading').isVisible(), true);
    assert.equal(await text(page, '#t-reading'), 'Still reading new files — more suggestions may follow.');
    await answer(page, 'catchup_status', { running: false, done: 9, total: 9 });
    await click(page, '#t-again');
    assert.equal((await calls(page, 'tidy_suggestions')).length, 2);
    assert.equal(await page.locator('#t-reading').isHidden(), true);
    // A failed question about the library counts as done reading.
    page = await fresh({ tidy_suggestions: EMPTY, catchup_status: { reject: 'locked' } });
    assert.equal(await text(page, '.lbB-state h3'), 'Everything looks tidy.');
  });

  it('the loader, and a held-back older load that is never drawn', async () => {
    const page = await fresh({}, { view: false });
    await page.evaluate(() => window.__rig.holds.add('tidy_suggestions'));
    await tidy(page);
    assert.equal(await text(page, '.lbB-state h3'), 'Looking through your folders…');
    assert.equal(await text(page, '.lbB-state p'), 'Vellumark is checking Downloads, Desktop and Documents on this computer. This can take a few seconds.');
    assert.equal(await page.locator('#t-again').isDisabled(), true);
    await shot(page, 'tidy-loading');
    // A second load (after an undo, as "Check again" cannot be pressed while the first waits).
    await page.evaluate(() => document.getElementById('t-again').removeAttribute('disabled'));
    await click(page, '#t-again');
    const newer = { ...SUGGESTIONS, renames: [rename(8)] };
    await release(page, 1, newer);
    await settle(page);
    await release(page, 0, SUGGESTIONS);
    await settle(page);
    assert.equal(await text(page, '#t-names .lbB-hd .tt b'), 'Give 1 file proper names');
    assert.equal(await page.locator('.lbB-rn').count(), 1);
  });
});

describe('a long list', () => {
  it('6,000 renames shown stay within the element bound wherever scrolled, and typed names survive', async () => {
    const many = Array.from({ length: 6000 }, (_, i) => ({ ...rename(1), path: `${D}file-${i}.pdf`, old_name: `file-${i}.pdf`, new_name: `Named ${i}.pdf` }));
    const page = await fresh({ tidy_suggestions: { ...SUGGESTIONS, renames: many } });
    assert.equal(await text(page, '.lbB-more'), '+ 5995 more');
    await click(page, '.lbB-more');
    await page.locator('.lbB-rn input.nm').nth(2).fill('Kept name.pdf');
    const counts = [];
    for (const f of [0, 0.5, 1, 0]) counts.push(await scrollTo(page, f));
    for (const [all, rows] of counts) {
      assert.ok(all < 20000, `${all} elements`);
      assert.ok(rows > 5 && rows < 400, `${rows} rows`);
    }
    assert.equal(await page.locator('.lbB-rn[data-i="2"] input.nm').inputValue(), 'Kept name.pdf');
    assert.equal(await text(page, '#t-names [data-act="apply"]'), 'Rename 6000 files');
    await click(page, '#t-names [data-act="apply"]');
    assert.equal(await text(page, '.sheet .lbB-sumlist li:nth-child(3)'), 'file-2.pdf → Kept name.pdf');
    assert.equal(await text(page, '.sheet .lbB-sumlist .more'), 'and 5996 more');
  });

  it('the space card\'s file lists, 3,000 and 2,000 files expanded: small wherever scrolled, ticks and totals right', async () => {
    const many = (key, title, n, size) => ({
      key, title, bytes: n * size, count: n, items: Array.from({ length: n }, (_, i) => item(`${key}-${i}.bin`, size)),
    });
    const space = [many('identical', 'Identical copies', 3000, 100_000), many('installers', 'Installers you already used', 2000, 10_000)];
    const page = await fresh({ tidy_suggestions: { ...SUGGESTIONS, space, space_bytes: 320_000_000 } });
    await click(page, '#t-space [data-act="expand"]');
    // Scrolls one category's list to a fraction of its height: the elements of the page, the
    // rows of that list drawn and the first and last of them.
    const at = (c, f) => page.evaluate(([ci, x]) => {
      const box = document.querySelector(`.lbB-files[data-c="${ci}"]`);
      box.scrollTop = (box.scrollHeight - box.clientHeight) * x;
      box.dispatchEvent(new Event('scroll'));
      const shown = [...box.querySelectorAll('.lbB-fi')].map((r) => Number(r.dataset.i));
      return [document.getElementsByTagName('*').length, shown.length, Math.min(...shown), Math.max(...shown)];
    }, [c, f]);
    const title = () => text(page, '#t-space .lbB-hd .tt b');
    const apply = () => text(page, '#t-space [data-act="apply"]');
    const category = (c) => page.$eval(`.lbB-fr[data-c="${c}"]`, (r) => [r.querySelector('input').checked, r.querySelector('input').indeterminate,
      r.querySelector('.sz').textContent, r.querySelector('.n').textContent]);
    for (const [c, n] of [[0, 3000], [1, 2000]]) {
      const [top, middle, end] = [await at(c, 0), await at(c, 0.5), await at(c, 1)];
      for (const [all, rows] of [top, middle, end]) {
        assert.ok(all < 20000, `${all} elements`);
        assert.ok(rows > 5 && rows < 400, `${rows} rows`);
      }
      assert.equal(top[2], 0);
      assert.ok(middle[2] > n * 0.3 && middle[3] < n * 0.7, `the middle shows ${middle[2]}–${middle[3]}`);
      assert.equal(end[3], n - 1);
    }
    assert.deepEqual([await title(), await apply()], ['Space you can get back: 320.0 MB', 'Move 5000 files to the Trash']);

    // A file in the middle unticked; the list scrolled away and back keeps it so.
    await at(0, 0.5);
    await page.locator('.lbB-fi[data-c="0"][data-i="1500"] input').uncheck();
    await settle(page);
    assert.deepEqual([await title(), await apply()], ['Space you can get back: 319.9 MB', 'Move 4999 files to the Trash']);
    assert.deepEqual(await category(0), [false, true, '299.9 MB', '2999 of 3000']);
    await at(0, 1);
    assert.equal(await page.locator('.lbB-fi[data-c="0"][data-i="1500"]').count(), 0, 'the row is not drawn far away');
    await at(0, 0.5);
    assert.equal(await page.locator('.lbB-fi[data-c="0"][data-i="1500"] input').isChecked(), false);
    assert.equal(await page.locator('.lbB-fi[data-c="0"][data-i="1501"] input').isChecked(), true);

    // The installers' box unticks all 2,000, those drawn and those far down alike.
    await page.locator('.lbB-fr[data-c="1"] input').uncheck();
    await settle(page);
    assert.deepEqual(await category(1), [false, false, '—', '0 of 2000']);
    assert.deepEqual([await title(), await apply()], ['Space you can get back: 299.9 MB', 'Move 2999 files to the Trash']);
    await at(1, 1);
    assert.equal(await page.locator('.lbB-fi[data-c="1"] input:checked').count(), 0);
    await page.locator('.lbB-fi[data-c="1"][data-i="1999"] input').check();
    await settle(page);
    assert.deepEqual(await category(1), [false, true, '10 KB', '1 of 2000']);
    assert.equal(await apply(), 'Move 3000 files to the Trash');
    await click(page, '#t-space [data-act="apply"]');
    assert.equal(await text(page, '.sheet h3'), 'Move 3000 files (299.9 MB) to the Trash?');
  });
});
