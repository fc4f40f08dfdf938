// What a file is from its name, and the tiles drawn from that: one table of kinds for every
// tile of the pages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { extOf, folderOf, extKind, fileKind, FILE_KINDS } from '../../../desktop/ui/js/lib/files.js';
import { tileKind, thumbTile, fileTile, letterColor, LETTER_COLORS } from '../../../desktop/ui/js/lib/tiles.js';

test('the extension of the last name only, in small letters', () => {
  const cases = [
    ['a.PDF', 'pdf'], ['.bashrc', ''], ['archive.tar.gz', 'gz'], ['noext', ''], ['/dir.d/file', ''],
    ['C:\\x\\Report.Final.DOCX', 'docx'], ['C:\\a.b\\README', ''], ['a.', ''], ['', ''], [null, ''], [undefined, ''],
  ];
  for (const [path, ext] of cases) assert.equal(extOf(path), ext, String(path));
});

test('the folder a path lies in', () => {
  const cases = [
    ['/home/alex/Documents/a.pdf', 'Documents'], ['C:\\Users\\alex\\b.txt', 'alex'], ['a.pdf', ''], ['/a.pdf', ''],
    ['//x//y//', 'x'], ['', ''], [null, ''],
  ];
  for (const [path, folder] of cases) assert.equal(folderOf(path), folder, String(path));
});

test('each extension has one kind, read in any case', () => {
  const seen = new Map();
  for (const [kind, exts] of Object.entries(FILE_KINDS)) {
    for (const x of exts) {
      assert.equal(seen.get(x), undefined, `${x} is ${seen.get(x)} and ${kind}`);
      assert.equal(x, x.toLowerCase());
      seen.set(x, kind);
      assert.equal(extKind(x.toUpperCase()), kind);
    }
  }
  assert.deepEqual(['/p/Scan.TIFF', '/p/clip.webm', '/p/t.ods', '/p/setup.exe', '/p/disk.ISO', '/p/a.7z', '/p/x.url', '/p/notes', '/p/a.xyz'].map(fileKind),
    ['picture', 'video', 'sheet', 'installer', 'disk', 'archive', 'web', '', '']);
});

test('the small tiles: a class by kind, screenshots told from other pictures, a picture path only for pictures', () => {
  const cases = [
    ['/home/a/Pictures/Screenshot 2026-06-10.PNG', 'shot'], ['/home/a/screenshots/holiday.jpg', 'img'],
    ['/home/a/Downloads/invoice.Pdf', 'pdf'], ['/home/a/table.csv', 'xls'], ['/home/a/clip.m4v', 'vid'],
    ['/home/a/tool.dmg', 'app'], ['/home/a/archive.7z', 'zip'], ['/home/a/page.webloc', 'web'],
    ['/home/a/slides.pptx', 'doc'], ['/home/a.b/README', 'doc'], [null, 'doc'],
  ];
  for (const [path, kind] of cases) assert.equal(tileKind(path), kind, String(path));
  assert.equal(thumbTile('/p/"a"<b>.png', 'big'),
    '<div class="lbB-th img big" data-img="/p/&quot;a&quot;&lt;b&gt;.png"><span class="a"></span><span class="b"></span><span class="c"></span></div>');
  assert.match(thumbTile('/p/a.pdf'), /^<div class="lbB-th pdf" data-img="">/);
});

test("the bar's file tiles: the extension's first four letters, FILE without one", () => {
  const cases = [
    ['/d/Invoice.pdf', 'ic pdf', 'PDF'], ['/d/notes.markdown', 'ic', 'MARK'], ['/d/deck.key', 'ic ppt', 'KEY'],
    ['/d/setup.dmg', 'ic zip', 'DMG'], ['/d/setup.exe', 'ic', 'EXE'], ['/d/photo.HEIC', 'ic img', 'HEIC'], ['/d/README', 'ic', 'FILE'],
    ['/d/<x>.<b>', 'ic', '&lt;B&gt;'],
  ];
  for (const [path, cls, text] of cases) assert.equal(fileTile(path), `<span class="${cls}" aria-hidden="true">${text}</span>`, path);
  assert.equal(letterColor('Terminal'), letterColor('Terminal'));
  assert.ok(LETTER_COLORS.includes(letterColor('')) && LETTER_COLORS.includes(letterColor(null)));
});
