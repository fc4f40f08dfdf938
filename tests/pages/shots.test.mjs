// Saves every view of the main window and the shell's own surfaces, light and dark, under
// the build folder's page-shots/, on the sample data, for people to look at. The checks
// here are only that each picture was taken without an error on the page.

import { describe, it, before, after } from 'node:test';
import { serve, launch, open, ready, settle, shot } from './rig.mjs';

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

const ROUTES = ['search', 'collections', 'history/grouped', 'history/timeline', 'history/moment', 'tidy',
  'tools/grab', 'tools/copied', 'tools/files', 'week', 'settings'];

describe('page shots', () => {
  for (const ua of ['linux', 'mac', 'windows']) {
    it(`every view on ${ua}`, async () => {
      const p = await open(chrome.browser, server.origin, '/index.html', { ua });
      try {
        await ready(p.page);
        await settle(p.page);
        await shot(p.page, `whats-new-${ua}`);
        await p.page.keyboard.press('Escape');
        for (const route of ua === 'linux' ? ROUTES : ['search']) {
          await p.page.evaluate((r) => window.__vm.openRoute(r), route);
          await settle(p.page, 60);
          await shot(p.page, `view-${route.replace('/', '-')}${ua === 'linux' ? '' : '-' + ua}`);
        }
        if (ua === 'linux') {
          await p.page.click('#status');
          await shot(p.page, 'status-menu');
          await p.page.click('.menu button:has-text("Pause for 1 hour")');
          await settle(p.page);
          await shot(p.page, 'toast');
          await p.page.evaluate(async () => { (await import('/js/ui.js')).confirmSheet({ title: 'Move 3 files to the Trash?', body: 'You can put them back from the Trash.', confirm: 'Move to Trash', danger: true }); });
          await shot(p.page, 'confirm-sheet');
          await p.page.keyboard.press('Escape');
          await p.page.setViewportSize({ width: 860, height: 560 });
          await p.page.evaluate(() => window.__vm.openRoute('tools'));
          await shot(p.page, 'view-tools-narrow');
        }
        p.check();
      } finally {
        await p.close();
      }
    });
  }
});
