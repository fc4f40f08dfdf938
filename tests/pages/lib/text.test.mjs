// Texts into markup: escaping, the searched terms marked where they begin a word, and the
// short forms of a long text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { esc, hl, squash, cut } from '../../../desktop/ui/js/lib/text.js';
import { domainOf, fileName, cleanTitle } from '../../../desktop/ui/js/lib/names.js';

test('every markup character is escaped, and nothing else', () => {
  assert.equal(esc(`<a href="x">'&'</a>`), '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;');
  assert.equal(esc('Grüße 😀'), 'Grüße 😀');
  assert.equal(esc(null), '');
  assert.equal(esc(0), '0');
});

test('terms are marked where they begin a word, longest first, never inside an entity', () => {
  const cases = [
    ['Lantern roadmap', ['lantern'], '<mark>Lantern</mark> roadmap'],
    ['the plantern', ['lantern'], 'the plantern'],
    ['roadmap road', ['road', 'roadmap'], '<mark>roadmap</mark> <mark>road</mark>'],
    ['a & b <amp>', ['amp'], 'a &amp; b &lt;<mark>amp</mark>&gt;'],
    ['x <b>bold</b>', ['<b>'], 'x <mark>&lt;b&gt;</mark>bold&lt;/b&gt;'],
    ['price 4,812', ['4,812'], 'price <mark>4,812</mark>'],
    ['😀lantern', ['lantern'], '😀<mark>lantern</mark>'],
    ['one a letter', ['a'], 'one a letter'],
    ['no terms', [], 'no terms'],
    [null, ['x'], ''],
  ];
  for (const [text, terms, want] of cases) assert.equal(hl(text, terms), want, String(text));
});

test('squash joins white space; cut counts characters, not halves of pairs', () => {
  assert.equal(squash('  a\n\tb   c '), 'a b c');
  assert.equal(squash(undefined), '');
  assert.equal(cut('😀😀😀', 2), '😀😀');
  assert.equal(cut('short', 10), 'short');
  assert.equal(cut(null, 3), '');
});

test('names from addresses, paths and window titles', () => {
  assert.deepEqual(['https://www.example.com/a', 'http://sub.example.org:8080', 'not a url', null].map(domainOf),
    ['example.com', 'sub.example.org', '', '']);
  assert.deepEqual(['/a/b/c.pdf', 'C:\\x\\y.txt', 'plain', null].map(fileName), ['c.pdf', 'y.txt', 'plain', '']);
  assert.deepEqual(['Board - Google Chrome', 'Guide — Mozilla Firefox', 'A - B', null].map(cleanTitle),
    ['Board', 'Guide', 'A - B', '']);
});
