// The Settings view on the scripted interface: every change sends the whole settings
// object, a refused save puts the control and the object back, the list editors' entries
// as they are stored, the tabs' rows by platform, the figures and the deletions with their
// bounds and confirmations, export, removal, and replies holding markup shown as text.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, scriptedShell, bootReply, calls, shot } from './rig.mjs';
import { H, HOLD, release, nothingInjected } from './memory-fixture.mjs';

const SETTINGS = {
  memory_on: true, paused_until: '2026-06-10T09:00:00Z', capture_window_titles: true, capture_browser: true,
  capture_files: true, capture_downloads: true, screenshot_mode: 'full', clipboard_screenshots: false,
  remember_copied_text: true, capture_notes: true, extract_document_text: true,
  excluded_apps: ['keepassxc'], excluded_domains: ['bank.example.com'], excluded_folders: [],
  excluded_file_types: ['kdbx'], extra_watch_folders: [], retention: 'year1', index_existing_files: true,
  library_on: true, tidy_on: true, tidy_downloads: true, tidy_desktop: true, tidy_documents: true,
  private_folder: null, grab_card: true, search_stats: true,
};
const STATS = { events: 18452, threads: 1, screenshots: 1, web_pages: 1, files: 3388, first_event: '2026-06-10T06:30:00Z', db_bytes: 182452224 };
const SOURCES = {
  apps: Array.from({ length: 30 }, (_, i) => [`app.key.${i}`, i === 1 ? '' : `App ${i}`, 300 - i]),
  domains: [['planning.example.com', 310], ['recipes.example.org', 1]],
};
const answers = {
  bootstrap: bootReply({ paused_until: '2026-06-10T09:00:00Z' }), get_settings: SETTINGS, quick_mode: 'window',
  history_browsers: [
    { id: 'chrome', name: 'Chrome', profiles: 1, imported_at: '2026-06-10T07:15:00Z' },
    { id: 'firefox', name: 'Firefox', profiles: 2, imported_at: null },
  ],
  stats: STATS, memory_sources: SOURCES, delete_range: 0, delete_app: 1, delete_domain: 310,
  export_memory: '/home/u/Downloads/Vellumark export 2026-06-10 1000.json',
  whats_new: [], tidy_count: 0, indexing_status: { running: false },
};

let server;
let siteServer;
let chrome;
before(async () => {
  server = await serve();
  siteServer = await serve({ overrides: { '/js/site.js': "export const site = { website: 'https://vellumark.example/', changelog: 'https://vellumark.example/changelog' };\n" } });
  chrome = await launch();
});
after(async () => {
  await chrome?.close();
  await server?.close();
  await siteServer?.close();
});

let p;
// The view on the scripted interface, or on the sample data with `sample`; with `hold`, the
// commands named in window.__rig.holds wait until the test answers them.
async function settings(route, { over = {}, ua = 'linux', origin = server.origin, sample = false, hold = false } = {}) {
  if (p) {
    p.check();
    await p.close();
  }
  const initScript = sample ? null : [scriptedShell({ ...answers, ...over }), ...(hold ? [{ content: HOLD }] : [])];
  p = await open(chrome.browser, origin, '/index.html', { ua, initScript });
  await ready(p.page);
  await settle(p.page, 40);
  if (sample) await p.page.keyboard.press('Escape');
  await p.page.evaluate((r) => window.__vm.openRoute(r), route);
  await p.page.waitForSelector('#pane > *');
  await settle(p.page);
  return p.page;
}
after(async () => {
  p?.check();
  await p?.close();
});

const answer = (page, cmd, value) => page.evaluate(([c, v]) => { window.__rig.answers[c] = v; }, [cmd, value]);
const toasts = (page) => page.$$eval('.toast span', (els) => els.map((e) => e.textContent));
const lastToast = async (page) => (await toasts(page)).at(-1);
const saved = async (page) => (await calls(page, 'save_settings')).map((a) => a.settings);
const lastSaved = async (page) => (await saved(page)).at(-1);

describe('the tab bar and the About rows', () => {
  it('draws the four tabs, the route\'s tab marked, and an unknown tab shows General', async () => {
    for (const [route, on] of [['settings', 'general'], ['settings/privacy', 'privacy'], ['settings/storage', 'storage'], ['settings/nonsense', 'general']]) {
      const page = await settings(route);
      const tabs = await page.$$eval('.prefs-tab', (b) => b.map((x) => [x.dataset.tab, x.textContent, x.classList.contains('on')]));
      assert.deepEqual(tabs.map(([t, l]) => [t, l]), [['general', 'General'], ['privacy', 'Privacy'], ['browsers', 'Browsers'], ['storage', 'Storage']], route);
      assert.deepEqual(tabs.filter(([, , o]) => o).map(([t]) => t), [on], route);
    }
    const page = await settings('settings');
    await page.click('.prefs-tab[data-tab="browsers"]');
    await page.waitForSelector('#pane .row img.browser-logo');
    assert.equal(await page.$eval('.prefs-tab.on', (b) => b.dataset.tab), 'browsers');
  });

  it('hides the update, support and website rows without their addresses, and opens them with their addresses', async () => {
    let page = await settings('settings/general');
    assert.deepEqual(await page.$$eval('.kv > :nth-child(odd)', (e) => e.map((x) => x.textContent)), ['Version', 'Concept search', 'New here?']);
    page = await settings('settings/general', { origin: siteServer.origin, over: { bootstrap: bootReply({ support_email: 'help@vellumark.example', semantic_available: false }) } });
    const kv = await page.$$eval('.kv > div', (e) => e.map((x) => x.textContent));
    assert.deepEqual(kv, [
      'Version', "2.4.2 · What's new", 'Concept search', 'Off (keyword search only)', 'All updates', 'vellumark.example/changelog',
      'Support', 'help@vellumark.example', 'Website', 'vellumark.example', 'New here?', 'Show the quick tour',
    ]);
    for (const id of ['changelog', 'support', 'website']) await page.click('#' + id);
    assert.deepEqual(await calls(page, 'open_url'), [
      { url: 'https://vellumark.example/changelog' }, { url: 'mailto:help@vellumark.example' }, { url: 'https://vellumark.example/' },
    ]);
    assert.ok(page.url().endsWith('/index.html'), 'the links do not navigate the page');
    await answer(page, 'whats_new_all', [{ version: '2.4.2', date: '2026-05-12', title: 'Faster', new: ['A'], improved: [], fixed: [], draft: false }]);
    await page.click('#whatsnew');
    await page.waitForSelector('.sheet .wn-ver');
    assert.equal(await page.textContent('.sheet .btn.primary'), 'Close');
  });
});

describe('General', () => {
  it('Memory off and on ends a pause, saves the whole object and refreshes the pill', async () => {
    const page = await settings('settings/general');
    const boots = (await calls(page, 'bootstrap')).length;
    await page.click('label:has(#memory_on)');
    await settle(page);
    assert.deepEqual(await lastSaved(page), { ...SETTINGS, memory_on: false, paused_until: null });
    assert.equal(await lastToast(page), 'Memory is off');
    await page.click('label:has(#memory_on)');
    await settle(page);
    assert.deepEqual(await lastSaved(page), { ...SETTINGS, memory_on: true, paused_until: null });
    assert.equal(await lastToast(page), 'Memory is on');
    assert.equal((await calls(page, 'bootstrap')).length, boots + 2, 'each save re-reads the status');
  });

  it('draws the stored selected-text choice, open at login, the keys and the shortcut choice', async () => {
    for (const stored of [true, false]) {
      const page = await settings('settings/general', { over: { bootstrap: bootReply({ autostart: !stored }), get_send_selection: stored } });
      assert.equal(await page.isChecked('#selection'), stored);
      assert.equal(await page.isChecked('#autostart'), !stored);
    }
    const page = await settings('settings/general');
    assert.deepEqual(await page.$$eval('.row .keycaps kbd', (k) => k.map((x) => x.textContent)), ['Alt', 'Space']);
    assert.equal(await page.$eval('#qmode .on', (b) => b.textContent), 'Full Vellumark window');
    await page.click('#qmode [data-v="quick"]');
    await settle(page);
    assert.deepEqual(await calls(page, 'set_quick_mode'), [{ mode: 'quick' }]);
    assert.deepEqual(await page.$$eval('#qmode button', (b) => b.map((x) => x.getAttribute('aria-checked'))), ['true', 'false']);
    assert.equal(await lastToast(page), 'The shortcut opens Quick search');
    await page.click('label:has(#selection)');
    await page.click('label:has(#autostart)');
    await settle(page);
    assert.deepEqual(await calls(page, 'set_send_selection'), [{ on: true }]);
    assert.deepEqual(await calls(page, 'set_autostart'), [{ on: false }]);
    assert.deepEqual(await saved(page), [], 'neither is a privacy setting');
    await shot(page, 'settings-general');
  });

  it('says what this desktop cannot give, one sentence each, in a fixed order, as text', async () => {
    let page = await settings('settings/general');
    assert.equal(await page.$('#session-limits'), null, 'nothing to say on a desktop that gives everything');
    const limits = {
      shortcut: 'Alt+Space does not open the quick-search bar on this desktop.',
      front_window: 'Window switches are <b>not</b> recorded on this desktop.',
      unknown: 'never shown',
    };
    page = await settings('settings/general', { over: { bootstrap: bootReply({ session_limits: limits }) } });
    assert.deepEqual(await page.$$eval('#session-limits .row', (r) => r.map((x) => x.textContent)),
      [limits.front_window, limits.shortcut]);
    await shot(page, 'settings-general-session-limits');
  });

  it('an unreadable shortcut choice marks Quick search, and a refused one goes back', async () => {
    const page = await settings('settings/general', { over: { quick_mode: { reject: 'no' }, set_quick_mode: { reject: 'The choice could not be stored.' } } });
    assert.equal(await page.$eval('#qmode .on', (b) => b.dataset.v), 'quick');
    await page.click('#qmode [data-v="window"]');
    await settle(page);
    assert.equal(await page.$eval('#qmode .on', (b) => b.dataset.v), 'quick');
    assert.equal(await lastToast(page), 'The choice could not be stored.');
  });
});

describe('Privacy', () => {
  // member, toast when switched off (on, when it differs)
  const SWITCHES = [
    ['capture_window_titles', 'Saved'], ['capture_browser', 'Saved'], ['capture_files', 'Saved'], ['capture_downloads', 'Saved'],
    ['extract_document_text', 'Saved'], ['remember_copied_text', 'Saved'], ['index_existing_files', 'Saved'],
    ['clipboard_screenshots', 'Saved'], ['library_on', 'Saved'], ['tidy_on', 'Saved'], ['grab_card', 'Saved'],
    ['tidy_downloads', 'Saved'], ['tidy_desktop', 'Saved'], ['tidy_documents', 'Saved'],
  ];

  it('each switch saves the whole object with its member flipped', async () => {
    const page = await settings('settings/privacy');
    await page.waitForSelector('#hist .row');
    const counted = (await calls(page, 'tidy_count')).length;
    const expected = { ...SETTINGS };
    for (const [id, text] of SWITCHES) {
      await page.click(`label:has(#${id})`);
      await settle(page);
      expected[id] = !expected[id];
      assert.deepEqual(await lastSaved(page), expected, id);
      assert.equal(await lastToast(page), text, id);
    }
    assert.equal((await calls(page, 'tidy_count')).length, counted + 6, 'the Collections and Tidy switches refresh the Tidy count');
    assert.equal(await page.locator('#capture_notes').count(), 0, 'Linux has no notes to read');
  });

  it('a refused save puts the switch, the choice and the object back and shows why', async () => {
    const page = await settings('settings/privacy');
    await answer(page, 'save_settings', { reject: 'The memory is locked.' });
    await page.click('label:has(#capture_files)');
    await settle(page);
    assert.equal(await page.isChecked('#capture_files'), true);
    assert.equal(await lastToast(page), 'The memory is locked.');
    await page.click('#shot [data-v="off"]');
    await settle(page);
    assert.equal(await page.$eval('#shot .on', (b) => b.dataset.v), 'full');
    await page.fill('#domains-in', 'news.example');
    await page.press('#domains-in', 'Enter');
    await settle(page);
    assert.deepEqual(await page.$$eval('#domains-list .chip', (c) => c.map((x) => x.textContent)), ['bank.example.com']);
    await answer(page, 'save_settings', null);
    await page.click('label:has(#capture_browser)');
    await settle(page);
    assert.deepEqual(await lastSaved(page), { ...SETTINGS, capture_browser: false }, 'the refused changes are not sent later');
    assert.equal(await lastToast(page), 'Saved');
  });

  it('saves one at a time; a refused save puts back every change not yet stored, and what is stored goes on', async () => {
    const page = await settings('settings/privacy', { hold: true });
    await page.evaluate(() => window.__rig.holds.add('save_settings'));
    const checked = (ids) => Promise.all(ids.map((id) => page.isChecked('#' + id)));
    const refusals = async () => (await toasts(page)).filter((t) => t === 'The memory is locked.').length;
    // Two more changes while the first save is out, one of them the same switch again:
    // they wait, and when the first is refused all three go back and none is sent.
    await page.click('label:has(#capture_files)');
    await page.click('label:has(#capture_browser)');
    await page.click('label:has(#capture_files)');
    await settle(page);
    assert.deepEqual(await saved(page), [{ ...SETTINGS, capture_files: false }]);
    await release(page, 0, 'The memory is locked.', true);
    await settle(page);
    assert.deepEqual(await checked(['capture_files', 'capture_browser']), [true, true]);
    assert.equal(await refusals(), 1);
    assert.equal((await saved(page)).length, 1);

    // Stored; the changes made meanwhile then go together on top of it. That one refused
    // puts back only them.
    await page.click('label:has(#capture_files)');
    await page.click('label:has(#capture_browser)');
    await page.click('#shot [data-v="off"]');
    await settle(page);
    assert.equal((await saved(page)).length, 2);
    await release(page, 1, null);
    await settle(page);
    assert.deepEqual((await saved(page)).at(-1), { ...SETTINGS, capture_files: false, capture_browser: false, screenshot_mode: 'off' });
    await release(page, 2, 'The memory is locked.', true);
    await settle(page);
    assert.deepEqual(await checked(['capture_files', 'capture_browser']), [false, true]);
    assert.equal(await page.$eval('#shot .on', (b) => b.dataset.v), 'full');
    assert.equal(await refusals(), 2);

    await page.evaluate(() => window.__rig.holds.delete('save_settings'));
    await page.click('label:has(#tidy_on)');
    await settle(page);
    assert.deepEqual(await lastSaved(page), { ...SETTINGS, capture_files: false, tidy_on: false }, 'the next save carries what is stored');
  });

  it('settings that could not be read are never saved: a change goes back and says so', async () => {
    const unread = "Your settings couldn't be read just now, so nothing was changed.";
    let page = await settings('settings/privacy', { over: { get_settings: null } });
    await page.click('label:has(#capture_files)');
    await settle(page);
    assert.equal(await page.isChecked('#capture_files'), true);
    assert.equal(await lastToast(page), unread);
    await page.click('#shot [data-v="off"]');
    await page.fill('#domains-in', 'news.example');
    await page.press('#domains-in', 'Enter');
    await page.click('#stats_toggle');
    await settle(page);
    assert.equal(await page.$eval('#shot .on', (b) => b.dataset.v), 'full');
    assert.equal(await page.$$eval('#domains-list .chip', (c) => c.length), 0);
    assert.equal(await page.textContent('#stats_toggle'), 'Turn off');
    assert.deepEqual(await saved(page), []);
    page = await settings('settings/general', { over: { get_settings: null } });
    await page.click('label:has(#memory_on)');
    await settle(page);
    assert.equal(await page.isChecked('#memory_on'), true);
    assert.equal(await lastToast(page), unread);
    assert.deepEqual(await saved(page), []);
  });

  it('stores a website as its lower-case host and a file type without its dot; repeats and blanks add nothing', async () => {
    const page = await settings('settings/privacy');
    // list, typed, the entry appended (null: nothing saved)
    const cases = [
      ['domains', 'HTTPS://WWW.Bank.com/x', 'bank.com'],
      ['domains', 'http://Shop.Example.ORG', 'shop.example.org'],
      ['domains', '  www.Health.example/records?id=2  ', 'health.example'],
      ['domains', 'https://wwwide.example', 'wwwide.example'],
      ['domains', 'bank.example.com', null],
      ['domains', 'HTTPS://bank.example.com/login', null],
      ['domains', '   ', null],
      ['types', '.KDBX', null],
      ['types', '.PEM', 'pem'],
      ['types', '..key', '.key'],
      ['apps', '  Signal  ', 'Signal'],
      ['folders', '/home/u/Private Stuff', '/home/u/Private Stuff'],
      ['watch', '', null],
    ];
    const member = { domains: 'excluded_domains', types: 'excluded_file_types', apps: 'excluded_apps', folders: 'excluded_folders', watch: 'extra_watch_folders' };
    const lists = structuredClone(SETTINGS);
    for (const [id, typed, entry] of cases) {
      const before = (await saved(page)).length;
      const toastsBefore = (await toasts(page)).length;
      await page.fill(`#${id}-in`, typed);
      await page.click(`#${id}-add`);
      await settle(page);
      const after = await saved(page);
      if (entry === null) {
        assert.equal(after.length, before, `${id} "${typed}" saves nothing`);
        assert.equal((await toasts(page)).length, toastsBefore, `${id} "${typed}" shows no toast`);
        continue;
      }
      lists[member[id]] = [...lists[member[id]], entry];
      assert.deepEqual(after.at(-1), lists, `${id} "${typed}"`);
      assert.equal(await lastToast(page), 'Added');
      assert.equal(await page.inputValue(`#${id}-in`), '', 'the field comes back empty');
      assert.deepEqual(await page.$$eval(`#${id}-list .chip`, (c) => c.map((x) => x.textContent)), lists[member[id]]);
    }
  });

  it('removes a list entry by its position, and an empty list says None', async () => {
    const page = await settings('settings/privacy', { over: { get_settings: { ...SETTINGS, excluded_apps: ['a', 'b', 'a'] } } });
    await page.click('#apps-list .chip[data-i="2"]');
    await settle(page);
    assert.deepEqual((await lastSaved(page)).excluded_apps, ['a', 'b']);
    assert.equal(await lastToast(page), 'Removed');
    await page.click('#apps-list .chip[data-i="0"]');
    await settle(page);
    await page.click('#apps-list .chip[data-i="0"]');
    await settle(page);
    assert.deepEqual((await lastSaved(page)).excluded_apps, []);
    assert.equal(await page.textContent('#apps-list'), 'None');
  });

  it('the screenshot choice repaints at once, the private folder saves a path or nothing, and the placeholders are Linux ones', async () => {
    const page = await settings('settings/privacy');
    await page.evaluate(() => window.__rig.calls.splice(0));
    await page.click('#shot [data-v="metadata_only"]');
    assert.equal(await page.$eval('#shot .on', (b) => b.dataset.v), 'metadata_only', 'painted before the save answers');
    await settle(page);
    assert.equal((await lastSaved(page)).screenshot_mode, 'metadata_only');
    assert.equal((await calls(page, 'history_browsers')).length, 1, 'the repaint asks for the history rows again');
    await page.fill('#private_folder', '  /home/u/Vault ');
    await page.click('#private_change');
    await settle(page);
    assert.equal((await lastSaved(page)).private_folder, '/home/u/Vault');
    assert.equal(await lastToast(page), 'Private folder changed');
    await page.fill('#private_folder', '   ');
    await page.click('#private_change');
    await settle(page);
    assert.equal((await lastSaved(page)).private_folder, null);
    assert.equal(await lastToast(page), 'Using Documents/Private');
    const holders = await page.$$eval('.token-add input', (i) => i.map((x) => x.placeholder));
    assert.deepEqual(holders, ['App name or window class, e.g. firefox', 'e.g. mybank.example', '/home/you/Documents/Private', 'e.g. kdbx', '/home/you/Projects']);
    assert.match(await page.textContent('.row:has(#clipboard_screenshots) .d'), /\(Ctrl\+PrtSc\)/);
    await shot(page, 'settings-privacy');
    // The whole pane, in a window tall enough to hold it.
    await page.setViewportSize({ width: 1100, height: 2900 });
    await shot(page, 'settings-privacy-whole');
  });

  it('search stats turn off and on, and Reset asks first', async () => {
    const page = await settings('settings/privacy', { over: { get_settings: { ...SETTINGS, search_stats: undefined } } });
    assert.equal(await page.textContent('#stats_toggle'), 'Turn off', 'a missing member counts as on');
    await page.click('#stats_toggle');
    await settle(page);
    assert.equal((await lastSaved(page)).search_stats, false);
    assert.deepEqual([await page.textContent('#stats_toggle'), await page.textContent('#stats_d')], ['Turn on', 'Off. Nothing about your searches is counted.']);
    assert.equal(await lastToast(page), 'Search stats are off');
    await page.click('#stats_reset');
    await page.click('.sheet [data-result="cancel"]');
    await settle(page);
    assert.deepEqual(await calls(page, 'stats_reset'), []);
    await page.click('#stats_reset');
    assert.equal(await page.textContent('.sheet h3'), 'Reset search stats?');
    await page.click('.sheet [data-result="ok"]');
    await settle(page);
    assert.equal((await calls(page, 'stats_reset')).length, 1);
    assert.equal(await lastToast(page), 'Search stats cleared');
    await answer(page, 'stats_reset', { reject: 'The statistics could not be cleared.' });
    await page.click('#stats_reset');
    await page.click('.sheet [data-result="ok"]');
    await settle(page);
    assert.equal(await lastToast(page), 'The statistics could not be cleared.');
  });

  it('history rows: an import disables its button; a refused one leaves it and shows why', async () => {
    const page = await settings('settings/privacy');
    await page.waitForSelector('#hist .row');
    const rows = await page.$$eval('#hist .row', (r) => r.map((x) => [x.querySelector('.t')?.textContent ?? '', x.querySelector('.d').textContent, x.querySelector('button')?.textContent ?? '']));
    assert.deepEqual(rows, [
      ['Chrome history', 'Added Today, 9:15 AM. Add again to bring in newer pages.', 'Add Again'],
      ['Firefox history', 'Bring in the pages you visited before Vellumark. Quit Firefox first for the best result.', 'Add'],
    ]);
    await answer(page, 'import_browser_history', { reject: 'Turn Memory on to import your history.' });
    await page.click('#hist button[data-i="1"]');
    await settle(page);
    assert.equal(await lastToast(page), 'Turn Memory on to import your history.');
    assert.equal(await page.isEnabled('#hist button[data-i="1"]'), true);
    await answer(page, 'import_browser_history', null);
    const progress = (await calls(page, 'indexing_status')).length;
    await page.click('#hist button[data-i="1"]');
    await settle(page);
    assert.deepEqual((await calls(page, 'import_browser_history')).at(-1), { browsers: ['firefox'] });
    assert.equal(await lastToast(page), 'Adding your history in the background — you can keep using Vellumark.');
    assert.equal(await page.isDisabled('#hist button[data-i="1"]'), true);
    assert.equal(await page.isEnabled('#hist button[data-i="0"]'), true);
    assert.equal((await calls(page, 'indexing_status')).length, progress + 1);
  });

  it('with no history found says so, and the Mac adds its Safari line and its notes switch', async () => {
    let page = await settings('settings/privacy', { over: { history_browsers: [] } });
    await page.waitForSelector('#hist .row');
    assert.deepEqual(await page.$$eval('#hist .row', (r) => r.map((x) => x.textContent)), ['No Chrome, Edge, Brave or Firefox history found on this computer.']);
    page = await settings('settings/privacy', { ua: 'mac', over: { history_browsers: [] } });
    await page.waitForSelector('#hist .row');
    assert.equal(await page.locator('#hist .row').count(), 2);
    assert.match(await page.textContent('#hist .row:last-child'), /^Safari keeps its history/);
    assert.equal(await page.textContent('.row:has(#capture_notes) .t'), 'Notes in Apple Notes');
    await page.click('label:has(#capture_notes)');
    await settle(page);
    assert.equal(await lastToast(page), 'Saved');
    await page.click('label:has(#capture_notes)');
    await settle(page);
    assert.equal(await lastToast(page), 'Notes will be searchable');
    assert.equal((await calls(page, 'request_notes_access')).length, 1, 'asked only when turned on');
    assert.deepEqual(await page.$$eval('.token-add input', (i) => i.map((x) => x.placeholder)).then((x) => x[0]), 'App name or bundle ID, e.g. com.apple.Notes');
  });
});

describe('Browsers', () => {
  const b = (id, name, o) => ({ id, name, installed: true, store_url: 'https://store.example.com/x', connected: false, worked_before: false, ever_seen: false, ...o });
  const BROWSERS = [
    b('safari', 'Safari', { installed: false, store_url: '' }),
    b('chrome', 'Chrome', { installed: false }),
    b('edge', 'Edge', { connected: true, worked_before: true }),
    b('safari', 'Safari', { store_url: '' }),
    b('firefox', 'Firefox', { store_url: '', worked_before: true }),
    b('brave', 'Brave', { worked_before: true }),
    b('comet', 'Comet', {}),
  ];
  // status line, action texts
  const MAC = [
    ['Comes with the signed Mac version of Vellumark', ''],
    ['Not installed on this computer', ''],
    ['Connected — pages are being remembered', ' Connected'],
    ['Turn on Vellumark in Safari → Settings → Extensions', 'Open Safari Settings'],
    ['Installed but not connected right now. Open the browser; if pages stop being saved, press Fix.', 'Coming soon'],
    ['Installed but not connected right now. Open the browser; if pages stop being saved, press Fix.', 'Fix'],
    ['Extension not added yet', 'Fix|Get extension'],
  ];
  const rows = (page) => page.$$eval('#pane .group .row', (r) => r.map((x) => [
    x.querySelector('.d').textContent,
    [...x.children].slice(2).map((c) => (c.matches('.btn') ? c.textContent : c.textContent)).join('|'),
  ]));

  it('each status and action by its first matching rule, Safari on a Mac only, Comet on no Linux', async () => {
    let page = await settings('settings/browsers', { ua: 'mac', over: { bootstrap: bootReply({ browsers: BROWSERS }) } });
    assert.deepEqual(await rows(page), MAC);
    await shot(page, 'settings-browsers-mac');
    page = await settings('settings/browsers', { ua: 'windows', over: { bootstrap: bootReply({ browsers: BROWSERS }) } });
    assert.deepEqual(await rows(page), MAC.filter((_, i) => BROWSERS[i].id !== 'safari'));
    page = await settings('settings/browsers', { over: { bootstrap: bootReply({ browsers: BROWSERS }) } });
    assert.deepEqual(await rows(page), MAC.filter((_, i) => !['safari', 'comet'].includes(BROWSERS[i].id)));
    assert.equal(await page.textContent('.prefs-note'), 'The extension sends only the page title and address to Vellumark on this computer — nothing goes to the internet. Private and incognito windows are never recorded.');
    await shot(page, 'settings-browsers');
  });

  it('the sample data\'s browsers, on a Mac and elsewhere', async () => {
    for (const ua of ['mac', 'windows']) {
      const page = await settings('settings/browsers', { ua, sample: true });
      assert.deepEqual(await rows(page), [
        ['Connected — pages are being remembered', ' Connected'],
        ...(ua === 'mac' ? [['Turn on Vellumark in Safari → Settings → Extensions', 'Open Safari Settings']] : []),
        ['Installed but not connected right now. Open the browser; if pages stop being saved, press Fix.', 'Fix'],
        ['Not installed on this computer', ''],
        ['Not installed on this computer', ''],
      ], ua);
    }
  });

  it('Get extension asks for the store page; Fix rewrites the helpers, or says why not', async () => {
    const page = await settings('settings/browsers', { ua: 'windows', over: { bootstrap: bootReply({ browsers: BROWSERS }) } });
    await page.click('.row:has-text("Comet") button:has-text("Get extension")');
    await page.click('.row:has-text("Comet") button:has-text("Fix")');
    await settle(page);
    assert.deepEqual(await calls(page, 'install_extension'), [{ browser: 'comet' }]);
    assert.equal(await lastToast(page), 'Done. Now close Comet completely and open it again, and Vellumark will reconnect.');
    await answer(page, 'fix_browsers', { reject: "The browser helpers couldn't be written." });
    await page.click('.row:has-text("Brave") button:has-text("Fix")');
    await settle(page);
    assert.equal(await lastToast(page), "The browser helpers couldn't be written.");
  });
});

// A Linux build without store listings: the extension is added by hand from its build on
// this computer, the folder named in the row and shown by its button.
describe('Browsers, where no store listing is set', () => {
  const CHROMIUM_BUILD = '/home/u/vellumark/extension/build/chromium';
  const FIREFOX_BUILD = '/home/u/vellumark/extension/build/firefox';
  const b = (id, name, o) => ({ id, name, installed: true, store_url: '', connected: false, worked_before: false, ever_seen: false, extension_folder: id === 'firefox' ? FIREFOX_BUILD : CHROMIUM_BUILD, ...o });
  const BY_HAND = [
    b('chrome', 'Chrome', { installed: false }),
    b('chromium', 'Chromium'),
    b('safari', 'Safari', { installed: false, extension_folder: null }),
    b('edge', 'Edge', { extension_folder: null }),
    b('firefox', 'Firefox'),
    b('brave', 'Brave', { connected: true, worked_before: true }),
    b('comet', 'Comet', { installed: false, extension_folder: null }),
  ];
  const rows = (page) => page.$$eval('#pane .group .row', (r) => r.map((x) => [
    x.querySelector('.t').textContent,
    x.querySelector('.d').textContent,
    [...x.children].slice(2).map((c) => c.textContent).join('|'),
  ]));

  it('names the steps and the folder for each installed browser, and leaves out those with no Linux version', async () => {
    const page = await settings('settings/browsers', { over: { bootstrap: bootReply({ browsers: BY_HAND }) } });
    assert.deepEqual(await rows(page), [
      ['Chrome', 'Not installed on this computer', ''],
      ['Chromium', `Extension not added yet. In Chromium, open chrome://extensions, turn on Developer mode, click Load unpacked and choose the folder ${CHROMIUM_BUILD}.`, 'Fix|Show folder'],
      ['Edge', 'Extension not added yet', 'Coming soon'],
      ['Firefox', `Extension not added yet. In Firefox, open about:debugging, click This Firefox, then Load Temporary Add-on… and choose manifest.json in ${FIREFOX_BUILD}. Firefox keeps it until it quits.`, 'Fix|Show folder'],
      ['Brave', 'Connected — pages are being remembered', ' Connected'],
    ]);
    assert.deepEqual(await page.$$eval('#pane .row:has-text("Chromium") .d b', (e) => e.map((x) => x.textContent)), ['chrome://extensions', 'Developer mode', 'Load unpacked']);
    await shot(page, 'settings-browsers-by-hand');
    await page.click('.row:has-text("Chromium") button:has-text("Show folder")');
    await page.click('.row:has-text("Firefox") button:has-text("Show folder")');
    await settle(page);
    assert.deepEqual(await calls(page, 'install_extension'), [{ browser: 'chromium' }, { browser: 'firefox' }]);
  });

  it('tells that Firefox forgot an extension added for one session', async () => {
    const page = await settings('settings/browsers', { over: { bootstrap: bootReply({ browsers: [b('firefox', 'Firefox', { worked_before: true, ever_seen: true }), b('chromium', 'Chromium', { worked_before: true })] }) } });
    const [firefox, chromium] = await rows(page);
    assert.match(firefox[1], /^Not connected right now — Firefox forgets the extension each time it quits\. In Firefox, open about:debugging/);
    assert.equal(firefox[2], 'Fix|Show folder');
    assert.equal(chromium[1], 'Installed but not connected right now. Open the browser; if pages stop being saved, press Fix.');
    assert.equal(chromium[2], 'Fix|Show folder');
  });
});

describe('Storage', () => {
  it('shows the figures, with a dash for a size that could not be read, and saves the retention choice', async () => {
    let page = await settings('settings/storage');
    const kv = await page.$$eval('#pane .kv > div', (e) => e.map((x) => x.textContent));
    assert.deepEqual(kv, [
      'Memories', '18,452 · 1 thread', 'Includes', '1 pages · 1 screenshots · 3,388 files', 'Remembering since', 'Today, 8:30 AM',
      'Size on disk', '182.5 MB (encrypted)', 'Location', '/home/u/.local/share/Vellumark',
    ]);
    assert.equal(await page.textContent('.row:has(#remove) .d'), "Unregisters the browser helpers and login item, then quits. Then delete Vellumark's program folder.");
    await shot(page, 'settings-storage');
    await page.setViewportSize({ width: 1100, height: 1000 });
    await shot(page, 'settings-storage-whole');
    await page.click('#ret [data-v="days90"]');
    await settle(page);
    assert.deepEqual(await lastSaved(page), { ...SETTINGS, retention: 'days90' });
    assert.equal(await page.$eval('#ret .on', (x) => x.dataset.v), 'days90');
    assert.equal(await lastToast(page), 'Saved');
    await answer(page, 'save_settings', { reject: 'The memory is locked.' });
    await page.click('#ret [data-v="forever"]');
    await settle(page);
    assert.equal(await page.$eval('#ret .on', (x) => x.dataset.v), 'days90');
    assert.equal(await lastToast(page), 'The memory is locked.');

    page = await settings('settings/storage', { over: { stats: { ...STATS, threads: 0, db_bytes: 0, first_event: null } } });
    const empty = await page.$$eval('#pane .kv > div', (e) => e.map((x) => x.textContent));
    assert.deepEqual([empty[1], empty[5], empty[7]], ['18,452 · 0 threads', '—', '—']);
    page = await settings('settings/privacy', { over: { stats: { reject: 'x' } } });
    await page.click('.prefs-tab[data-tab="storage"]');
    await settle(page, 20);
    assert.equal(await page.$eval('#pane', (x) => x.childElementCount), 0, 'a failed figure leaves the pane empty');
  });

  it('deletes a period from local midnight of From to the midnight after To', async () => {
    const page = await settings('settings/storage');
    // from, to, the bounds sent (UTC), the count answered, the toast
    const cases = [
      [null, null, '2026-06-09T22:00:00.000Z', '2026-06-10T22:00:00.000Z', 1, '1 memory deleted'],
      ['2026-06-10', '2026-06-08', '2026-06-09T22:00:00.000Z', '2026-06-08T22:00:00.000Z', 0, '0 memories deleted'],
      ['2026-03-29', '2026-03-29', '2026-03-28T23:00:00.000Z', '2026-03-29T22:00:00.000Z', 4, '4 memories deleted'],
      ['2026-10-25', '2026-10-25', '2026-10-24T22:00:00.000Z', '2026-10-25T23:00:00.000Z', 2, '2 memories deleted'],
      ['2025-12-31', '2026-01-01', '2025-12-30T23:00:00.000Z', '2026-01-01T23:00:00.000Z', 0, '0 memories deleted'],
    ];
    for (const [from, to, start, end, n, text] of cases) {
      await answer(page, 'delete_range', n);
      await page.click('#del-range');
      await page.waitForSelector('.sheet #from');
      assert.deepEqual(await page.$$eval('.sheet input[type="date"]', (d) => d.map((x) => [x.value, x.max])), [['2026-06-10', '2026-06-10'], ['2026-06-10', '2026-06-10']]);
      if (from) await page.fill('.sheet #from', from);
      if (to) await page.fill('.sheet #to', to);
      await page.click('.sheet [data-result="delete"]');
      await page.waitForSelector('#pane #ret');
      await settle(page);
      const sent = (await calls(page, 'delete_range')).at(-1);
      assert.deepEqual([new Date(sent.startMs).toISOString(), new Date(sent.endMs).toISOString()], [start, end], `${from} – ${to}`);
      assert.equal(await lastToast(page), text);
    }
    const count = (await calls(page, 'delete_range')).length;
    await page.click('#del-range');
    await page.keyboard.press('Escape');
    await page.click('#del-range');
    await page.fill('.sheet #to', '');
    assert.equal(await page.isDisabled('.sheet [data-result="delete"]'), true, 'a cleared field gives no period');
    await page.click('.sheet [data-result="cancel"]');
    await settle(page);
    assert.equal((await calls(page, 'delete_range')).length, count);
  });

  it('the app and website menus: at most 25, most memories first, each confirmed', async () => {
    const page = await settings('settings/storage');
    await page.click('#del-app');
    const items = await page.$$eval('.menu button', (b) => b.map((x) => x.textContent));
    assert.equal(items.length, 25);
    assert.deepEqual(items.slice(0, 3), ['App 0  (300)', 'app.key.1  (299)', 'App 2  (298)']);
    await page.click('.menu button >> nth=1');
    assert.deepEqual([await page.textContent('.sheet h3'), await page.textContent('.sheet p')], ['Delete history for “app.key.1”?', '299 memories will be removed.']);
    assert.equal(await page.getAttribute('.sheet [data-result="ok"]', 'class'), 'btn danger solid');
    await page.click('.sheet [data-result="cancel"]');
    await settle(page);
    assert.deepEqual(await calls(page, 'delete_app'), []);
    await page.click('#del-site');
    await page.click('.menu button >> nth=1');
    assert.equal(await page.textContent('.sheet p'), '1 memory will be removed.');
    await page.click('.sheet [data-result="ok"]');
    await page.waitForSelector('#pane #ret');
    await settle(page);
    assert.deepEqual(await calls(page, 'delete_domain'), [{ domain: 'recipes.example.org' }]);
    assert.equal(await lastToast(page), '310 memories deleted');
    const figures = (await calls(page, 'stats')).length;
    assert.equal(figures, 3, 'the size after the deletion, then the tab drawn anew');
    await answer(page, 'delete_app', { reject: 'The memory is locked.' });
    await page.click('#del-app');
    await page.click('.menu button >> nth=0');
    await page.click('.sheet [data-result="ok"]');
    await settle(page);
    assert.equal((await calls(page, 'stats')).length, figures, 'a failed deletion leaves the tab as it was');
    assert.notEqual(await lastToast(page), 'The memory is locked.');
  });

  it('while the space a deletion freed is given back, the size says so and follows it', async () => {
    const page = await settings('settings/storage', { over: { stats: { ...STATS, freeing_space: true } } });
    assert.equal(await page.textContent('#db-size'), '182.5 MB (encrypted) · freeing space…');
    const size = () => page.textContent('#db-size');
    await answer(page, 'stats', { ...STATS, db_bytes: 100000000, freeing_space: true });
    await settle(page, 2000);
    await settle(page);
    assert.equal(await size(), '100.0 MB (encrypted) · freeing space…');
    await answer(page, 'stats', { ...STATS, db_bytes: 90000000, freeing_space: false });
    await settle(page, 2000);
    await settle(page);
    assert.equal(await size(), '90.0 MB (encrypted)');
    const asked = (await calls(page, 'stats')).length;
    await settle(page, 10000);
    assert.equal((await calls(page, 'stats')).length, asked, 'once the space is back the figures are not asked again');
  });

  it('after a deletion the toast tells what it gave back to the disk', async () => {
    const page = await settings('settings/storage');
    await answer(page, 'delete_app', 299);
    await answer(page, 'stats', { ...STATS, db_bytes: 100000000 });
    await page.click('#del-app');
    await page.click('.menu button >> nth=1');
    await page.click('.sheet [data-result="ok"]');
    await page.waitForSelector('#pane #ret');
    await settle(page);
    assert.equal(await lastToast(page), '299 memories deleted · 82.5 MB freed');
    assert.equal((await page.$$eval('#pane .kv > div', (e) => e.map((x) => x.textContent)))[7], '100.0 MB (encrypted)');
    await answer(page, 'stats', { ...STATS, db_bytes: 4096 });
    await page.click('#del-all');
    await page.click('.sheet [data-result="ok"]');
    await page.waitForSelector('#pane #ret');
    await settle(page);
    assert.equal(await lastToast(page), 'All memory deleted · 100.0 MB freed');
  });

  it('with nothing recorded the menus say so; Delete All asks, then empties and redraws', async () => {
    const page = await settings('settings/storage', { over: { memory_sources: { apps: [], domains: [] } } });
    await page.click('#del-app');
    assert.equal(await lastToast(page), 'Nothing to delete');
    assert.equal(await page.locator('.menu').count(), 0);
    await page.click('#del-all');
    assert.equal(await page.textContent('.sheet h3'), 'Delete all memory?');
    await page.keyboard.press('Escape');
    await settle(page);
    assert.deepEqual(await calls(page, 'delete_all'), []);
    await page.click('#del-all');
    await page.click('.sheet [data-result="ok"]');
    await page.waitForSelector('#pane #ret');
    await settle(page);
    assert.equal((await calls(page, 'delete_all')).length, 1);
    assert.equal(await lastToast(page), 'All memory deleted');
  });

  it('export names the file it wrote, by its last component; removal sends the box as it is when pressed', async () => {
    const page = await settings('settings/storage');
    await page.click('#export');
    await settle(page);
    assert.equal(await lastToast(page), 'Exported to Vellumark export 2026-06-10 1000.json');
    await answer(page, 'export_memory', 'C:\\Users\\u\\Downloads\\Vellumark export.json');
    await page.click('#export');
    await settle(page);
    assert.equal(await lastToast(page), 'Exported to Vellumark export.json');
    await answer(page, 'export_memory', { reject: 'No space left on the disk.' });
    await page.click('#export');
    await settle(page);
    assert.equal(await lastToast(page), 'No space left on the disk.');

    await page.click('#remove');
    assert.equal(await page.isChecked('.sheet #rm-memory'), false);
    await shot(page, 'settings-remove-sheet');
    await page.click('.sheet [data-result="cancel"]');
    await page.click('#remove');
    await page.check('.sheet #rm-memory');
    await page.click('.sheet [data-result="remove"]');
    await page.click('#remove');
    await page.click('.sheet [data-result="remove"]');
    await settle(page);
    assert.deepEqual(await calls(page, 'prepare_uninstall'), [{ deleteMemory: true }, { deleteMemory: false }]);
  });
});

describe('replies holding markup', () => {
  it('show app names, domains and browser names as text in rows, menus and sheets', async () => {
    const browsers = [
      { id: 'chrome', name: H, installed: true, store_url: 'https://store.example.com/x', connected: false, worked_before: false, ever_seen: false },
      { id: 'chromium', name: H, installed: true, store_url: '', connected: false, worked_before: false, ever_seen: false, extension_folder: H },
    ];
    const over = {
      bootstrap: bootReply({ browsers, data_dir: H, support_email: H }),
      get_settings: { ...SETTINGS, excluded_apps: [H], private_folder: H },
      history_browsers: [{ id: H, name: H, profiles: 1, imported_at: null }],
      memory_sources: { apps: [[H, H, 2]], domains: [[H, 3]] },
    };
    const safe = async (page, where) => {
      assert.deepEqual(await nothingInjected(page), { pwned: null, injected: 0, hrefs: [] }, where);
    };
    let page = await settings('settings/privacy', { over });
    await page.waitForSelector('#hist .row');
    assert.equal(await page.textContent('#apps-list .chip'), H);
    assert.equal(await page.inputValue('#private_folder'), H);
    assert.equal(await page.textContent('#hist .t'), H + ' history');
    await safe(page, 'privacy');
    page = await settings('settings/browsers', { over });
    assert.equal(await page.textContent('#pane .row .t'), H);
    await page.click('#pane .row button:has-text("Fix")');
    await settle(page);
    assert.equal(await lastToast(page), `Done. Now close ${H} completely and open it again, and Vellumark will reconnect.`);
    await safe(page, 'browsers');
    page = await settings('settings/storage', { over });
    assert.equal(await page.textContent('.kv .selectable'), H);
    await page.click('#del-app');
    assert.equal(await page.textContent('.menu button'), H + '  (2)');
    await page.click('.menu button');
    assert.equal(await page.textContent('.sheet h3'), `Delete history for “${H}”?`);
    await safe(page, 'app sheet');
    await page.keyboard.press('Escape');
    await page.click('#del-site');
    assert.equal(await page.textContent('.menu button'), H + '  (3)');
    await safe(page, 'website menu');
    page = await settings('settings/general', { over });
    assert.equal(await page.textContent('#support'), H);
    await safe(page, 'general');
  });
});
