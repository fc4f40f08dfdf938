// The main window's indicators and banners: on the sample data's address flags, and
// through a scripted interface for the exact cases and the clock.

import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { settle, calls, shot } from './rig.mjs';
import { preview, app, text, visible, setAnswer, setBoot } from './status-pages.mjs';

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
      const reads = async () => (await calls(p.page, 'tidy_count')).length;
      assert.equal(await badge(), '99+');
      let shown = '99+';
      let read = await reads();
      for (const [answer, want] of [[99, '99'], [0, null], [{ reject: 'no library' }, null], ['7', null], [1, '1']]) {
        await setAnswer(p.page, 'tidy_count', answer);
        // A millisecond short of 5 minutes since the last read: not read again, the badge as it was.
        await p.page.clock.runFor(299999);
        await settle(p.page);
        assert.equal(await reads(), read, `read again before 5 minutes (${JSON.stringify(answer)})`);
        assert.equal(await badge(), shown);
        await p.page.clock.runFor(1);
        await settle(p.page);
        assert.equal(await reads(), ++read, `read once at 5 minutes (${JSON.stringify(answer)})`);
        assert.equal(await badge(), want, JSON.stringify(answer));
        shown = want;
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

  it('banners that go leave a gap that closes, so the view glides up instead of jumping', async () => {
    const p = await app({
      catchup_status: { running: true, done: 1, total: 4 },
      folder_access: [{ path: '/home/u/Desktop', name: 'Desktop', problem: 'missing' }],
    });
    try {
      const top = () => p.page.evaluate(() => document.querySelector('#view').getBoundingClientRect().top);
      const withBanners = await top();
      await setAnswer(p.page, 'catchup_status', { running: false, done: 4, total: 4 });
      await setAnswer(p.page, 'folder_access', []);
      await p.page.clock.runFor(3000);
      await settle(p.page);
      assert.equal(await visible(p.page, '#catchup'), false);
      assert.equal(await top(), withBanners, 'the view stays where it was the moment the banners go');
      await p.page.clock.runFor(100);
      const halfway = await top();
      await p.page.clock.runFor(200);
      const closed = await top();
      assert.ok(closed < halfway && halfway < withBanners, `${withBanners} > ${halfway} > ${closed}`);
      assert.equal(await p.page.$eval('#banner-gap', (g) => g.style.height), '', 'the gap is gone');
      // A banner that comes pushes the view down as before; no gap is left when it is drawn.
      await setAnswer(p.page, 'catchup_status', { running: true, done: 1, total: 4 });
      await p.page.clock.runFor(60000);
      await settle(p.page);
      assert.ok(await top() > closed);
      assert.equal(await p.page.$eval('#banner-gap', (g) => g.style.height), '');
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

