// Tables of cases for the small functions of Tidy, the tools, Grab text and Copied text,
// run in the page on the view modules themselves (in the rig's Berlin time and en-US locale).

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
  try {
    p?.check();
  } finally {
    await p?.close();
    await chrome?.close();
    await server?.close();
  }
});

// Runs `fn(modules, arg)` in the page; modules: tidy, tools, grab, copied.
const inPage = (page, fn, arg) => page.evaluate(`(async () => (${fn})({
  tidy: await import('/js/views/tidy.js'), tools: await import('/js/views/tools.js'),
  grab: await import('/js/views/grab.js'), copied: await import('/js/views/copied.js'),
}, ${JSON.stringify(arg ?? null)}))()`);
const run = (fn, arg) => inPage(p.page, fn, arg);

describe('file tiles', () => {
  const cases = [
    // path, extOf, tileKind
    ['/home/a/Pictures/Screenshot 2026-06-10.PNG', 'png', 'shot'],
    ['/home/a/Desktop/my SCREENSHOT.jpeg', 'jpeg', 'shot'],
    ['/home/a/screenshots/holiday.jpg', 'jpg', 'img'],
    ['C:\\Users\\a\\Pictures\\scan.TIFF', 'tiff', 'img'],
    ['/home/a/photo.heic', 'heic', 'img'],
    ['/home/a/Downloads/invoice.Pdf', 'pdf', 'pdf'],
    ['/home/a/budget.numbers', 'numbers', 'xls'],
    ['/home/a/table.csv', 'csv', 'xls'],
    ['/home/a/clip.m4v', 'm4v', 'vid'],
    ['/home/a/setup.msi', 'msi', 'app'],
    ['/home/a/tool.dmg', 'dmg', 'app'],
    ['/home/a/archive.7z', '7z', 'zip'],
    ['/home/a/page.webloc', 'webloc', 'web'],
    ['/home/a/notes.txt', 'txt', 'doc'],
    ['/home/a.b/README', '', 'doc'],
    ['C:\\a.b\\README', '', 'doc'],
    ['/home/a/trailing.', '', 'doc'],
    ['', '', 'doc'],
    [null, '', 'doc'],
  ];
  it('extOf and tileKind', async () => {
    const got = await run((m, list) => list.map((path) => [m.tidy.extOf(path), m.tidy.tileKind(path)]), cases.map(([path]) => path));
    assert.deepEqual(got, cases.map(([, ext, kind]) => [ext, kind]));
  });

  it('thumbTile: classes, the bars, and a picture path only for pictures', async () => {
    const got = await run((m) => [
      ['/home/a/Screenshot "1" <b>.png', 'lg'], ['/home/a/lake.jpg', ''], ['/home/a/brief.pdf', 'x'], ['/home/a/x.mov', ''],
    ].map(([path, cls]) => {
      const div = document.createElement('div');
      div.innerHTML = m.tidy.thumbTile(path, cls);
      const el = div.firstElementChild;
      return [div.children.length, [...el.classList], el.getAttribute('data-img'), [...el.children].map((c) => c.className)];
    }));
    assert.deepEqual(got, [
      [1, ['lbB-th', 'shot', 'lg'], '/home/a/Screenshot "1" <b>.png', ['a', 'b', 'c']],
      [1, ['lbB-th', 'img'], '/home/a/lake.jpg', ['a', 'b', 'c']],
      [1, ['lbB-th', 'pdf', 'x'], '', ['a', 'b', 'c']],
      [1, ['lbB-th', 'vid'], '', ['a', 'b', 'c']],
    ]);
  });
});

describe('Tidy phrases', () => {
  it('the skipped note', async () => {
    const cases = [
      [[], ''],
      [null, ''],
      [['a.pdf is open in another app'], ' · 1 left alone: a.pdf is open in another app'],
      [['a.pdf is hidden', 'b.pdf is hidden'], ' · 2 left alone: a.pdf is hidden, and 1 more'],
      [['x', 'y', 'z', 'w'], ' · 4 left alone: x, and 3 more'],
    ];
    assert.deepEqual(await run((m, list) => list.map((s) => m.tidy.skippedNote(s)), cases.map(([s]) => s)), cases.map(([, t]) => t));
  });

  it('the move phrases for one group and several, long and short', async () => {
    const g = (n, label) => ({ files: Array.from({ length: n }, (_, i) => `/f${i}`), dest_label: label });
    const cases = [
      [[g(1, 'Documents › Invoices')], false, 'move 1 file to Documents › Invoices'],
      [[g(3, 'Documents › Invoices')], false, 'move 3 files to Documents › Invoices'],
      [[g(3, 'Documents › Invoices')], true, 'move 3 to Documents › Invoices'],
      [[g(3, 'A'), g(2, 'B')], false, 'move 5 files into 2 folders'],
      [[g(1, 'A'), g(1, 'B'), g(1, 'C')], true, 'move 3 into 3 folders'],
    ];
    const got = await run((m, list) => list.map(([groups, short]) => m.tidy.movePhrase(groups, short)), cases.map(([gs, s]) => [gs, s]));
    assert.deepEqual(got, cases.map(([, , t]) => t));
  });
});

describe('page choice', () => {
  const cases = [
    ['1-3, 5, 8-', 10, 7],
    ['1-3,5,8-', 10, 7],
    [' 2 - 4 , 9 -', 10, 5],
    ['0', 10, null],
    ['3-2', 10, null],
    ['11', 10, null],
    ['5-11', 10, null],
    ['4, 4, 4', 10, 1],
    ['1-10, 3', 10, 10],
    ['1,,2, ', 10, 2],
    ['', 10, null],
    [' , ', 10, null],
    ['a', 10, null],
    ['1-2-3', 10, null],
    ['-3', 10, null],
    ['1', 0, null],
    ['1', null, null],
    ['10-', 10, 1],
  ];
  it('countPages', async () => {
    const got = await run((m, list) => list.map(([c, n]) => m.tools.countPages(c, n)), cases.map(([c, n]) => [c, n]));
    assert.deepEqual(got, cases.map(([, , k]) => k));
  });
});

describe('Copied text', () => {
  // The palette colour of a name that matches no pattern, worked out here the same way.
  const PALETTE = ['#3184F9', '#16A34A', '#F59E0B', '#7C5CFC', '#E0559F', '#0EA5E9', '#6B7391'];
  const colourOf = (name) => {
    let h = 0;
    for (const ch of name) h = (Math.imul(h, 31) + ch.charCodeAt(0)) >>> 0;
    return PALETTE[h % 7];
  };
  const cases = [
    ['Safari', 'WEB', '#0EA5E9'],
    ['Google Chrome', 'WEB', '#0EA5E9'],
    ['Mail', 'MAIL', '#3184F9'],
    ['Sticky Notes', 'NOTE', '#F59E0B'],
    ['Microsoft Excel', 'XLS', '#16A34A'],
    ['GNOME Terminal', 'TERM', '#0D1433'],
    ['Visual Studio Code', 'CODE', '#7C5CFC'],
    ['Slack', 'CHAT', '#E0559F'],
    ['LibreOffice Writer', 'LIBR', colourOf('LibreOffice Writer')],
    ['Word', 'DOC', '#4E63EA'],
    ['gimp-2.10', 'GIMP', colourOf('gimp-2.10')],
    ['Ké 9 ü', 'K9', colourOf('Ké 9 ü')],
    ['日本語😀', 'APP', colourOf('日本語😀')],
    ['', 'APP', '#3184F9'],
    [null, 'APP', '#3184F9'],
  ];
  it('app badges', async () => {
    const got = await run((m, list) => list.map((a) => m.copied.appBadge(a)), cases.map(([a]) => a));
    assert.deepEqual(got, cases.map(([, label, color]) => ({ label, color })));
  });

  it('an unknown name keeps its colour on the next load', async () => {
    const names = ['Canvas', 'gimp-2.10', 'Inkscape'];
    const first = await run((m, list) => list.map((a) => m.copied.appBadge(a).color), names);
    await p.page.reload();
    await ready(p.page);
    await settle(p.page);
    assert.deepEqual(await run((m, list) => list.map((a) => m.copied.appBadge(a).color), names), first);
  });

  it('day groups by local midnight', async () => {
    // The rig's clock stands at Wednesday 10 June 2026, 10:00 in Berlin.
    const berlin = (d, h, min = 0) => Date.UTC(2026, 5, d, h - 2, min);
    const cases = [
      [NOW + 3600000, 'Today'],
      [berlin(10, 0, 0), 'Today'],
      [berlin(9, 23, 59), 'Yesterday'],
      [berlin(9, 0, 1), 'Yesterday'],
      [berlin(8, 12), 'Earlier this week'],
      [berlin(6, 12), 'Earlier this week'],
      [berlin(4, 0, 30), 'Earlier this week'],
      [berlin(3, 23), 'Earlier'],
      [berlin(1, 12), 'Earlier'],
    ];
    assert.deepEqual(await run((m, list) => list.map((t) => m.copied.dayGroup(t)), cases.map(([t]) => t)), cases.map(([, g]) => g));
  });

  it('the privacy line', async () => {
    const base = 'Passwords, codes and card numbers are never saved.';
    const cases = [
      [0, base],
      [undefined, base],
      [1, base + ' 1 copy was left out this week because it looked private.'],
      [2, base + ' 2 copies were left out this week because they looked private.'],
      [12, base + ' 12 copies were left out this week because they looked private.'],
    ];
    assert.deepEqual(await run((m, list) => list.map((n) => m.copied.privacyLine(n)), cases.map(([n]) => n)), cases.map(([, t]) => t));
  });
});

describe('Grab text', () => {
  it('selected lines copy by y, then x, whatever the order of selection', async () => {
    const lines = [
      { text: 'right', x: 0.6, y: 0.2 },
      { text: 'bottom', x: 0.1, y: 0.8 },
      { text: 'left', x: 0.1, y: 0.2 },
      { text: 'top', x: 0.5, y: 0.05 },
      { text: 'not picked', x: 0.1, y: 0.5 },
    ];
    const got = await run((m, l) => [m.grab.selectedText(l, new Set([1, 0, 3, 2])), m.grab.selectedText(l, new Set([2])), m.grab.selectedText(l, new Set())], lines);
    assert.deepEqual(got, ['top\nleft\nright\nbottom', 'left', '']);
  });
});
