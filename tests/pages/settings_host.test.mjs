// The Settings view on vm-page-host: what each control stores, read back through the host;
// a save refused by the host; the history rows with a real Chrome history; the browsers as
// this HOME has them, Fix writing the native-messaging manifests there, and a browser
// connected through the host they name; and the Storage tab on a seeded memory: its
// figures, the retention, deleting a period, an app or everything, the export in the test's
// Downloads, and the removal that quits and takes the data folder with it.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { host, launch, ready, settle, shot, PAGE_HOST } from './rig.mjs';
import { until, called, chromeHistory, quiet } from './real-host-fixture.mjs';
import { ev, H, nothingInjected } from './memory-fixture.mjs';

let chrome;
before(async () => {
  chrome = await launch();
});
after(async () => {
  await chrome?.close();
});

const iso = (ms) => new Date(ms).toISOString();
// The toast of a deletion: its text, then what the compaction gave back to the disk, if any.
const deletedToast = (text) => new RegExp(`^${text}( · \\d+(\\.\\d)? [KMG]B freed)?$`);

// A set-up host (consent and onboarding done) and its main page. With `capture` the
// consent is given as the first run gives it, so capture runs.
async function session({ seed = null, capture = false, bridge = false, prepare = async () => {} } = {}) {
  const h = await host({ seed, bridge });
  if (capture) await h.invoke('give_consent');
  else await h.setKv('consent_given_at', iso(Date.now()));
  await h.setKv('onboarding_done', iso(Date.now()));
  await prepare(h);
  const p = await h.open(chrome.browser);
  await ready(p.page);
  return {
    h, page: p.page,
    async go(route) {
      await p.page.evaluate((r) => window.__vm.openRoute(r), route);
      await until(p.page, () => p.page.$('#pane > *'), { what: route, step: 0 });
    },
    // Waits for the toast a change ends with (a text, or a pattern it matches).
    async toast(text) {
      const told = (t) => (text instanceof RegExp ? text.test(t) : t === text);
      return until(p.page, async () => (await p.page.$$eval('.toast span', (t) => t.map((x) => x.textContent))).some(told), { what: `the toast "${text}"`, step: 0 });
    },
    async close() {
      p.check();
      await p.close();
      await h.close();
    },
  };
}

describe('General and Privacy on the real host', () => {
  let s;
  let h;
  let page;
  before(async () => {
    s = await session({ capture: true, prepare: (x) => chromeHistory(x.home, [{ url: 'https://recipes.example.org/bread', title: 'Bread', ms: Date.now() - 86400000 }]) });
    ({ h, page } = s);
  });
  after(async () => {
    await s?.close();
  });

  it('each switch stores the whole object, as get_settings shows afterwards', async () => {
    await s.go('settings/privacy');
    const expected = await h.invoke('get_settings');
    const ids = ['capture_window_titles', 'capture_browser', 'capture_files', 'capture_downloads', 'extract_document_text', 'remember_copied_text',
      'index_existing_files', 'clipboard_screenshots', 'library_on', 'tidy_on', 'grab_card', 'tidy_downloads', 'tidy_desktop', 'tidy_documents'];
    for (const [n, id] of ids.entries()) {
      await page.click(`label:has(#${id})`);
      await called(h, page, 'save_settings', n + 1);
      expected[id] = !expected[id];
    }
    await until(page, async () => JSON.stringify(await h.invoke('get_settings')) === JSON.stringify(expected), { what: 'the switches stored', step: 0 });
  });

  it('Memory switched during a pause ends it, and the pill follows', async () => {
    await h.invoke('pause', { minutes: 60 });
    await s.go('settings/general');
    assert.notEqual((await h.invoke('get_settings')).paused_until, null);
    await page.click('label:has(#memory_on)');
    await s.toast('Memory is off');
    const off = await h.invoke('get_settings');
    assert.deepEqual([off.memory_on, off.paused_until], [false, null]);
    await until(page, async () => (await page.textContent('#status .t1')) === 'Memory off', { what: 'the pill', step: 0 });
    await page.click('label:has(#memory_on)');
    await s.toast('Memory is on');
    const on = await h.invoke('get_settings');
    assert.deepEqual([on.memory_on, on.paused_until], [true, null]);
    assert.equal((await h.invoke('bootstrap')).capturing, true);
    await until(page, async () => (await page.textContent('#status .t1')) === 'Memory on', { what: 'the pill', step: 0 });
  });

  it('the list editors add as stored and remove by position; the private folder takes a path or nothing', async () => {
    await s.go('settings/privacy');
    const first = (await h.invoke('get_settings')).excluded_domains;
    await page.fill('#domains-in', 'HTTPS://WWW.Bank.com/x');
    await page.press('#domains-in', 'Enter');
    await s.toast('Added');
    assert.deepEqual((await h.invoke('get_settings')).excluded_domains, [...first, 'bank.com']);
    await page.fill('#types-in', '.PEM');
    await page.click('#types-add');
    await until(page, async () => (await h.invoke('get_settings')).excluded_file_types.includes('pem'), { what: 'the type', step: 0 });
    await page.click('#domains-list .chip[data-i="1"]');
    await s.toast('Removed');
    assert.deepEqual((await h.invoke('get_settings')).excluded_domains, [...first, 'bank.com'].filter((_, i) => i !== 1));

    await page.fill('#private_folder', '/home/u/Vault');
    await page.click('#private_change');
    await s.toast('Private folder changed');
    assert.equal((await h.invoke('get_settings')).private_folder, '/home/u/Vault');
    await page.fill('#private_folder', '');
    await page.click('#private_change');
    await s.toast('Using Documents/Private');
    assert.equal((await h.invoke('get_settings')).private_folder, null);

    await page.click('#shot [data-v="off"]');
    assert.equal(await page.$eval('#shot .on', (b) => b.dataset.v), 'off');
    await until(page, async () => (await h.invoke('get_settings')).screenshot_mode === 'off', { what: 'the screenshot mode', step: 0 });
  });

  it('search stats: the toggle, and Reset after its confirmation', async () => {
    await h.invoke('stats_search', { results: 3 });
    assert.equal((await h.invoke('week_recap')).search.searches, 1);
    await s.go('settings/privacy');
    await page.click('#stats_toggle');
    await s.toast('Search stats are off');
    assert.equal((await h.invoke('get_settings')).search_stats, false);
    await page.click('#stats_toggle');
    await s.toast('Search stats are on');
    assert.equal((await h.invoke('get_settings')).search_stats, true);
    await page.click('#stats_reset');
    await page.click('.sheet [data-result="cancel"]');
    assert.equal((await h.invoke('week_recap')).search.searches, 1);
    await page.click('#stats_reset');
    await page.click('.sheet [data-result="ok"]');
    await s.toast('Search stats cleared');
    assert.equal((await h.invoke('week_recap')).search.searches, 0);
  });

  it('the selected-text switch shows what is stored after a reload', async () => {
    await s.go('settings/general');
    assert.equal(await page.isChecked('#selection'), false);
    await page.click('label:has(#selection)');
    await until(page, async () => (await h.kv('send_selection')) === '1', { what: 'the choice', step: 0 });
    await page.reload();
    await ready(page);
    await s.go('settings/general');
    // The view draws the switch, then shows the stored choice once its own call answers.
    await quiet(h, page);
    assert.equal(await page.isChecked('#selection'), true);
  });

  it('a save the host refuses puts the control back and shows why', async () => {
    await s.go('settings/privacy');
    const before = await h.invoke('get_settings');
    await h.fail('save_settings', 'The memory is locked.');
    try {
      await page.click('label:has(#capture_downloads)');
      await s.toast('The memory is locked.');
      assert.equal(await page.isChecked('#capture_downloads'), before.capture_downloads);
    } finally {
      await h.fail('save_settings');
    }
    await page.click('label:has(#capture_files)');
    await s.toast('Saved');
    assert.deepEqual(await h.invoke('get_settings'), { ...before, capture_files: !before.capture_files });
  });

  it('the history rows: Add brings the history in and stays off; drawn again, the row says when', async () => {
    await s.go('settings/privacy');
    await until(page, () => page.$('#hist button'), { what: 'the history rows', step: 0 });
    assert.deepEqual(await page.$$eval('#hist .row', (r) => r.map((x) => [x.querySelector('.t').textContent, x.querySelector('button').textContent])), [['Chrome history', 'Add']]);
    await page.click('#hist button');
    await s.toast('Adding your history in the background — you can keep using Vellumark.');
    assert.equal(await page.isDisabled('#hist button'), true);
    await until(page, () => h.kv('history_imported:chrome'), { what: 'the import', step: 0 });
    await s.go('settings/privacy');
    await until(page, () => page.$('#hist button'), { what: 'the history rows', step: 0 });
    assert.match(await page.textContent('#hist .d'), /^Added Today, \d{1,2}:\d\d [AP]M\. Add again to bring in newer pages\.$/);
    assert.equal(await page.textContent('#hist button'), 'Add Again');
    assert.equal(await page.isEnabled('#hist button'), true);
  });

  it('the browsers as this HOME has them', async () => {
    await s.go('settings/browsers');
    const rows = () => page.$$eval('#pane .group .row', (r) => r.map((x) => [x.querySelector('.t').textContent, x.querySelector('.d').textContent, x.lastElementChild.matches('.label') ? '' : x.lastElementChild.textContent]));
    // Comet has no Linux version: no row.
    assert.deepEqual(await rows(), ['Chrome', 'Chromium', 'Edge', 'Firefox', 'Brave'].map((n) => [n, 'Not installed on this computer', '']));
    await h.answer('opener', { installed: ['google-chrome', 'microsoft-edge'] });
    await h.setKv('browser_seen_edge', iso(Date.now() - 3600000));
    await s.go('settings/browsers');
    // This build has no extension listings: the installed ones are still to come.
    assert.deepEqual((await rows()).slice(0, 3), [
      ['Chrome', 'Extension not added yet', 'Coming soon'],
      ['Chromium', 'Not installed on this computer', ''],
      ['Edge', 'Installed but not connected right now. Open the browser; if pages stop being saved, press Fix.', 'Coming soon'],
    ]);
    await shot(page, 'settings-browsers-host');
  });
});

// What a browser does once the extension is added: starts the native-messaging host that
// its manifest names, with the user's HOME, and sends the extension's hello in a frame (its
// length in four bytes, then the JSON). The host answers at once that the program is not
// reached yet, connects, and answers again with the program's status: resolves with the
// reply frames up to that one.
function browserHello(program, home, browser) {
  const child = spawn(program, [], { env: { HOME: home, PATH: process.env.PATH }, stdio: ['pipe', 'pipe', 'ignore'] });
  const json = Buffer.from(JSON.stringify({ type: 'hello', browser, version: '1.0.0' }));
  const head = Buffer.alloc(4);
  head.writeUInt32LE(json.length);
  child.stdin.write(Buffer.concat([head, json]));
  return new Promise((resolve, reject) => {
    let got = Buffer.alloc(0);
    const replies = [];
    const timer = setTimeout(() => {
      child.kill();
      reject(new Error('no status from the program through the native-messaging host: ' + JSON.stringify(replies)));
    }, 30000);
    child.on('error', reject);
    child.stdout.on('data', (d) => {
      got = Buffer.concat([got, d]);
      while (got.length >= 4 && got.length >= 4 + got.readUInt32LE(0)) {
        const n = got.readUInt32LE(0);
        replies.push(JSON.parse(got.subarray(4, 4 + n).toString('utf8')));
        got = got.subarray(4 + n);
        if (replies.at(-1).reason !== 'app_not_running') {
          clearTimeout(timer);
          child.stdin.end();
          resolve(replies);
        }
      }
    });
  });
}

describe('the Browsers tab on the real host', () => {
  let s;
  let h;
  let page;
  const profile = (name) => join(s.h.home, '.config', name);
  const manifest = (name) => join(profile(name), 'NativeMessagingHosts', 'app.vellumark.native.json');
  // Each row: name, status line, and the texts of its action (buttons, tick or note).
  const rows = () => page.$$eval('#pane .group .row', (r) => r.map((x) => [x.querySelector('.t').textContent, x.querySelector('.d').textContent,
    [...x.querySelectorAll(':scope > button, :scope > .ok-tick, :scope > .muted')].map((e) => e.textContent)]));
  before(async () => {
    // Chrome and Edge installed, each with its profile folder and no manifest yet; Edge was
    // connected an hour ago, Chrome never.
    s = await session({
      bridge: true,
      prepare: async (x) => {
        for (const f of ['Desktop', 'Documents', 'Downloads', '.config/google-chrome/Default', '.config/microsoft-edge/Default']) mkdirSync(join(x.home, f), { recursive: true });
        // The one-time notices stay away from the page shot.
        for (const k of ['notice_copied_text_notes', 'notice_quick_search']) await x.setKv(k, 'seen');
      },
    });
    ({ h, page } = s);
    await h.answer('opener', { installed: ['google-chrome', 'microsoft-edge'] });
    await h.setKv('browser_seen_edge', iso(Date.now() - 3600000));
  });
  after(async () => {
    await s?.close();
  });

  it('this build has no store listing: the installed browsers say Coming soon, and install_extension says why', async () => {
    await s.go('settings/browsers');
    assert.deepEqual((await rows()).slice(0, 4), [
      ['Chrome', 'Extension not added yet', ['Coming soon']],
      ['Chromium', 'Not installed on this computer', []],
      ['Edge', 'Installed but not connected right now. Open the browser; if pages stop being saved, press Fix.', ['Coming soon']],
      ['Firefox', 'Not installed on this computer', []],
    ]);
    assert.deepEqual((await h.invoke('bootstrap')).browsers.map((b) => b.store_url), ['', '', '', '', '', '', '']);
    await h.clearCalls();
    assert.deepEqual(await h.reply('install_extension', { browser: 'chrome' }), { ok: false, error: 'No extension page is set in this build.' });
    assert.deepEqual(await h.calls('opener'), []);
  });

  it('with listings: Get extension asks the host, Fix writes the manifests into HOME, and a browser that starts the host shows Connected', async () => {
    // A build with listings, as far as the page can tell: the rows get a store address; what
    // is installed, seen and connected, and every command, stay the host's own.
    await page.route('**/__invoke', async (route) => {
      if (route.request().postDataJSON()?.cmd !== 'bootstrap') return route.continue();
      const response = await route.fetch();
      const reply = await response.json();
      if (reply.ok) for (const b of reply.value.browsers) b.store_url = `https://store.example/vellumark?for=${b.id}`;
      return route.fulfill({ response, json: reply });
    });
    await s.go('settings/browsers');
    assert.deepEqual((await rows()).slice(0, 4), [
      ['Chrome', 'Extension not added yet', ['Fix', 'Get extension']],
      ['Chromium', 'Not installed on this computer', []],
      ['Edge', 'Installed but not connected right now. Open the browser; if pages stop being saved, press Fix.', ['Fix']],
      ['Firefox', 'Not installed on this computer', []],
    ]);

    await h.clearCalls();
    await page.click('#pane .row:has-text("Chrome") [data-act="install"]');
    await called(h, page, 'install_extension', 1);
    assert.deepEqual((await h.calls('invoke')).filter((c) => c.cmd === 'install_extension').map((c) => c.args), [{ browser: 'chrome' }]);
    await settle(page, 100);
    assert.deepEqual([await h.calls('opener'), await page.locator('.toast').count()], [[], 0], 'nothing opened and nothing more shown');

    // A file where Edge's manifest folder goes: the host's own failure, as a toast.
    const blocked = join(profile('microsoft-edge'), 'NativeMessagingHosts');
    writeFileSync(blocked, '');
    await page.click('#pane .row:has-text("Edge") [data-act="fix"]');
    const failed = await until(page, async () => (await page.$$eval('.toast span', (t) => t.map((x) => x.textContent))).find((t) => t.startsWith('could not create ')), { what: 'the failure', step: 0 });
    assert.ok(failed.startsWith(`could not create ${blocked}: `), failed);
    rmSync(blocked);
    assert.equal(existsSync(manifest('microsoft-edge')), false);

    await page.click('#pane .row:has-text("Edge") [data-act="fix"]');
    await s.toast('Done. Now close Edge completely and open it again, and Vellumark will reconnect.');
    assert.equal((await h.calls('invoke')).filter((c) => c.cmd === 'fix_browsers').length, 2);
    const program = join(dirname(PAGE_HOST), 'vellumark-native-host');
    for (const name of ['google-chrome', 'microsoft-edge']) {
      const m = JSON.parse(readFileSync(manifest(name), 'utf8'));
      assert.deepEqual([m.name, m.type, m.path], ['app.vellumark.native', 'stdio', program], name);
      assert.ok(m.allowed_origins.length > 0 && m.allowed_origins.every((o) => /^chrome-extension:\/\/[a-p]{32}\/$/.test(o)), JSON.stringify(m.allowed_origins));
    }
    assert.equal(existsSync(manifest('BraveSoftware/Brave-Browser')), false, 'no manifest for a browser that is not there');
    // Firefox is there once its program is on the PATH, before it has ever started.
    const firefox = (process.env.PATH ?? '').split(':').some((d) => d && (existsSync(join(d, 'firefox')) || existsSync(join(d, 'firefox-esr'))));
    assert.equal(existsSync(join(h.home, '.mozilla', 'native-messaging-hosts', 'app.vellumark.native.json')), firefox);

    // Chrome starts the host its manifest names, and the extension says hello.
    const replies = await browserHello(JSON.parse(readFileSync(manifest('google-chrome'), 'utf8')).path, h.home, 'chrome');
    assert.equal(replies.at(-1).type, 'status');
    assert.ok(Date.now() - Date.parse(await h.kv('browser_seen_chrome')) < 60000);
    await s.go('settings/browsers');
    assert.deepEqual((await rows()).slice(0, 3), [
      ['Chrome', 'Connected — pages are being remembered', [' Connected']],
      ['Chromium', 'Not installed on this computer', []],
      ['Edge', 'Installed but not connected right now. Open the browser; if pages stop being saved, press Fix.', ['Fix']],
    ]);
    await page.clock.runFor(4000);
    await shot(page, 'settings-browsers-host-connected');
    await page.unroute('**/__invoke');
  });
});

// A memory of four days: today's pages, screenshots and files, older app use of 26 apps
// (app N with N memories) and one app whose name holds markup, with the most of all. Each
// memory has a title of its own, so that none is taken for a repeat of the one before.
function seedEvents() {
  const now = Date.now();
  const list = [];
  let id = 1;
  const add = (ms, o) => list.push(ev(id++, { timestamp_start: iso(ms), ...o }));
  for (let i = 0; i < 3; i++) add(now - 1000 - i * 100, { source_type: 'browser', event_type: 'visited', application_key: 'browser:chrome', application_name: 'Chrome', url: `https://lantern${i}.example.com/board`, window_title: `Board ${i}` });
  add(now - 1500, { source_type: 'screenshot', event_type: 'captured', screenshot_reference: '/home/u/Pictures/Screenshot.png', extracted_text: 'Invoice 2041' });
  add(now - 1600, { source_type: 'file', event_type: 'created', file_path: '/home/u/Documents/plan.txt' });
  for (let n = 1; n <= 26; n++) {
    for (let k = 0; k < n; k++) add(now - 3 * 86400000 - n * 60000 - k * 1000, { source_type: 'application', event_type: 'switched', application_key: `app.tool.${n}`, application_name: `Tool ${n}`, window_title: `Tool ${n} window ${k}` });
  }
  for (let k = 0; k < 30; k++) add(now - 2 * 86400000 - k * 1000, { source_type: 'application', event_type: 'switched', application_key: 'app.hostile', application_name: H, window_title: `${H} ${k}` });
  return list;
}
const SEED = seedEvents();
const TODAY = 5;

describe('Storage on a seeded memory', () => {
  let s;
  let h;
  let page;
  before(async () => {
    s = await session({ seed: SEED, prepare: (x) => mkdirSync(`${x.home}/Downloads`) });
    ({ h, page } = s);
  });
  after(async () => {
    await s?.close();
  });

  const figures = () => page.$$eval('#pane .kv > div', (e) => e.map((x) => x.textContent));

  it('shows the memory\'s figures and stores the retention choice', async () => {
    await s.go('settings/storage');
    const stats = await h.invoke('stats');
    assert.deepEqual([stats.events, stats.web_pages, stats.screenshots, stats.files], [SEED.length, 3, 1, 1]);
    const kv = await figures();
    assert.deepEqual(kv.filter((_, i) => i % 2 === 0), ['Memories', 'Includes', 'Remembering since', 'Size on disk', 'Location']);
    assert.equal(kv[1], `${SEED.length.toLocaleString('en-US')} · ${stats.threads === 1 ? '1 thread' : `${stats.threads} threads`}`);
    assert.equal(kv[3], '3 pages · 1 screenshots · 1 files');
    assert.match(kv[7], /^\d+(\.\d)? (KB|MB) \(encrypted\)$/);
    assert.equal(kv[9], h.dataDir);
    await shot(page, 'settings-storage-host');
    await page.click('#ret [data-v="days30"]');
    await s.toast('Saved');
    assert.equal((await h.invoke('get_settings')).retention, 'days30');
    assert.equal(await page.$eval('#ret .on', (b) => b.dataset.v), 'days30');
  });

  it('deletes a period: From after To deletes nothing; today deletes what is there since midnight', async () => {
    await s.go('settings/storage');
    await page.click('#del-range');
    const yesterday = await page.evaluate(() => {
      const d = new Date();
      d.setDate(d.getDate() - 1);
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    await page.fill('.sheet #to', yesterday);
    await page.click('.sheet [data-result="delete"]');
    await s.toast(deletedToast('0 memories deleted'));
    assert.equal((await h.invoke('stats')).events, SEED.length);
    await until(page, () => page.$('#pane #ret'), { what: 'the tab drawn anew', step: 0 });
    await page.click('#del-range');
    await page.click('.sheet [data-result="delete"]');
    await s.toast(deletedToast(`${TODAY} memories deleted`));
    const stats = await h.invoke('stats');
    assert.deepEqual([stats.events, stats.web_pages, stats.screenshots, stats.files], [SEED.length - TODAY, 0, 0, 0]);
    await until(page, async () => (await figures())[3] === '0 pages · 0 screenshots · 0 files', { what: 'the figures drawn anew', step: 0 });
  });

  it('the app menu: 25 entries, most memories first, names shown as text, each deletion confirmed', async () => {
    await s.go('settings/storage');
    await page.click('#del-app');
    const items = await page.$$eval('.menu button', (b) => b.map((x) => x.textContent));
    assert.equal(items.length, 25);
    assert.deepEqual(items.slice(0, 3), [`${H}  (30)`, 'Tool 26  (26)', 'Tool 25  (25)']);
    assert.equal(items.at(-1), 'Tool 3  (3)');
    await page.click('.menu button >> nth=0');
    assert.deepEqual([await page.textContent('.sheet h3'), await page.textContent('.sheet p')], [`Delete history for “${H}”?`, '30 memories will be removed.']);
    assert.deepEqual(await nothingInjected(page), { pwned: null, injected: 0, hrefs: [] });
    await page.click('.sheet [data-result="cancel"]');
    assert.equal((await h.invoke('memory_sources')).apps[0][1], H);
    await page.click('#del-app');
    await page.click('.menu button >> nth=1');
    await page.click('.sheet [data-result="ok"]');
    await s.toast(deletedToast('26 memories deleted'));
    const apps = (await h.invoke('memory_sources')).apps.map(([key]) => key);
    assert.equal(apps.includes('app.tool.26'), false);
    assert.equal(apps.includes('app.hostile'), true);
  });

  it('export writes a JSON file into Downloads that holds the memories', async () => {
    await s.go('settings/storage');
    const count = (await h.invoke('stats')).events;
    await page.click('#export');
    await called(h, page, 'export_memory', 1);
    const toast = await until(page, async () => (await page.$$eval('.toast span', (t) => t.map((x) => x.textContent))).find((t) => t.startsWith('Exported to ')), { what: 'the export', step: 0 });
    const name = toast.slice('Exported to '.length);
    assert.match(name, /^Vellumark export \d{4}-\d\d-\d\d \d{4}\.json$/);
    const file = `${h.home}/Downloads/${name}`;
    const data = JSON.parse(readFileSync(file, 'utf8'));
    assert.equal(data.events.length, count);
    assert.ok(data.events.some((e) => e.application_name === H));
  });

  it('Delete All empties the memory', async () => {
    await s.go('settings/storage');
    await page.click('#del-all');
    await page.click('.sheet [data-result="ok"]');
    await s.toast(deletedToast('All memory deleted'));
    assert.equal((await h.invoke('stats')).events, 0);
    await until(page, async () => (await figures())[1] === '0 · 0 threads', { what: 'the figures drawn anew', step: 0 });
  });
});

// Pages of 27 websites, website N with N visits, three days ago; each visit a page of its own.
function siteVisits() {
  const start = Date.now() - 3 * 86400000;
  const list = [];
  for (let n = 1; n <= 27; n++) {
    for (let k = 0; k < n; k++) {
      list.push(ev(list.length + 1, {
        timestamp_start: iso(start - n * 60000 - k * 1000), source_type: 'browser', event_type: 'visited',
        application_key: 'browser:chrome', application_name: 'Chrome', url: `https://site${n}.example.com/page/${k}`, window_title: `Site ${n} page ${k}`,
      }));
    }
  }
  return list;
}

describe('the website menu on a seeded memory', () => {
  it('25 websites, most memories first, each deletion confirmed and done on the host', async () => {
    const visits = siteVisits();
    const s = await session({ seed: visits });
    const { h, page } = s;
    try {
      await s.go('settings/storage');
      await page.click('#del-site');
      const items = await page.$$eval('.menu button', (b) => b.map((x) => x.textContent));
      assert.deepEqual(items, Array.from({ length: 25 }, (_, i) => `site${27 - i}.example.com  (${27 - i})`));
      await page.click('.menu button >> nth=1');
      assert.deepEqual([await page.textContent('.sheet h3'), await page.textContent('.sheet p')], ['Delete history for “site26.example.com”?', '26 memories will be removed.']);
      await page.click('.sheet [data-result="cancel"]');
      assert.deepEqual((await h.invoke('memory_sources')).domains.slice(0, 2), [['site27.example.com', 27], ['site26.example.com', 26]]);
      assert.equal((await h.invoke('stats')).events, visits.length);
      await page.click('#del-site');
      await page.click('.menu button >> nth=1');
      await page.click('.sheet [data-result="ok"]');
      await s.toast(deletedToast('26 memories deleted'));
      assert.deepEqual((await called(h, page, 'delete_domain', 1)).map((c) => c.args), [{ domain: 'site26.example.com' }]);
      const domains = (await h.invoke('memory_sources')).domains;
      assert.deepEqual(domains.slice(0, 2), [['site27.example.com', 27], ['site25.example.com', 25]]);
      assert.equal(domains.some(([d]) => d === 'site26.example.com'), false);
      assert.equal((await h.invoke('stats')).events, visits.length - 26);
      // Drawn anew from the host: the next website comes into the menu.
      const left = `${visits.length - 26} · `;
      await until(page, async () => (await page.$eval('#pane .kv > div:nth-child(2)', (d) => d.textContent).catch(() => '')).startsWith(left), { what: 'the tab drawn anew', step: 0 });
      await page.click('#del-site');
      const again = await page.$$eval('.menu button', (b) => b.map((x) => x.textContent));
      assert.deepEqual([again.length, again[1], again.at(-1)], [25, 'site25.example.com  (25)', 'site2.example.com  (2)']);
    } finally {
      await s.close();
    }
  });
});

describe('removing the program', () => {
  it('Remove & Quit with the box ticked erases the data folder and quits', async () => {
    const s = await session({ seed: SEED.slice(0, 3) });
    try {
      await s.go('settings/storage');
      assert.equal(existsSync(s.h.dataDir), true);
      await s.page.click('#remove');
      await s.page.check('.sheet #rm-memory');
      await s.page.click('.sheet [data-result="remove"]');
      await until(s.page, async () => (await s.h.calls('shell')).includes('exit 0'), { what: 'the quit', step: 0 });
      assert.deepEqual((await s.h.calls('invoke')).filter((c) => c.cmd === 'prepare_uninstall').map((c) => c.args), [{ deleteMemory: true }]);
      assert.equal(existsSync(s.h.dataDir), false);
    } finally {
      await s.close();
    }
  });
});
