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
export { esc, hl } from './lib/text.js';
export { formatDate, fmtTime, dayLabel, fmtWhen, fmtRange, fmtBytes, plural } from './lib/when.js';
export { domainOf, fileName, cleanTitle } from './lib/names.js';
import { esc } from './lib/text.js';

// ---- Surfaces ----

// Where a transient surface goes: inside the sheet on top while one is open (a modal sheet
// makes the rest of the page inert and the top layer hides it), else the page's body.
function surfaceHost(leaving = null) {
  const open = $$('dialog.sheet-backdrop[open]').filter((d) => d !== leaving);
  return open.length ? open[open.length - 1] : document.body;
}

// The toasts' one host follows the top sheet, so toasts already showing stay in view (and
// clickable) when a sheet opens, and outlive the sheet they were shown in.
function placeToasts(leaving = null) {
  const host = $('.toasts');
  const where = surfaceHost(leaving);
  if (host && host.parentElement !== where) where.append(host);
}

export function toast(msg, action) {
  let host = $('.toasts');
  if (!host) {
    host = document.createElement('div');
    host.className = 'toasts';
    surfaceHost().append(host);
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

let sheetCount = 0;
// The close of every open sheet, oldest first.
const openSheets = new Set();

// A modal sheet: a <dialog> shown with showModal(), so the page behind it is inert and focus
// stays inside it; focus goes back where it was. The dialog is the whole window's backdrop
// (a press on it beside the sheet closes), named by the sheet's heading. Escape (the top
// sheet's cancel) closes every open sheet. Resolves with the data-result of the control
// that closed it, or null.
export function sheet(html, options = {}) {
  const { wide = false, onMount } = options;
  return new Promise((resolve) => {
    const backdrop = document.createElement('dialog');
    backdrop.className = 'sheet-backdrop';
    const dialog = document.createElement('div');
    dialog.className = 'sheet' + (wide ? ' wide' : '');
    dialog.innerHTML = html;
    backdrop.append(dialog);
    const heading = dialog.querySelector('h1, h2, h3, h4');
    if (heading) {
      heading.id ||= `sheet-title-${++sheetCount}`;
      backdrop.setAttribute('aria-labelledby', heading.id);
    }
    const returnTo = document.activeElement;
    let open = true;
    const close = (result = null) => {
      if (!open) return;
      open = false;
      openSheets.delete(close);
      placeToasts(backdrop);
      if (backdrop.open) backdrop.close();
      backdrop.remove();
      if (returnTo?.isConnected && typeof returnTo.focus === 'function') returnTo.focus({ preventScroll: true });
      resolve(result);
    };
    openSheets.add(close);
    backdrop.addEventListener('cancel', (e) => {
      e.preventDefault();
      for (const each of [...openSheets]) each(null);
    });
    // Closed by other means (a form of method "dialog" inside it): still resolved.
    backdrop.addEventListener('close', () => close(null));
    backdrop.addEventListener('mousedown', (e) => {
      if (e.target === backdrop) close(null);
    });
    dialog.addEventListener('click', (e) => {
      const control = e.target.closest?.('[data-result]');
      if (control && dialog.contains(control)) close(control.dataset.result);
    });
    document.body.append(backdrop);
    backdrop.showModal();
    placeToasts();
    // A sheet taller than the window opens at its top, not scrolled to its buttons (which
    // the dialog's own first focus may have done).
    dialog.scrollTop = 0;
    if (onMount) onMount(dialog, close);
    const first = dialog.querySelector('.btn.primary, .btn.danger.solid');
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
  surfaceHost().append(el);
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
