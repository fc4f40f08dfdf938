// Helpers of the tests of the main window's indicators, banners and sheets: one browser
// and one server for a test file, and pages on the sample data or a scripted interface.

import { before, after } from 'node:test';
import { serve, launch, open, ready, settle, recordingViews, scriptedShell, bootReply } from './rig.mjs';

export const env = {};
before(async () => {
  env.server = await serve({ overrides: recordingViews() });
  env.chrome = await launch();
});
after(async () => {
  await env.chrome?.close();
  await env.server?.close();
});

export async function preview(query, opts = {}) {
  const p = await open(env.chrome.browser, env.server.origin, '/index.html' + query, opts);
  await ready(p.page);
  await settle(p.page);
  return p;
}

export async function app(answers = {}, opts = {}) {
  const p = await open(env.chrome.browser, env.server.origin, '/index.html', {
    ...opts, initScript: scriptedShell({ bootstrap: bootReply(opts.boot), ...answers }),
  });
  await ready(p.page);
  await settle(p.page);
  return p;
}

export const text = (page, sel) => page.evaluate((s) => document.querySelector(s)?.innerText.replace(/\s+/g, ' ').trim() ?? null, sel);
export const visible = (page, sel) => page.evaluate((s) => { const e = document.querySelector(s); return !!e && !e.hidden; }, sel);
export const setAnswer = (page, cmd, value) => page.evaluate(([c, v]) => { window.__rig.answers[c] = v; }, [cmd, value]);
export const setBoot = (page, over) => page.evaluate((o) => Object.assign(window.__rig.answers.bootstrap, o), over);
