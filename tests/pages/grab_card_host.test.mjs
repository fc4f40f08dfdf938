// The screenshot card on the real host: its window opened as the enrich worker opens it,
// grab-card.html in it, over seeded screenshots with recognised lines; index.html as the
// main window on the same event stream. What the card says, which facts it shows, when it
// closes on the test clock, copying the words, and opening Grab text in the main window.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { host, launch, ready, shot } from './rig.mjs';
import { ev, ocrLines, png, COUNT_REPLIES, HOSTILE_TEXT } from './quick-fixture.mjs';
import { nothingInjected } from './memory-fixture.mjs';

const FIVE = 'Invoice INV-2041 total 1,250.00 EUR\nDue 30 June 2027\nPay at https://pay.example.com/2041\nQuestions billing@example.com\nCall +49 30 1234 5678';
const LONG = 'Weekly visitors went up by a third after the launch of the beta, as the chart of the quarter shows\nsecond line\nthird line';
const screenshot = (id, text, file) => ev(id, {
  source_type: 'screenshot', event_type: 'captured', screenshot_reference: file, extracted_text: text,
  metadata: { ocr_lines: ocrLines(text) },
});

let folder;
let h;
let chrome;
let main;
before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'vm-card-'));
  const picture = join(folder, 'Screenshot invoice.png');
  writeFileSync(picture, png(320, 200, [230, 120, 30]));
  const seed = [[1, FIVE], [2, LONG], [3, 'Lantern'], [4, `${HOSTILE_TEXT} in the picture\n${HOSTILE_TEXT}`]];
  h = await host({ seed: seed.map(([id, text]) => screenshot(id, text, picture)) });
  // A fresh memory numbers the seeded screenshots from 1, in order.
  for (const [id, text] of seed) assert.equal((await h.invoke('grab_text', { eventId: id }, 'grab-card')).text, text);
  await h.setKv('consent_given_at', '2026-01-01T00:00:00Z');
  await h.setKv('onboarding_done', '1');
  chrome = await launch();
  main = await h.open(chrome.browser, '/index.html');
  await ready(main.page);
});
after(async () => {
  main?.check();
  await main?.close();
  await chrome?.close();
  await h?.close();
  rmSync(folder, { recursive: true, force: true });
});

// The card for a screenshot, in its window, once it has read the words (and come to its
// picture or to none).
async function card(id, { shown = true } = {}) {
  await h.showGrabCard(id);
  await h.clearCalls();
  const p = await h.open(chrome.browser, `/grab-card.html?id=${id}`, { viewport: { width: 340, height: 150 }, initScript: COUNT_REPLIES });
  await p.page.waitForFunction((s) => (window.__answered.grab_text ?? 0) >= 1 && (!s || document.querySelector('#card')?.dataset.picture), shown);
  return p;
}
const windowCalls = () => h.calls('window');
// Waits (up to 30 s, a loaded machine's round trip) for the card's own window to be closed
// through the shell.
const closed = async () => {
  const end = Date.now() + 30000;
  while (!(await windowCalls()).includes('close grab-card') && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
  return (await windowCalls()).includes('close grab-card');
};
const faded = (p) => p.page.locator('#card').evaluate((c) => c.classList.contains('fade'));

describe('what the card shows', () => {
  it('the words found, the number of lines, and two of five facts', async () => {
    const p = await card(1);
    try {
      assert.equal(await p.page.locator('#card').isVisible(), true);
      assert.equal(await p.page.locator('.head .t b').textContent(), 'Words found in your screenshot');
      assert.equal(await p.page.locator('.head .t span').textContent(), '5 lines of text');
      assert.deepEqual(await p.page.locator('.chips > span').evaluateAll((els) => els.map((e) => [e.querySelector('i').textContent, e.querySelector('em').textContent])),
        [['Date', '30 June 2027'], ['Link', 'https://pay.example.com/2041']]);
      assert.equal(await p.page.locator('.snip').count(), 0);
      await shot(p.page, 'grab-card-host');
      // A seeded screenshot has no stored thumbnail (capture makes it): the heading goes without.
      assert.equal(await p.page.locator('.head .lbB-th').count(), 0);
      assert.equal(await p.page.locator('#card').getAttribute('data-picture'), 'none');
      const asked = (await h.calls('invoke')).filter((c) => c.window === 'grab-card').map((c) => [c.cmd, c.args]);
      assert.deepEqual(asked, [['grab_text', { eventId: 1 }]]);
      assert.deepEqual(await h.calls('pictures'), ['404 /thumb/1']);
      p.check();
    } finally {
      await p.close();
    }
  });

  it('without facts, the first line cut to 80 characters', async () => {
    const p = await card(2);
    try {
      assert.equal(await p.page.locator('.head .t span').textContent(), '3 lines of text');
      assert.equal(await p.page.locator('.chips').count(), 0);
      assert.equal(await p.page.locator('.snip').textContent(), LONG.split('\n')[0].slice(0, 80));
      p.check();
    } finally {
      await p.close();
    }
  });

  it('a screenshot with its stored thumbnail shows it in the head, by address', async () => {
    mkdirSync(join(h.dataDir, 'artifacts', 'thumbs'), { recursive: true });
    writeFileSync(join(h.dataDir, 'artifacts', 'thumbs', '2.jpg'), png(64, 40, [30, 120, 230]));
    const p = await card(2);
    try {
      assert.equal(await p.page.locator('#card').getAttribute('data-picture'), 'shown');
      assert.equal(await p.page.locator('.head .lbB-th > img').evaluate((i) => [i.naturalWidth, new URL(i.src).pathname].join(' ')), '64 /thumb/2');
      assert.deepEqual(await h.calls('pictures'), ['200 /thumb/2']);
      await shot(p.page, 'grab-card-host-picture');
      p.check();
    } finally {
      await p.close();
    }
  });

  it('markup in the words shows as text, with nothing injected', async () => {
    const p = await card(4);
    try {
      assert.equal(await p.page.locator('.snip').textContent(), `${HOSTILE_TEXT} in the picture`);
      assert.deepEqual(await nothingInjected(p.page), { pwned: null, injected: 0, hrefs: [] });
      p.check();
    } finally {
      await p.close();
    }
  });

  it('one word only: the card is never shown, and its window is closed', async () => {
    const p = await card(3, { shown: false });
    try {
      assert.equal(await p.page.locator('#card').isVisible(), false);
      await p.page.clock.runFor(379);
      assert.equal((await windowCalls()).includes('close grab-card'), false);
      await p.page.clock.runFor(1);
      assert.equal(await closed(), true);
      assert.equal(await p.page.locator('#card').isVisible(), false);
      p.check();
    } finally {
      await p.close();
    }
  });
});

describe('when the card closes', () => {
  // steps: wait ms, the pointer enters or leaves, or the card has (not) begun to fade
  const cases = [
    ['on its own after 8 s', [['wait', 7999], ['faded', false], ['wait', 1], ['faded', true]]],
    ['a hover at 7 s, then leaving: 1.5 s more', [['wait', 7000], ['enter'], ['wait', 3000], ['leave'], ['wait', 1499], ['faded', false], ['wait', 1], ['faded', true]]],
    ['a hover of a minute keeps it, then the time that was left', [['wait', 1000], ['enter'], ['wait', 60000], ['faded', false], ['leave'], ['wait', 6999], ['faded', false], ['wait', 1], ['faded', true]]],
  ];
  for (const [name, steps] of cases) {
    it(name, async () => {
      const p = await card(1);
      try {
        for (const [what, arg] of steps) {
          if (what === 'wait') await p.page.clock.runFor(arg);
          else if (what === 'enter') await p.page.locator('#card').dispatchEvent('mouseenter');
          else if (what === 'leave') await p.page.locator('#card').dispatchEvent('mouseleave');
          else assert.equal(await faded(p), arg, `${name}: faded after the steps so far`);
        }
        await p.page.clock.runFor(380);
        assert.equal(await closed(), true, 'the card\'s window was not closed');
        p.check();
      } finally {
        await p.close();
      }
    });
  }
});

describe('the card\'s buttons', () => {
  for (const [name, failWrite, caption] of [['copying the words', null, 'Copied ✓'], ['a copy that fails', 'The clipboard is busy.', "Couldn't copy"]]) {
    it(`${name} reads "${caption}" and closes 1.1 s later, the pointer on it`, async () => {
      await h.answer('clipboard', { failWrite });
      const p = await card(1);
      try {
        const writes = await p.page.evaluate(() => window.__answered.write_clipboard ?? 0);
        await p.page.locator('#copy').click();
        await p.page.waitForFunction((n) => (window.__answered.write_clipboard ?? 0) > n, writes);
        assert.equal(await p.page.locator('#copy').textContent(), caption);
        assert.deepEqual(await h.calls('clipboard'), ['write_text ' + JSON.stringify(FIVE)]);
        await p.page.clock.runFor(1099);
        assert.equal(await faded(p), false);
        await p.page.clock.runFor(1);
        assert.equal(await faded(p), true);
        await p.page.clock.runFor(380);
        assert.equal(await closed(), true);
        p.check();
      } finally {
        await h.answer('clipboard', { failWrite: null });
        await p.close();
      }
    });
  }

  it('"Open in Grab text" opens the main window at Grab text on that screenshot, then closes', async () => {
    const p = await card(1);
    try {
      await p.page.locator('#open').click();
      await main.page.waitForFunction(() => window.__vm.sub?.tab === 'grab');
      assert.deepEqual(await main.page.evaluate(() => window.__vm.sub), { view: 'tools', tab: 'grab', params: { eventId: 1 } });
      assert.equal(await main.page.locator('.nav-item.active').getAttribute('data-view'), 'tools');
      // Grab text reads that screenshot's words in the main window.
      await main.page.waitForFunction(() => document.querySelector('.hub-body')?.textContent.includes('Pay at https://pay.example.com/2041'));
      assert.ok((await h.calls('invoke')).some((c) => c.window === 'main' && c.cmd === 'grab_text' && c.args.eventId === 1));
      // The card fades once the main window has been brought forward, which can come after
      // the main page has moved on; only then does its clock count the fade.
      await p.page.waitForFunction(() => document.getElementById('card').classList.contains('fade'));
      await p.page.clock.runFor(380);
      assert.equal(await closed(), true);
      const calls = await windowCalls();
      assert.deepEqual(calls.filter((l) => /^(show|set_focus|close) /.test(l)), ['show main', 'set_focus main', 'close grab-card']);
      p.check();
    } finally {
      await p.close();
    }
  });
});
