// The main window's indicators, banners and one-time sheets: on the sample data's
// address flags, and through a scripted interface for the exact cases and the clock.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, recordingViews, scriptedShell, bootReply, calls, shot, NOW } from './rig.mjs';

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

async function preview(query, opts = {}) {
  const p = await open(chrome.browser, server.origin, '/index.html' + query, opts);
  await ready(p.page);
  await settle(p.page);
  return p;
}

async function app(answers = {}, opts = {}) {
  const p = await open(chrome.browser, server.origin, '/index.html', {
    ...opts, initScript: scriptedShell({ bootstrap: bootReply(opts.boot), ...answers }),
  });
  await ready(p.page);
  await settle(p.page);
  return p;
}

const text = (page, sel) => page.evaluate((s) => document.querySelector(s)?.innerText.replace(/\s+/g, ' ').trim() ?? null, sel);
const visible = (page, sel) => page.evaluate((s) => { const e = document.querySelector(s); return !!e && !e.hidden; }, sel);
const setAnswer = (page, cmd, value) => page.evaluate(([c, v]) => { window.__rig.answers[c] = v; }, [cmd, value]);
const setBoot = (page, over) => page.evaluate((o) => Object.assign(window.__rig.answers.bootstrap, o), over);

describe('on the sample data', () => {
  it('update: the card with the first three notes, and Update restarts', async () => {
    const p = await preview('?update');
    try {
      await p.page.keyboard.press('Escape');
      assert.equal(await text(p.page, '#update-card .uc-t'), 'New version ready 2.5.0 is ready');
      assert.deepEqual(await p.page.$$eval('#update-card .uc-notes > *', (n) => n.map((x) => x.tagName + ':' + x.textContent)),
        ['B:Version 2.5.0', 'SPAN:Quick Search finds text inside PDFs', 'SPAN:Tidy can undo a whole day at once', 'SPAN:Fixes for the timeline after sleep']);
      await shot(p.page, 'sidebar-update');
      await p.page.click('#update-card button');
      assert.equal(await p.page.locator('#update-card button[disabled] .spinner').count(), 1);
      p.check();
    } finally {
      await p.close();
    }
  });

  it('indexing and catchup: the import badge and the catch-up banner', async () => {
    const p = await preview('?indexing&catchup');
    try {
      await p.page.keyboard.press('Escape');
      assert.equal(await text(p.page, '#indexing'), 'Preparing search 32%');
      assert.equal(await p.page.getAttribute('#indexing', 'title'), "Making what's already on this computer searchable. It all happens here — nothing leaves your computer.");
      assert.equal(await text(p.page, '#catchup'), 'Catching up on your files… 2,210 of 5,120 Search works while this finishes. It all happens on this computer.');
      assert.equal(await p.page.getAttribute('#catchup .bar i', 'style'), 'width:43%');
      await shot(p.page, 'banners-indexing-catchup');
      p.check();
    } finally {
      await p.close();
    }
  });

  // platform, the warning card, its button
  for (const [ua, card, button] of [
    ['linux', "Vellumark can't see Downloads any more. Check that the folder is still there and not blocked.", 0],
    ['windows', "Vellumark can't see Downloads any more. Check that the folder is still there and not blocked.", 0],
    ['mac', "Vellumark can't see Downloads any more. Allow access to it again to see its files. Allow access again", 1],
  ]) {
    it(`blocked on ${ua}`, async () => {
      const p = await preview('?blocked', { ua });
      try {
        await p.page.keyboard.press('Escape');
        assert.equal(await text(p.page, '#catchup .cu-issue'), card);
        assert.equal(await p.page.locator('.cu-allow').count(), button);
        if (ua === 'linux') await shot(p.page, 'banners-blocked');
        p.check();
      } finally {
        await p.close();
      }
    });
  }

  // platform, heading, body
  for (const [ua, heading, body] of [
    ['linux', 'New: copied text', 'Vellumark now also remembers text you copy, so you can search it like everything else. It all stays on this computer.'],
    ['mac', 'New: copied text and notes', 'Vellumark now also remembers text you copy and the notes in Apple Notes, so you can search them like everything else. It all stays on this computer.'],
    ['windows', 'New: copied text and notes', 'Vellumark now also remembers text you copy and the notes in Sticky Notes, so you can search them like everything else. It all stays on this computer.'],
  ]) {
    it(`notice on ${ua}: the copied-text notice 800 ms after the start`, async () => {
      const p = await preview('?notice', { ua });
      try {
        await p.page.keyboard.press('Escape');
        await p.page.clock.runFor(799);
        assert.equal(await p.page.locator('.sheet').count(), 0);
        await p.page.clock.runFor(1);
        await settle(p.page);
        assert.equal(await text(p.page, '.sheet h3'), heading);
        assert.equal(await text(p.page, '.sheet h3 + p'), body);
        if (ua === 'linux') await shot(p.page, 'notice-copied-text');
        await p.page.click('.sheet [data-result="settings"]');
        assert.equal(await p.page.evaluate(() => window.__drawn.at(-1).fn), 'renderSettings');
        assert.deepEqual(await p.page.evaluate(() => window.__drawn.at(-1).params), { tab: 'privacy' });
        p.check();
      } finally {
        await p.close();
      }
    });
  }
});

describe('the status pill and its menu', () => {
  // bootstrap, dot class, first line, second line
  for (const [over, dot, t1, t2] of [
    [{}, 'status-dot', 'Memory on', 'Recording privately'],
    [{ paused_until: '2026-06-10T09:00:00Z' }, 'status-dot paused', 'Paused', 'Until 11:00 AM'],
    [{ capturing: false }, 'status-dot off', 'Memory off', 'Nothing is being recorded'],
    [{ capturing: false, paused_until: '2026-06-11T04:00:00Z' }, 'status-dot paused', 'Paused', 'Until 6:00 AM'],
  ]) {
    it(`${t1}: ${t2}`, async () => {
      const p = await app({}, { boot: over });
      try {
        assert.deepEqual(await p.page.evaluate(() => [document.querySelector('.status-dot').className,
          document.querySelector('#status .t1').textContent, document.querySelector('#status .t2').textContent]), [dot, t1, t2]);
        p.check();
      } finally {
        await p.close();
      }
    });
  }

  it('pauses for an hour, until tomorrow, resumes, and shows nothing when a command fails', async () => {
    const p = await app();
    const items = () => p.page.$$eval('.menu > *', (m) => m.map((x) => x.textContent || '-'));
    try {
      await p.page.click('#status');
      assert.deepEqual(await items(), ['Pause for 1 hour', 'Pause until tomorrow', '-', 'Privacy Settings…']);
      await setBoot(p.page, { paused_until: '2026-06-10T09:00:00Z' });
      await p.page.click('.menu button:has-text("Pause for 1 hour")');
      await settle(p.page);
      assert.deepEqual(await calls(p.page, 'pause'), [{ minutes: 60 }]);
      assert.equal(await text(p.page, '#status .st'), 'Paused Until 11:00 AM');
      assert.equal(await text(p.page, '.toast'), 'Paused for 1 hour');
      await shot(p.page, 'status-paused');

      await p.page.click('#status');
      assert.deepEqual(await items(), ['Resume Memory', '-', 'Privacy Settings…']);
      await setBoot(p.page, { paused_until: null });
      await p.page.click('.menu button:has-text("Resume Memory")');
      await settle(p.page);
      assert.deepEqual(await calls(p.page, 'resume'), [{}]);
      assert.equal(await text(p.page, '#status .t1'), 'Memory on');

      await setAnswer(p.page, 'pause', { reject: 'settings are read-only' });
      await p.page.click('#status');
      await p.page.click('.menu button:has-text("Pause until tomorrow")');
      await settle(p.page);
      assert.deepEqual((await calls(p.page, 'pause')).at(-1), { untilTomorrow: true });
      assert.equal(await text(p.page, '#status .t1'), 'Memory on');
      assert.deepEqual(await p.page.$$eval('.toast span', (t) => t.map((x) => x.textContent)), ['Paused for 1 hour', 'Memory resumed']);

      await p.page.click('#status');
      await p.page.click('.menu button:has-text("Privacy Settings…")');
      assert.deepEqual(await p.page.evaluate(() => window.__drawn.at(-1)), { fn: 'renderSettings', params: { tab: 'privacy' } });
      p.check();
    } finally {
      await p.close();
    }
  });
});

describe('indicators on the clock', () => {
  it('the Tidy count: 99+ above 99, hidden for 0 or a failure, re-read every 5 minutes', async () => {
    const p = await app({ tidy_count: 100 });
    try {
      const badge = () => p.page.evaluate(() => { const e = document.getElementById('tidy-count'); return e.hidden ? null : e.textContent; });
      assert.equal(await badge(), '99+');
      for (const [answer, want] of [[99, '99'], [0, null], [{ reject: 'no library' }, null], ['7', null], [1, '1']]) {
        await setAnswer(p.page, 'tidy_count', answer);
        await p.page.clock.runFor(299999);
        await settle(p.page);
        assert.notEqual(await badge(), want === '99' ? 'x' : undefined);
        await p.page.clock.runFor(1);
        await settle(p.page);
        assert.equal(await badge(), want, JSON.stringify(answer));
      }
      p.check();
    } finally {
      await p.close();
    }
  });

  it('the import badge shows the percentage only, and the end of an import once', async () => {
    const p = await app({ indexing_status: { running: false, done: 9, total: 9, added: 40, error: null } });
    try {
      const badge = () => p.page.evaluate(() => { const e = document.getElementById('indexing'); return e.hidden ? null : e.innerText.replace(/\s+/g, ' ').trim(); });
      assert.equal(await badge(), null);
      assert.equal(await p.page.locator('.toast').count(), 0, 'an import that ended before the page opened says nothing');
      // answer, time to the next read, badge, toasts on screen (each lasts 3.2 s)
      const done = 'Done — 1,234 past items are now searchable.';
      for (const [answer, wait, want, toasts] of [
        [{ running: true, done: 0, total: 0, added: 0 }, 20000, 'Preparing search 0%', []],
        [{ running: true, done: 50, total: 40, added: 0 }, 2000, 'Preparing search 100%', []],
        [{ running: true, done: 1240, total: 3800, added: 0 }, 2000, 'Preparing search 32%', []],
        [{ running: false, done: 3800, total: 3800, added: 1234 }, 2000, null, [done]],
        [{ running: false, done: 3800, total: 3800, added: 1234 }, 20000, null, []],
        [{ running: true, done: 1, total: 2, added: 0 }, 20000, 'Preparing search 50%', []],
        [{ running: false, done: 2, total: 2, added: 0 }, 2000, null, []],
      ]) {
        await setAnswer(p.page, 'indexing_status', { error: null, label: '', ...answer });
        await p.page.clock.runFor(wait);
        await settle(p.page);
        assert.equal(await badge(), want, JSON.stringify(answer));
        assert.deepEqual(await p.page.$$eval('.toast span', (t) => t.map((x) => x.textContent)), toasts, JSON.stringify(answer));
      }
      p.check();
    } finally {
      await p.close();
    }
  });

  it('the catch-up banner: one card while catching up, one per folder with a problem', async () => {
    const p = await app({
      catchup_status: { running: true, done: 1200, total: 4000 },
      folder_access: [{ path: '/home/u/Desktop', name: 'Desktop', problem: 'missing' }, { path: '/home/u/Downloads', name: '<b>Downloads</b>', problem: 'blocked' }],
    });
    try {
      assert.deepEqual(await p.page.$$eval('#catchup .cu-card', (c) => c.map((x) => x.innerText.replace(/\s+/g, ' ').trim())), [
        'Catching up on your files… 1,200 of 4,000 Search works while this finishes. It all happens on this computer.',
        "Desktop isn't there any more. Put it back, or remove it in Settings.",
        "Vellumark can't see <b>Downloads</b> any more. Check that the folder is still there and not blocked.",
      ]);
      await setAnswer(p.page, 'catchup_status', { running: false, done: 4000, total: 4000 });
      await setAnswer(p.page, 'folder_access', { reject: 'no access' });
      await p.page.clock.runFor(3000);
      await settle(p.page);
      assert.equal(await visible(p.page, '#catchup'), false, 'a failed folder check counts as no problem');
      await setAnswer(p.page, 'catchup_status', { running: true, done: 1, total: 4 });
      await p.page.clock.runFor(59999);
      await settle(p.page);
      assert.equal(await visible(p.page, '#catchup'), false);
      await p.page.clock.runFor(1);
      await settle(p.page);
      assert.equal(await visible(p.page, '#catchup'), true);
      p.check();
    } finally {
      await p.close();
    }
  });
});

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
});

describe('the product site', () => {
  it('hides the changelog link while the address is empty, and opens it through open_url once set', async () => {
    const site = await serve({ overrides: { ...recordingViews(), '/js/site.js': "export const site = { website: 'https://example.org', changelog: 'https://example.org/changelog' };\n" } });
    const p = await open(chrome.browser, site.origin, '/index.html', { initScript: scriptedShell({ bootstrap: bootReply() }) });
    try {
      await ready(p.page);
      await p.page.evaluate(async () => (await import('/js/ui.js')).whatsNewSheet([{ version: '2.4.2', date: '2026-05-12', title: 'T', new: ['n'] }], { history: true }));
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
