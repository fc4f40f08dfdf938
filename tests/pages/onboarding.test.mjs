// The first-run screens over the shell: consent, the Linux list of what is kept, the
// browsers step with its timer and its question, the past step's save and import, the
// shortcut practice and the end that starts the tour; the Mac approvals on the clock; and
// the sample data's first run in the Mac and Windows forms.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, settle, scriptedShell, bootReply, calls, shot } from './rig.mjs';

const SETTINGS = { memory_on: true, paused_until: null, retention: 'year1', index_existing_files: true, excluded_apps: ['keepassxc'] };
const browser = (id, name, o = {}) => ({ id, name, installed: true, store_url: 'https://store.example.com/x', connected: false, worked_before: false, ever_seen: false, ...o });
const BROWSERS = [browser('chrome', 'Chrome'), browser('edge', 'Edge', { store_url: '' }), browser('firefox', 'Firefox', { installed: false })];
const FIRST = bootReply({ consent: false, onboarded: false, capturing: false, accessibility: false, browsers: BROWSERS });
const answers = {
  bootstrap: FIRST, get_settings: SETTINGS,
  history_browsers: [{ id: 'chrome', name: 'Chrome', profiles: 1, imported_at: null }, { id: 'firefox', name: 'Firefox', profiles: 1, imported_at: null }],
  whats_new: [], indexing_status: { running: false }, tidy_count: 0,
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

let p;
async function first(over = {}, { ua = 'linux', path = '/index.html', scripted = true } = {}) {
  if (p) {
    p.check();
    await p.close();
  }
  p = await open(chrome.browser, server.origin, path, { ua, initScript: scripted ? scriptedShell({ ...answers, ...over }) : null });
  await p.page.waitForSelector('.onboard-card');
  await settle(p.page);
  return p.page;
}
after(async () => {
  p?.check();
  await p?.close();
});

const answer = (page, cmd, value) => page.evaluate(([c, v]) => { window.__rig.answers[c] = v; }, [cmd, value]);
const step = (page) => page.$eval('.onboard-card', (c) => c.dataset.step);
const dot = (page) => page.$$eval('.steps i', (d) => d.findIndex((x) => x.classList.contains('on')));
const rows = (page) => page.$$eval('.onboard-list .row', (r) => r.map((x) => [x.className.replace('row ', ''), x.querySelector('.t')?.textContent ?? '', x.querySelector('.d')?.textContent ?? '']));
const main = (page) => page.textContent('#ob-next');
const next = async (page) => {
  await page.click('#ob-next');
  await settle(page);
  await settle(page);
};

describe('a first run on Linux', () => {
  it('Welcome says where the memory is kept, and consent is what moves on', async () => {
    const page = await first({ give_consent: { reject: 'The memory could not be opened.' } });
    assert.equal(await step(page), 'welcome');
    assert.equal(await dot(page), 0);
    assert.equal(await page.textContent('#ob-dir'), '/home/u/.local/share/Vellumark');
    assert.deepEqual(await rows(page), [
      ['yes', 'What it keeps track of', 'The apps you use, the websites you visit, the screenshots you take, the files you open, save or download, and the text you copy.'],
      ['no', 'What it never does', 'It never records your screen, never sees what you type, and never saves passwords — copies from password managers and anything that looks like a password or card number are skipped. Private (incognito) browsing, banking and password apps are skipped too.'],
      ['info', "Where it's kept", "Only on this computer, locked so other apps can't read it. Nothing is sent to us or anyone else.Saved in /home/u/.local/share/Vellumark"],
      ['info', "You're in charge", 'Pause it any time from the Vellumark icon in the system tray. Delete one item, a whole day, or everything, whenever you like.'],
    ]);
    await shot(page, 'onboarding-welcome');
    await next(page);
    assert.equal(await step(page), 'welcome', 'a refused consent stays');
    assert.equal(await page.locator('.toast').count(), 0);
    assert.equal(await page.isEnabled('#ob-next'), true);
    await answer(page, 'give_consent', null);
    await next(page);
    assert.equal((await calls(page, 'give_consent')).length, 2);
    assert.equal(await step(page), 'permissions');
    assert.equal(await dot(page), 1);
    assert.equal(await page.textContent('.onboard-card h1'), "Here's what Vellumark will remember");
    assert.equal(await page.textContent('.onboard-card .sub'), "Linux doesn't ask for approvals, so here's exactly what Vellumark will keep track of. You can switch any of these off later in Settings → Privacy.");
    assert.deepEqual((await rows(page)).map(([k, t]) => k + ' ' + t), [
      'yes The apps you use and the documents you have open', 'yes Websites you visit (once you add the browser extension)',
      'yes Screenshots you take', 'yes Files you open, save or download in Desktop, Documents and Downloads', 'yes Text you copy',
    ]);
    await shot(page, 'onboarding-permissions');
    assert.equal(await page.locator('.app').count(), 1, 'the shell is drawn underneath');
  });

  it('a desktop that cannot give everything says so in the steps, one sentence each', async () => {
    const session_limits = {
      front_window: 'Window switches are recorded on this desktop only for programs that run through XWayland.',
      shortcut: 'Alt+Space does not open the quick-search bar on this desktop: give it a keyboard shortcut in the desktop\'s settings that runs "vellumark --quick-bar".',
    };
    const page = await first({ bootstrap: { ...FIRST, consent: true, browsers: [], session_limits } });
    assert.equal(await step(page), 'permissions');
    assert.deepEqual((await rows(page)).slice(-2).map(([k, t]) => k + ' ' + t),
      ['no ' + session_limits.front_window, 'no ' + session_limits.shortcut]);
    await shot(page, 'onboarding-permissions-session-limits');
    await next(page);
    await next(page);
    await next(page);
    assert.equal(await step(page), 'done');
    assert.equal(await page.textContent('#shortcut-limit'), session_limits.shortcut);
  });

  it('Browsers: a pressed browser waits, turns Connected by itself, and only then moves on without asking', async () => {
    const page = await first({ bootstrap: { ...FIRST, consent: true } });
    await next(page);
    assert.equal(await step(page), 'browsers');
    const list = () => page.$$eval('#bl .row', (r) => r.map((x) => [x.querySelector('.t').textContent, x.querySelector('.d').innerHTML, x.lastElementChild.textContent]));
    assert.deepEqual(await list(), [
      ['Chrome', 'Opens the Chrome Web Store in Chrome. Click <b>Add to Chrome</b>, then <b>Add extension</b>.', 'Get extension'],
      ['Edge', 'The Vellumark extension for Edge is coming soon. Use another browser for now.', 'Coming soon'],
    ]);
    assert.equal(await main(page), 'Skip for now');
    await page.click('#bl button');
    await settle(page);
    assert.deepEqual(await calls(page, 'install_extension'), [{ browser: 'chrome' }]);
    assert.equal((await list())[0][2], 'Waiting for Chrome…');
    await shot(page, 'onboarding-browsers');

    // Not connected yet: the main button asks, and Cancel stays.
    await next(page);
    assert.equal(await page.textContent('.sheet h3'), 'Skip the browser extension?');
    await page.click('.sheet [data-result="cancel"]');
    await settle(page);
    assert.equal(await step(page), 'browsers');

    const polls = (await calls(page, 'bootstrap')).length;
    await answer(page, 'bootstrap', { ...FIRST, consent: true, browsers: [browser('chrome', 'Chrome', { connected: true }), BROWSERS[1]] });
    await settle(page, 1990);
    assert.equal((await calls(page, 'bootstrap')).length, polls, 'the list is asked for every 2 s');
    await settle(page, 10);
    assert.equal((await list())[0][2], ' Connected');
    assert.equal(await main(page), 'Continue');
    await next(page);
    assert.equal(await page.locator('.sheet').count(), 0);
    assert.equal(await step(page), 'past');
    const after = (await calls(page, 'bootstrap')).length;
    await settle(page, 6000);
    assert.equal((await calls(page, 'bootstrap')).length, after, 'the timer stopped with its step');
  });

  // This build names no store listing: each browser's row says how to add the extension by
  // hand from its build on this computer, and its button shows that folder.
  it('Browsers: where no listing is set, the steps name the folder to load and its button shows it', async () => {
    const folder = '/home/u/vellumark/extension/build';
    const byHand = [
      browser('chromium', 'Chromium', { store_url: '', extension_folder: `${folder}/chromium` }),
      browser('firefox', 'Firefox', { store_url: '', extension_folder: `${folder}/firefox` }),
      browser('edge', 'Edge', { store_url: '', extension_folder: null }),
    ];
    const page = await first({ bootstrap: { ...FIRST, consent: true, browsers: byHand } });
    await next(page);
    assert.equal(await step(page), 'browsers');
    const list = () => page.$$eval('#bl .row', (r) => r.map((x) => [x.querySelector('.t').textContent, x.querySelector('.d').textContent, x.lastElementChild.textContent]));
    assert.deepEqual(await list(), [
      ['Chromium', `In Chromium, open chrome://extensions, turn on Developer mode, click Load unpacked and choose the folder ${folder}/chromium.`, 'Show folder'],
      ['Firefox', `In Firefox, open about:debugging, click This Firefox, then Load Temporary Add-on… and choose manifest.json in ${folder}/firefox. Firefox keeps it until it quits.`, 'Show folder'],
      ['Edge', 'The Vellumark extension for Edge is coming soon. Use another browser for now.', 'Coming soon'],
    ]);
    assert.equal(await page.textContent('.ob-note'), 'Follow the steps next to each browser you use; Show folder opens the folder they name. Once the extension is added, the row here ticks green by itself.');
    await shot(page, 'onboarding-browsers-by-hand');
    await page.click('#bl .row:has-text("Chromium") button');
    await settle(page);
    assert.deepEqual(await calls(page, 'install_extension'), [{ browser: 'chromium' }]);
    assert.equal((await list())[0][2], 'Waiting for Chromium…');
    assert.match((await list())[0][1], /Load unpacked/, 'the steps stay while it waits');
    // A browser the extension can be added to is not connected yet: skipping asks.
    await next(page);
    assert.equal(await page.textContent('.sheet h3'), 'Skip the browser extension?');
  });

  it('Browsers: with none installed, or only ones still to come, the main button moves on without asking', async () => {
    for (const list of [[], [BROWSERS[1]], [BROWSERS[2]]]) {
      const page = await first({ bootstrap: { ...FIRST, consent: true, browsers: list } });
      await next(page);
      if (!list.length || !list[0].installed) {
        assert.deepEqual(await rows(page), [['info', 'No supported browser found', 'Vellumark works with Chrome, Chromium, Edge, Firefox and Brave. You can add the extension any time in Settings → Browsers.']]);
      }
      assert.equal(await main(page), 'Skip for now');
      await next(page);
      assert.equal(await page.locator('.sheet').count(), 0);
      assert.equal(await step(page), 'past');
    }
  });

  it('Past: saves only a changed box, imports the ticked histories, and a refused save stays', async () => {
    const toPast = async (over = {}) => {
      const page = await first({ bootstrap: { ...FIRST, consent: true, browsers: [] }, ...over });
      await next(page);
      await next(page);
      assert.equal(await step(page), 'past');
      return page;
    };
    let page = await toPast();
    assert.equal(await page.isChecked('#files'), true);
    assert.deepEqual((await rows(page)).slice(1), [
      ['pick', 'Your Chrome history', 'Pages you visited in Chrome (last 12 months), so you can find them even from before Vellumark. Quit Chrome first for the best result.'],
      ['pick', 'Your Firefox history', 'Pages you visited in Firefox (last 12 months), so you can find them even from before Vellumark. Quit Firefox first for the best result.'],
    ]);
    await shot(page, 'onboarding-past');
    await next(page);
    assert.equal(await step(page), 'done');
    assert.deepEqual(await calls(page, 'save_settings'), []);
    assert.deepEqual(await calls(page, 'import_browser_history'), []);

    page = await toPast({ import_browser_history: { reject: 'Turn Memory on to import your history.' } });
    await page.uncheck('#files');
    await page.check('.pick:has-text("Firefox") input');
    await next(page);
    assert.deepEqual(await calls(page, 'save_settings'), [{ settings: { ...SETTINGS, index_existing_files: false } }]);
    assert.deepEqual(await calls(page, 'import_browser_history'), [{ browsers: ['firefox'] }]);
    assert.equal(await step(page), 'done', 'a refused import is passed over');

    page = await toPast({ save_settings: { reject: 'The memory is locked.' } });
    await page.uncheck('#files');
    await next(page);
    assert.equal(await step(page), 'past');
    assert.equal(await page.textContent('.toast span'), 'The memory is locked.');
    assert.deepEqual(await calls(page, 'import_browser_history'), []);
  });

  it('Past: settings that could not be read are not saved; the box goes back and the next press moves on', async () => {
    for (const [what, reply, text] of [
      ['refused', { reject: 'The memory is locked.' }, 'The memory is locked.'],
      ['empty', null, "Your settings couldn't be read just now, so that choice wasn't saved."],
    ]) {
      const page = await first({ bootstrap: { ...FIRST, consent: true, browsers: [] }, get_settings: reply });
      await next(page);
      await next(page);
      assert.equal(await step(page), 'past', what);
      await page.uncheck('#files');
      await next(page);
      assert.equal(await step(page), 'past', what);
      assert.equal(await page.isChecked('#files'), true, what);
      assert.equal(await page.textContent('.toast span'), text, what);
      await next(page);
      assert.equal(await step(page), 'done', what);
      assert.deepEqual(await calls(page, 'save_settings'), [], what);
    }
  });

  it('the history period follows the retention', async () => {
    const page = await first({ bootstrap: { ...FIRST, consent: true, browsers: [] } });
    for (const [retention, period] of [['days30', 'last 30 days'], ['days90', 'last 90 days'], ['year1', 'last 12 months'], ['forever', 'all of it'], ['weekly', 'last 12 months'], [undefined, 'last 12 months']]) {
      await answer(page, 'get_settings', { ...SETTINGS, retention });
      await page.evaluate(async () => {
        document.querySelector('.onboard')?.remove();
        (await import('/js/views/onboarding.js')).startOnboarding(window.__rig.answers.bootstrap, () => {});
      });
      await page.waitForSelector('.onboard-card');
      await next(page);
      await next(page);
      assert.match(await page.textContent('.pick:has-text("Firefox") .d'), new RegExp(`in Firefox \\(${period}\\),`), String(retention));
    }
  });

  it('Done: practice on while it shows, the shortcut answers, and the end opens Search and then the tour', async () => {
    const page = await first({ bootstrap: { ...FIRST, consent: true, browsers: [] } });
    await next(page);
    await next(page);
    await next(page);
    assert.equal(await step(page), 'done');
    assert.deepEqual(await calls(page, 'set_shortcut_practice'), [{ on: true }]);
    assert.equal(await page.textContent('.try-row .t'), 'Try it: press Alt + Space anywhere');
    assert.equal(await page.textContent('.onboard-list .row:last-child .t'), 'Look for the Vellumark icon in the system tray');
    assert.equal(await page.textContent('#try'), 'Try it now — press them');
    await shot(page, 'onboarding-done');
    for (let i = 0; i < 2; i++) await page.evaluate(() => window.__rig.emit('shortcut-pressed'));
    assert.equal(await page.textContent('#try'), " That's it! Use it whenever you want to find something.");
    assert.deepEqual(await page.$eval('#try-keys', (k) => [...k.classList]), ['big-keys', 'pressed']);
    assert.equal(await page.$eval('#try', (t) => t.className), 'try-status ok');
    await shot(page, 'onboarding-done-pressed');

    await answer(page, 'finish_onboarding', { reject: 'The memory is locked.' });
    await next(page);
    assert.equal(await step(page), 'done', 'a refused finish stays');
    assert.deepEqual((await calls(page, 'set_shortcut_practice')).at(-1), { on: false });
    assert.equal(await page.evaluate(() => (window.__rig.listeners['shortcut-pressed'] ?? []).length), 0, 'no longer listening');
    await answer(page, 'finish_onboarding', null);
    await next(page);
    assert.equal(await page.locator('.onboard').count(), 0);
    assert.equal(await page.$eval('.nav-item.active', (n) => n.dataset.view), 'search');
    assert.equal(await page.evaluate(() => localStorage.getItem('vm-tour')), 'pending');
    await settle(page, 399);
    assert.equal(await page.locator('.tour').count(), 0);
    await settle(page, 1);
    await settle(page, 60);
    assert.equal(await page.textContent('.tour-count'), '1 of 8');
  });
});

describe('the Mac approvals', () => {
  const MAC = { ...FIRST, consent: true, platform: 'macOS', shortcut: '⌥ Space', shortcut_keys: ['Option ⌥', 'Space'], notes_app: 'Apple Notes' };

  it('watches for Accessibility only after Allow…, and draws the step again when it is allowed', async () => {
    // A failing request leaves the slot waiting.
    const page = await first({ bootstrap: MAC, request_notes_access: { reject: 'The script did not run.' } }, { ua: 'mac' });
    assert.equal(await step(page), 'permissions');
    assert.equal(await page.textContent('.onboard-card h1'), 'A few quick approvals');
    const asked = (await calls(page, 'bootstrap')).length;
    await settle(page, 4000);
    assert.equal((await calls(page, 'bootstrap')).length, asked, 'nothing is watched before Allow…');
    await page.click('#ob-access');
    await settle(page);
    assert.equal((await calls(page, 'request_accessibility')).length, 1);
    await page.click('#ob-notes button');
    assert.equal(await page.textContent('#ob-notes'), 'Waiting for your Mac…');
    await settle(page, 1500);
    assert.equal(await page.locator('#ob-access').count(), 1);
    await answer(page, 'bootstrap', { ...MAC, accessibility: true });
    await settle(page, 1500);
    await settle(page);
    assert.equal(await page.textContent('.row:has-text("See window names") .ok-tick'), ' Allowed');
    assert.equal(await page.textContent('#ob-notes'), 'Allow…', 'the redraw gives the notes slot its button again');
    const after = (await calls(page, 'bootstrap')).length;
    await settle(page, 4500);
    assert.equal((await calls(page, 'bootstrap')).length, after, 'the watch stopped');
  });

  it('notes: allowed, or not allowed with where to change it', async () => {
    for (const [reply, text, title] of [[true, ' Allowed', null], [false, 'Not allowed', 'You can allow it later in System Settings → Privacy & Security → Automation']]) {
      const page = await first({ bootstrap: { ...MAC, accessibility: true }, request_notes_access: reply }, { ua: 'mac' });
      assert.equal(await page.locator('#ob-access').count(), 0, 'allowed already: no button');
      await page.click('#ob-notes button');
      await settle(page);
      assert.equal(await page.textContent('#ob-notes'), text);
      assert.equal(await page.$eval('#ob-notes > *', (x) => x.getAttribute('title')), title);
    }
  });
});

describe('the sample data\'s first run', () => {
  // form, address, first step, texts by step
  const FORMS = [
    ['mac', '?onboarding=fresh', 'welcome', {
      welcome: /and your notes in Apple Notes\..*at the top of your screen/s,
      permissions: /A few quick approvals/,
      browsers: /Safari.*Open Safari Settings/s,
      past: /Safari keeps its history in a protected place/,
      done: /Try it: press Option \+ Space anywhere.*Look for the Vellumark icon at the top of your screen/s,
    }],
    ['mac', '?onboarding=1', 'permissions', {}],
    ['windows', '?onboarding=fresh', 'welcome', {
      welcome: /and your notes in Sticky Notes\..*at the bottom-right of your screen/s,
      permissions: /Windows doesn't ask for approvals.*Your notes in Sticky Notes/s,
      done: /Try it: press Alt \+ Shift \+ Space anywhere.*Look for the Vellumark icon at the bottom-right of your screen/s,
    }],
    ['windows', '?onboarding=1', 'permissions', {}],
  ];
  for (const [ua, query, start, texts] of FORMS) {
    it(`${ua} ${query} starts on ${start} and runs to the end`, async () => {
      const page = await first({}, { ua, path: '/index.html' + query, scripted: false });
      assert.equal(await step(page), start);
      assert.equal(await dot(page), start === 'welcome' ? 0 : 1);
      for (;;) {
        const at = await step(page);
        if (texts[at]) assert.match(await page.textContent('.onboard-card'), texts[at], `${ua} ${at}`);
        if (query.endsWith('fresh')) await shot(page, `onboarding-${at}-${ua}`);
        await next(page);
        if (await page.locator('.sheet').count()) await page.click('.sheet .btn.primary');
        await settle(page);
        if (!(await page.locator('.onboard').count())) break;
        assert.notEqual(await step(page), at, `${ua}: ${at} moves on`);
      }
      assert.equal(await page.$eval('.nav-item.active', (n) => n.dataset.view), 'search');
      await settle(page, 500);
      assert.equal(await page.textContent('.tour-count'), '1 of 8');
    });
  }
});
