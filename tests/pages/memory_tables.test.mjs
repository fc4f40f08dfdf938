// Tables of cases for the texts of memories, threads, dates, tiles and plans, run in the
// page on the view modules themselves (in the rig's Berlin time and en-US locale).

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, ready, settle, NOW } from './rig.mjs';

let server;
let chrome;
let p;
before(async () => {
  server = await serve();
  chrome = await launch();
  p = await open(chrome.browser, server.origin, '/index.html');
  await ready(p.page);
  await settle(p.page);
});
after(async () => {
  p?.check();
  await p?.close();
  await chrome?.close();
  await server?.close();
});

// Runs `fn(modules, arg)` in the page; modules: ui, common, lib (collections), week, reopen, timeline.
const inPage = (page, fn, arg) => page.evaluate(`(async () => (${fn})({
  ui: await import('/js/ui.js'), common: await import('/js/views/common.js'),
  lib: await import('/js/views/collections.js'), week: await import('/js/views/week.js'),
  reopen: await import('/js/views/reopen.js'), timeline: await import('/js/views/timeline.js'),
}, ${JSON.stringify(arg ?? null)}))()`);
const run = (fn, arg) => inPage(p.page, fn, arg);

const AT = '2026-06-10T07:00:00Z'; // 09:00 in Berlin, today on the rig's clock
const ev = (o) => ({
  id: 1, timestamp_start: AT, timestamp_end: null, source_type: 'file', event_type: 'opened', platform: 'other',
  application_key: null, application_name: null, window_title: null, url: null, file_path: null,
  extracted_text: null, screenshot_reference: null, metadata: null, sensitivity_flags: 0, ...o,
});
const text90 = 'a'.repeat(45) + '  \n ' + 'b'.repeat(44);
const squashed90 = 'a'.repeat(45) + ' ' + 'b'.repeat(44);

describe('titles', () => {
  const cases = [
    [{ source_type: 'screenshot', window_title: 'Build error - Google Chrome' }, 'Screenshot — Build error'],
    [{ source_type: 'screenshot' }, 'Screenshot'],
    [{ source_type: 'clipboard', screenshot_reference: '/p/s.png', window_title: 'Chart' }, 'Screenshot — Chart'],
    [{ source_type: 'clipboard', extracted_text: text90 }, `Copied: “${squashed90}”`],
    [{ source_type: 'clipboard', extracted_text: text90 + 'c' }, `Copied: “${squashed90.slice(0, 90)}…”`],
    [{ source_type: 'note', window_title: 'Packing list' }, 'Packing list'],
    [{ source_type: 'note' }, 'Note'],
    [{ source_type: 'download', file_path: '/home/a/Downloads/brief.pdf', window_title: 'x' }, 'brief.pdf'],
    [{ source_type: 'download' }, 'Download'],
    [{ source_type: 'document', file_path: 'C:\\Users\\a\\Documents\\plan.docx' }, 'plan.docx'],
    [{ source_type: 'file', window_title: 'Notes — Canvas' }, 'Notes — Canvas'],
    [{ source_type: 'file' }, 'File'],
    [{ source_type: 'browser', window_title: 'Garden planner - Mozilla Firefox', url: 'https://www.example.net/g' }, 'Garden planner'],
    [{ source_type: 'browser', url: 'https://www.example.net/g' }, 'example.net'],
    [{ source_type: 'browser', url: 'not a url' }, 'not a url'],
    [{ source_type: 'system', event_type: 'idle' }, 'Away'],
    [{ source_type: 'system', event_type: 'locked' }, 'Screen locked'],
    [{ source_type: 'system', event_type: 'sleep' }, 'Computer asleep'],
    [{ source_type: 'system', event_type: 'wake' }, 'Woke up'],
    [{ source_type: 'system', event_type: 'unlocked' }, 'Unlocked'],
    [{ source_type: 'system', event_type: 'active' }, 'Back'],
    [{ source_type: 'system', event_type: 'switched' }, 'switched'],
    [{ source_type: 'application', window_title: 'Icons — Canvas', application_name: 'Canvas' }, 'Icons — Canvas'],
    [{ source_type: 'application', application_name: 'Canvas' }, 'Canvas'],
    [{ source_type: 'application' }, 'Activity'],
  ];
  it('titleOf for every source', async () => {
    const got = await run((m, list) => list.map((e) => m.common.titleOf(e)), cases.map(([o]) => ev(o)));
    assert.deepEqual(got, cases.map(([, t]) => t));
  });
});

describe('meta, location and excerpt', () => {
  // The meta line as its visible pieces; {when} stands for fmtWhen of the start.
  const metaCases = [
    [{ source_type: 'browser', application_name: 'Chrome', url: 'https://www.example.com/a' }, ['Chrome', 'example.com', '{when}']],
    [{ source_type: 'download', url: 'https://cdn.example.net/f.pdf', metadata: { referrer: 'https://shop.example.com/x' } }, ['shop.example.com', '{when}']],
    [{ source_type: 'download', url: 'https://cdn.example.net/f.pdf' }, ['cdn.example.net', '{when}']],
    [{ source_type: 'file', file_path: '/x', sensitivity_flags: 8 | 1, metadata: { imported: true } }, ['Last changed {when}', 'From browser history', 'badge:On your computer']],
    [{ source_type: 'screenshot', sensitivity_flags: 8 }, ['Taken {when}', 'badge:On your computer']],
    [{ source_type: 'download', sensitivity_flags: 8 }, ['Downloaded {when}', 'badge:On your computer']],
    [{ source_type: 'browser', metadata: { imported: true }, url: 'https://example.org/' }, ['example.org', '{when}', 'From browser history']],
    [{ source_type: 'note', application_name: 'Notes', url: 'https://example.org/' }, ['Notes', 'Last changed {when}']],
    [{ source_type: 'note' }, ['Last changed {when}']],
    [{ source_type: 'clipboard', url: 'https://www.example.org/p', application_name: 'Chrome', extracted_text: 'x' }, ['Copied from example.org', '{when}']],
    [{ source_type: 'clipboard', application_name: 'Terminal', extracted_text: 'x' }, ['Copied in Terminal', '{when}']],
    [{ source_type: 'clipboard', extracted_text: 'x' }, ['Copied', '{when}']],
  ];
  it('metaLine', async () => {
    const got = await run((m, list) => list.map((e) => {
      const when = m.ui.fmtWhen(e.timestamp_start);
      const div = document.createElement('div');
      div.innerHTML = m.common.metaLine(e);
      return [...div.children].filter((c) => !c.classList.contains('dot')).map((c) =>
        (c.classList.contains('badge-ondisk') ? 'badge:' : '') + c.textContent.replace(when, '{when}'));
    }), metaCases.map(([o]) => ev(o)));
    assert.deepEqual(got, metaCases.map(([, want]) => want));
  });

  const locCases = [
    [{ source_type: 'note', file_path: '/n', url: 'https://example.org' }, ''],
    [{ source_type: 'clipboard', extracted_text: 'x', url: 'https://example.org' }, ''],
    [{ source_type: 'browser', url: 'https://example.org/a?b=1', file_path: '/x' }, 'https://example.org/a?b=1'],
    [{ source_type: 'browser' }, ''],
    [{ source_type: 'download', file_path: '/home/a/Downloads/f.pdf', metadata: { source_url: 'https://www.files.example.net/f.pdf' } }, '/home/a/Downloads/f.pdf  ←  files.example.net'],
    [{ source_type: 'download', file_path: '/home/a/Downloads/f.pdf' }, '/home/a/Downloads/f.pdf'],
    [{ source_type: 'screenshot', screenshot_reference: '/p/s.png', url: 'https://example.org' }, '/p/s.png'],
    [{ source_type: 'application', url: 'https://example.org' }, 'https://example.org'],
  ];
  it('locationLine', async () => {
    const got = await run((m, list) => list.map((e) => m.common.locationLine(e)), locCases.map(([o]) => ev(o)));
    assert.deepEqual(got, locCases.map(([, t]) => t));
  });

  it('snippet: the start, its 220 characters, short copied text and markup in the text', async () => {
    const long = 'x'.repeat(150) + ' invoice ' + 'y'.repeat(200);
    const rows = await run((m, a) => a.map((x) => m.common.snippet(x[0], x[1])), [
      [ev({ extracted_text: long }), ['INVOICE']],
      [ev({ extracted_text: long }), ['absent']],
      [ev({ source_type: 'browser', extracted_text: 'page text' }), []],
      [ev({ source_type: 'clipboard', extracted_text: text90 }), []],
      [ev({ source_type: 'clipboard', extracted_text: text90 + 'c' }), []],
      [ev({ extracted_text: '<img src=x onerror=alert(1)> due' }), ['due']],
      [ev({ extracted_text: '   ' }), []],
    ]);
    const start = 151 - 60;
    assert.equal(rows[0], '…' + long.slice(start, start + 60) + '<mark>invoice</mark>' + long.slice(start + 67, start + 220) + '…');
    assert.equal(rows[1], long.slice(0, 220) + '…');
    assert.equal(rows[2], '');
    assert.equal(rows[3], '');
    assert.equal(rows[4], squashed90 + 'c');
    assert.equal(rows[5], '&lt;img src=x onerror=alert(1)&gt; <mark>due</mark>');
    assert.equal(rows[6], '');
  });
});

describe('threads and the menu', () => {
  it('countsLine shows the non-zero counts in order, singular at 1, never app switches', async () => {
    const got = await run((m) => [
      m.common.countsLine({ web_pages: 0, screenshots: 0, documents: 0, downloads: 0, files_modified: 0, searches: 0, app_switches: 9, active_minutes: 0 }),
      m.common.countsLine({ active_minutes: 1, searches: 2, files_modified: 1, downloads: 3, documents: 1, screenshots: 2, web_pages: 1, app_switches: 4 }),
      m.common.countsLine(null),
    ]);
    assert.equal(got[0], '<div class="counts"></div>');
    assert.equal(got[1], '<div class="counts"><span><b>1</b> page</span><span><b>2</b> screenshots</span><span><b>1</b> document</span>' +
      '<span><b>3</b> downloads</span><span><b>1</b> file edited</span><span><b>2</b> searches</span><span><b>1</b> min active</span></div>');
    assert.equal(got[2], '<div class="counts"></div>');
  });

  it('threadIcon', async () => {
    const kinds = ['research', 'development', 'documents', 'work', 'other', undefined, 'constructor'];
    assert.deepEqual(await run((m, k) => k.map((x) => m.common.threadIcon(x)), kinds),
      ['compass', 'app', 'doc', 'threads', 'threads', 'threads', 'threads']);
  });

  it("the menu's items follow what the memory has", async () => {
    const cases = [
      [{ source_type: 'browser', url: 'https://example.org' }, false, ['Open Page', 'Copy Link', 'Delete This Memory…']],
      [{ source_type: 'download', url: 'https://example.org/f', file_path: '/d/f' }, true, ['Open', 'Show in Folder', 'Copy Link', 'Show Thread', 'Delete This Memory…']],
      [{ source_type: 'clipboard', extracted_text: 'x' }, false, ['Open', 'Delete This Memory…']],
      [{ source_type: 'clipboard', screenshot_reference: '/p/s.png' }, false, ['Open', 'Show in Folder', 'Delete This Memory…']],
    ];
    const got = await run((m, list) => list.map(([e, thread]) => {
      const anchor = document.body;
      const el = m.common.eventMenu(anchor, e, thread ? { onOpenThread: () => {} } : {});
      const labels = [...el.querySelectorAll('button')].map((b) => b.textContent);
      const hr = el.querySelectorAll('hr').length;
      el._remove();
      return [labels, hr];
    }), cases.map(([o, t]) => [ev(o), t]));
    assert.deepEqual(got, cases.map(([, , want]) => [want, 1]));
  });
});

describe('library shared functions', () => {
  it('whenLabel', async () => {
    const days = [-3, 0, 1, 2, 7, 8, 13, 14, 59, 60, 400];
    assert.deepEqual(await run((m, d) => d.map((x) => m.lib.whenLabel(x)), days), [
      { text: 'today', soon: true }, { text: 'today', soon: true }, { text: 'tomorrow', soon: true },
      { text: 'in 2 days', soon: true }, { text: 'in 7 days', soon: true }, { text: 'in 8 days', soon: false },
      { text: 'in 13 days', soon: false }, { text: 'in 2 weeks', soon: false }, { text: 'in 8 weeks', soon: false },
      { text: 'in 2 months', soon: false }, { text: 'in 13 months', soon: false },
    ]);
  });

  it('calTile reads the text alone, in three time zones', async () => {
    const dates = ['2025-03-09', '2026-12-31', '2026-01-01', '', '2026-00-05', '2026-13'];
    const want = [['MAR', '9'], ['DEC', '31'], ['JAN', '1'], ['JAN', ''], ['JAN', '5'], ['JAN', '']];
    for (const tz of ['Pacific/Kiritimati', 'America/Los_Angeles', 'Europe/Berlin']) {
      const ctx = await chrome.browser.newContext({ timezoneId: tz, locale: 'en-US' });
      const page = await ctx.newPage();
      await page.goto(server.origin + '/index.html');
      const got = await inPage(page, (m, list) => list.map((d) => {
        const div = document.createElement('div');
        div.innerHTML = m.lib.calTile(d);
        const tile = div.firstElementChild;
        return [tile.getAttribute('aria-hidden'), tile.querySelector('small').textContent, tile.querySelector('b').textContent];
      }), dates);
      assert.deepEqual(got, want.map(([mo, d]) => ['true', mo, d]), tz);
      await ctx.close();
    }
  });

  it('whereOf on Mac, Windows and Linux paths', async () => {
    const cases = [
      ['/Users/alice/Documents/Invoices/x.pdf', 'Documents › Invoices'],
      ['C:\\Users\\alice\\Documents\\Invoices\\x.pdf', 'Documents › Invoices'],
      ['/home/alice/Documents/Invoices/x.pdf', 'Documents › Invoices'],
      ['/HOME/alice/Documents/x.pdf', 'Documents'],
      ['C:\\User\\bob\\Desktop\\x', 'Desktop'],
      ['/Users/alice/x.pdf', 'alice'],
      ['/home/alice/x.pdf', 'alice'],
      ['/home/x.pdf', 'home'],
      ['/Users/alice/a/b/c/d/x', 'b › c › d'],
      ['/var/data/reports/q1/x.csv', 'reports › q1'],
      ['//srv//share\\\\x.txt', 'srv › share'],
      ['x.pdf', ''],
      ['', ''],
      [null, ''],
    ];
    const got = await run((m, c) => c.map(([x]) => m.lib.whereOf(x)), cases);
    assert.deepEqual(got, cases.map(([, w]) => w));
  });

  it('kindOf and the attributes of tile', async () => {
    const kinds = [
      [{ is_screenshot: true, ext: 'pdf' }, 'doc', 'shot'],
      [{ url: 'https://example.org' }, 'doc', 'web'],
      [{ url: 'https://example.org', path: '/p/a.html', ext: 'html' }, 'doc', 'doc'],
      [{ ext: 'PDF' }, 'doc', 'pdf'],
      [{ ext: 'JPEG' }, 'doc', 'img'],
      [{ ext: 'heif' }, 'doc', 'img'],
      [{ ext: 'mkv' }, 'doc', 'vid'],
      [{ ext: 'numbers' }, 'doc', 'xls'],
      [{ ext: 'msi' }, 'doc', 'zip'],
      [{ ext: 'txt' }, 'zip', 'doc'],
      [{ ext: '' }, 'zip', 'zip'],
      [{}, undefined, 'doc'],
    ];
    assert.deepEqual(await run((m, c) => c.map(([it, fb]) => m.lib.kindOf(it, fb ?? undefined)), kinds), kinds.map(([, , k]) => k));
    const tiles = await run((m) => [
      m.lib.tile('web', { event_id: 5 }),
      m.lib.tile('doc', {}),
      m.lib.tile('img', { event_id: 7, path: '/p/"a"<b>.png' }),
      m.lib.tile('pdf', { event_id: null, path: '/p/x.pdf' }),
      m.lib.tile('shot', { event_id: 0 }),
    ].map((html) => {
      const div = document.createElement('div');
      div.innerHTML = html;
      const t = div.firstElementChild;
      return [t.className, t.dataset.th ?? null, t.dataset.eid ?? null, t.dataset.path ?? null, t.children.length];
    }));
    assert.deepEqual(tiles, [
      ['lbA-th web', null, null, null, 3],
      ['lbA-th doc', null, null, null, 3],
      ['lbA-th img', '1', '7', '/p/"a"<b>.png', 3],
      ['lbA-th pdf', '1', null, '/p/x.pdf', 3],
      ['lbA-th shot', '1', '0', null, 3],
    ]);
  });

  it('srcColor: the fixed services and the hashed palette', async () => {
    const keys = ['gmail', 'whatsapp', 'google-drive', 'slack', 'chatgpt', 'example.com', 'files.example.org', 'a', '', 'zz-top-très'];
    assert.deepEqual(await run((m, k) => k.map((x) => m.lib.srcColor(x)), keys),
      ['#E5484D', '#16A34A', '#F59E0B', '#7C5CFC', '#0D1433', '#3184F9', '#16A34A', '#16A34A', '#E5484D', '#0EA5E9']);
  });
});

describe('the week', () => {
  it('findHeadline', async () => {
    const cases = [
      [null, null],
      [{ found: 1, first_try: 1 }, 'Found 1 file this week, 1 on the first try'],
      [{ found: 3, first_try: 3 }, 'Found 3 files this week, all on the first try'],
      [{ found: 4, first_try: 2 }, 'Found 4 files this week, 2 on the first try'],
      [{ found: 4, first_try: 0, avg_ms: 900 }, 'Found 4 files this week'],
      [{ found: 0, avg_ms: 1840 }, 'Average time to find: 1.8 s'],
      [{ found: 0, avg_ms: null }, null],
      [{ found: 0, avg_ms: 0 }, null],
    ];
    assert.deepEqual(await run((m, c) => c.map(([s]) => m.week.findHeadline(s)), cases), cases.map(([, w]) => w));
  });

  it('rangeText within a month and at the turn of a year', async () => {
    const got = await run((m) => [
      m.week.rangeText(new Date(2026, 5, 3, 10).getTime(), new Date(2026, 5, 10, 10).getTime()),
      m.week.rangeText(new Date(2025, 11, 29, 10).getTime(), new Date(2026, 0, 5, 10).getTime()),
      m.week.rangeText(new Date(2026, 4, 28, 23, 30).getTime(), new Date(2026, 5, 4, 0, 30).getTime()),
    ]);
    assert.deepEqual(got, ['3 – 10 June', '29 Dec – 5 Jan', '28 May – 4 Jun']);
  });

  it('markDate: the four forms, both readings of a slash date, and escaping', async () => {
    const cases = [
      ['Due 09/03/2025, paid 03/09/2025.', 'Due <mark>09/03/2025</mark>, paid <mark>03/09/2025</mark>.'],
      ['on 9th March, 2025 and 9 Mar 2025', 'on <mark>9th March, 2025</mark> and <mark>9 Mar 2025</mark>'],
      ['Mar 9 2025 or March 9th, 2025', '<mark>Mar 9 2025</mark> or <mark>March 9th, 2025</mark>'],
      ['ISO 2025-03-09 and 9.3.2025 and 9-3-2025', 'ISO <mark>2025-03-09</mark> and <mark>9.3.2025</mark> and <mark>9-3-2025</mark>'],
      ['other 10/03/2025 and 19/03/2025 and 2025-03-19', 'other 10/03/2025 and 19/03/2025 and 2025-03-19'],
      ['<b>9 Mar 2025</b> & "x"', '&lt;b&gt;<mark>9 Mar 2025</mark>&lt;/b&gt; &amp; &quot;x&quot;'],
      ['x9 Mar 2025', 'x9 Mar 2025'],
      ['', ''],
    ];
    assert.deepEqual(await run((m, c) => c.map(([t]) => m.week.markDate(t, '2025-03-09')), cases), cases.map(([, w]) => w));
  });

  // The texts the share picture draws, with and without the logo, for a site address.
  const drawn = (page) => inPage(page, (m) => {
    const texts = [];
    const fill = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (t, ...rest) {
      texts.push(t);
      return fill.call(this, t, ...rest);
    };
    const data = { recap: { projects: 2, since_ms: 0, until_ms: 0 }, tiles: [{ value: '3', label: 'new files' }], top: [], headline: null };
    const logo = document.createElement('canvas');
    const out = [false, true].map((withLogo) => {
      texts.length = 0;
      m.week.drawCard(document.createElement('canvas'), data, false, withLogo ? logo : null);
      return texts.filter((t) => /vellumark|example/i.test(t));
    });
    CanvasRenderingContext2D.prototype.fillText = fill;
    return [m.week.siteAddress(), ...out];
  });

  it('the share picture draws the site without its scheme, and nothing for an empty site', async () => {
    assert.deepEqual(await drawn(p.page), ['', ['MY WEEK WITH VELLUMARK', 'Made with Vellumark'], ['MY WEEK WITH VELLUMARK', 'Made with Vellumark']]);
    const site = await serve({ overrides: { '/js/site.js': "export const site = { website: 'https://www.notes.example/', changelog: '' };\n" } });
    const q = await open(chrome.browser, site.origin, '/index.html');
    try {
      await ready(q.page);
      assert.deepEqual(await drawn(q.page), ['www.notes.example',
        ['MY WEEK WITH VELLUMARK', 'Made with Vellumark · www.notes.example'],
        ['MY WEEK WITH VELLUMARK', 'www.notes.example', 'Made with Vellumark · www.notes.example']]);
      q.check();
    } finally {
      await q.close();
      await site.close();
    }
  });
});

describe('picking up and the timeline', () => {
  it('sessionLabel at 16:59 and 17:00, and sessionMeta', async () => {
    const got = await run((m) => [
      m.reopen.sessionLabel(new Date(2026, 5, 9, 16, 59).toISOString()),
      m.reopen.sessionLabel(new Date(2026, 5, 9, 17, 0).toISOString()),
      m.reopen.sessionLabel(new Date(2026, 5, 10, 11, 59).toISOString()),
      m.reopen.sessionLabel(new Date(2026, 5, 10, 12, 0).toISOString()),
      m.reopen.sessionLabel(new Date(2026, 5, 5, 8, 0).toISOString()),
      m.reopen.sessionLabel(new Date(2026, 5, 3, 20, 0).toISOString()),
      m.reopen.sessionMeta({ summary: { web_pages: 1, documents: 1, downloads: 2, files_modified: 0 }, apps: ['A'] }),
      m.reopen.sessionMeta({ summary: {}, apps: [] }),
      m.reopen.sessionMeta({ summary: { web_pages: 2 } }),
    ]);
    assert.deepEqual(got, [
      'Yesterday afternoon', 'Yesterday evening', 'This morning', 'This afternoon', 'Friday morning', 'Jun 3 evening',
      '1 page · 3 files · 1 app', 'A short session', '2 pages',
    ]);
  });

  it('sessionLabel counts whole local days across a clock change', async () => {
    const q = await open(chrome.browser, server.origin, '/index.html', { time: Date.parse('2026-03-30T08:00:00Z') });
    try {
      const got = await inPage(q.page, (m) => [
        m.reopen.sessionLabel(new Date(2026, 2, 29, 16, 0).toISOString()),
        m.reopen.sessionLabel(new Date(2026, 2, 28, 23, 30).toISOString()),
        m.reopen.sessionLabel(new Date(2026, 2, 30, 0, 30).toISOString()),
      ]);
      assert.deepEqual(got, ['Yesterday afternoon', 'Saturday evening', 'This morning']);
    } finally {
      await q.close();
    }
  });

  it('the plan sentence', async () => {
    const plans = [
      [{ urls: [{}], files: [], apps: [] }, '1 page'],
      [{ urls: [{}, {}], files: ['a'] }, '2 pages and 1 file'],
      [{ urls: [{}, {}, {}], files: ['a'], apps: [{}, {}] }, '3 pages, 1 file and 2 apps'],
      [{ apps: [{}] }, '1 app'],
      [{}, ''],
      [null, ''],
    ];
    assert.deepEqual(await run((m, c) => c.map(([x]) => m.reopen.planSentence(x)), plans), plans.map(([, w]) => w));
  });

  it('gap lines at 21, 89, 90 and 150 minutes', async () => {
    const got = await run((m) => [21, 89, 90, 150, 20.6].map((min) => m.timeline.gapText(min * 60000)));
    assert.deepEqual(got, ['— 21 min without activity —', '— 89 min without activity —', '— 2 h without activity —',
      '— 3 h without activity —', '— 21 min without activity —']);
  });

  it('a day step moves one local calendar day across 30 March 2025', async () => {
    const got = await run((m, now) => {
      const local = (ms) => { const d = new Date(ms); return [d.getMonth() + 1, d.getDate(), d.getHours()]; };
      const late = new Date(2025, 2, 31, 0, 30).getTime();
      const early = new Date(2025, 2, 29, 23, 30).getTime();
      return [
        local(m.timeline.stepDay(late, -1, now)),
        local(m.timeline.stepDay(m.timeline.stepDay(late, -1, now), -1, now)),
        local(m.timeline.stepDay(early, 1, now)),
        local(m.timeline.stepDay(m.timeline.stepDay(early, 1, now), 1, now)),
        m.timeline.stepDay(now - 3600000, 1, now) === now,
      ];
    }, NOW);
    assert.deepEqual(got, [[3, 30, 12], [3, 29, 12], [3, 30, 12], [3, 31, 12], true]);
  });
});

describe('long lists', () => {
  // 10,000 rows: every seventh is 61 px tall, the others 23 (rows carry their own height).
  const COUNT = 10000;
  const tall = (i) => i % 7 === 0;
  const heightOf = (i) => (tall(i) ? 61 : 23);
  const offsets = [0];
  for (let i = 0; i < COUNT; i++) offsets.push(offsets[i] + heightOf(i));
  const rowAt = (y) => offsets.findIndex((o, i) => o <= y && offsets[i + 1] > y);

  // In a scrolling box and in the document itself, at several places: the row at the top
  // of the view is the right one, the scroll height is that of every row, and few exist.
  for (const scroller of ['box', 'document']) {
    it(`windowRows in the ${scroller}: the right rows wherever it is scrolled, and reveal`, async () => {
      const q = await open(chrome.browser, server.origin, '/index.html');
      try {
        await ready(q.page);
        const setup = await inPage(q.page, (m, [count, where]) => {
          document.querySelectorAll('.sheet-backdrop').forEach((x) => x.remove());
          const outer = document.createElement('div');
          if (where === 'box') {
            outer.style.cssText = 'position:fixed;left:0;top:40px;width:400px;height:300px;overflow-y:auto;z-index:99;background:#fff';
            document.body.append(outer);
          } else {
            // The application's page never scrolls itself; this one does.
            document.body.replaceChildren();
            document.documentElement.style.cssText = 'overflow:auto;height:auto';
            document.body.style.cssText = 'overflow:visible;height:auto;margin:0';
            const lead = document.createElement('div');
            lead.style.height = '120px';
            document.body.append(lead, outer);
          }
          const host = document.createElement('div');
          outer.append(host);
          window.__list = m.common.windowRows(host, count, (i) =>
            `<div class="r" data-i="${i}" style="height:${i % 7 === 0 ? 61 : 23}px">row ${i}</div>`, { kindOf: (i) => (i % 7 === 0 ? 1 : 0) });
          window.__scroll = (y) => {
            // Where the view's top is in the list once scrolled (the end of the list stops it).
            if (where === 'box') {
              outer.scrollTop = y;
              outer.dispatchEvent(new Event('scroll'));
              return outer.scrollTop;
            }
            window.scrollTo(0, y + 120);
            window.dispatchEvent(new Event('scroll'));
            return window.scrollY - 120;
          };
          window.__probe = () => {
            const top = where === 'box' ? outer.getBoundingClientRect().top : 0;
            const hit = document.elementFromPoint(10, top + 1)?.closest('.r');
            // The drawn block is one run of rows in order, however it was drawn and redrawn.
            const drawn = [...host.querySelectorAll('.r')].map((r) => Number(r.dataset.i));
            return {
              first: hit ? Number(hit.dataset.i) : null,
              inOrder: drawn.every((i, k) => k === 0 || i === drawn[k - 1] + 1),
              rows: host.querySelectorAll('.r').length,
              height: host.getBoundingClientRect().height,
            };
          };
          window.__scroll(0);
          return window.__probe();
        }, [COUNT, scroller]);
        assert.equal(setup.first, 0);
        assert.ok(setup.inOrder, 'the first block is one run of rows');
        assert.equal(setup.height, offsets[COUNT]);
        for (const y of [0, 5000, 123456, offsets[COUNT] - 300]) {
          const got = await q.page.evaluate((at) => ({ at: window.__scroll(at), ...window.__probe() }), y);
          assert.ok(Math.abs(got.at - y) < 800, `scrolled to ${got.at}`);
          assert.equal(got.first, rowAt(got.at), `the row at ${got.at}`);
          assert.ok(got.inOrder, `one run of rows at ${got.at}`);
          assert.equal(got.height, offsets[COUNT]);
          assert.ok(got.rows > 10 && got.rows < 400, `${got.rows} rows drawn at ${y}`);
        }
        // A row far from the view comes wholly into it.
        const shown = await q.page.evaluate(() => {
          window.__scroll(0);
          window.__list.reveal(8000);
          const el = document.querySelector('.r[data-i="8000"]');
          const r = el.getBoundingClientRect();
          const box = el.closest('[style*="overflow-y"]')?.getBoundingClientRect() ?? { top: 0, bottom: innerHeight };
          return [r.top >= box.top - 0.5, r.bottom <= box.bottom + 0.5, window.__list.top(8000)];
        });
        assert.deepEqual(shown, [true, true, offsets[8000]]);
        q.check();
      } finally {
        await q.close();
      }
    });
  }

  // A list drawn again into its host, or into a new host that replaced the old one, keeps
  // one scroll and one resize listener; a list that left the document keeps none.
  it('windowRows drawn again and again keeps the listeners of the lists on screen only', async () => {
    const q = await open(chrome.browser, server.origin, '/index.html');
    try {
      await ready(q.page);
      const got = await inPage(q.page, (m) => {
        document.querySelectorAll('.sheet-backdrop').forEach((x) => x.remove());
        const box = () => {
          const el = document.createElement('div');
          el.style.cssText = 'position:fixed;left:0;top:40px;width:400px;height:300px;overflow-y:auto;z-index:99;background:#fff';
          document.body.append(el);
          return el;
        };
        const first = box();
        const second = box();
        const live = [];
        const proto = EventTarget.prototype;
        const add = proto.addEventListener;
        const remove = proto.removeEventListener;
        const name = (t) => (t === window ? 'window' : t === first ? 'first' : t === second ? 'second' : null);
        proto.addEventListener = function (type, fn, o) {
          if (name(this) && (type === 'scroll' || type === 'resize')) live.push([name(this), type, fn]);
          return add.call(this, type, fn, o);
        };
        proto.removeEventListener = function (type, fn, o) {
          const i = live.findIndex(([t, ty, f]) => t === name(this) && ty === type && f === fn);
          if (i >= 0) live.splice(i, 1);
          return remove.call(this, type, fn, o);
        };
        const count = () => live.map(([t, type]) => t + ' ' + type).sort();
        const row = (i) => `<div style="height:20px">row ${i}</div>`;
        const out = {};
        try {
          const host = document.createElement('div');
          first.append(host);
          for (let k = 0; k < 30; k++) m.common.windowRows(host, 1000, row);
          out.sameHost = count();
          for (let k = 0; k < 30; k++) {
            const fresh = document.createElement('div');
            first.replaceChildren(fresh);
            m.common.windowRows(fresh, 1000, row);
          }
          out.newHosts = count();
          // Scrolling the drawn list still moves its window.
          first.scrollTop = 15000;
          first.dispatchEvent(new Event('scroll'));
          out.shown = first.querySelector('.win-rows').textContent.includes('row 760');
          first.remove();
          const other = document.createElement('div');
          second.append(other);
          m.common.windowRows(other, 10, row);
          out.left = count();
        } finally {
          proto.addEventListener = add;
          proto.removeEventListener = remove;
          second.remove();
        }
        return out;
      });
      assert.deepEqual(got, {
        sameHost: ['first scroll', 'window resize'],
        newHosts: ['first scroll', 'window resize'],
        shown: true,
        left: ['second scroll', 'window resize'],
      });
      q.check();
    } finally {
      await q.close();
    }
  });
});
