// Saves the quick-search bar's states and the screenshot card, light and dark, under the
// build folder's page-shots/ for people to look at: the bar on its sample data (the design
// preview, with the Mac look and with the other one), the card on scripted replies with
// chips and with a first line. The checks are only that each picture was taken without an
// error on the page.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, settle, shot, scriptedShell } from './rig.mjs';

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

// name, address, what to do before the picture
const BAR = [
  ['home', '', null],
  ['results', 'q=lantern', null],
  ['preview-pane', 'q=lantern&sel=2', null],
  ['large-preview', 'q=lantern&sel=3', async (page) => page.keyboard.press('Space')],
  ['calculator', 'q=12*7', null],
  ['clip-mode', 'q=clip%20meeting', null],
  ['clip-mode-empty', 'q=clip%20zebra', null],
  ['answer', 'q=invoice', null],
  ['apps', 'q=te', null],
  ['footer-note', 'q=lantern', async (page) => page.keyboard.press('Enter')],
];

describe('quick-search bar shots', () => {
  for (const look of ['mac', 'win']) {
    it(`every state, ${look} look`, async () => {
      for (const [name, query, step] of BAR) {
        const address = '/quick.html?' + [query, look === 'win' ? 'win=1' : ''].filter(Boolean).join('&');
        const p = await open(chrome.browser, server.origin, address, { viewport: { width: 880, height: 680 } });
        try {
          await settle(p.page, 60);
          if (step) await step(p.page);
          await settle(p.page);
          await shot(p.page, `quick-${name}${look === 'win' ? '-win' : ''}`);
          p.check();
        } finally {
          await p.close();
        }
      }
    });
  }
});

// A small drawing of a screen for the card's thumbnail.
const THUMB = Buffer.from(
  '<svg xmlns="http://www.w3.org/2000/svg" width="208" height="152"><rect width="208" height="152" fill="#e8ecf4"/>' +
  '<rect x="14" y="14" width="180" height="124" rx="8" fill="#fff"/><rect x="14" y="14" width="180" height="18" fill="#3570f2"/>' +
  '<rect x="26" y="46" width="110" height="10" rx="5" fill="#c9d3e6"/><rect x="26" y="66" width="150" height="8" rx="4" fill="#dde3ef"/></svg>',
);

describe('screenshot card shots', () => {
  const replies = [
    ['chips', { text: 'Invoice 2041\nTotal due 1,250.00 EUR\nDue date 30 June 2026\nQuestions: billing@example.com', chips: [{ kind: 'amount', value: '1,250.00 EUR' }, { kind: 'date', value: '30 June 2026' }, { kind: 'email', value: 'billing@example.com' }], lines: [] }],
    ['line', { text: 'Weekly visitors went up by a third after the launch of the lantern beta, the chart says\nsecond line', chips: [], lines: [] }],
  ];
  for (const [name, reply] of replies) {
    it(`the card with ${name}`, async () => {
      const p = await open(chrome.browser, server.origin, '/grab-card.html?id=4', {
        viewport: { width: 340, height: 150 }, initScript: scriptedShell({ grab_text: reply }),
        pictures: (path) => (name === 'chips' && path === '/thumb/4' ? { body: THUMB, type: 'image/svg+xml' } : null),
      });
      try {
        await settle(p.page, 20);
        await p.page.waitForFunction(() => document.querySelector('#card')?.dataset.picture);
        assert.equal(await p.page.locator('#card').isVisible(), true);
        await shot(p.page, `grab-card-${name}`);
        p.check();
      } finally {
        await p.close();
      }
    });
  }
});
