// The one way every view shows and handles a memory: its title, meta line, location line
// and excerpt, the per-memory menu, opening, revealing, deleting and the three previews.
// Everything a memory holds came from a page or file the user saw, so it reaches markup
// only through esc or hl, and an address never becomes an href.

import { call } from '../api.js';
import { pictureMarkup, pictureSources, thumbnailSources, wirePictures } from '../pictures.js';
import {
  esc, hl, fmtWhen, domainOf, fileName, cleanTitle, toast, sheet, confirmSheet, menu, isMac, platform,
  icon, SOURCE_ICON,
} from '../ui.js';

export const revealLabel = isMac ? 'Show in Finder' : platform === 'linux' ? 'Show in Folder' : 'Show in File Explorer';

const ON_DISK = 8;
const COPIED_WHOLE = 90;

const squash = (s) => String(s ?? '').replace(/\s+/g, ' ').trim();
const chars = (s) => Array.from(String(s ?? ''));
const meta = (m) => (m && m.metadata && typeof m.metadata === 'object' ? m.metadata : {});

// A rejection meant for people is shown as it is; anything else gets a sentence of ours.
// What this desktop session cannot give (the bootstrap's session_limits), one plain sentence
// each, in a fixed order.
const LIMIT_ORDER = ['clipboard', 'idle', 'front_window', 'shortcut'];
export function sessionLimits(boot) {
  const limits = boot && typeof boot.session_limits === 'object' && boot.session_limits ? boot.session_limits : {};
  return LIMIT_ORDER.map((k) => limits[k]).filter((s) => typeof s === 'string' && s);
}

export function errorText(e, fallback = 'Something went wrong. Try again in a moment.') {
  return typeof e === 'string' && e ? e : fallback;
}

export const isShotLike = (m) => m.source_type === 'screenshot' || (m.source_type === 'clipboard' && !!m.screenshot_reference);
const isCopiedText = (m) => m.source_type === 'clipboard' && !m.screenshot_reference;
export const isTextMemory = (m) => m.source_type === 'note' || isCopiedText(m);
export const isFileBacked = (m) => !!(m.file_path || m.screenshot_reference);

export function srcIcon(m, cls = 'src-icon') {
  const src = String(m?.source_type ?? '');
  const name = Object.hasOwn(SOURCE_ICON, src) ? SOURCE_ICON[src] : 'file';
  return `<span class="${esc(cls)} src-${esc(src)}">${icon(name)}</span>`;
}

const SYSTEM_TITLES = { idle: 'Away', locked: 'Screen locked', sleep: 'Computer asleep', wake: 'Woke up', unlocked: 'Unlocked', active: 'Back' };

export function titleOf(m) {
  const title = cleanTitle(m.window_title);
  const file = fileName(m.file_path);
  if (isShotLike(m)) return title ? 'Screenshot — ' + title : 'Screenshot';
  switch (m.source_type) {
    case 'clipboard': {
      const line = chars(squash(m.extracted_text));
      return 'Copied: “' + (line.length > COPIED_WHOLE ? line.slice(0, COPIED_WHOLE).join('') + '…' : line.join('')) + '”';
    }
    case 'note':
      return title || 'Note';
    case 'download':
      return file || 'Download';
    case 'document':
    case 'file':
      return file || title || 'File';
    case 'browser':
      return title || domainOf(m.url) || String(m.url ?? '');
    case 'system':
      return Object.hasOwn(SYSTEM_TITLES, m.event_type) ? SYSTEM_TITLES[m.event_type] : String(m.event_type ?? '');
    default:
      return title || m.application_name || 'Activity';
  }
}

const DOT = '<span class="dot"></span>';

export function metaLine(m) {
  const when = fmtWhen(m.timestamp_start);
  const md = meta(m);
  const parts = [];
  if (m.application_name) parts.push(m.application_name);
  const source = m.source_type === 'download' ? md.referrer || m.url : m.url;
  const host = source ? domainOf(source) : '';
  if (host) parts.push(host);
  const join = (list) => list.map((p) => `<span>${esc(p)}</span>`).join(DOT);
  if (m.source_type === 'note') return join([...parts.slice(0, 1), 'Last changed ' + when]);
  if (isCopiedText(m)) {
    const from = m.url ? ' from ' + domainOf(m.url) : m.application_name ? ' in ' + m.application_name : '';
    return join(['Copied' + from, when]);
  }
  const onDisk = (Number(m.sensitivity_flags) & ON_DISK) !== 0;
  if (!onDisk) parts.push(when);
  else if (isShotLike(m)) parts.push('Taken ' + when);
  else if (m.source_type === 'download') parts.push('Downloaded ' + when);
  else parts.push('Last changed ' + when);
  if (md.imported === true) parts.push('From browser history');
  return join(parts) + (onDisk
    ? '<span class="badge badge-ondisk" title="This file was already on your computer when Vellumark started">On your computer</span>'
    : '');
}

export function locationLine(m) {
  if (isTextMemory(m)) return '';
  if (m.source_type === 'browser') return String(m.url ?? '');
  if (m.source_type === 'download') {
    const from = meta(m).source_url;
    return String(m.file_path ?? '') + (from ? '  ←  ' + domainOf(from) : '');
  }
  return String(m.file_path || m.screenshot_reference || m.url || '');
}

export function snippet(m, terms = []) {
  const text = squash(m.extracted_text);
  if (!text || m.source_type === 'browser') return '';
  // Positions count characters, not UTF-16 units, so a cut never splits a character; texts
  // without surrogate pairs (nearly all) are cut as they are.
  const wide = /[\uD800-\uDFFF]/.test(text);
  const all = wide ? Array.from(text) : null;
  const length = wide ? all.length : text.length;
  if (isCopiedText(m) && length <= COPIED_WHOLE) return '';
  const lower = text.toLowerCase();
  let first = -1;
  for (const t of terms || []) {
    const w = String(t ?? '').toLowerCase();
    if (!w) continue;
    const i = lower.indexOf(w);
    if (i >= 0 && (first < 0 || i < first)) first = i;
  }
  const at = first < 0 ? 0 : wide ? Array.from(text.slice(0, first)).length : first;
  const start = first < 0 ? 0 : Math.max(0, at - 60);
  const piece = wide ? all.slice(start, start + 220).join('') : text.slice(start, start + 220);
  return hl((start > 0 ? '…' : '') + piece + (start + 220 < length ? '…' : ''), terms);
}

const COUNTS = [
  ['web_pages', 'page', 'pages'], ['screenshots', 'screenshot', 'screenshots'], ['documents', 'document', 'documents'],
  ['downloads', 'download', 'downloads'], ['files_modified', 'file edited', 'files edited'],
  ['searches', 'search', 'searches'], ['active_minutes', 'min active', 'min active'],
];

export function countsLine(summary) {
  const s = summary || {};
  const items = COUNTS.filter(([k]) => Number(s[k]) > 0)
    .map(([k, one, many]) => `<span><b>${Number(s[k])}</b> ${Number(s[k]) === 1 ? one : many}</span>`);
  return `<div class="counts">${items.join('')}</div>`;
}

const THREAD_ICONS = { research: 'compass', development: 'app', documents: 'doc', work: 'threads' };

export function threadIcon(kind) {
  return Object.hasOwn(THREAD_ICONS, kind) ? THREAD_ICONS[kind] : 'threads';
}

export function eventMenu(anchor, m, { onDeleted, onOpenThread } = {}) {
  const items = [{ label: m.url && !m.file_path ? 'Open Page' : 'Open', run: () => openEvent(m) }];
  if (isFileBacked(m)) items.push({ label: revealLabel, run: () => openEvent(m, true) });
  if (m.url) {
    items.push({
      label: 'Copy Link',
      run: () => navigator.clipboard.writeText(String(m.url)).then(() => toast('Link copied'), () => {}),
    });
  }
  if (onOpenThread) items.push({ label: 'Show Thread', run: onOpenThread });
  items.push('-', { label: 'Delete This Memory…', run: () => deleteEvent(m, onDeleted) });
  return menu(anchor, items);
}

export async function openEvent(m, reveal = false) {
  if (!reveal && isCopiedText(m)) return previewText(m);
  try {
    await call('open_event', { id: m.id, reveal: !!reveal });
  } catch (e) {
    toast(errorText(e, "That couldn't be opened."));
  }
  return undefined;
}

export async function deleteEvent(m, onDeleted) {
  const ok = await confirmSheet({
    title: 'Delete this memory?',
    body: '“' + titleOf(m) + '” will be removed from Vellumark, including its text and thumbnail. The original page or file isn\'t touched.',
    confirm: 'Delete',
    danger: true,
  });
  if (!ok) return;
  try {
    await call('delete_event', { id: m.id });
  } catch {
    return;
  }
  toast('Memory deleted');
  onDeleted?.();
}

const buttons = (list) => `<div class="buttons">${list.join('')}</div>`;
const btn = (result, label, primary = false) =>
  `<button type="button" class="btn${primary ? ' primary' : ''}" data-result="${result}">${esc(label)}</button>`;

export async function previewText(m, terms = []) {
  const when = fmtWhen(m.timestamp_start);
  const note = m.source_type === 'note';
  const appName = m.application_name || 'Notes';
  const line = note
    ? appName + ' · last changed ' + when
    : 'Copied ' + when + (m.application_name ? ' in ' + m.application_name : '');
  const extra = note ? [btn('open', 'Open in ' + appName)] : m.url ? [btn('page', 'Open the page')] : [];
  const result = await sheet(
    `<h3>${esc(titleOf(m))}</h3><p class="small muted">${esc(line)}</p>` +
    `<div class="ocr-text text-preview selectable">${hl(m.extracted_text ?? '', terms)}</div>` +
    buttons([btn('close', 'Close'), ...extra, btn('copy', 'Copy text', true)]),
    { wide: true },
  );
  if (result === 'copy') {
    call('write_clipboard', { text: m.extracted_text ?? '' }).then(() => toast('Copied'), () => {});
  } else if (result === 'open') {
    openEvent(m);
  } else if (result === 'page') {
    call('open_url', { url: m.url }).catch((e) => toast(errorText(e, "That page couldn't be opened.")));
  }
}

const small = (m) => fmtWhen(m.timestamp_start) + (m.application_name ? ' · ' + m.application_name : '');
const pct = (v) => (Number(v) * 100).toFixed(3).replace(/\.?0+$/, '') + '%';

// A sheet's picture by address, in its preview box; one that cannot be had leaves the box
// with `none` (markup) in its place.
const previewPicture = (sources, cls, none, extra = '') => (sources.length
  ? `<div class="${cls}">${pictureMarkup(sources)}${extra}</div>`
  : `<div class="${cls} none">${none}${extra}</div>`);
const wirePreview = (el, none) => wirePictures(el, {
  none: (img) => {
    img.closest('.preview-wrap')?.classList.add('none');
    img.insertAdjacentHTML('beforebegin', none);
    img.remove();
  },
});

export async function previewScreenshot(m, terms = []) {
  const md = meta(m);
  const wanted = (terms || []).map((t) => String(t ?? '').toLowerCase()).filter(Boolean);
  const lines = Array.isArray(md.ocr_lines) ? md.ocr_lines : [];
  const boxes = lines
    .filter((l) => Number(l?.w) > 0 && (!wanted.length || wanted.some((t) => String(l.text ?? '').toLowerCase().includes(t))))
    .map((l) => `<span class="ocr-box" style="left:${pct(l.x)};top:${pct(l.y)};width:${pct(l.w)};height:${pct(l.h)}"></span>`)
    .join('');
  const none = `${icon('camera')}<span>Preview not available</span>`;
  const pic = previewPicture(thumbnailSources(m.id), 'preview-wrap', none, boxes);
  const ctxLine = md.context_url
    ? `<p class="small muted ctx-line">${icon('link')} Taken while viewing <a role="button" tabindex="0" class="lnk ctx-link">${esc(md.context_title || domainOf(md.context_url))}</a></p>`
    : '';
  const text = m.extracted_text ? `<div class="ocr-text selectable">${hl(m.extracted_text, terms)}</div>` : '';
  const result = await sheet(
    `<h3>${esc(titleOf(m))}</h3><p class="small muted">${esc(small(m))}</p>${pic}${ctxLine}${text}` +
    buttons([btn('reveal', revealLabel), btn('close', 'Close'), btn('open', 'Open', true)]),
    {
      wide: true,
      onMount: (el) => {
        wirePreview(el, none);
        el.querySelector('.ctx-link')?.addEventListener('click', () => {
          call('open_url', { url: md.context_url }).catch((e) => toast(errorText(e, "That page couldn't be opened.")));
        });
      },
    },
  );
  if (result === 'open') openEvent(m);
  else if (result === 'reveal') openEvent(m, true);
}

export async function previewResult(m, terms = []) {
  const path = m.file_path || m.screenshot_reference;
  if (!path) {
    if (!isTextMemory(m)) return false;
    previewText(m, terms);
    return true;
  }
  if (isMac) {
    try {
      await call('preview_file', { path });
      return true;
    } catch {
      // Quick Look could not show it: the page shows its own preview
    }
  }
  if (isShotLike(m)) {
    previewScreenshot(m, terms);
    return true;
  }
  const none = `${srcIcon(m)}<span>${esc(fileName(path))}</span>`;
  const pic = previewPicture(pictureSources({ eventId: m.id, path: m.file_path }), 'preview-wrap big', none);
  const text = chars(squash(m.extracted_text)).slice(0, 1500).join('');
  const result = await sheet(
    `<h3>${esc(titleOf(m))}</h3><p class="small muted">${esc(small(m))}</p>${pic}` +
    (text ? `<div class="ocr-text selectable">${hl(text, terms)}</div>` : '') +
    buttons([btn('reveal', revealLabel), btn('close', 'Close'), btn('open', 'Open', true)]),
    { wide: true, onMount: (el) => wirePreview(el, none) },
  );
  if (result === 'open') openEvent(m);
  else if (result === 'reveal') openEvent(m, true);
  return true;
}

export function openMemory(m, terms = []) {
  if (isShotLike(m)) return previewScreenshot(m, terms);
  if (isTextMemory(m)) return previewText(m, terms);
  return openEvent(m);
}

// ---- Long lists ----

// The lists whose listeners are on, each with the function that takes them off. Lists
// redrawn often (a page turned, a day stepped, Tidy repainted) would otherwise pile up
// listeners of rows long gone until the next resize.
const liveLists = new Map();

function endGoneLists() {
  for (const [body, off] of liveLists) if (!body.isConnected) off();
}

// windowRows(host, count, drawRow, options) shows `count` rows in `host` while only the
// rows near the visible part of the scrolling view exist, so the page stays small however
// many rows the store holds. The host is emptied and given three children: a top spacer
// (`win-spacer`), the block of drawn rows (`win-rows`) and a bottom spacer, the spacers as
// tall as the rows they stand for, so the scroll height and the scroll bar stay right.
//
// - `drawRow(i)` returns the markup of row i: one element, with no vertical margins (the
//   height of a row is that of its element). Rows are drawn in order, so every text and
//   order the caller gives stays as it is; only which rows exist changes.
// - The scrolling view is the nearest ancestor of the host that scrolls, else the
//   document. Rows within `overscan` screens (default 3) above and below the view are
//   drawn; the drawn rows stay until the view comes within one screen of their edge, so
//   most scrolling redraws nothing.
// - Rows of one kind share one height, measured once from a drawn row of that kind (one
//   that follows another row, when there is one, so that styles on a row's predecessor
//   count); until then `guess` pixels (default 48). `kindOf(i)` names the kind of row i;
//   without it every row is of one kind.
// - `onPaint(body, from)` runs after every drawing with the `win-rows` block and the index
//   of its first row, for what markup does not carry (listeners, values of fields,
//   thumbnails).
//
// A list lives while its rows are in the document. Its listeners go once the host is given
// another list (or other content) or leaves the document: at the next call of windowRows
// or the next scroll or resize, whichever comes first.
//
// Returns { body, reveal(i), top(i), refresh() }: reveal scrolls the least
// that brings row i wholly into view; top gives row i's offset from the top of the host;
// refresh draws the window again (after the caller's data for the drawn rows changed).
export function windowRows(host, count, drawRow, { overscan = 3, guess = 48, kindOf = null, onPaint = null } = {}) {
  const top = document.createElement('div');
  const body = document.createElement('div');
  const bottom = document.createElement('div');
  top.className = 'win-spacer';
  bottom.className = 'win-spacer';
  body.className = 'win-rows';
  host.replaceChildren(top, body, bottom);
  endGoneLists();
  const kind = (i) => (kindOf ? kindOf(i) : 0);
  const heights = new Map();
  // Kinds whose height came from a row that led the drawn block (measured again later).
  const provisional = new Set();
  let offsets = null;
  const rebuild = () => {
    offsets = new Float64Array(count + 1);
    for (let i = 0; i < count; i++) offsets[i + 1] = offsets[i] + (heights.get(kind(i)) ?? guess);
  };
  // The row whose span holds the offset y.
  const indexAt = (y) => {
    let lo = 0;
    let hi = count;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (offsets[mid] <= y) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  let scroller = null;
  for (let el = host.parentElement; el && el !== document.body && el !== document.documentElement; el = el.parentElement) {
    const o = getComputedStyle(el).overflowY;
    if (o === 'auto' || o === 'scroll') {
      scroller = el;
      break;
    }
  }
  const events = scroller ?? window;
  const viewTop = () => (scroller ? scroller.getBoundingClientRect().top : 0);
  const viewHeight = () => (scroller ? scroller.clientHeight : window.innerHeight) || window.innerHeight;
  // How far the view's top edge lies below the top of the rows.
  const scrolled = () => viewTop() - top.getBoundingClientRect().top;
  let first = -1;
  let last = -1;
  rebuild();
  const learn = () => {
    let changed = false;
    [...body.children].forEach((el, j) => {
      const k = kind(first + j);
      if (heights.has(k) && !(provisional.has(k) && j > 0)) return;
      const h = el.getBoundingClientRect().height;
      if (!h) return;
      if (j > 0) provisional.delete(k);
      else provisional.add(k);
      if (heights.get(k) !== h) {
        heights.set(k, h);
        changed = true;
      }
    });
    return changed;
  };
  const markup = (from, to) => {
    let html = '';
    for (let i = from; i < to; i++) html += drawRow(i);
    return html;
  };
  // With `keep`, the rows already drawn that the new block also holds stay as they are (the
  // caller's data has not changed since they were drawn): only the rows at its ends are
  // added or removed, so a block drawn again after measuring is not built and styled twice.
  const draw = (from, to, keep = false) => {
    if (keep && first >= 0 && from < last && to > first) {
      for (; first < from; first++) body.firstElementChild.remove();
      for (; last > to; last--) body.lastElementChild.remove();
      if (from < first) body.insertAdjacentHTML('afterbegin', markup(from, first));
      if (to > last) body.insertAdjacentHTML('beforeend', markup(last, to));
    } else {
      body.innerHTML = markup(from, to);
    }
    first = from;
    last = to;
    top.style.height = offsets[from] + 'px';
    bottom.style.height = offsets[count] - offsets[to] + 'px';
  };
  const paint = (force = false) => {
    if (!body.isConnected) return;
    const view = viewHeight();
    const y = scrolled();
    const margin = Math.min(1, Math.max(0, overscan)) * view;
    const needFrom = indexAt(Math.max(0, y - margin));
    const needTo = Math.min(count, indexAt(y + view + margin) + 1);
    if (!force && first >= 0 && needFrom >= first && needTo <= last) return;
    const reach = Math.max(margin, overscan * view);
    // A newly measured height moves the rows below it, so they are laid out again (a kind
    // is measured at most twice, so this ends long before the bound).
    for (let round = 0; ; round++) {
      const z = scrolled();
      draw(Math.min(count, indexAt(Math.max(0, z - reach))), Math.min(count, indexAt(z + view + reach) + 1), round > 0);
      if (round === 8 || !learn()) break;
      rebuild();
    }
    onPaint?.(body, first);
  };
  const off = () => {
    events.removeEventListener('scroll', onScroll);
    window.removeEventListener('resize', onScroll);
    liveLists.delete(body);
  };
  const onScroll = () => {
    if (!body.isConnected) off();
    else paint();
  };
  events.addEventListener('scroll', onScroll, { passive: true });
  if (events !== window) window.addEventListener('resize', onScroll);
  liveLists.set(body, off);
  paint(true);
  return {
    body,
    reveal(i) {
      if (i < 0 || i >= count) return;
      const rowTop = offsets[i] - scrolled();
      const h = offsets[i + 1] - offsets[i];
      const view = viewHeight();
      let by = 0;
      if (rowTop < 0) by = rowTop;
      else if (rowTop + h > view) by = rowTop + h - view;
      if (by) {
        if (scroller) scroller.scrollTop += by;
        else window.scrollBy(0, by);
      }
      paint(true);
    },
    top: (i) => offsets[Math.max(0, Math.min(count, i))],
    refresh() {
      paint(true);
    },
  };
}

// ---- A view's life ----

// The signal of one drawing of a view in `root`: it ends when the view is left (the signal
// navigate() put in ctx) or when the view draws itself again in the same place. Listeners
// go with it; work that awaited goes on only while it is not aborted.
const drawings = new WeakMap();
export function drawingLife(root, ctx) {
  drawings.get(root)?.abort();
  const own = new AbortController();
  drawings.set(root, own);
  const view = ctx?.signal;
  return view ? AbortSignal.any([view, own.signal]) : own.signal;
}
