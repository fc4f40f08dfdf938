// The main window's shell in a real browser: routes by click, key and native route,
// the "New" tags, the theme switch across a reload, and the shell's wiring to the
// native side through a scripted interface.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, recordingViews, scriptedShell, bootReply, calls, shot } from './rig.mjs';

let server;
let chrome;
before(async () => {
  server = await serve({ overrides: recordingViews() });
  chrome = await launch();
});
after(async () => {
  await chrome?.close();
  await server?.close();
});

// The shell, once drawn, with the sample what's-new sheet closed.
async function shell(opts = {}) {
  const p = await open(chrome.browser, server.origin, opts.path ?? '/index.html', opts);
  await ready(p.page);
  await settle(p.page);
  await closeSheets(p.page);
  return p;
}

async function closeSheets(page) {
  while (await page.locator('.sheet-backdrop').count()) {
    await page.keyboard.press('Escape');
    await settle(page);
  }
}

const drawn = (page) => page.evaluate(() => window.__drawn ?? []);
const lastDrawn = async (page) => (await drawn(page)).at(-1);
const state = (page) => page.evaluate(() => ({
  active: [...document.querySelectorAll('.nav-item.active')].map((n) => n.dataset.view),
  title: document.querySelector('#title').textContent,
  tab: document.querySelector('.hub-tab.on')?.dataset.tab ?? null,
}));

describe('routes from the native side', () => {
  let p;
  before(async () => {
    p = await shell();
  });
  after(async () => {
    p?.check();
    await p?.close();
  });
  // route, active item, drawn by, parameters the screen gets, focus put in the search box
  const cases = [
    ['settings/privacy', 'settings', 'renderSettings', { tab: 'privacy' }, false],
    ['settings', 'settings', 'renderSettings', {}, false],
    ['timeline', 'history', 'renderTimeline', { today: true }, false],
    ['tools/grab?eventId=12', 'tools', 'renderGrab', { eventId: 12 }, false],
    ['threads?id=7', 'history', 'renderThreads', { id: 7 }, false],
    ['wwid?atMs=5', 'history', 'renderWwid', { atMs: 5 }, false],
    ['history/wwid', 'history', 'renderWwid', {}, false],
    ['tools?tool=merge', 'tools', 'renderTools', { tool: 'merge' }, false],
    ['tools/grab?tool=merge', 'tools', 'renderGrab', { tool: 'merge' }, false],
    ['collections?kind=type&key=0042', 'collections', 'renderCollections', { kind: 'type', key: '0042' }, false],
    ['week?dates=1', 'week', 'renderWeek', { dates: 1 }, false],
    ['', 'search', 'renderSearch', {}, true],
    ['nowhere', 'search', 'renderSearch', {}, true],
    ['search', 'search', 'renderSearch', {}, true],
    ['<img src=x onerror=alert(1)>', 'search', 'renderSearch', {}, true],
  ];
  for (const [route, view, fn, params, focus] of cases) {
    it(`"${route}" opens ${view}`, async () => {
      await p.page.evaluate(() => { window.__focused = 0; window.__vm.navigate('week'); });
      {
        await p.page.evaluate((r) => window.__vm.openRoute(r), route);
        await settle(p.page, 60);
        const s = await state(p.page);
        assert.deepEqual(s.active, [view]);
        const last = await lastDrawn(p.page);
        assert.equal(last.fn, fn);
        assert.deepEqual(last.params, params);
        assert.equal((await p.page.evaluate(() => window.__focused ?? 0)) > 0, focus);
        assert.equal(await p.page.locator('img[src="x"]').count(), 0);
        p.check();
      }
    });
  }

  it('hands a search query over as text, decoded', async () => {
    {
      for (const r of ['search?q=0042', 'search?q=a+b%26c%3Cb%3E', 'search?q=-3']) {
        await p.page.evaluate((x) => window.__vm.openRoute(x), r);
      }
      assert.deepEqual(await p.page.evaluate(() => window.__queries), ['0042', 'a b&c<b>', '-3']);
      p.check();
    }
  });

  it('opens History on its last tab, also after a reload, and drops a tab of another hub', async () => {
    {
      await p.page.evaluate(() => window.__vm.openRoute('timeline'));
      await p.page.evaluate(() => window.__vm.navigate('search'));
      await p.page.reload();
      await ready(p.page);
      await closeSheets(p.page);
      await p.page.evaluate(() => window.__vm.openRoute('history/grab'));
      assert.equal((await state(p.page)).tab, 'timeline');
      assert.equal((await lastDrawn(p.page)).fn, 'renderTimeline');
      await p.page.click('.hub-tab[data-tab="moment"]');
      assert.equal((await state(p.page)).tab, 'moment');
      assert.equal(await p.page.evaluate(() => localStorage.getItem('vm-tab-history')), 'moment');
      p.check();
    }
  });
});

describe('sidebar clicks and keys', () => {
  it('every item opens its view with its title', async () => {
    const p = await shell();
    try {
      const titles = { search: '', collections: 'Collections', history: 'History', tidy: 'Tidy', tools: 'Tools', week: 'Your week', settings: 'Settings' };
      for (const [view, title] of Object.entries(titles)) {
        await p.page.click(`.nav-item[data-view="${view}"]`);
        assert.deepEqual(await state(p.page).then((s) => [s.active, s.title]), [[view], title]);
      }
      p.check();
    } finally {
      await p.close();
    }
  });

  // platform, key, expected view (null: nothing happens)
  const keys = [
    ['linux', 'Control+1', 'search'], ['linux', 'Control+2', 'collections'], ['linux', 'Control+3', 'history'],
    ['linux', 'Control+4', 'tidy'], ['linux', 'Control+5', 'tools'], ['linux', 'Control+6', 'week'],
    ['linux', 'Control+Comma', 'settings'], ['linux', 'Meta+2', null], ['linux', '2', null],
    ['linux', 'Control+Shift+K', null], ['mac', 'Meta+4', 'tidy'], ['mac', 'Control+4', null],
    ['windows', 'Control+6', 'week'],
  ];
  it('keys open their views on each platform', async () => {
    for (const ua of ['linux', 'mac', 'windows']) {
      const p = await shell({ ua });
      try {
        for (const [on, key, view] of keys.filter(([u]) => u === ua)) {
          await p.page.evaluate(() => window.__vm.navigate('tools'));
          await p.page.keyboard.press(key);
          assert.deepEqual((await state(p.page)).active, [view ?? 'tools'], `${key} on ${on}`);
        }
        p.check();
      } finally {
        await p.close();
      }
    }
  });

  it('the modifier with k or f opens Search, and focuses its box when it is open', async () => {
    const p = await shell();
    try {
      await p.page.evaluate(() => window.__vm.navigate('tidy'));
      await p.page.keyboard.press('Control+k');
      assert.deepEqual((await state(p.page)).active, ['search']);
      assert.equal(await p.page.evaluate(() => window.__focused ?? 0), 0);
      await p.page.keyboard.press('Control+f');
      assert.equal(await p.page.evaluate(() => window.__focused), 1);
      p.check();
    } finally {
      await p.close();
    }
  });

  // platform, hints drawn, caption buttons
  for (const [ua, hints, caption] of [
    ['linux', ['Ctrl 1', 'Ctrl 2', 'Ctrl 3', 'Ctrl 4', 'Ctrl 5', 'Ctrl 6', 'Ctrl ,'], ['Minimise', 'Maximise', 'Close']],
    ['windows', ['Ctrl 1', 'Ctrl 2', 'Ctrl 3', 'Ctrl 4', 'Ctrl 5', 'Ctrl 6', 'Ctrl ,'], ['Minimise', 'Maximise', 'Close']],
    ['mac', ['⌘1', '⌘2', '⌘3', '⌘4', '⌘5', '⌘6', '⌘,'], []],
  ]) {
    it(`draws the ${ua} hints and caption`, async () => {
      const p = await shell({ ua });
      try {
        assert.deepEqual(await p.page.$$eval('.nav-item .kbd', (k) => k.map((x) => x.textContent)), hints);
        assert.deepEqual(await p.page.$$eval('#caption button', (b) => b.map((x) => x.title)), caption);
        assert.equal(await p.page.evaluate(() => document.body.className), (ua === 'mac' ? 'mac' : 'windows') + ' no-effects');
        p.check();
      } finally {
        await p.close();
      }
    });
  }
});

describe('"New" tags', () => {
  it('go the first time their view opens, by click, key or route, and stay away after a reload', async () => {
    const p = await shell();
    const tagged = () => p.page.$$eval('.nav-item .new-tag', (t) => t.map((x) => x.closest('.nav-item').dataset.view));
    try {
      assert.deepEqual(await tagged(), ['collections', 'tidy', 'tools', 'week']);
      await p.page.click('.nav-item[data-view="collections"]');
      await p.page.keyboard.press('Control+4');
      await p.page.evaluate(() => window.__vm.openRoute('tools/copied'));
      assert.deepEqual(await tagged(), ['week']);
      await p.page.reload();
      await ready(p.page);
      assert.deepEqual(await tagged(), ['week']);
      assert.equal(await p.page.evaluate(() => localStorage.getItem('vm-seen-tidy')), '1');
      p.check();
    } finally {
      await p.close();
    }
  });

  it('are not drawn when storage cannot be read, and navigation still works', async () => {
    const p = await shell({
      initScript: () => Object.defineProperty(window, 'localStorage', { get() { throw new Error('denied'); } }),
    });
    try {
      assert.equal(await p.page.locator('.new-tag').count(), 0);
      await p.page.click('.nav-item[data-view="history"]');
      assert.equal((await state(p.page)).tab, 'grouped');
      assert.equal(await p.page.locator('#theme-switch button.on').getAttribute('data-theme'), 'system');
      p.check();
    } finally {
      await p.close();
    }
  });
});

describe('appearance', () => {
  const token = (page, name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

  it('keeps the chosen theme across a reload and asks nothing of the window outside the app', async () => {
    const p = await shell({ colorScheme: 'light' });
    try {
      assert.equal(await token(p.page, '--bg'), '#ffffff');
      await p.page.click('#theme-switch button[data-theme="dark"]');
      assert.equal(await p.page.getAttribute('html', 'data-theme'), 'dark');
      assert.equal(await token(p.page, '--bg'), '#1e1e1f');
      await shot(p.page, 'shell-dark-choice');
      await p.page.reload();
      await ready(p.page);
      assert.equal(await p.page.getAttribute('html', 'data-theme'), 'dark');
      assert.deepEqual(await p.page.$$eval('#theme-switch button', (b) => b.map((x) => [x.dataset.theme, x.getAttribute('aria-checked')])),
        [['system', 'false'], ['light', 'false'], ['dark', 'true']]);
      p.check();
    } finally {
      await p.close();
    }
  });

  it('a stored choice applies, and anything else is Auto', async () => {
    const p = await shell();
    try {
      // stored value, system scheme, data-theme, --bg, the highlight colour
      for (const [stored, scheme, attr, bg, mark] of [
        ['system', 'dark', null, '#1e1e1f', 'rgba(255, 214, 10, 0.35)'],
        ['light', 'dark', 'light', '#ffffff', 'rgba(255, 204, 0, 0.42)'],
        ['dark', 'light', 'dark', '#1e1e1f', 'rgba(255, 214, 10, 0.35)'],
        ['purple', 'dark', null, '#1e1e1f', 'rgba(255, 214, 10, 0.35)'],
        ['', 'light', null, '#ffffff', 'rgba(255, 204, 0, 0.42)'],
      ]) {
        await p.page.evaluate((v) => localStorage.setItem('vm-theme', v), stored);
        await p.page.emulateMedia({ colorScheme: scheme });
        await p.page.reload();
        await ready(p.page);
        const what = `stored "${stored}", system ${scheme}`;
        assert.equal(await p.page.getAttribute('html', 'data-theme'), attr, what);
        assert.equal(await token(p.page, '--bg'), bg, what);
        assert.equal(await token(p.page, '--mark'), mark, what);
        const on = await p.page.locator('#theme-switch button.on').getAttribute('data-theme');
        assert.equal(on, ['system', 'light', 'dark'].includes(stored) ? stored : 'system', what);
      }
      p.check();
    } finally {
      await p.close();
    }
  });

  it('Auto follows the system at once, without a reload', async () => {
    const p = await shell({ colorScheme: 'light' });
    try {
      await p.page.emulateMedia({ colorScheme: 'dark' });
      assert.equal(await token(p.page, '--text'), '#f5f5f7');
      await p.page.emulateMedia({ colorScheme: 'light' });
      assert.equal(await token(p.page, '--text'), '#1d1d1f');
      p.check();
    } finally {
      await p.close();
    }
  });
});

describe('the shell inside the application (scripted interface)', () => {
  const app = (answers = {}, opts = {}) => shell({ ...opts, initScript: scriptedShell({ bootstrap: bootReply(), ...answers }) });

  it('draws no shell when the first bootstrap fails, and says why', async () => {
    const p = await open(chrome.browser, server.origin, '/index.html', { initScript: scriptedShell({ bootstrap: { reject: 'The memory is <locked>' } }) });
    try {
      await settle(p.page);
      assert.equal(await p.page.locator('.app, .nav-item').count(), 0);
      assert.equal(await p.page.textContent('.start-failed p'), 'The memory is <locked>');
      assert.deepEqual((await calls(p.page)).map(([c]) => c), ['bootstrap']);
      await shot(p.page, 'start-failed');
      p.check();
    } finally {
      await p.close();
    }
  });

  it('runs the first-run screens over the shell before the start step, and routes meanwhile', async () => {
    const p = await open(chrome.browser, server.origin, '/index.html', { initScript: scriptedShell({ bootstrap: bootReply({ onboarded: false }) }) });
    try {
      await p.page.waitForSelector('.app');
      assert.equal(await p.page.evaluate(() => window.__onboarding), true);
      assert.equal(await p.page.evaluate(() => (window.__drawn ?? []).length), 0);
      assert.equal((await calls(p.page, 'indexing_status')).length, 0);
      await p.page.evaluate(() => window.__rig.emit('navigate', 'settings/privacy'));
      assert.equal((await lastDrawn(p.page)).fn, 'renderSettings');
      await p.page.evaluate(() => window.__endOnboarding());
      await settle(p.page);
      assert.equal(await p.page.evaluate(() => window.__tourQueued), true);
      assert.deepEqual((await state(p.page)).active, ['search']);
      assert.equal((await calls(p.page, 'whats_new')).length, 0);
      assert.equal((await calls(p.page, 'startup_notice')).length, 1);
      p.check();
    } finally {
      await p.close();
    }
  });

  it('turns native events into page actions', async () => {
    const p = await app({ tidy_count: 3 });
    try {
      await p.page.evaluate(() => {
        window.__seen = [];
        document.addEventListener('vm-library-updated', (e) => window.__seen.push(['library', e.detail]));
        document.addEventListener('vm-files-dropped', (e) => window.__seen.push(['files', e.detail]));
      });
      await p.page.evaluate(() => window.__rig.emit('navigate', 'tools/grab?eventId=12'));
      assert.deepEqual(await lastDrawn(p.page), { fn: 'renderGrab', params: { eventId: 12 } });

      await p.page.evaluate(() => window.__vm.navigate('history', { tab: 'grouped' }));
      const before = (await drawn(p.page)).length;
      await p.page.evaluate(() => window.__rig.emit('threads-updated'));
      assert.equal((await drawn(p.page)).length, before + 1, 'the Grouped list is drawn again');
      await p.page.evaluate(() => window.__vm.navigate('threads', { id: 7 }));
      await p.page.evaluate(() => window.__rig.emit('threads-updated'));
      assert.deepEqual(await lastDrawn(p.page), { fn: 'renderThreads', params: { id: 7 } }, "a thread's detail is left alone");
      assert.equal((await drawn(p.page)).length, before + 2);

      await p.page.evaluate(() => { window.__rig.answers.tidy_count = 120; });
      await p.page.evaluate(() => window.__rig.emit('library-updated'));
      await p.page.evaluate(() => window.__rig.emit('files-dropped', ['/tmp/a.png', '/tmp/b c.pdf']));
      await settle(p.page);
      assert.equal(await p.page.textContent('#tidy-count'), '99+');
      assert.deepEqual(await p.page.evaluate(() => window.__seen), [['library', null], ['files', ['/tmp/a.png', '/tmp/b c.pdf']]]);

      await p.page.evaluate(() => { window.__rig.answers.bootstrap.paused_until = '2026-06-10T09:00:00Z'; });
      await p.page.evaluate(() => window.__rig.emit('status-changed'));
      await settle(p.page);
      assert.equal(await p.page.textContent('#status .t1'), 'Paused');
      p.check();
    } finally {
      await p.close();
    }
  });

  it('the caption, the close key and the theme reach the window', async () => {
    const p = await app();
    try {
      const before = (await p.page.evaluate(() => window.__rig.window)).length;
      await p.page.click('.cap-minimise');
      await p.page.click('.cap-maximise');
      await p.page.click('#theme-switch button[data-theme="light"]');
      await p.page.click('#theme-switch button[data-theme="system"]');
      await p.page.click('.cap-close');
      await p.page.keyboard.press('Control+w');
      await settle(p.page);
      const win = await p.page.evaluate(() => window.__rig.window);
      // The clicks' own calls, in order; the close button and key ask the native side instead.
      assert.deepEqual(win.slice(before), [['minimize'], ['toggleMaximize'], ['setTheme', 'light'], ['setTheme', null]]);
      assert.equal((await calls(p.page, 'close_window')).length, 2);
      assert.equal(await p.page.evaluate(() => document.body.classList.contains('no-effects')), true);
      p.check();
    } finally {
      await p.close();
    }
  });

  it('the body is blurred while the window has no focus', async () => {
    const p = await app();
    try {
      await p.page.evaluate(() => window.dispatchEvent(new Event('blur')));
      assert.equal(await p.page.evaluate(() => document.body.classList.contains('blurred')), true);
      await p.page.evaluate(() => window.dispatchEvent(new Event('focus')));
      assert.equal(await p.page.evaluate(() => document.body.classList.contains('blurred')), false);
      p.check();
    } finally {
      await p.close();
    }
  });
});
