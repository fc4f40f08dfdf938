// The guided tour over the real views on the scripted interface: the tip's placement
// (right, below, above, the corner, the 12 px margin) as a table and at several window
// sizes, all eight steps each lighting its target, the keys, a target that never comes,
// a resize, a quick double Next, and when the tour starts by itself.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, scriptedShell, bootReply, shot } from './rig.mjs';
import { HOLD, release } from './memory-fixture.mjs';

const SETTINGS = { memory_on: true, paused_until: null, screenshot_mode: 'full', excluded_apps: [], excluded_domains: [], excluded_folders: [], excluded_file_types: [], extra_watch_folders: [], retention: 'year1' };
const answers = {
  bootstrap: bootReply(), get_settings: SETTINGS, history_browsers: [], whats_new: [],
  stats: { events: 1, threads: 0, screenshots: 0, web_pages: 0, files: 0, first_event: null, db_bytes: 4096 },
  memory_sources: { apps: [], domains: [] }, indexing_status: { running: false },
  lib_upcoming: [], lib_status: { enabled: true, upcoming: 0 }, recent_threads: [],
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
async function page(over = {}, opts = {}) {
  if (p) {
    p.check();
    await p.close();
  }
  p = await open(chrome.browser, server.origin, '/index.html', { ...opts, initScript: { content: scriptedShell({ ...answers, ...over }).content + HOLD } });
  await ready(p.page);
  await settle(p.page, 40);
  return p.page;
}
after(async () => {
  p?.check();
  await p?.close();
});

const start = async (pg) => {
  await pg.evaluate(async () => (await import('/js/views/tour.js')).startTour(window.__vm, window.__vm.boot));
  await settle(pg, 60);
};
const key = async (pg, k) => {
  await pg.keyboard.press(k);
  await settle(pg, 60);
  await settle(pg, 60);
};
// What the tip and the spotlight show, and where.
const tip = (pg) => pg.evaluate(() => {
  const t = document.querySelector('.tour-tip');
  const s = document.querySelector('.tour-spot');
  // From the tip's own style: its moves are animated, its box is where it is heading.
  const left = parseFloat(t.style.left);
  const top = parseFloat(t.style.top);
  const r = { left, top, right: left + t.offsetWidth, bottom: top + t.offsetHeight };
  return {
    count: t.querySelector('.tour-count')?.textContent ?? null,
    title: t.querySelector('h4')?.textContent ?? null,
    buttons: [...t.querySelectorAll('.tour-buttons .btn')].map((b) => b.textContent),
    focused: document.activeElement?.textContent ?? null,
    side: t.dataset.side ?? null,
    tip: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
    spot: s.hidden ? null : { left: parseFloat(s.style.left), top: parseFloat(s.style.top), width: parseFloat(s.style.width), height: parseFloat(s.style.height) },
  };
});
// Where the view stands.
const where = (pg) => pg.evaluate(() => [
  document.querySelector('.nav-item.active')?.dataset.view,
  document.querySelector('.prefs-tab.on')?.dataset.tab ?? null,
]);

describe('placing the tip', () => {
  it('takes the first side that fits and keeps 12 px inside the window', async () => {
    const pg = await page();
    const rect = (left, top, right, bottom) => ({ left, top, right, bottom, width: right - left, height: bottom - top });
    // target, tip height, window, side, tip left and top, spotlight box
    const cases = [
      [rect(20, 100, 220, 130), 150, [1100, 720], 'right', 240, 40, { left: 14, top: 94, right: 226, bottom: 136 }],
      [rect(300, 100, 1000, 150), 150, [1100, 720], 'below', 490, 170, { left: 294, top: 94, right: 1006, bottom: 156 }],
      [rect(300, 600, 1000, 650), 150, [1100, 720], 'above', 490, 430, { left: 294, top: 594, right: 1006, bottom: 656 }],
      [rect(10, 10, 1090, 700), 150, [1100, 720], 'corner', 760, 550, { left: 4, top: 4, right: 1096, bottom: 706 }],
      // beside it only just fits (26 px to spare), then no longer
      [rect(100, 300, 748, 340), 100, [1100, 720], 'right', 768, 270, { left: 94, top: 294, right: 754, bottom: 346 }],
      [rect(100, 300, 749, 340), 100, [1100, 720], 'below', 264.5, 360, { left: 94, top: 294, right: 755, bottom: 346 }],
      // the margins: a target at the left edge of a narrow window, one at the top
      [rect(0, 50, 100, 80), 120, [400, 720], 'below', 12, 100, { left: 4, top: 44, right: 106, bottom: 86 }],
      [rect(20, 0, 120, 20), 150, [1100, 720], 'right', 140, 12, { left: 14, top: 4, right: 126, bottom: 26 }],
      [rect(-40, 690, 300, 760), 150, [1100, 720], 'right', 320, 558, { left: 4, top: 684, right: 306, bottom: 716 }],
      // no target: centred, the tip narrower than 320 in a narrow window
      [null, 200, [300, 600], 'centre', 16, 200, null],
      [null, 200, [1100, 720], 'centre', 390, 260, null],
    ];
    const got = await pg.evaluate(async (all) => {
      const { placeTip } = await import('/js/views/tour.js');
      return all.map(([r, h, [w, H]]) => placeTip(r, { h }, { w, h: H }));
    }, cases);
    cases.forEach(([, , win, side, left, top, spot], i) => {
      assert.deepEqual({ side: got[i].side, left: got[i].left, top: got[i].top, spot: got[i].spot }, { side, left, top, spot }, `case ${i} in ${win.join('×')}`);
    });
  });

  for (const [w, h] of [[1100, 720], [860, 560], [700, 420]]) {
    it(`at ${w}×${h} every step lights its target and the tip stays inside and beside it`, async () => {
      const pg = await page({}, { viewport: { width: w, height: h } });
      await start(pg);
      // the screen each step shows, and the element it lights
      const STEPS = [
        ['search', null, '.search-field'], ['search', null, '.nav-item[data-view="history"]'], ['search', null, '.nav-item[data-view="tools"]'],
        ['settings', 'browsers', '#pane .group'], ['settings', 'general', '#pane .group'], ['settings', 'privacy', '#pane .group'],
        ['settings', 'storage', '#pane .group:has(#ret)'], ['search', null, '#status'],
      ];
      for (const [i, [view, tab, sel]] of STEPS.entries()) {
        const t = await tip(pg);
        assert.equal(t.count, `${i + 1} of 8`);
        assert.deepEqual(await where(pg), [view, tab], `step ${i + 1}`);
        const target = await pg.$eval(sel, (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; });
        // The style keeps about three decimals.
        const near = (box) => Object.fromEntries(Object.entries(box).map(([k, v]) => [k, Math.round(v * 100) / 100]));
        assert.deepEqual(near(t.spot), near({
          left: Math.max(4, target.left - 6), top: Math.max(4, target.top - 6),
          width: Math.min(w - 4, target.right + 6) - Math.max(4, target.left - 6),
          height: Math.min(h - 4, target.bottom + 6) - Math.max(4, target.top - 6),
        }), `step ${i + 1} lights ${sel}`);
        assert.ok(t.tip.left >= 12 && t.tip.top >= 12 && t.tip.right <= w - 12 + 0.5 && t.tip.bottom <= h - 12 + 0.5, `step ${i + 1} inside: ${JSON.stringify(t.tip)}`);
        if (t.side !== 'corner') {
          const s = t.spot;
          const apart = t.tip.left >= s.left + s.width || t.tip.right <= s.left || t.tip.top >= s.top + s.height || t.tip.bottom <= s.top;
          assert.ok(apart, `step ${i + 1} (${t.side}) does not cover its target`);
        }
        assert.equal(t.focused, i === 7 ? 'Done' : 'Next');
        if (w === 1100 && (i === 0 || i === 3)) {
          await shot(pg, `tour-step-${i + 1}`);
        }
        await key(pg, 'ArrowRight');
      }
      assert.equal(await pg.locator('.tour').count(), 0);
      assert.equal(await pg.evaluate(() => localStorage.getItem('vm-tour')), 'done');
    });
  }
});

describe('moving through the tour', () => {
  it('Back, Next and Done by button and key; Escape ends it and stores done; the keys stay with the tour', async () => {
    const pg = await page();
    await pg.evaluate(() => {
      window.__seen = [];
      document.addEventListener('keydown', (e) => window.__seen.push(e.key));
    });
    await start(pg);
    let t = await tip(pg);
    assert.equal(t.title, 'Search in your own words');
    assert.deepEqual(t.buttons, ['Exit tour', 'Next']);
    assert.deepEqual(await pg.$$eval('.tour-tip p .keycaps.inline kbd', (k) => k.map((x) => x.textContent)), ['Alt', 'Space']);
    await key(pg, 'ArrowLeft');
    assert.equal((await tip(pg)).count, '1 of 8', 'nothing before the first step');
    await pg.click('.tour-tip [data-act="next"]');
    await settle(pg, 60);
    t = await tip(pg);
    assert.deepEqual([t.count, t.buttons], ['2 of 8', ['Exit tour', 'Back', 'Next']]);
    assert.equal(await pg.innerHTML('.tour-tip p b'), 'Grouped');
    await pg.click('.tour-tip [data-act="back"]');
    await settle(pg, 60);
    assert.equal((await tip(pg)).count, '1 of 8');
    await key(pg, 'Enter');
    await key(pg, 'ArrowRight');
    assert.equal((await tip(pg)).count, '3 of 8');
    await key(pg, 'ArrowLeft');
    assert.equal((await tip(pg)).count, '2 of 8');
    await key(pg, 'a');
    assert.deepEqual(await pg.evaluate(() => window.__seen), ['a'], 'only other keys reach the page');
    await pg.evaluate(() => window.__vm.navigate('settings'));
    await key(pg, 'Escape');
    assert.equal(await pg.locator('.tour').count(), 0);
    assert.equal(await pg.evaluate(() => localStorage.getItem('vm-tour')), 'done');
    assert.deepEqual(await where(pg), ['search', null]);
    await key(pg, 'ArrowRight');
    assert.deepEqual(await pg.evaluate(() => window.__seen), ['a', 'ArrowRight'], 'the keys are the page\'s again');

    // Exit tour ends it the same way; Enter on the last step and Done finish it.
    await start(pg);
    await pg.click('.tour-tip [data-act="exit"]');
    await settle(pg);
    assert.equal(await pg.locator('.tour').count(), 0);
    for (const end of ['Enter', 'Done']) {
      await start(pg);
      for (let i = 0; i < 7; i++) await key(pg, 'ArrowRight');
      const last = await tip(pg);
      assert.deepEqual([last.count, last.title, last.buttons.at(-1)], ['8 of 8', 'Pause any time', 'Done']);
      assert.match(await pg.textContent('.tour-tip p'), /^Click here, or the Vellumark icon in the system tray, to pause/);
      if (end === 'Enter') await key(pg, 'Enter');
      else await pg.click('.tour-tip [data-act="next"]');
      await settle(pg, 60);
      assert.equal(await pg.locator('.tour').count(), 0, end);
    }
  });

  it('the Privacy step speaks of notes only where there is a notes application', async () => {
    for (const [ua, text] of [
      ['linux', 'Choose what gets remembered — web pages, files, copied text and more.'],
      ['mac', 'Choose what gets remembered — web pages, files, copied text, your notes and more.'],
    ]) {
      const pg = await page({}, { ua });
      await start(pg);
      for (let i = 0; i < 5; i++) await key(pg, 'ArrowRight');
      const t = await tip(pg);
      assert.deepEqual([t.count, t.title], ['6 of 8', 'Privacy'], ua);
      assert.ok((await pg.textContent('.tour-tip p')).startsWith(text), ua);
    }
  });

  it('a target that never comes gives a centred tip after 1.5 s, and the tour goes on', async () => {
    const pg = await page({ stats: { reject: 'The memory is locked.' } });
    await start(pg);
    for (let i = 0; i < 6; i++) await key(pg, 'ArrowRight');
    assert.equal((await tip(pg)).count, '6 of 8');
    await settle(pg, 1300);
    assert.equal((await tip(pg)).count, '6 of 8', 'still looking');
    await settle(pg, 300);
    const t = await tip(pg);
    assert.deepEqual([t.count, t.side, t.spot], ['7 of 8', 'centre', null]);
    const size = await pg.evaluate(() => [innerWidth, innerHeight]);
    assert.ok(Math.abs((t.tip.left + t.tip.right) / 2 - size[0] / 2) < 1 && Math.abs((t.tip.top + t.tip.bottom) / 2 - size[1] / 2) < 1);
    await key(pg, 'ArrowRight');
    assert.equal((await tip(pg)).count, '8 of 8');
  });

  it('a resize places the tip again against the same target', async () => {
    const pg = await page();
    await start(pg);
    await key(pg, 'ArrowRight');
    const wide = await tip(pg);
    assert.equal(wide.side, 'right');
    await pg.setViewportSize({ width: 520, height: 480 });
    // The window's resize event comes with a frame of the browser's own.
    let narrow = await tip(pg);
    for (const end = Date.now() + 30000; narrow.side === 'right' && Date.now() < end;) {
      await new Promise((r) => setTimeout(r, 50));
      await settle(pg, 20);
      narrow = await tip(pg);
    }
    assert.equal(narrow.count, '2 of 8');
    assert.notEqual(narrow.side, 'right');
    const item = await pg.$eval('.nav-item[data-view="history"]', (el) => el.getBoundingClientRect().top);
    assert.equal(narrow.spot.top, Math.max(4, item - 6));
    assert.ok(narrow.tip.right <= 520 - 12 + 0.5 && narrow.tip.bottom <= 480 - 12 + 0.5);
  });

  it('Next pressed twice while a screen still draws shows only the later step', async () => {
    const pg = await page();
    await start(pg);
    for (let i = 0; i < 3; i++) await key(pg, 'ArrowRight');
    assert.equal((await tip(pg)).count, '4 of 8');
    await pg.evaluate(() => window.__rig.holds.add('get_settings'));
    await key(pg, 'ArrowRight');
    await key(pg, 'ArrowRight');
    await release(pg, 0, SETTINGS);
    await release(pg, 1, SETTINGS);
    await settle(pg, 60);
    await settle(pg, 60);
    const t = await tip(pg);
    assert.equal(t.count, '6 of 8');
    assert.deepEqual(await where(pg), ['settings', 'privacy']);
    await settle(pg, 2000);
    assert.equal((await tip(pg)).count, '6 of 8', 'the earlier step never shows late');
  });
});

describe('starting by itself', () => {
  // what "vm-tour" holds at the start, whether the tour runs, what it holds after queueTour
  for (const [stored, runs] of [[null, false], ['pending', true], ['done', false]]) {
    it(`with "vm-tour" ${stored ?? 'absent'} the tour ${runs ? 'starts 400 ms after the start' : 'does not start'}`, async () => {
      const pg = await page({}, { storage: stored ? { 'vm-tour': stored } : null });
      await settle(pg, 500);
      assert.equal(await pg.locator('.tour').count(), runs ? 1 : 0);
      await pg.evaluate(async () => (await import('/js/views/tour.js')).queueTour());
      assert.equal(await pg.evaluate(() => localStorage.getItem('vm-tour')), stored === 'done' ? 'done' : 'pending');
    });
  }

  it('storage that cannot be used starts no tour, and the Settings link still runs it', async () => {
    const broken = `(() => {
      const refuse = () => { throw new DOMException('denied', 'SecurityError'); };
      Object.defineProperty(window, 'localStorage', { get: refuse, configurable: true });
    })();`;
    if (p) {
      p.check();
      await p.close();
    }
    p = await open(chrome.browser, server.origin, '/index.html', { initScript: { content: broken + scriptedShell(answers).content } });
    const pg = p.page;
    await ready(pg);
    await pg.evaluate(async () => (await import('/js/views/tour.js')).queueTour());
    await pg.evaluate(async () => (await import('/js/views/tour.js')).maybeStartTour(window.__vm, window.__vm.boot));
    await settle(pg, 500);
    assert.equal(await pg.locator('.tour').count(), 0);
    await pg.evaluate(() => window.__vm.openRoute('settings/general'));
    await pg.waitForSelector('#tour');
    await pg.click('#tour');
    await settle(pg, 60);
    assert.equal((await tip(pg)).count, '1 of 8');
    await key(pg, 'Escape');
    assert.equal(await pg.locator('.tour').count(), 0);
  });
});
