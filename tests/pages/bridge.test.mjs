// The pages' bridge: inside the application it hands calls and events to the shell's
// interface unchanged; in the design preview it answers from sample data, with the
// delays and state of the samples; under the application's own scheme without the
// interface it answers nothing at all.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';
import { readFileSync } from 'node:fs';
import { serve, launch, open, settle, scriptedShell, bootReply, calls, recordingViews, shot, PAGES_DIR } from './rig.mjs';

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

// Runs `fn(api, arg)` in the page with the bridge module.
const withApi = (page, fn, arg) => page.evaluate(
  `(async () => (${fn})(await import('/js/api.js'), ${JSON.stringify(arg ?? null)}))()`);

describe('in the design preview', () => {
  let p;
  before(async () => {
    p = await open(chrome.browser, server.origin, '/index.html?indexing');
    await p.page.waitForSelector('.sheet');
  });
  after(async () => {
    p?.check();
    await p?.close();
  });

  it('has no window, and listening never calls the handler', async () => {
    const out = await withApi(p.page, async (api) => {
      let called = 0;
      const off = await api.on('status-changed', () => called++);
      off();
      return { inApp: api.inApp, win: api.currentWindow(), type: typeof off, called };
    });
    assert.deepEqual(out, { inApp: false, win: null, type: 'function', called: 0 });
  });

  it('answers from the samples: once-only answers, empty thumbnails, rejections as text', async () => {
    const out = await withApi(p.page, async (api) => {
      const r = {};
      // The shell took the first answer at its start.
      r.whatsNew = [document.querySelector('.sheet h3')?.textContent, (await api.call('whats_new')).length, (await api.call('whats_new_all')).length];
      r.prompt = [await api.call('stats_prompt_due'), await api.call('stats_prompt_due')];
      r.thumb = [await api.call('lib_thumb', { eventId: 108 }), (await api.call('lib_thumb', { eventId: 104 })).slice(0, 11)];
      r.unknown = await api.call('no_such_command');
      r.indexing = (await api.call('indexing_status')).running;
      r.timeline = (await api.call('timeline', {})).every((e, i, all) => i === 0 || all[i - 1].timestamp_start >= e.timestamp_start);
      r.search = await api.call('search', { query: 'lantern roadmap yesterday', options: { kind: 'files' } });
      try {
        await api.call('preview_file', { path: '/x' });
      } catch (e) {
        r.rejected = [typeof e, String(e)];
      }
      return r;
    });
    assert.deepEqual(out.whatsNew, ["What's new", 0, 2]);
    assert.deepEqual(out.prompt, [true, false]);
    assert.deepEqual(out.thumb, ['', 'data:image/']);
    assert.equal(out.unknown, null);
    assert.equal(out.indexing, true);
    assert.equal(out.timeline, true);
    assert.deepEqual(out.rejected, ['string', 'Quick Look is only in the real Mac app']);
    assert.deepEqual(out.search.applied, [{ kind: 'time', label: 'Yesterday' }]);
    assert.deepEqual(out.search.highlight, ['lantern', 'roadmap']);
    assert.deepEqual(out.search.top_files, []);
    assert.ok(out.search.results.length > 0 && out.search.results.every((h) => ['file', 'document'].includes(h.event.source_type)));
    assert.equal(out.search.facets.find((f) => f.id === 'files').count, out.search.results.length);
  });

  // command, arguments, address flag, delay, rejects
  for (const [cmd, args, flag, delay, rejects] of [
    ['tidy_suggestions', {}, '', 700, false],
    ['tidy_suggestions', {}, '?tidyslow', 4000, false],
    ['tool_run', { job: { kind: 'merge_pdfs', files: ['/a.pdf', '/b.pdf'] } }, '', 1600, false],
    ['tool_run', { job: { kind: 'shrink', files: ['/a.png'] } }, '?toolerror', 800, true],
    ['grab_text', { path: '/pictures/damaged.png' }, '', 350, true],
    ['grab_text', { path: '/pictures/blank.png' }, '', 300, false],
  ]) {
    it(`${cmd}${flag} answers after ${delay} ms`, async () => {
      const q = flag ? await open(chrome.browser, server.origin, '/index.html' + flag) : p;
      try {
        await withApi(q.page, (api, a) => {
          window.__settled = null;
          api.call(a[0], a[1]).then(() => { window.__settled = 'ok'; }, (e) => { window.__settled = 'rejected: ' + e; });
        }, [cmd, args]);
        await q.page.clock.runFor(delay - 1);
        await settle(q.page);
        assert.equal(await q.page.evaluate(() => window.__settled), null);
        await q.page.clock.runFor(1);
        await settle(q.page);
        const settled = await q.page.evaluate(() => window.__settled);
        assert.equal(settled.startsWith('rejected'), rejects, settled);
      } finally {
        if (q !== p) await q.close();
      }
    });
  }

  it('Tidy keeps its state: acted-on files leave the suggestions and an undo brings them back', async () => {
    // Starts a sample call, moves the clock past its delay, and answers its reply.
    const ask = async (cmd, args) => {
      await withApi(p.page, (api, a) => { window.__reply = api.call(a[0], a[1]).catch((e) => ({ rejected: String(e) })); }, [cmd, args]);
      await p.page.clock.runFor(1600);
      return p.page.evaluate(() => window.__reply);
    };
    const first = await ask('tidy_suggestions');
    const target = first.renames[0];
    const renamed = await ask('tidy_rename', { items: [[target.path, target.new_name]] });
    assert.equal(renamed.done, 1);
    assert.ok(!(await ask('tidy_suggestions')).renames.some((r) => r.path === target.path));
    const [entry] = await ask('tidy_history');
    assert.deepEqual([entry.group_id, entry.kind, entry.count, entry.undone], [renamed.group_id, 'rename', 1, false]);
    assert.match(entry.summary, /^Renamed “scan0001\.pdf”/);
    assert.deepEqual(await ask('tidy_undo', { group: renamed.group_id }), { Done: { restored: 1 } });
    assert.ok((await ask('tidy_suggestions')).renames.some((r) => r.path === target.path));
    const group = first.groups[0];
    const moved = await ask('tidy_move', { args: { files: group.files, dest_dir: group.dest_dir, label: group.dest_label } });
    assert.ok('Changed' in (await ask('tidy_undo', { group: moved.group_id })), 'asks once before undoing a move');
    assert.deepEqual(await ask('tidy_undo', { group: moved.group_id, force: true }), { Done: { restored: group.files.length } });
    assert.deepEqual(await ask('tidy_undo', {}), { rejected: 'Nothing to undo.' });
  });
});

describe('inside the application (scripted interface)', () => {
  it('hands name and arguments to the shell unchanged, an absent object as {}', async () => {
    const p = await open(chrome.browser, server.origin, '/index.html', { initScript: scriptedShell({ bootstrap: bootReply(), tidy_count: 4, fail: { reject: 'Command fail not found' } }) });
    try {
      const out = await withApi(p.page, async (api) => {
        const r = { inApp: api.inApp, win: typeof api.currentWindow() };
        r.count = await api.call('tidy_count');
        r.nullArgs = await api.call('tidy_count', null);
        try {
          await api.call('fail', { a: 1 });
        } catch (e) {
          r.error = e;
        }
        const got = [];
        const off = await api.on('update-ready', (v) => got.push(v));
        window.__rig.emit('update-ready', '2.5.0');
        off();
        window.__rig.emit('update-ready', '2.6.0');
        r.got = got;
        return r;
      });
      assert.deepEqual(out, { inApp: true, win: 'object', count: 4, nullArgs: 4, error: 'Command fail not found', got: ['2.5.0'] });
      const sent = (await calls(p.page)).filter(([c]) => c !== 'bootstrap' && !['indexing_status', 'catchup_status', 'folder_access', 'whats_new', 'startup_notice'].includes(c));
      assert.deepEqual(sent.filter(([c]) => c === 'fail' || c === 'tidy_count').slice(-3), [['tidy_count', {}], ['tidy_count', {}], ['fail', { a: 1 }]]);
      p.check();
    } finally {
      await p.close();
    }
  });
});

describe("under the application's scheme without the interface", () => {
  it('answers no command from the samples', async () => {
    globalThis.location = new URL('vellumark://app/index.html');
    globalThis.window = globalThis;
    const api = await import(pathToFileURL(join(PAGES_DIR, 'js/api.js')).href);
    assert.equal(api.inApp, false);
    assert.equal(api.bridgeMissing, true);
    for (const cmd of ['bootstrap', 'give_consent', 'search', 'tidy_suggestions']) {
      await assert.rejects(api.call(cmd, {}), (e) => e === api.BRIDGE_MISSING_TEXT);
    }
  });

  // A browser cannot load the pages under the application's scheme, so the bridge module is
  // served with its one look at the scheme answered "vellumark:"; the same module, left to
  // look at http:, is the page that does call. Each call of the module is recorded.
  const MISSING = "Vellumark can't reach its own program from this window. Quit Vellumark and open it again.";
  for (const [scheme, drawn, called] of [
    ['vellumark:', ['Vellumark can\'t show this window', MISSING], []],
    ['http:', null, ['bootstrap']],
  ]) {
    it(`the main window under ${scheme} ${called.length ? 'calls the samples' : 'shows why and calls nothing'}`, async () => {
      let api = readFileSync(join(PAGES_DIR, 'js/api.js'), 'utf8');
      const once = (from, to) => {
        assert.equal(api.split(from).length, 2, `the bridge module has one ${from}`);
        api = api.replace(from, to);
      };
      if (scheme !== 'http:') once("location.protocol === 'vellumark:'", `'${scheme}' === 'vellumark:'`);
      once('export function call(cmd, args = {}) {', 'export function call(cmd, args = {}) {\n  (window.__called ??= []).push(cmd);');
      const own = await serve({ overrides: { ...recordingViews(), '/js/api.js': api } });
      const q = await open(chrome.browser, own.origin, '/index.html');
      try {
        await settle(q.page);
        await q.page.clock.runFor(600000);
        await settle(q.page);
        const page = await q.page.evaluate(() => ({
          failed: [...document.querySelectorAll('.start-failed[role="alert"] :is(h3, p)')].map((e) => e.textContent),
          shell: !!document.querySelector('.app'),
          called: [...new Set(window.__called ?? [])],
        }));
        if (drawn) {
          assert.deepEqual(page, { failed: drawn, shell: false, called });
          await shot(q.page, 'bridge-missing');
        } else {
          assert.deepEqual([page.failed, page.shell], [[], true]);
          assert.deepEqual(page.called.slice(0, 1), called);
        }
        q.check();
      } finally {
        await q.close();
        await own.close();
      }
    });
  }
});
