// The extension's popup, laid out by the real browser: its heading, with the badge beside the
// name in every state but capturing, where the badge is hidden and takes no room.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { serve, launch, open, shot } from './rig.mjs';

const POPUP_DIR = fileURLToPath(new URL('../../extension/src', import.meta.url));

// The extension's API as the popup uses it, holding one stored state.
function extensionApi(status) {
  globalThis.chrome = {
    storage: {
      session: { get: async () => ({ status }) },
      onChanged: { addListener() {} },
    },
    runtime: { sendMessage: async () => undefined },
  };
}

describe('the extension popup', () => {
  let site;
  let chromium;
  before(async () => {
    site = await serve({ root: POPUP_DIR });
    chromium = await launch();
  });
  after(async () => {
    await chromium?.close();
    await site?.close();
  });

  // Where the heading's words begin, and the sentence's, and the badge's box.
  async function layout(status) {
    const p = await open(chromium.browser, site.origin, '/popup.html', {
      viewport: { width: 320, height: 160 },
      initScript: { content: `(${extensionApi})(${JSON.stringify(status)})` },
    });
    await p.page.waitForFunction((state) => document.body.dataset.state === state, status.state);
    const at = await p.page.evaluate(() => {
      const h1 = document.querySelector('h1');
      const range = document.createRange();
      range.selectNodeContents(h1.lastChild);
      const badge = document.getElementById('badge').getBoundingClientRect();
      return {
        name: range.getBoundingClientRect().left,
        sentence: document.getElementById('sentence').getBoundingClientRect().left,
        badge: badge.width,
      };
    });
    await shot(p.page, `extension-popup-${status.state}`);
    p.check();
    await p.close();
    return at;
  }

  it('capturing: no badge, and the name begins where the sentence does', async () => {
    const at = await layout({ state: 'capturing', reason: null, send_selection: false });
    assert.equal(at.badge, 0);
    assert.equal(at.name, at.sentence);
  });

  it('paused: the badge comes before the name', async () => {
    const at = await layout({ state: 'paused', reason: 'paused', send_selection: false });
    assert.ok(at.badge > 0);
    assert.ok(at.name > at.sentence + at.badge, JSON.stringify(at));
  });
});
