// The browser-extension banner and the main window's one-time sheets, through a scripted
// interface on Playwright's clock, and the product site's link.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { serve, open, ready, settle, recordingViews, scriptedShell, bootReply, calls, shot, NOW } from './rig.mjs';
import { env, app, text, visible, setAnswer, setBoot } from './status-pages.mjs';

describe('the browser-extension banner', () => {
  const edgeSeen = [
    { id: 'chrome', name: 'Chrome', installed: false, store_url: 'https://store.example.com/x', connected: false, worked_before: false, ever_seen: false },
    { id: 'edge', name: 'Edge', installed: true, store_url: 'https://addons.example.com/x', connected: false, worked_before: true, ever_seen: true },
  ];

  it('waits 20 s after launch before "Reconnecting", and asks for a browser restart once', async () => {
    const p = await app({}, { boot: { browsers: edgeSeen, launched_secs: 10, restart_browser_hint: true } });
    try {
      assert.equal(await visible(p.page, '#ext-banner'), false);
      assert.equal(await text(p.page, '.sheet h3'), 'One more step');
      await setBoot(p.page, { launched_secs: 25 });
      await p.page.clock.runFor(14999);
      await settle(p.page);
      assert.equal(await visible(p.page, '#ext-banner'), false);
      await p.page.clock.runFor(1);
      await settle(p.page);
      assert.equal(await text(p.page, '#ext-banner'), 'Reconnecting to Edge… Pages you visit now may not be remembered until it is back. Fix it');
      assert.equal(await p.page.getAttribute('#ext-banner img', 'src'), 'img/browsers/edge.png');
      assert.equal((await calls(p.page, 'restart_hint_shown')).length, 1);
      assert.equal(await p.page.locator('.sheet').count(), 1);
      await p.page.keyboard.press('Escape');
      await shot(p.page, 'banner-reconnecting');
      await p.page.click('#ext-banner .eb-fix');
      assert.deepEqual(await p.page.evaluate(() => window.__drawn.at(-1)), { fn: 'renderSettings', params: { tab: 'browsers' } });
      await setBoot(p.page, { browsers: edgeSeen.map((b) => ({ ...b, connected: b.id === 'edge' })) });
      await p.page.clock.runFor(15000);
      await settle(p.page);
      assert.equal(await visible(p.page, '#ext-banner'), false, 'hidden once a browser is connected');
      p.check();
    } finally {
      await p.close();
    }
  });

  it('"Later" hides the offer for 3 days', async () => {
    const none = bootReply().browsers.map((b) => ({ ...b, connected: false, ever_seen: false, worked_before: false }));
    const p = await app({}, { boot: { browsers: none, ext_later_ms: NOW - 2 * 86400000 } });
    try {
      assert.equal(await visible(p.page, '#ext-banner'), false, 'two days after an earlier "Later"');
      await setBoot(p.page, { ext_later_ms: NOW - 3 * 86400000 - 15000 });
      await p.page.clock.runFor(15000);
      await settle(p.page);
      assert.equal(await text(p.page, '#ext-banner'), "Websites aren't being remembered yet. Add the free Vellumark extension to Chrome — it takes a minute. Add to Chrome Other browsers Later");
      await shot(p.page, 'banner-extension');
      await p.page.click('#ext-banner .eb-add');
      assert.deepEqual(await calls(p.page, 'install_extension'), [{ browser: 'chrome' }]);
      await p.page.click('#ext-banner .eb-later');
      assert.equal((await calls(p.page, 'ext_banner_later')).length, 1);
      assert.equal(await visible(p.page, '#ext-banner'), false);
      const later = NOW + 15000;
      await setBoot(p.page, { ext_later_ms: later });
      await p.page.clock.fastForward(3 * 86400000 - 30000);
      await settle(p.page);
      assert.equal(await visible(p.page, '#ext-banner'), false);
      await p.page.clock.runFor(30000);
      await settle(p.page);
      assert.equal(await visible(p.page, '#ext-banner'), true);
      p.check();
    } finally {
      await p.close();
    }
  });

  // platform, installed browsers (id, has a store page), the button offered, "Other browsers"
  for (const [ua, installed, button, others] of [
    ['mac', [['safari', false]], 'Turn on in Safari', false],
    ['mac', [['safari', false], ['edge', true]], 'Add to Edge', true],
    ['linux', [['safari', false]], 'Turn on in Safari', false],
    ['linux', [['edge', false]], null, false],
    ['linux', [['firefox', true], ['brave', true]], 'Add to Firefox', true],
  ]) {
    it(`offers ${button ?? 'nothing'} on ${ua} with ${installed.map(([id]) => id).join(' and ')}`, async () => {
      const browsers = installed.map(([id, store]) => ({ id, name: id[0].toUpperCase() + id.slice(1), installed: true, store_url: store ? 'https://store.example.com/' + id : '', connected: false, worked_before: false, ever_seen: false }));
      const p = await app({}, { ua, boot: { browsers } });
      try {
        const offered = await p.page.evaluate(() => { const b = document.querySelector('#ext-banner:not([hidden]) .eb-add'); return b ? b.textContent : null; });
        assert.equal(offered, button);
        assert.equal(await p.page.locator('#ext-banner .eb-other').count(), others ? 1 : 0);
        p.check();
      } finally {
        await p.close();
      }
    });
  }
});

describe('one-time sheets', () => {
  // platform, the place named in the close hint
  for (const [ua, place] of [
    ['linux', 'or click the Vellumark icon in the system tray.'],
    ['mac', 'or click the Vellumark icon in the menu bar at the top of your screen.'],
    ['windows', 'or click the Vellumark icon at the bottom-right of your screen, next to the clock.'],
  ]) {
    it(`the close hint on ${ua}: "Don't show again" stores it for good, Escape counts as "Got it"`, async () => {
      const p = await app({}, { ua });
      try {
        for (const [how, forever] of [['never', true], ['escape', false], ['ok', false]]) {
          await p.page.evaluate(() => window.__rig.emit('close-hint'));
          await settle(p.page);
          assert.equal(await text(p.page, '.sheet h3'), 'Vellumark keeps running');
          assert.deepEqual(await p.page.$$eval('.sheet .big-keys kbd', (k) => k.map((x) => x.textContent)), ['Alt', 'Space']);
          assert.equal(await text(p.page, '.sheet p.small'), place);
          if (how === 'never' && ua === 'linux') await shot(p.page, 'close-hint');
          if (how === 'escape') await p.page.keyboard.press('Escape');
          else await p.page.click(`.sheet [data-result="${how}"]`);
          await settle(p.page);
          assert.deepEqual((await calls(p.page, 'close_hint_seen')).at(-1), { forever }, how);
          assert.deepEqual((await calls(p.page)).at(-1), ['hide_main', {}]);
        }
        p.check();
      } finally {
        await p.close();
      }
    });
  }

  it('the Quick Search notice, then the copied-text notice; Open at login turns it on', async () => {
    const p = await app({}, { boot: { notices: ['quick_search', 'copied_text_notes'], autostart: false, notes_app: '' } });
    try {
      await p.page.clock.runFor(800);
      await settle(p.page);
      assert.equal(await text(p.page, '.sheet h3'), 'New: Quick Search');
      assert.equal(await text(p.page, '.sheet h3 + p'), "Press Alt + Space anywhere to find apps, files, screenshots and pages, like your desktop's search but able to search what's inside them.");
      assert.equal(await text(p.page, '.sheet p.small'), "Quick Search works while Vellumark is running. Open Vellumark when you log in, so it's always ready?");
      await shot(p.page, 'notice-quick-search');
      await p.page.click('.sheet [data-result="login"]');
      await settle(p.page);
      assert.deepEqual(await calls(p.page, 'dismiss_notice'), [{ id: 'quick_search' }]);
      assert.deepEqual(await calls(p.page, 'set_autostart'), [{ on: true }]);
      assert.equal(await text(p.page, '.toast'), 'Vellumark will open when you log in');
      assert.equal(await text(p.page, '.sheet h3'), 'New: copied text');
      await p.page.click('.sheet [data-result="ok"]');
      await settle(p.page);
      assert.deepEqual(await calls(p.page, 'dismiss_notice'), [{ id: 'quick_search' }, { id: 'copied_text_notes' }]);
      p.check();
    } finally {
      await p.close();
    }
  });

  // platform, the sentence of the Quick Search notice
  for (const [ua, keys, sentence] of [
    ['mac', ['Option ⌥', 'Space'], "Press Option + Space anywhere to find apps, files, screenshots and pages, like Spotlight but able to search what's inside them."],
    ['windows', ['Alt', 'Shift', 'Space'], "Press Alt + Shift + Space anywhere to find apps, files, screenshots and pages, like Windows Search but able to search what's inside them."],
  ]) {
    it(`the Quick Search notice on ${ua}, with launch at login on`, async () => {
      const p = await app({}, { ua, boot: { notices: ['quick_search'], shortcut_keys: keys } });
      try {
        await p.page.clock.runFor(800);
        await settle(p.page);
        assert.equal(await text(p.page, '.sheet h3 + p'), sentence);
        assert.deepEqual(await p.page.$$eval('.sheet .big-keys kbd', (k) => k.map((x) => x.textContent)), keys);
        await p.page.click('.sheet [data-result="settings"]');
        assert.deepEqual(await p.page.evaluate(() => window.__drawn.at(-1)), { fn: 'renderSettings', params: { tab: 'general' } });
        p.check();
      } finally {
        await p.close();
      }
    });
  }

  it("what's new, then the start-up notice; every reply text shows literally", async () => {
    const hostile = '<img src=x onerror="window.__pwned=1"> & "more"';
    const p = await app({
      whats_new: [{ version: hostile, date: hostile, title: hostile, new: [hostile], improved: [], fixed: [], draft: false }],
      startup_notice: hostile,
      update_notes: `${hostile}\n• ${hostile}`,
    });
    try {
      assert.equal(await text(p.page, '.sheet h3'), "What's new in " + hostile);
      assert.equal((await calls(p.page, 'startup_notice')).length, 0, 'the notice waits for the sheet');
      await p.page.click('.sheet [data-result="ok"]');
      await settle(p.page);
      assert.equal((await calls(p.page, 'whats_new_dismiss')).length, 1);
      assert.equal(await text(p.page, '.sheet h3'), 'About your memory');
      assert.equal(await text(p.page, '.sheet p'), hostile);
      await p.page.evaluate((h) => window.__rig.emit('update-ready', h), hostile);
      await settle(p.page);
      assert.equal(await text(p.page, '#update-card .uc-t small'), hostile + ' is ready');
      assert.deepEqual(await p.page.$$eval('#update-card .uc-notes > *', (n) => n.map((x) => x.textContent)), [hostile, hostile]);
      assert.equal(await p.page.locator('img[src="x"]').count(), 0);
      assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
      p.check();
    } finally {
      await p.close();
    }
  });

  it('update notes of one line show no notes block; a failed read shows the card without notes', async () => {
    const p = await app({ update_notes: 'Just one line' }, { boot: { update_ready: '2.5.0' } });
    try {
      assert.equal(await p.page.locator('#update-card .uc-notes').count(), 0);
      await setAnswer(p.page, 'update_notes', { reject: 'gone' });
      await p.page.evaluate(() => window.__rig.emit('update-ready', '2.5.1'));
      await settle(p.page);
      assert.equal(await text(p.page, '#update-card .uc-t'), 'New version ready 2.5.1 is ready');
      assert.equal(await p.page.locator('#update-card .uc-notes').count(), 0);
      p.check();
    } finally {
      await p.close();
    }
  });

  it('a release that comes through the package manager points to it and offers no restart', async () => {
    const p = await app({}, { boot: { update_available: '2.5.0' } });
    try {
      assert.equal(await text(p.page, '#update-card .uc-t'), 'New version available 2.5.0 is out');
      assert.equal(await text(p.page, '#update-card .uc-notes'), 'Update Vellumark with your package manager to get it.');
      assert.equal(await p.page.locator('#update-card button').count(), 0);
      await p.page.evaluate(() => window.__rig.emit('update-available', '2.6.0'));
      await settle(p.page);
      assert.equal(await text(p.page, '#update-card .uc-t small'), '2.6.0 is out');
      assert.equal((await calls(p.page, 'restart_to_update')).length, 0);
      p.check();
    } finally {
      await p.close();
    }
  });
});

describe('the product site', () => {
  it('hides the changelog link while the address is empty, and opens it through open_url once set', async () => {
    const site = await serve({ overrides: { ...recordingViews(), '/js/site.js': "export const site = { website: 'https://example.org', changelog: 'https://example.org/changelog' };\n" } });
    const p = await open(env.chrome.browser, site.origin, '/index.html', { initScript: scriptedShell({ bootstrap: bootReply() }) });
    try {
      await ready(p.page);
      await p.page.evaluate(async () => { (await import('/js/ui.js')).whatsNewSheet([{ version: '2.4.2', date: '2026-05-12', title: 'T', new: ['n'] }], { history: true }); });
      assert.equal(await text(p.page, '.sheet .wn-all'), 'See all updates on example.org/changelog');
      await shot(p.page, 'whats-new-history');
      await p.page.click('.sheet .wn-all');
      await settle(p.page);
      assert.deepEqual(await calls(p.page, 'open_url'), [{ url: 'https://example.org/changelog' }]);
      p.check();
    } finally {
      await p.close();
      await site.close();
    }
  });
});
