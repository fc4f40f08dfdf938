// The main window's shell on the real dispatcher (vm-page-host): the status pill pauses and
// resumes the memory and agrees with it, closing raises the close hint and "Don't show
// again" is kept for good, and hostile routes and update notes show as text.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { host, launch, ready, settle, shot } from './rig.mjs';

const NOTES = [
  'New <b>version</b> & more',
  '• <img src="x" onerror="window.__pwned = 1">',
  '* second <i>line</i>',
  '- <script>window.__pwned = 2</script>',
  '• a fourth line that is never shown',
].join('\n');

let h;
let chrome;
let p;
before(async () => {
  h = await host({ update: { version: '2.5.0', notes: NOTES } });
  await h.invoke('give_consent');
  await h.invoke('finish_onboarding');
  chrome = await launch();
  p = await h.open(chrome.browser);
  await ready(p.page);
});
after(async () => {
  p?.check();
  await p?.close();
  await chrome?.close();
  await h?.close();
});

const text = (sel) => p.page.$eval(sel, (e) => e.textContent);
const pill = async () => [await text('#status .t1'), await text('#status .t2')];
const choose = async (label) => {
  await p.page.click('#status');
  await p.page.click(`.menu button:text-is("${label}")`);
};
// Nothing of a hostile text became markup or ran.
const injected = () => p.page.evaluate(() => [
  window.__pwned ?? null,
  document.querySelectorAll('img[src="x"], script:not([src]), #update-card b b, #update-card i').length,
]);

describe('the status pill on the real memory', () => {
  it('pauses for an hour, shows the end the memory keeps, and resumes', async () => {
    assert.deepEqual(await pill(), ['Memory on', 'Recording privately']);
    await choose('Pause for 1 hour');
    await p.page.waitForSelector('#status .status-dot.paused');
    const boot = await h.invoke('bootstrap');
    assert.equal(boot.capturing, false);
    const end = Date.parse(boot.paused_until);
    assert.ok(Math.abs(end - Date.now() - 3600000) < 120000, boot.paused_until);
    const until = await p.page.evaluate(async (t) => (await import('/js/ui.js')).fmtTime(t), boot.paused_until);
    assert.deepEqual(await pill(), ['Paused', 'Until ' + until]);
    assert.ok((await h.calls('shell')).includes('emit status-changed null'));
    await shot(p.page, 'host-paused');

    await choose('Resume Memory');
    await p.page.waitForSelector('#status .status-dot:not(.paused)');
    assert.equal((await h.invoke('bootstrap')).paused_until, null);
    assert.deepEqual(await pill(), ['Memory on', 'Recording privately']);
  });
});

describe('closing the window', () => {
  it('raises the close hint; "Don\'t show again" keeps it away for good and hides the window', async () => {
    await h.clearCalls();
    await p.page.click('.caption .cap-close');
    const sheet = await p.page.waitForSelector('.sheet');
    assert.match(await sheet.textContent(), /Vellumark keeps running.*or click the Vellumark icon in the system tray\./s);
    assert.ok((await h.calls('visible')).includes('main'));
    await shot(p.page, 'host-close-hint');
    await p.page.click('.sheet button:text-is("Don\'t show again")');
    await p.page.waitForSelector('.sheet', { state: 'detached' });
    await waitFor(async () => !(await h.calls('visible')).includes('main'));
    assert.equal(await h.kv('close_hints_shown'), '99');
    assert.deepEqual((await h.calls('invoke')).map((c) => c.cmd), ['close_window', 'close_hint_seen', 'hide_main']);
    assert.deepEqual((await h.calls('invoke'))[1].args, { forever: true });

    // Closed again, the window just goes.
    await h.clearCalls();
    await p.page.click('.caption .cap-close');
    await waitFor(async () => (await h.calls('shell')).includes('hide_window main'));
    await settle(p.page, 100);
    assert.equal(await p.page.$('.sheet'), null);
    assert.ok(!(await h.calls('shell')).some((l) => l.startsWith('emit close-hint')));
  });
});

describe('outside texts', () => {
  it('update notes show as text: the title in bold, then three lines without their bullets', async () => {
    await p.page.waitForSelector('#update-card:not([hidden])');
    const notes = await p.page.$$eval('#update-card .uc-notes > *', (els) => els.map((e) => [e.tagName, e.textContent]));
    assert.deepEqual(notes.map(([, t]) => t), [
      'New <b>version</b> & more',
      '<img src="x" onerror="window.__pwned = 1">',
      'second <i>line</i>',
      '<script>window.__pwned = 2</script>',
    ]);
    assert.match(await text('#update-card'), /2\.5\.0 is ready/);
    assert.deepEqual(await injected(), [null, 0]);
  });

  const ROUTES = [
    ['<img src="x" onerror="window.__pwned = 3">', 'search'],
    ['settings/<b>privacy</b>', 'settings'],
    ['collections?kind=type&key=<img src="x">&title=<img src="x" onerror="window.__pwned = 4">', 'collections'],
    ['search?q=<img src="x" onerror="window.__pwned = 5">', 'search'],
    ['tools/grab?eventId=<script>window.__pwned = 6</script>', 'tools'],
  ];
  for (const [route, view] of ROUTES) {
    it(`the route ${JSON.stringify(route)} opens ${view} with nothing injected`, async () => {
      await h.emit('navigate', route);
      await p.page.waitForSelector(`.nav-item.active[data-view="${view}"]`);
      await settle(p.page, 400);
      assert.deepEqual(await injected(), [null, 0]);
      assert.equal(await p.page.$eval('#title', (e) => e.children.length), 0);
    });
  }
});

async function waitFor(test, timeout = 30000) {
  const end = Date.now() + timeout;
  while (!(await test())) {
    if (Date.now() > end) throw new Error('timed out');
    await new Promise((r) => setTimeout(r, 20));
  }
}
