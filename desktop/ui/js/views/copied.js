// Copied text: what the user copied in the last days, newest first and grouped by day, with
// a search box and a one-click Copy that puts a text back on the clipboard. Copied texts
// and app names are the user's own, so they reach markup only through esc.

import { call } from '../api.js';
import { esc, fmtTime, formatDate, toast, icon, debounce } from '../ui.js';
import { errorText, drawingLife } from './common.js';

const BADGES = [
  [['mail', 'outlook', 'spark'], 'MAIL', '#3184F9'],
  [['chrome', 'safari', 'edge', 'firefox', 'brave', 'arc', 'browser'], 'WEB', '#0EA5E9'],
  [['notes', 'notion', 'obsidian', 'onenote', 'sticky'], 'NOTE', '#F59E0B'],
  [['numbers', 'excel', 'sheets'], 'XLS', '#16A34A'],
  [['terminal', 'iterm', 'powershell', 'cmd', 'warp'], 'TERM', '#0D1433'],
  [['code', 'xcode', 'sublime', 'vim'], 'CODE', '#7C5CFC'],
  [['slack', 'teams', 'messages', 'whatsapp', 'discord'], 'CHAT', '#E0559F'],
  [['word', 'pages', 'docs'], 'DOC', '#4E63EA'],
];
const PALETTE = ['#3184F9', '#16A34A', '#F59E0B', '#7C5CFC', '#E0559F', '#0EA5E9', '#6B7391'];

// The badge of an app: a known family, else its first letters and digits in a colour that
// depends on the name alone, so it is the same on every load.
export function appBadge(app) {
  const name = String(app ?? '');
  const low = name.toLowerCase();
  for (const [patterns, label, color] of BADGES) {
    if (patterns.some((p) => low.includes(p))) return { label, color };
  }
  let h = 0;
  for (const ch of name) h = (Math.imul(h, 31) + ch.charCodeAt(0)) >>> 0;
  const letters = (name.match(/[A-Za-z0-9]/g) || []).slice(0, 4).join('').toUpperCase();
  return { label: letters || 'APP', color: PALETTE[h % 7] };
}

const DAY = 86400000;
const midnight = (t) => {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
};

export function dayGroup(ts) {
  const d = Math.round((midnight(Date.now()) - midnight(ts)) / DAY);
  if (d <= 0) return 'Today';
  if (d === 1) return 'Yesterday';
  return d <= 6 ? 'Earlier this week' : 'Earlier';
}

function timeOf(ts, group) {
  if (group === 'Today' || group === 'Yesterday') return fmtTime(ts);
  return formatDate(new Date(ts), { weekday: 'short' }) + ' ' + fmtTime(ts);
}

export function privacyLine(skipped) {
  const n = Number(skipped) || 0;
  const base = 'Passwords, codes and card numbers are never saved.';
  if (!n) return base;
  return base + ' ' + (n === 1 ? '1 copy was' : n + ' copies were') + ' left out this week because ' + (n === 1 ? 'it' : 'they') + ' looked private.';
}

const empty = (ic, title, text) => `<div class="empty">${icon(ic)}<h3>${esc(title)}</h3><p>${esc(text)}</p></div>`;

export function renderCopied(root, ctx) {
  const signal = drawingLife(root, ctx);
  const tok = Math.random().toString(36).slice(2);
  root.dataset.lbaTok = tok;
  root.innerHTML = `<div class="lbA lbA-copied" data-lba-tok="${tok}">` +
    '<p class="lbA-lead">Everything you copied recently. Click Copy to put it back on the clipboard.</p>' +
    `<div class="lbA-copyhead"><div class="lbA-find search-field">${icon('search', 'lead')}` +
    '<input type="text" id="lbA-q" placeholder="Search what you copied" autocomplete="off" spellcheck="false">' +
    `<button type="button" class="icon-btn clear" title="Clear" aria-label="Clear" hidden>${icon('close')}</button></div></div>` +
    '<div class="lbA-lock" id="lbA-lock" hidden></div>' +
    '<div id="lbA-list"><div class="loading-row"><span class="spinner"></span></div></div></div>';
  const wrap = root.firstElementChild;
  const C = {
    loads: 0, items: [],
    q: wrap.querySelector('#lbA-q'), clear: wrap.querySelector('.clear'), lock: wrap.querySelector('#lbA-lock'), list: wrap.querySelector('#lbA-list'),
    alive: () => !signal.aborted,
  };
  const later = debounce(() => load(C), 220);
  C.q.addEventListener('input', () => {
    C.clear.hidden = !C.q.value;
    later();
  });
  C.q.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      load(C);
    } else if (e.key === 'Escape') {
      C.q.value = '';
      load(C);
    }
  });
  C.clear.addEventListener('click', () => {
    C.q.value = '';
    load(C);
    C.q.focus();
  });
  C.list.addEventListener('click', (e) => onListClick(C, e));
  setTimeout(() => {
    if (C.alive()) C.q.focus();
  }, 30);
  return load(C);
}

async function load(C) {
  const my = ++C.loads;
  C.clear.hidden = !C.q.value;
  const query = C.q.value.trim();
  let reply;
  try {
    reply = await call('copied_text_list', query ? { query } : {});
  } catch (e) {
    if (C.alive() && my === C.loads) {
      C.list.innerHTML = empty('clipboard', "Copied text isn't available", errorText(e));
    }
    return;
  }
  if (my !== C.loads || !C.alive()) return;
  C.items = Array.isArray(reply?.items) ? reply.items : [];
  C.lock.hidden = false;
  C.lock.innerHTML = `${icon('lbLockSm')}<span>${esc(privacyLine(reply?.skipped))}</span>`;
  C.list.innerHTML = listHtml(C.items, !!query);
}

function listHtml(items, searched) {
  if (!items.length) {
    return searched
      ? empty('search', 'Nothing matches', 'Try a different word.')
      : empty('clipboard', 'Nothing copied yet', 'Text you copy will show up here for a few days, so you can find it again. Passwords and codes are never kept.');
  }
  let last = null;
  let html = '';
  items.forEach((c, i) => {
    const group = dayGroup(c.ts_ms);
    if (group !== last) html += `<div class="lbA-grp">${group}</div>`;
    last = group;
    const badge = appBadge(c.app);
    const mono = c.kind === 'code' || c.kind === 'link';
    html += `<div class="lbA-clip${mono ? ' code' : ''}" data-i="${i}">` +
      `<span class="ap" aria-hidden="true" style="background:${badge.color}">${esc(badge.label)}</span>` +
      `<div class="txt"><div class="selectable" title="Click to show all of it">${esc(c.text)}</div>` +
      `<span>${c.app ? esc(c.app) + ' · ' : ''}${esc(timeOf(c.ts_ms, group))}</span></div>` +
      `<button type="button" class="btn sm" data-act="copy">${icon('lbCopy')}<span>Copy</span></button></div>`;
  });
  return html;
}

async function onListClick(C, e) {
  const row = e.target.closest('.lbA-clip');
  if (!row) return;
  const btn = e.target.closest('button[data-act="copy"]');
  if (!btn) {
    if (e.target.closest('.txt > .selectable') && !String(window.getSelection() ?? '')) row.classList.toggle('open');
    return;
  }
  const item = C.items[Number(row.dataset.i)];
  if (!item) return;
  try {
    await call('write_clipboard', { text: String(item.text ?? '') });
  } catch (err) {
    toast(errorText(err, "Couldn't copy. Please try again."));
    return;
  }
  toast('Copied. Paste it anywhere.');
  if (!btn.isConnected) return;
  btn.innerHTML = `${icon('check')}<span>Copied</span>`;
  setTimeout(() => {
    if (btn.isConnected) btn.innerHTML = `${icon('lbCopy')}<span>Copy</span>`;
  }, 1400);
}
