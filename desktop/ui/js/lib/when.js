// Formats of times, days, dates of the calendar, sizes and plurals, in the reader's own
// locale and time zone. No page is needed: node's test runner loads this module as it is.

const DAY_MS = 86400000;
const toDate = (t) => (t instanceof Date ? t : new Date(t));

function startOfDay(d) {
  const x = new Date(d.getTime());
  x.setHours(0, 0, 0, 0);
  return x;
}

// Whole local days from `t` back to today (negative for days ahead).
function daysBack(t) {
  return Math.round((startOfDay(new Date()) - startOfDay(toDate(t))) / DAY_MS);
}

// One formatter per set of options: toLocale…String builds a new one on every call, which
// costs about a millisecond each and made a long list take seconds to draw.
const formatters = new Map();
export function formatDate(d, opts) {
  const key = JSON.stringify(opts);
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat([], opts);
    formatters.set(key, f);
  }
  return f.format(d);
}

export function fmtTime(t) {
  return formatDate(toDate(t), { hour: 'numeric', minute: '2-digit' });
}

export function dayLabel(t) {
  const d = toDate(t);
  if (Number.isNaN(d.getTime())) return String(d);
  const back = daysBack(d);
  if (back === 0) return 'Today';
  if (back === 1) return 'Yesterday';
  if (back < 7) return formatDate(d, { weekday: 'long' });
  const opts = { weekday: 'long', month: 'long', day: 'numeric' };
  if (d.getFullYear() !== new Date().getFullYear()) opts.year = 'numeric';
  return formatDate(d, opts);
}

export function fmtWhen(t) {
  const d = toDate(t);
  if (Number.isNaN(d.getTime())) return String(d);
  const back = daysBack(d);
  if (back === 0) return 'Today, ' + fmtTime(d);
  if (back === 1) return 'Yesterday, ' + fmtTime(d);
  const opts = { month: 'short', day: 'numeric' };
  if (d.getFullYear() !== new Date().getFullYear()) opts.year = 'numeric';
  return formatDate(d, opts) + ', ' + fmtTime(d);
}

export function fmtRange(a, b) {
  const x = toDate(a);
  const y = toDate(b);
  if (startOfDay(x).getTime() === startOfDay(y).getTime()) {
    return `${dayLabel(x)} · ${fmtTime(x)} – ${fmtTime(y)}`;
  }
  const opts = { month: 'long', day: 'numeric' };
  return `${formatDate(x, opts)} – ${formatDate(y, opts)}`;
}

export function fmtBytes(n) {
  const v = Number(n) || 0;
  if (v > 1e9) return (v / 1e9).toFixed(1) + ' GB';
  if (v > 1e6) return (v / 1e6).toFixed(1) + ' MB';
  return Math.max(1, Math.round(v / 1000)) + ' KB';
}

export function plural(n, one, many) {
  return `${n} ${n === 1 ? one : (many ?? one + 's')}`;
}

// How long ago `t` was, as a row says it.
export function ago(t, now = Date.now()) {
  const when = new Date(t);
  const s = (now - when.getTime()) / 1000;
  if (!(s >= 90)) return 'just now';
  if (s < 3600) return Math.round(s / 60) + ' min ago';
  if (s < 86400) return Math.round(s / 3600) + ' h ago';
  const d = Math.round(s / 86400);
  if (d === 1) return 'yesterday';
  if (d < 30) return d + ' days ago';
  return fmtWhen(when);
}

export function inDays(n) {
  if (n === 0) return 'today';
  if (n === 1) return 'tomorrow';
  if (n > 1) return `in ${n} days`;
  if (n === -1) return 'yesterday';
  return `${Math.abs(n)} days ago`;
}

// A day of the calendar ("2026-06-30") at its local noon, or null.
export function noonOf(ymd) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(ymd ?? ''));
  return m ? new Date(+m[1], +m[2] - 1, +m[3], 12) : null;
}

export function niceDate(ymd) {
  const d = noonOf(ymd);
  return d ? formatDate(d, { month: 'short', day: 'numeric', year: 'numeric' }) : String(ymd ?? '');
}

export function daysFromToday(ymd) {
  const d = noonOf(ymd);
  if (!d) return 0;
  const today = new Date();
  today.setHours(12, 0, 0, 0);
  return Math.round((d - today) / 86400000);
}

export const dayOfMonth = (ymd) => (noonOf(ymd) ? String(noonOf(ymd).getDate()) : '');
