// The page toolkit: lookup, escaping and highlighting, formats of times, days, sizes and
// plurals, cleaning of domains, file names and window titles, and the transient surfaces
// (toasts, sheets, confirmations, menus, the what's-new sheet, keycaps). Every text these
// put into markup goes through esc.

import { call } from './api.js';
import { icon } from './icons.js';
import { site } from './site.js';

export { icon, registerIcons, SOURCE_ICON } from './icons.js';

const UA = typeof navigator !== 'undefined' ? navigator.userAgent : '';

export const isMac = UA.includes('Mac');
// Linux keeps the layout and keys of the other non-Mac platform; texts that name a
// Windows program, key or place have Linux wordings of their own.
export const platform = isMac ? 'mac' : /Linux|X11/.test(UA) && !UA.includes('Windows') ? 'linux' : 'windows';
export const mod = isMac ? '⌘' : 'Ctrl+';

export const $ = (sel, root = document) => root.querySelector(sel);
export const $$ = (sel, root = document) => Array.from(root.querySelectorAll(sel));

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function esc(s) {
  return String(s ?? '').replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

const WORD_START = /^[\p{L}\p{N}_]/u;
// A word character, the one a term that begins with one may not follow. Compiled once: a
// pattern with this class in it costs about two milliseconds to compile, and each keystroke
// brings new terms.
const WORD_CHAR = /^[\p{L}\p{N}_]$/iu;

// Whether the character that ends before `p` (a whole pair of surrogates counts as one) is a
// word character.
function wordBefore(raw, p) {
  if (p === 0) return false;
  let q = p - 1;
  const low = raw.charCodeAt(q);
  if (q > 0 && low >= 0xdc00 && low <= 0xdfff) {
    const high = raw.charCodeAt(q - 1);
    if (high >= 0xd800 && high <= 0xdbff) q--;
  }
  return WORD_CHAR.test(raw.slice(q, p));
}

// A list of results highlights the same terms row after row: the patterns are built once.
// `any` finds each place where some term matches; `loose` holds the terms that may match
// inside a word, for a place that follows a word character.
let lastTerms = null;
let lastPattern = null;
function termsPattern(kept) {
  const key = JSON.stringify(kept);
  if (key === lastTerms) return lastPattern;
  const quote = (t) => t.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  const loose = kept.filter((t) => !WORD_START.test(t));
  lastTerms = key;
  lastPattern = {
    any: new RegExp(kept.map(quote).join('|'), 'giu'),
    loose: loose.length ? new RegExp(loose.map(quote).join('|'), 'yiu') : null,
  };
  return lastPattern;
}

// The first match at or after `from` of the longest-first terms where each one that begins
// with a word character must begin a word, as a pattern of the terms each behind
// (?<![\p{L}\p{N}_]) finds it.
function nextMark(raw, { any, loose }, from) {
  for (let at = from; at <= raw.length;) {
    any.lastIndex = at;
    const m = any.exec(raw);
    if (!m) return null;
    const p = m.index;
    if (!wordBefore(raw, p)) return m;
    if (loose) {
      loose.lastIndex = p;
      const inner = loose.exec(raw);
      if (inner) return inner;
    }
    at = p + (raw.codePointAt(p) > 0xffff ? 2 : 1);
  }
  return null;
}

// Marks every place where a term begins a word. Matching runs on the raw text and each
// piece is escaped on its own, so a term never splits an entity and terms holding
// markup characters match as typed.
export function hl(text, terms) {
  const raw = String(text ?? '');
  const kept = [...new Set((terms || []).map((t) => String(t ?? '')).filter((t) => t.length > 1))]
    .sort((a, b) => b.length - a.length);
  if (!kept.length) return esc(raw);
  const pattern = termsPattern(kept);
  let out = '';
  let last = 0;
  for (let m = nextMark(raw, pattern, 0); m; m = nextMark(raw, pattern, last)) {
    if (!m[0]) break;
    out += esc(raw.slice(last, m.index)) + '<mark>' + esc(m[0]) + '</mark>';
    last = m.index + m[0].length;
  }
  return out + esc(raw.slice(last));
}

// ---- Formats ----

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

export function domainOf(url) {
  try {
    return new URL(String(url ?? '')).hostname.replace(/^www\./, '');
  } catch {
    return '';
  }
}

export function fileName(p) {
  if (p == null) return '';
  return String(p).split(/[\\/]/).pop();
}

const TITLE_TAIL = /\s[-—–|]\s(?:Google Chrome|Chrome|Mozilla Firefox|Firefox|Microsoft Edge|Edge|Brave|Safari|Visual Studio Code)$/i;

export function cleanTitle(t) {
  if (t == null) return '';
  return String(t).replace(TITLE_TAIL, '');
}

// ---- Surfaces ----

export function toast(msg, action) {
  let host = $('.toasts');
  if (!host) {
    host = document.createElement('div');
    host.className = 'toasts';
    document.body.append(host);
  }
  const el = document.createElement('div');
  el.className = 'toast';
  el.setAttribute('role', 'status');
  el.innerHTML = `<span>${esc(msg)}</span>` + (action ? `<button type="button">${esc(action.label)}</button>` : '');
  host.append(el);
  const timer = setTimeout(() => el.remove(), action ? 7000 : 3200);
  if (action) {
    el.querySelector('button').addEventListener('click', () => {
      clearTimeout(timer);
      el.remove();
      action.run();
    });
  }
}

export function sheet(html, options = {}) {
  const { wide = false, onMount } = options;
  return new Promise((resolve) => {
    const backdrop = document.createElement('div');
    backdrop.className = 'sheet-backdrop';
    const dialog = document.createElement('div');
    dialog.className = 'sheet' + (wide ? ' wide' : '');
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.innerHTML = html;
    backdrop.append(dialog);
    let open = true;
    const close = (result = null) => {
      if (!open) return;
      open = false;
      document.removeEventListener('keydown', onKey);
      backdrop.remove();
      resolve(result);
    };
    const onKey = (e) => {
      if (e.key === 'Escape') close(null);
    };
    document.addEventListener('keydown', onKey);
    backdrop.addEventListener('mousedown', (e) => {
      if (e.target === backdrop) close(null);
    });
    dialog.addEventListener('click', (e) => {
      const control = e.target.closest?.('[data-result]');
      if (control && dialog.contains(control)) close(control.dataset.result);
    });
    document.body.append(backdrop);
    if (onMount) onMount(dialog, close);
    const first = dialog.querySelector('.btn.primary, .btn.danger.solid');
    // A sheet taller than the window opens at its top, not scrolled to its buttons.
    if (first && open) first.focus({ preventScroll: true });
  });
}

export async function confirmSheet({ title, body, confirm = 'OK', danger = false } = {}) {
  const cls = danger ? 'btn danger solid' : 'btn primary';
  const result = await sheet(
    `<div class="warn-icon">${icon('warning')}</div><h3>${esc(title)}</h3><p>${esc(body)}</p>` +
    `<div class="buttons"><button type="button" class="btn" data-result="cancel">Cancel</button>` +
    `<button type="button" class="${cls}" data-result="ok">${esc(confirm)}</button></div>`,
  );
  return result === 'ok';
}

function entryDate(text) {
  const s = String(text ?? '');
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
  const d = m ? new Date(+m[1], +m[2] - 1, +m[3]) : new Date(s);
  if (!s || Number.isNaN(d.getTime())) return s;
  return d.toLocaleDateString([], { day: 'numeric', month: 'long', year: 'numeric' });
}

const WN_GROUPS = [['new', 'New', 'wn-new'], ['improved', 'Improved', 'wn-improved'], ['fixed', 'Fixed', 'wn-fixed']];

export function whatsNewSheet(entries, options = {}) {
  const list = Array.isArray(entries) ? entries : [];
  if (!list.length) return undefined;
  const history = !!options.history;
  const single = !history && list.length === 1;
  const heading = single ? `What's new in ${list[0].version}` : "What's new";
  const body = list.map((e) => {
    const groups = WN_GROUPS.filter(([k]) => Array.isArray(e[k]) && e[k].length).map(([k, label, cls]) =>
      `<div class="wn-group"><span class="wn-tag ${cls}">${label}</span><ul>${e[k].map((line) => `<li>${esc(line)}</li>`).join('')}</ul></div>`).join('');
    return `<div class="wn-ver"><div class="wn-head">${single ? '' : `<b>${esc(e.version)}</b>`}<span>${esc(entryDate(e.date))}</span></div>` +
      `<div class="wn-title">${esc(e.title)}</div>${groups}</div>`;
  }).join('');
  const link = history && site.changelog
    ? `<button type="button" class="btn plain small wn-all">See all updates on ${esc(site.changelog.replace(/^https?:\/\//, ''))}</button>`
    : '';
  return sheet(
    `<h3>${esc(heading)}</h3><div class="wn-body">${body}</div>` +
    `<div class="buttons">${link}<span class="grow"></span><button type="button" class="btn primary" data-result="ok">${history ? 'Close' : 'Got it'}</button></div>`,
    {
      wide: history || list.length > 1,
      onMount: (el) => {
        el.querySelector('.wn-all')?.addEventListener('click', () => {
          call('open_url', { url: site.changelog }).catch(() => {});
        });
      },
    },
  );
}

export function menu(anchor, items) {
  for (const m of $$('.menu')) (m._remove ?? (() => m.remove()))();
  const el = document.createElement('div');
  el.className = 'menu';
  el.setAttribute('role', 'menu');
  for (const it of items || []) {
    if (it === '-') {
      el.append(document.createElement('hr'));
      continue;
    }
    const b = document.createElement('button');
    b.type = 'button';
    b.setAttribute('role', 'menuitem');
    b.innerHTML = esc(it.label);
    b.addEventListener('click', () => {
      remove();
      it.run?.();
    });
    el.append(b);
  }
  document.body.append(el);
  const r = anchor.getBoundingClientRect();
  const w = el.offsetWidth;
  const h = el.offsetHeight;
  el.style.left = Math.max(0, Math.min(r.left, window.innerWidth - w - 8)) + 'px';
  // Below the anchor, else above it; a menu taller than the room there stays inside the
  // window and scrolls (its height is capped by the style sheet).
  const top = r.bottom + h + 6 > window.innerHeight ? r.top - h - 4 : r.bottom + 4;
  el.style.top = Math.max(8, Math.min(top, window.innerHeight - h - 8)) + 'px';
  const outside = (e) => {
    if (!el.contains(e.target)) remove();
  };
  function remove() {
    el.remove();
    document.removeEventListener('mousedown', outside, true);
  }
  el._remove = remove;
  setTimeout(() => {
    if (el.isConnected) document.addEventListener('mousedown', outside, true);
  }, 0);
  return el;
}

export function debounce(fn, ms) {
  let timer = null;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), ms);
  };
}

export function keycaps(keys, cls = '') {
  const caps = (keys || []).map((k) => `<kbd>${esc(k)}</kbd>`).join('<span class="plus">+</span>');
  return `<span class="keycaps${cls ? ' ' + esc(cls) : ''}">${caps}</span>`;
}
