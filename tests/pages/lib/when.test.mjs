// Formats of times and days of the calendar, in the reader's time zone (Europe/Berlin here)
// and locale (en-US here).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ago, inDays, niceDate, daysFromToday, noonOf, dayOfMonth, fmtBytes, plural } from '../../../desktop/ui/js/lib/when.js';

const ymd = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

test('how long ago, as a row says it', () => {
  const now = Date.parse('2026-06-10T08:00:00Z');
  const back = (s) => new Date(now - s * 1000).toISOString();
  const cases = [[0, 'just now'], [89, 'just now'], [-30, 'just now'], [90, '2 min ago'], [3599, '60 min ago'],
    [3600, '1 h ago'], [86400 * 1.4, 'yesterday'], [86400 * 29, '29 days ago']];
  for (const [s, want] of cases) assert.equal(ago(back(s), now), want, String(s));
  assert.equal(ago('not a time', now), 'just now');
});

test('days away in words, and days of the calendar', () => {
  assert.deepEqual([0, 1, 2, 12, -1, -2, -30].map(inDays),
    ['today', 'tomorrow', 'in 2 days', 'in 12 days', 'yesterday', '2 days ago', '30 days ago']);
  assert.deepEqual(['2026-06-12', '2027-01-01', '2026-13-40x', 'soon', null].map(niceDate),
    ['Jun 12, 2026', 'Jan 1, 2027', '2026-13-40x', 'soon', '']);
  assert.equal(noonOf('2026-02-30x'), null);
  assert.equal(noonOf('2026-06-12').getHours(), 12);
  assert.equal(dayOfMonth('2026-06-07'), '7');
  assert.equal(dayOfMonth('June'), '');
  const today = new Date();
  const tomorrow = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
  assert.deepEqual([ymd(today), ymd(tomorrow), 'garbage'].map(daysFromToday), [0, 1, 0]);
});

test('sizes and plurals', () => {
  assert.deepEqual([0, 999, 1500, 2.5e6, 3.25e9].map(fmtBytes), ['1 KB', '1 KB', '2 KB', '2.5 MB', '3.3 GB']);
  assert.deepEqual([plural(1, 'file'), plural(2, 'file'), plural(2, 'copy', 'copies')], ['1 file', '2 files', '2 copies']);
});
