// The quick-search bar on its sample data (the design preview): tables of cases for its
// ages, days, dates, folders, extensions, tiles, spoken labels and drag picture, run in the
// page on the bar's own module; and the address forms `win`, `q` and `sel` with the Mac and
// Windows footers.

import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serve, launch, open, settle, NOW } from './rig.mjs';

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

// Runs `fn(quick, arg)` in the page with the bar's module.
const inPage = (page, fn, arg) =>
  page.evaluate(`(async () => (${fn})(await import('/js/quick.js'), ${JSON.stringify(arg ?? null)}))()`);

const ev = (o) => ({
  id: 7, timestamp_start: '2026-06-10T07:00:00Z', timestamp_end: null, source_type: 'file', event_type: 'opened',
  platform: 'other', application_key: null, application_name: null, window_title: null, url: null, file_path: null,
  extracted_text: null, screenshot_reference: null, metadata: null, sensitivity_flags: 0, ...o,
});

describe('texts of the bar on the Mac', () => {
  let p;
  before(async () => {
    p = await open(chrome.browser, server.origin, '/quick.html');
    await settle(p.page);
  });
  after(async () => {
    p?.check();
    await p?.close();
  });

  it('ages, from the seconds since', async () => {
    // seconds before the rig's now, age
    const cases = [
      [89, 'just now'],
      [90, '2 min ago'],
      [59 * 60, '59 min ago'],
      [2 * 3600, '2 h ago'],
      [86400, 'yesterday'],
      [2 * 86400, '2 days ago'],
      [29 * 86400, '29 days ago'],
      [30 * 86400, 'May 11, 10:00 AM'],
      [-600, 'just now'],
    ];
    const got = await inPage(p.page, (q, a) => a.seconds.map((s) => q.ago(new Date(a.now - s * 1000).toISOString())),
      { seconds: cases.map(([s]) => s), now: NOW });
    assert.deepEqual(got, cases.map(([, want]) => want));
  });

  it('days, dates, folders and extensions', async () => {
    const got = await inPage(p.page, (q) => ({
      inDays: [0, 1, 2, 12, -1, -2, -30].map(q.inDays),
      niceDate: ['2026-06-12', '2027-01-01', '2026-13-40x', 'soon', null].map(q.niceDate),
      daysFromToday: ['2026-06-10', '2026-06-11', '2026-06-09', '2026-12-31'].map(q.daysFromToday),
      folderOf: ['/home/alex/Documents/a.pdf', 'C:\\Users\\alex\\b.txt', 'a.pdf', '/a.pdf', '//x//y//', '', null].map(q.folderOf),
      extOf: ['a.PDF', '.bashrc', 'archive.tar.gz', 'noext', '/dir.d/file', 'C:\\x\\Report.Final.DOCX', 'a.', null].map(q.extOf),
    }));
    assert.deepEqual(got, {
      inDays: ['today', 'tomorrow', 'in 2 days', 'in 12 days', 'yesterday', '2 days ago', '30 days ago'],
      niceDate: ['Jun 12, 2026', 'Jan 1, 2027', '2026-13-40x', 'soon', ''],
      daysFromToday: [0, 1, -1, 204],
      folderOf: ['Documents', 'alex', '', '', 'x', '', ''],
      extOf: ['pdf', '', 'gz', '', '', 'docx', '', ''],
    });
  });

  it('the tile of each file and memory kind', async () => {
    // a memory, the tile's classes and text
    const cases = [
      [{ file_path: '/d/Invoice.pdf' }, 'ic pdf', 'PDF'],
      [{ file_path: '/d/plan.docx' }, 'ic doc', 'DOCX'],
      [{ file_path: '/d/budget.numbers' }, 'ic xls', 'NUMB'],
      [{ file_path: '/d/talk.key' }, 'ic ppt', 'KEY'],
      [{ file_path: '/d/all.7z' }, 'ic zip', '7Z'],
      [{ file_path: '/d/photo.HEIC' }, 'ic img', 'HEIC'],
      [{ file_path: '/d/setup.exe' }, 'ic', 'EXE'],
      [{ file_path: '/d/README' }, 'ic', 'FILE'],
      [{ source_type: 'download' }, 'ic', 'FILE'],
      [{ source_type: 'screenshot', screenshot_reference: '/p/s.png' }, 'ic ss', ''],
      [{ source_type: 'browser', url: 'https://example.com/' }, 'ic web', 'www'],
      [{ source_type: 'note', window_title: 'List' }, 'ic doc', 'NOTE'],
      [{ source_type: 'clipboard', extracted_text: 'x' }, 'ic clip', '“”'],
      [{ source_type: 'clipboard', screenshot_reference: '/p/copied.png' }, 'ic img', 'PNG'],
    ];
    const got = await inPage(p.page, (q, a) => a.map((m) => {
      const el = document.createElement('div');
      el.innerHTML = q.eventTile(m);
      return [el.firstChild.className, el.firstChild.textContent, el.firstChild.dataset.thumb ?? null];
    }), cases.map(([o]) => ev(o)));
    assert.deepEqual(got, cases.map(([o, cls, text]) => [cls, text, o.source_type === 'screenshot' ? '7' : null]));
  });

  it('launch tiles: a gear for a pane, a letter in a fixed colour for an application', async () => {
    const names = ['Terminal', 'Thunderbird', '  zed', 'Ω Viewer', 'Terminal'];
    const tiles = (page) => inPage(page, (q, list) => {
      const draw = (item) => {
        const el = document.createElement('div');
        el.innerHTML = q.appTile(item);
        const t = el.firstChild;
        return [t.className, t.textContent, t.style.backgroundColor, t.dataset.icon ?? null, !!t.querySelector('svg')];
      };
      return list.map((name) => draw({ id: name, kind: 'app', name, target: '/apps/' + name, keywords: [] }))
        .concat([draw({ id: 'd', kind: 'setting', name: 'Displays', target: 'settings://display' })]);
    }, names);
    // The colour is the name's character codes added up, modulo 8, in the palette.
    const palette = ['#3b82f6', '#8b5cf6', '#ec4899', '#f97316', '#10b981', '#06b6d4', '#6366f1', '#ef4444'];
    const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
    const colour = (name) => rgb(palette[[...name].reduce((s, c) => s + c.charCodeAt(0), 0) % 8]);
    assert.notEqual(colour('Terminal'), colour('Thunderbird'), 'two names of one letter, two colours');
    const first = await tiles(p.page);
    assert.deepEqual(first, [
      ['ic letter', 'T', colour('Terminal'), '/apps/Terminal', false],
      ['ic letter', 'T', colour('Thunderbird'), '/apps/Thunderbird', false],
      ['ic letter', 'Z', colour('  zed'), '/apps/  zed', false],
      ['ic letter', 'Ω', colour('Ω Viewer'), '/apps/Ω Viewer', false],
      ['ic letter', 'T', colour('Terminal'), '/apps/Terminal', false],
      ['ic set', '', '', null, true],
    ]);
    // A fresh load of the page draws the same tiles.
    const again = await open(chrome.browser, server.origin, '/quick.html');
    try {
      assert.deepEqual(await tiles(again.page), first);
      again.check();
    } finally {
      await again.close();
    }
  });

  it('spoken labels of every row kind, and the see-all row for 1 and 2', async () => {
    const got = await inPage(p.page, (q, m) => [
      q.memoryRow(m.web, 'Files').label,
      q.memoryRow(m.doc, 'Files').label,
      q.memoryRow(m.shot, 'Recent screenshots').label,
      q.launchRow({ id: 'a', kind: 'app', name: 'Terminal', target: '/t' }, 'Top hit').label,
      q.launchRow({ id: 'b', kind: 'setting', name: 'Displays', target: 'x' }, 'Settings').label,
      q.folderRow({ name: 'Lantern', path: '/home/alex/Lantern', files: 3 }).label,
      q.dateRow({ id: 1, label: 'Invoice due', date: '2026-06-12', days_away: 2, name: 'i.pdf', path: null, url: null, event_id: 4 }).label,
      q.calcRow({ kind: 'calc', value: '84', expression: '12 × 7', copy: '84' }).label,
      q.answerRow({ kind: 'date', value: '12 Jun 2026', detail: 'Due date', date: '2026-06-12', snippet: '', event: m.doc }).label,
      q.answerRow({ kind: 'amount', value: '1,250.00 EUR', detail: 'Total due', date: null, snippet: '', event: m.doc }).label,
      q.seeAllRow(1).label,
      q.seeAllRow(2).label,
      q.seeAllRow(41234).label,
      q.webRow('  lantern plan ').label,
    ], {
      web: ev({ source_type: 'browser', window_title: 'Board - Google Chrome', url: 'https://planning.example.com/b' }),
      doc: ev({ source_type: 'document', file_path: '/d/Invoice.pdf' }),
      shot: ev({ source_type: 'screenshot', screenshot_reference: '/p/s.png' }),
    });
    assert.deepEqual(got, [
      'Board, web page',
      'Invoice.pdf, document',
      's.png, screenshot',
      'Terminal, application',
      'Displays, System Settings',
      'Lantern, folder',
      'Invoice due, Jun 12, 2026, in 2 days',
      '12 × 7 equals 84',
      'Due date: Jun 12, 2026, from Invoice.pdf',
      'Total due: 1,250.00 EUR, from Invoice.pdf',
      'See all 1 result in Vellumark',
      'See all 2 results in Vellumark',
      'See all 41,234 results in Vellumark',
      'Search the web for lantern plan',
    ]);
  });

  it('the drag picture is a 64 × 64 PNG of a white sheet with the extension on it', async () => {
    const got = await inPage(p.page, async (q) => {
      const out = [];
      for (const ext of ['pdf', 'jpeg2', '']) {
        const src = q.dragImage(ext);
        const img = new Image();
        img.src = src;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.naturalWidth;
        c.height = img.naturalHeight;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const px = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data);
        // The darkest pixel of the band where the label goes.
        let darkest = 255 * 3;
        const band = g.getImageData(8, 30, 48, 16).data;
        for (let i = 0; i < band.length; i += 4) darkest = Math.min(darkest, band[i] + band[i + 1] + band[i + 2]);
        out.push({
          png: src.startsWith('data:image/png;base64,'), size: [img.naturalWidth, img.naturalHeight],
          corner: px(1, 1)[3], paper: px(14, 10), darkest,
        });
      }
      return out;
    });
    for (const g of got) {
      assert.equal(g.png, true);
      assert.deepEqual(g.size, [64, 64]);
      assert.equal(g.corner, 0, 'outside the sheet is transparent');
      assert.deepEqual(g.paper, [255, 255, 255, 255], 'the sheet is white');
      assert.ok(g.darkest < 3 * 120, 'a label is painted on the sheet: ' + g.darkest);
    }
  });
});

describe('the address forms and the footers', () => {
  const footer = (page) => page.locator('#foot').evaluate((f) => [...f.children].map((c) => c.textContent));

  it('the Mac footer by default, and the Windows one with win=1', async () => {
    for (const [path, cls, want] of [
      ['/quick.html', 'qs mac preview', ['↵Open', '⌘ ↵Show in Finder', 'SpacePreview', '⌘ OOpen in Vellumark', 'Offline']],
      ['/quick.html?win=1', 'qs win preview', ['EnterOpen', 'Ctrl EnterShow in File Explorer', 'SpacePreview', 'Ctrl OOpen in Vellumark', 'Offline']],
    ]) {
      const p = await open(chrome.browser, server.origin, path);
      try {
        await settle(p.page);
        assert.equal(await p.page.evaluate(() => document.documentElement.className), cls, path);
        assert.deepEqual(await footer(p.page), want, path);
        p.check();
      } finally {
        await p.close();
      }
    }
  });

  it('q shows its text as restored, all of it selected, with its results; sel selects that row 50 ms later', async () => {
    const p = await open(chrome.browser, server.origin, '/quick.html?q=lantern&sel=2&win=1', { viewport: { width: 900, height: 700 } });
    try {
      await settle(p.page);
      const field = await p.page.evaluate(() => {
        const q = document.getElementById('q');
        return [q.value, q.selectionStart, q.selectionEnd, document.activeElement === q];
      });
      assert.deepEqual(field, ['lantern', 0, 7, true]);
      assert.deepEqual(await p.page.locator('.sec').allTextContents(), ['Files', 'Screenshots and pages', 'Folders']);
      assert.equal(await p.page.locator('.it.sel').getAttribute('data-i'), '0');
      await settle(p.page, 50);
      assert.equal(await p.page.locator('.it.sel').getAttribute('data-i'), '2');
      assert.equal(await p.page.locator('#q').getAttribute('aria-activedescendant'), 'opt-2');
      // The third row is a file, so it shows beside the list.
      assert.equal(await p.page.locator('#body').getAttribute('class'), 'qs-body split');
      assert.equal(await p.page.locator('#prev .pm').textContent(), 'FromThis computerWhereDesktopWhenYesterday, 8:00 AM');
      // Navigated, Space previews the row inside the bar; opening only says where it opens.
      await p.page.keyboard.press('Space');
      assert.equal(await p.page.locator('#big').isVisible(), true);
      assert.equal(await p.page.locator('#q').inputValue(), 'lantern', 'Space typed into the field');
      await p.page.keyboard.press('Space');
      assert.equal(await p.page.locator('#big').isVisible(), false);
      await p.page.keyboard.press('Enter');
      assert.equal(await p.page.locator('#foot .ok').textContent(), 'Opens in the app');
      await settle(p.page, 1400);
      assert.equal(await p.page.locator('#foot .ok').count(), 0, 'the hints come back');
      p.check();
    } finally {
      await p.close();
    }
  });
});
