// The first run and the guided tour on vm-page-host, over a fresh memory and a HOME of the
// test's own, with the Linux user agent and the page's timers on the test clock: consent,
// the past files and a Chrome history brought in for real, the shortcut practice, the end
// that opens Search and starts the tour, and the tour's steps, keys, a missing target and
// a resize.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { host, launch, ready, shot } from './rig.mjs';
import { until, called, chromeHistory } from './real-host-fixture.mjs';

let chrome;
before(async () => {
  chrome = await launch();
});
after(async () => {
  await chrome?.close();
});

// A host and its main page; `prepare` runs on the host before the page opens.
async function session(prepare = async () => {}, opts = {}) {
  const h = await host();
  await prepare(h);
  const p = await h.open(chrome.browser, '/index.html', opts);
  return {
    h, p, page: p.page,
    async close() {
      p.check();
      await p.close();
      await h.close();
    },
  };
}

const stepIs = (page, name) => until(page, () => page.$(`.onboard-card[data-step="${name}"]`), { what: 'the step ' + name });
const next = (page) => page.click('#ob-next');
const RFC3339 = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$/;

describe('the first run on the real host', () => {
  it('goes from consent to the tour, and each step does what it says', async () => {
    const visit = Date.now() - 3 * 86400000;
    const s = await session(async (h) => chromeHistory(h.home, [{ url: 'https://garden.example.net/planner', title: 'Garden planner', ms: visit }]));
    const { h, page } = s;
    try {
      await stepIs(page, 'welcome');
      assert.equal(await page.textContent('#ob-dir'), h.dataDir);
      assert.equal(await h.kv('consent_given_at'), null);
      await next(page);
      await stepIs(page, 'permissions');
      assert.match(await h.kv('consent_given_at'), RFC3339);
      assert.equal((await h.invoke('bootstrap')).capturing, true, 'consent starts capture');
      assert.equal(await page.textContent('.onboard-card .sub'), "Linux doesn't ask for approvals, so here's exactly what Vellumark will keep track of. You can switch any of these off later in Settings → Privacy.");
      assert.equal(await page.locator('.onboard-list .row').count(), 5);

      // No browser in this HOME: nothing to ask about.
      await next(page);
      await stepIs(page, 'browsers');
      assert.equal(await page.textContent('#bl .t'), 'No supported browser found');
      assert.equal(await page.textContent('#ob-next'), 'Skip for now');
      await next(page);
      await stepIs(page, 'past');
      assert.equal(await page.locator('.sheet').count(), 0);

      // The box left as it was is not saved; the ticked history is brought in.
      assert.equal(await page.isChecked('#files'), true);
      assert.equal(await page.textContent('.pick:has-text("Chrome") .t'), 'Your Chrome history');
      await page.check('.pick:has-text("Chrome") input');
      await next(page);
      await stepIs(page, 'done');
      const invoked = await h.calls('invoke');
      assert.deepEqual(invoked.filter((c) => c.cmd === 'save_settings'), []);
      assert.deepEqual(invoked.filter((c) => c.cmd === 'import_browser_history').map((c) => c.args), [{ browsers: ['chrome'] }]);
      await until(page, () => h.kv('history_imported:chrome'), { what: 'the history import', step: 0 });
      const pages = await h.invoke('memory_sources');
      assert.deepEqual(pages.domains.find(([d]) => d === 'garden.example.net'), ['garden.example.net', 1]);

      // Practice is on while Done shows; the shortcut's event answers.
      assert.deepEqual((await called(h, page, 'set_shortcut_practice', 1)).map((c) => c.args), [{ on: true }]);
      await h.waitListening('shortcut-pressed');
      await h.emit('shortcut-pressed');
      await until(page, () => page.$('#try.ok'), { what: 'the practice answer' });
      assert.equal(await page.textContent('#try'), " That's it! Use it whenever you want to find something.");
      await shot(page, 'first-run-host-done');

      await next(page);
      await until(page, async () => !(await page.$('.onboard')), { what: 'the overlay to go', step: 0 });
      assert.match(await h.kv('onboarding_done'), RFC3339);
      assert.deepEqual((await h.calls('invoke')).filter((c) => c.cmd === 'set_shortcut_practice').map((c) => c.args), [{ on: true }, { on: false }]);
      assert.equal((await h.invoke('bootstrap')).onboarded, true);
      assert.equal(await page.$eval('.nav-item.active', (n) => n.dataset.view), 'search');
      await ready(page);
      await page.clock.runFor(390);
      assert.equal(await page.locator('.tour').count(), 0, 'the tour waits 400 ms');
      await page.clock.runFor(10);
      await until(page, () => page.$('.tour-count'), { what: 'the tour', step: 0 });
      assert.equal(await page.textContent('.tour-count'), '1 of 8');
    } finally {
      await s.close();
    }
  });

  it('Past saves a changed box, as get_settings shows afterwards', async () => {
    const s = await session(async (h) => h.setKv('consent_given_at', new Date().toISOString()));
    const { h, page } = s;
    try {
      await stepIs(page, 'permissions');
      assert.equal(await page.$$eval('.steps i', (d) => d.findIndex((x) => x.classList.contains('on'))), 1);
      await next(page);
      await stepIs(page, 'browsers');
      await next(page);
      await stepIs(page, 'past');
      const before = await h.invoke('get_settings');
      await page.uncheck('#files');
      await next(page);
      await stepIs(page, 'done');
      assert.deepEqual(await h.invoke('get_settings'), { ...before, index_existing_files: false });
      assert.deepEqual((await h.calls('invoke')).filter((c) => c.cmd === 'import_browser_history'), [], 'no history to import');
    } finally {
      await s.close();
    }
  });
});

describe('the first run when the settings cannot be read', () => {
  it('Past saves nothing, so no other setting goes back to its default; the box goes back and says why', async () => {
    const s = await session(async (h) => {
      await h.setKv('consent_given_at', new Date().toISOString());
      const stored = await h.invoke('get_settings');
      await h.invoke('save_settings', { settings: { ...stored, excluded_domains: [...stored.excluded_domains, 'bank.example'], capture_downloads: false } });
    });
    const { h, page } = s;
    try {
      const before = await h.invoke('get_settings');
      await h.clearCalls();
      await stepIs(page, 'permissions');
      await next(page);
      await stepIs(page, 'browsers');
      await h.fail('get_settings', 'The memory is locked.');
      await next(page);
      await stepIs(page, 'past');
      await page.uncheck('#files');
      await next(page);
      await until(page, async () => (await page.$$eval('.toast span', (t) => t.map((x) => x.textContent))).includes('The memory is locked.'), { what: 'the toast', step: 0 });
      assert.equal(await page.$eval('.onboard-card', (c) => c.dataset.step), 'past');
      assert.equal(await page.isChecked('#files'), true);
      await h.fail('get_settings');
      assert.deepEqual((await h.calls('invoke')).filter((c) => c.cmd === 'save_settings'), []);
      assert.deepEqual(await h.invoke('get_settings'), before);
      await next(page);
      await stepIs(page, 'done');
    } finally {
      await s.close();
    }
  });
});

describe('the tour on the real host', () => {
  const setUp = async (h) => {
    await h.setKv('consent_given_at', new Date().toISOString());
    await h.setKv('onboarding_done', new Date().toISOString());
  };
  const start = async (page) => {
    await page.evaluate(async () => (await import('/js/views/tour.js')).startTour(window.__vm, window.__vm.boot));
  };
  const count = (page, text) => until(page, async () => (await page.textContent('.tour-count').catch(() => null)) === text, { what: text });
  const spot = (page) => page.$eval('.tour-spot', (s) => (s.hidden ? null : [parseFloat(s.style.left), parseFloat(s.style.top)]));

  it('shows all eight steps, each lighting its target, with Back, Next, Done and the keys', async () => {
    const s = await session(setUp);
    const { page } = s;
    try {
      await ready(page);
      await start(page);
      const targets = ['.search-field', '.nav-item[data-view="history"]', '.nav-item[data-view="tools"]', '#pane .group', '#pane .group', '#pane .group', '#pane .group:has(#ret)', '#status'];
      for (const [i, sel] of targets.entries()) {
        await count(page, `${i + 1} of 8`);
        // A view still filling in may move its target; the spotlight follows it.
        await until(page, async () => {
          const lit = await spot(page);
          const box = await page.$eval(sel, (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top]; });
          return lit && lit.map(Math.round).join() === box.map((v) => Math.round(Math.max(4, v - 6))).join();
        }, { what: `step ${i + 1} to light ${sel}` });
        if (i === 1) {
          await page.click('.tour-tip [data-act="back"]');
          await count(page, '1 of 8');
          await page.keyboard.press('Enter');
          await count(page, '2 of 8');
        }
        if (i === 4) {
          await page.keyboard.press('ArrowLeft');
          await count(page, '4 of 8');
          await page.click('.tour-tip [data-act="next"]');
          await count(page, '5 of 8');
        }
        if (i < 7) await page.keyboard.press('ArrowRight');
      }
      assert.equal(await page.textContent('.tour-tip [data-act="next"]'), 'Done');
      await page.click('.tour-tip [data-act="next"]');
      await until(page, async () => !(await page.$('.tour')), { what: 'the end', step: 0 });
      assert.equal(await page.evaluate(() => localStorage.getItem('vm-tour')), 'done');

      // Escape in the middle ends it too, back on Search.
      await start(page);
      await count(page, '1 of 8');
      for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
      await count(page, '4 of 8');
      await page.keyboard.press('Escape');
      await until(page, async () => !(await page.$('.tour')), { what: 'Escape', step: 0 });
      assert.equal(await page.$eval('.nav-item.active', (n) => n.dataset.view), 'search');
      assert.equal(await page.evaluate(() => localStorage.getItem('vm-tour')), 'done');
    } finally {
      await s.close();
    }
  });

  it('a target that never comes gives a centred tip after 1.5 s; a resize places the tip again', async () => {
    const s = await session(setUp);
    const { h, page } = s;
    try {
      await ready(page);
      await h.fail('stats', 'The memory is busy.');
      await start(page);
      await count(page, '1 of 8');
      for (let i = 0; i < 5; i++) {
        await page.keyboard.press('ArrowRight');
        await count(page, `${i + 2} of 8`);
      }
      await page.keyboard.press('ArrowRight');
      await called(h, page, 'stats', 1);
      await page.clock.runFor(1400);
      assert.equal(await page.textContent('.tour-count'), '6 of 8', 'still looking');
      await page.clock.runFor(200);
      await count(page, '7 of 8');
      assert.equal(await spot(page), null);
      assert.equal(await page.$eval('.tour-tip', (t) => t.dataset.side), 'centre');

      await page.keyboard.press('ArrowRight');
      await count(page, '8 of 8');
      const before = await page.$eval('.tour-tip', (t) => [t.dataset.side, t.style.left]);
      await page.setViewportSize({ width: 520, height: 480 });
      const after = await until(page, async () => {
        const now = await page.$eval('.tour-tip', (t) => [t.dataset.side, t.style.left]);
        return now[1] !== before[1] ? now : null;
      }, { what: 'the tip to move' });
      const status = await page.$eval('#status', (el) => el.getBoundingClientRect().top);
      assert.equal(Math.round((await spot(page))[1]), Math.round(Math.max(4, status - 6)), 'the same target');
      assert.notDeepEqual(after, before);
    } finally {
      await h.fail('stats');
      await s.close();
    }
  });
});
