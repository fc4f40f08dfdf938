// The quick-search bar's page: the field, the home before typing, the result groups of each
// keystroke, the keys, the preview pane and the large preview, dragging a file out, the
// window's height and the footer. Every keystroke sends a query and only the latest answer
// counts; rows are written from their text at once and their pictures come afterwards.
// Everything a reply holds came from the user's memory, so it reaches markup only through
// esc or hl.

import { call, on, inApp, bridgeMissing } from './api.js';
import { iconSource, pictureSources, showPicture } from './pictures.js';
import { esc, hl, fmtWhen, domainOf, fileName, cleanTitle, platform as uaPlatform } from './ui.js';
import { squash, cut } from './lib/text.js';
import { ago, inDays, noonOf, niceDate, daysFromToday, dayOfMonth } from './lib/when.js';
import { extOf, folderOf, fileKind } from './lib/files.js';
import { tile, fileTile, letterColor, LETTER_COLORS } from './lib/tiles.js';
import { icon } from './icons.js';

// Outside the application (a plain browser) the page shows the design preview.
const preview = !inApp && !bridgeMissing;
const shell = typeof window !== 'undefined' ? window.__VELLUMARK__ : undefined;
const params = new URLSearchParams(typeof location !== 'undefined' ? location.search : '');

const CLIP_NOTE = "No copied text matches. Copied text is only remembered when it's turned on in Settings → Privacy.";
const NOTE_MS = 1400;
const DRAG_START_PX = 5;

// ---- Module state ----

const S = {
  rows: [],
  sel: 0,
  navigated: false,
  seq: 0,
  // The query number whose outcome is on screen: the rows answer the field's current text
  // only while it equals seq.
  shownSeq: 0,
  lastResp: null,
  chipsOff: { no_time: false, no_source: false },
  // What a picture by address came to, for the page's life: the address that loaded (the
  // one asked next time), or null (not asked again). By memory id, and by icon target.
  thumbCache: new Map(),
  iconCache: new Map(),
  homeShots: [],
  prevFor: null,
  bigFor: null,
  platform: firstPlatform(),
};
// Each finished query step wakes whoever waits for the rows to catch up with the field.
let caughtUp = [];
let enterWaiting = null;
let fitFrame = 0;
// The memory and markup the preview pane holds.
let prevShown = { id: null, html: '' };
// The height last sent for the window.
let fitted = null;
let noteTimer = 0;
let note = null;
let press = null;
let dragged = false;

function firstPlatform() {
  if (preview) return params.get('win') === '1' ? 'windows' : 'macos';
  // Linux keeps the non-Mac layout and keys with texts of its own, whatever the native side
  // calls its platform.
  if (uaPlatform === 'linux') return 'linux';
  return uaPlatform === 'mac' ? 'macos' : 'windows';
}

function takePlatform(p) {
  if (preview || uaPlatform === 'linux') return;
  if (p === 'macos' || p === 'windows') S.platform = p;
}

const isMacP = () => S.platform === 'macos';
const ret = () => (isMacP() ? '↵' : 'Enter');
const cmdSign = () => (isMacP() ? '⌘' : 'Ctrl');
const settingsGroup = () => (isMacP() ? 'System Settings' : 'Settings');
const paneSubtitle = () => (isMacP() ? 'System Settings' : S.platform === 'linux' ? 'Settings' : 'Windows Settings');
const revealText = () => (isMacP() ? 'Show in Finder' : S.platform === 'linux' ? 'Show in Folder' : 'Show in File Explorer');

// ---- Elements ----

const $ = (id) => document.getElementById(id);
const root = document.documentElement;
const panel = $('panel');
const field = $('q');
const body = $('body');
const list = $('list');
const prev = $('prev');
const big = $('big');
const foot = $('foot');
const live = $('live');

// ---- Texts of a memory ----

const arr = (v) => (Array.isArray(v) ? v : []);
const isCopiedText = (m) => m.source_type === 'clipboard' && !m.screenshot_reference;
const isWeb = (m) => m.source_type === 'browser';

export const pathOf = (m) => m?.file_path || m?.screenshot_reference || null;
export { extOf, folderOf, ago, inDays, niceDate, daysFromToday, fileTile, letterColor, LETTER_COLORS };

export function eventTitle(m) {
  if (isWeb(m)) return cleanTitle(m.window_title) || domainOf(m.url) || m.url || 'Web page';
  if (isCopiedText(m)) return cut(squash(m.extracted_text), 120) || 'Copied text';
  if (m.source_type === 'note') return m.window_title || 'Note';
  return fileName(pathOf(m)) || m.window_title || 'Item';
}

// Markup: the hit's snippet when there is one, else a line by source.
export function eventSub(m, snippet, terms) {
  if (snippet) return '“…' + hl(snippet, terms) + '…”';
  const age = esc(ago(m.timestamp_start));
  if (isWeb(m)) return `${esc(m.application_name || 'Web page')} · ${esc(domainOf(m.url))} · visited ${age}`;
  if (m.source_type === 'screenshot') return 'Screenshot · ' + age;
  if (isCopiedText(m)) return 'Copied ' + age + (m.application_name ? ' · from ' + esc(m.application_name) : '');
  const from = m.source_type === 'download' && m.url ? ' · from ' + esc(domainOf(m.url)) : '';
  return esc(folderOf(pathOf(m)) || 'File') + from + ' · ' + age;
}

// ---- Tiles ----

export function eventTile(m) {
  if (m.source_type === 'screenshot') return tile('ss', '', ` data-thumb="${esc(m.id)}"`);
  if (isWeb(m)) return tile('web', 'www');
  if (m.source_type === 'note') return tile('doc', 'NOTE');
  if (isCopiedText(m)) return tile('clip', '“”');
  return fileTile(pathOf(m));
}

export function appTile(item) {
  if (item.kind === 'setting') return tile('set', icon('settings'));
  const target = String(item.target ?? '');
  const cached = S.iconCache.get(target);
  if (cached) return tile('app', `<img alt="" src="${esc(cached)}">`);
  const letter = (Array.from(String(item.name ?? '').trim())[0] ?? '?').toUpperCase();
  return tile('letter', esc(letter), ` style="background:${letterColor(item.name)}" data-icon="${esc(target)}"`);
}

// ---- Rows ----

const hint = (text, onlySel = true) => `<span class="k${onlySel ? ' only-sel' : ''}">${esc(text)}</span>`;
const rowHtml = (tileHtml, title, sub, k = '') => `${tileHtml}<div class="tx"><div class="t">${title}</div><div class="s">${sub}</div></div>${k}`;
// A row of the common shape keeps its four parts too: drawing the next keystroke's rows
// rewrites only the parts that changed in a row already on screen.
const rowOf = (tileHtml, title, sub, k = '') => ({ html: rowHtml(tileHtml, title, sub, k), parts: [tileHtml, title, sub, k] });

export function memoryRow(m, group, snippet = null, terms = []) {
  const title = eventTitle(m);
  const path = pathOf(m);
  const copied = isCopiedText(m);
  const text = String(m.extracted_text ?? '');
  return {
    group,
    label: title + ', ' + (isWeb(m) ? 'web page' : String(m.source_type ?? '')),
    ...rowOf(eventTile(m), hl(title, terms), eventSub(m, snippet, terms), hint(ret() + ' Open')),
    memory: m,
    path,
    open: () => (copied ? copyText(text, true) : act({ kind: 'event', event_id: m.id })),
    reveal: path && !copied ? () => act({ kind: 'event', event_id: m.id, reveal: true }) : null,
    copy: copied ? text : path || m.url || title,
    preview: !!path || isWeb(m),
  };
}

export function launchRow(item, group, query = '') {
  const pane = item.kind === 'setting';
  const words = String(query).trim().split(/\s+/).filter(Boolean);
  const name = String(item.name ?? '');
  const app = item.kind === 'app';
  return {
    group,
    label: name + ', ' + (pane ? settingsGroup() : 'application'),
    ...rowOf(appTile(item), hl(name, words), esc(pane ? paneSubtitle() : 'Application'), hint(ret() + ' Open')),
    item,
    open: () => act({ kind: item.kind, target: item.target, id: item.id, query: field.value }),
    reveal: app && isMacP() ? () => act({ kind: 'app', target: item.target, id: item.id, reveal: true }) : null,
    copy: app ? String(item.target ?? '') : name,
    preview: false,
  };
}

const FOLDER_TILE = tile('dir', icon('folder'));

export function folderRow(f, terms = []) {
  const name = String(f.name ?? '');
  const path = String(f.path ?? '');
  return {
    group: 'Folders',
    label: name + ', folder',
    ...rowOf(FOLDER_TILE, hl(name, terms), esc(path)),
    path: path || null,
    open: () => act({ kind: 'folder', target: path }),
    reveal: () => act({ kind: 'folder', target: path, reveal: true }),
    copy: path,
    preview: false,
  };
}

export function dateRow(d) {
  const when = niceDate(d.date);
  const away = inDays(Number(d.days_away));
  const path = d.path || null;
  let open = () => {};
  if (d.event_id != null) open = () => act({ kind: 'event', event_id: d.event_id });
  else if (path) open = () => act({ kind: 'path', target: path });
  return {
    group: 'Coming up',
    label: `${d.label}, ${when}, ${away}`,
    ...rowOf(tile('date', esc(dayOfMonth(d.date))), `${esc(d.label)} · ${esc(when)}`, `${esc(away)} · from ${esc(d.name)}`),
    path,
    open,
    reveal: path ? () => act({ kind: 'path', target: path, reveal: true }) : null,
    copy: when,
    preview: false,
  };
}

export function calcRow(instant) {
  const copy = String(instant.copy ?? '');
  return {
    group: 'calc',
    label: `${instant.expression} equals ${instant.value}`,
    ...rowOf(tile('calc', '='), `${esc(instant.expression)} = ${esc(instant.value)}`, esc(ret() + ' Copy result')),
    open: () => copyText(copy, true),
    reveal: null,
    copy,
    preview: false,
  };
}

export function answerRow(a) {
  const m = a.event && typeof a.event === 'object' ? a.event : null;
  const title = m ? eventTitle(m) : '';
  const dated = a.kind === 'date' && !!noonOf(a.date);
  const shown = dated ? niceDate(a.date) : String(a.value ?? '');
  const icTile = dated ? tile('date', esc(dayOfMonth(a.date))) : tile('pdf', esc(Array.from(shown)[0] ?? ''));
  const distance = noonOf(a.date) ? ' · ' + esc(inDays(daysFromToday(a.date))) : '';
  const copyHint = ret() + ' Open file · ' + (isMacP() ? '⌘' : 'Ctrl+') + 'C Copy';
  return {
    group: 'answer',
    cls: 'answer',
    label: `${a.detail}: ${shown}, from ${title}`,
    html: `${icTile}<div class="tx"><div class="big">${esc(shown)}</div>` +
      `<div class="from">${esc(a.detail)} · from <b>${esc(title)}</b>${distance}</div></div>${hint(copyHint, false)}`,
    memory: m,
    path: pathOf(m),
    open: () => m && act({ kind: 'event', event_id: m.id }),
    reveal: m ? () => act({ kind: 'event', event_id: m.id, reveal: true }) : null,
    copy: shown,
    preview: false,
  };
}

// Made once: toLocaleString builds a formatter on every call, a large part of a keystroke.
let counts = null;

export function seeAllRow(total) {
  const n = Number(total) || 0;
  counts ??= new Intl.NumberFormat();
  const words = `See all ${counts.format(n)} ${n === 1 ? 'result' : 'results'} in Vellumark`;
  return {
    group: 'more',
    cls: 'link',
    label: words,
    ...rowOf(tile('go', '→'), esc(words), esc(cmdSign() + ' O')),
    open: () => openInApp(),
    reveal: null,
    copy: field.value,
    preview: false,
  };
}

export function webRow(text) {
  const q = String(text ?? '').trim();
  return {
    group: 'web',
    label: 'Search the web for ' + q,
    ...rowOf(tile('web', 'www'), `Search the web for “${esc(q)}”`, 'Opens your browser. Vellumark sends nothing.'),
    open: () => act({ kind: 'web', query: q }),
    reveal: null,
    copy: q,
    preview: false,
  };
}

// ---- Groups ----

function chipsHtml(applied) {
  const chips = arr(applied).filter((f) => f && typeof f === 'object');
  if (!chips.length) return '';
  return ' · ' + chips.map((f) =>
    `<button type="button" class="chip" data-chip="${esc(f.kind)}" title="Remove">${esc(f.label)} ✕</button>`).join('');
}

function resultGroups(r, text) {
  const terms = arr(r.highlight);
  const hits = (list, group) => arr(list).filter((h) => h && h.event).map((h) => memoryRow(h.event, group, h.snippet, terms));
  const groups = [];
  if (r.instant) groups.push({ title: r.instant.kind === 'calc' ? 'Calculator' : 'Conversion', rows: [calcRow(r.instant)] });
  if (r.answer) groups.push({ title: '', rows: [answerRow(r.answer)] });
  if (r.clip_mode) {
    const copied = hits(r.copied, 'Copied text');
    groups.push({ title: 'Copied text', rows: copied });
    if (!copied.length) groups.push({ title: '', rows: [], render: () => `<div class="empty-note">${esc(CLIP_NOTE)}</div>` });
  } else if (!r.instant) {
    const top = arr(r.top_hits).filter((h) => h && h.item);
    if (top.length) {
      const rest = top.slice(1);
      groups.push({ title: 'Top hit', rows: [launchRow(top[0].item, 'Top hit', text)] });
      groups.push({ title: 'Apps', rows: rest.filter((h) => h.item.kind === 'app').map((h) => launchRow(h.item, 'Apps', text)) });
      groups.push({ title: settingsGroup(), rows: rest.filter((h) => h.item.kind === 'setting').map((h) => launchRow(h.item, 'Settings', text)) });
    }
    groups.push({ title: 'Files', chips: chipsHtml(r.applied), rows: hits(r.files, 'Files') });
    groups.push({ title: 'Screenshots and pages', rows: hits(r.pictures_pages, 'Screenshots and pages') });
    groups.push({ title: 'Folders', rows: arr(r.folders).filter(Boolean).map((f) => folderRow(f, terms)) });
    const last = Number(r.total) > 0 ? [seeAllRow(r.total)] : [];
    groups.push({ title: '', rows: [...last, webRow(text)] });
  }
  return groups;
}

function shotStrip(rows) {
  return (start) => '<div class="thumbs">' + rows.map((row, k) => {
    const m = row.memory;
    const i = start + k;
    return `<div class="thumb" role="option" id="opt-${i}" data-i="${i}" aria-selected="false" data-thumb="${esc(m.id)}"` +
      `${row.path ? ' data-drag="1"' : ''} aria-label="${esc('Screenshot, ' + ago(m.timestamp_start))}" title="${esc(fileName(row.path))}"></div>`;
  }).join('') + '</div>';
}

function homeGroups(h) {
  const recent = h.recent == null ? arr(h.downloads) : arr(h.recent);
  const shots = arr(h.screenshots).filter((m) => m && typeof m === 'object');
  S.homeShots = shots;
  const groups = [{ title: 'Recent', rows: recent.filter(Boolean).map((m) => memoryRow(m, 'Recent')) }];
  if (shots.length) {
    const rows = shots.map((m) => memoryRow(m, 'Recent screenshots'));
    groups.push({ title: 'Recent screenshots', rows, render: shotStrip(rows) });
  }
  groups.push({ title: 'Coming up', rows: arr(h.coming_up).filter(Boolean).map(dateRow) });
  return groups;
}

// ---- Drawing ----

// What the list is drawn from: its headings, rows and strips in order, each with the markup
// it is made of. A row's key leaves out its place in the list, so a row that stays the same
// keeps its element when rows before it come or go.
function blocksOf(groups) {
  const blocks = [];
  let n = 0;
  for (const g of groups) {
    if (!g.rows.length && !g.render) continue;
    if (g.title) {
      const html = `<div class="sec" role="presentation">${esc(g.title)}${g.chips ?? ''}</div>`;
      blocks.push({ key: html, html });
    }
    if (g.render) {
      const html = g.render(n);
      blocks.push({ key: html, html });
      n += g.rows.length;
      continue;
    }
    for (const row of g.rows) {
      const cls = `it${row.cls ? ' ' + row.cls : ''}`;
      const attrs = ` aria-label="${esc(row.label)}"${row.path ? ' data-drag="1"' : ''}`;
      blocks.push({
        key: cls + attrs + row.html,
        html: `<div class="${cls}" role="option" id="opt-${n}" data-i="${n}" aria-selected="false"${attrs}>${row.html}</div>`,
        row, cls, index: n,
      });
      n++;
    }
  }
  return blocks;
}

const maker = typeof document !== 'undefined' ? document.createElement('template') : null;

function made(html) {
  maker.innerHTML = html;
  return maker.content.firstElementChild;
}

function keep(el, b) {
  el._key = b.key;
  el._parts = b.row?.parts ?? null;
  return el;
}

// A row element now showing another row of the common shape: its attributes and the parts
// that differ are written again, the rest (a tile's picture too) stays as it is.
function rewrite(el, b) {
  const { row } = b;
  const cls = el.classList.contains('sel') ? b.cls + ' sel' : b.cls;
  if (el.className !== cls) el.className = cls;
  if (el.getAttribute('aria-label') !== row.label) el.setAttribute('aria-label', row.label);
  if (row.path) el.setAttribute('data-drag', '1');
  else el.removeAttribute('data-drag');
  const [tileWas, titleWas, subWas, kWas] = el._parts;
  const [tileHtml, title, sub, k] = row.parts;
  const tx = el.children[1];
  if (tileHtml !== tileWas) el.replaceChild(made(tileHtml), el.firstElementChild);
  if (title !== titleWas) tx.firstElementChild.innerHTML = title;
  if (sub !== subWas) tx.lastElementChild.innerHTML = sub;
  if (k !== kWas) {
    if (kWas) el.lastElementChild.remove();
    if (k) el.append(made(k));
  }
  keep(el, b);
}

function place(el, b) {
  if (b.row && el.dataset.i !== String(b.index)) {
    el.id = `opt-${b.index}`;
    el.dataset.i = String(b.index);
  }
}

const bump = (counts, key, by) => counts.set(key, (counts.get(key) ?? 0) + by);

// The list takes the blocks' markup. Elements of blocks that are still there are kept, and a
// changed row of the common shape is rewritten in place, so a keystroke restyles, lays out
// and paints only what it changed.
function draw(blocks) {
  let cur = list.firstElementChild;
  if (!cur || cur._key === undefined) {
    list.innerHTML = blocks.map((b) => b.html).join('');
    blocks.forEach((b, i) => keep(list.children[i], b));
    return;
  }
  const wanted = new Map();
  for (const b of blocks) bump(wanted, b.key, 1);
  const ahead = new Map();
  for (let el = cur; el; el = el.nextElementSibling) bump(ahead, el._key, 1);
  const pass = (el) => {
    bump(ahead, el._key, -1);
    return el.nextElementSibling;
  };
  for (const b of blocks) {
    // Elements nothing below wants any more go, unless this row can be written into one.
    while (cur && cur._key !== b.key && !wanted.get(cur._key)) {
      if (b.row?.parts && cur._parts && !ahead.get(b.key)) break;
      const gone = cur;
      cur = pass(cur);
      gone.remove();
    }
    if (cur && cur._key === b.key) {
      place(cur, b);
      cur = pass(cur);
    } else if (cur && b.row?.parts && cur._parts && !wanted.get(cur._key)) {
      rewrite(cur, b);
      place(cur, b);
      cur = pass(cur);
    } else {
      list.insertBefore(keep(made(b.html), b), cur);
    }
    bump(wanted, b.key, -1);
  }
  while (cur) {
    const gone = cur;
    cur = cur.nextElementSibling;
    gone.remove();
  }
}

function render(groups) {
  const blocks = blocksOf(groups);
  S.rows = groups.flatMap((g) => g.rows);
  draw(blocks);
  // The large preview stands in for the body while it is open.
  body.hidden = !blocks.length || S.bigFor != null;
  body.classList.remove('split');
  field.setAttribute('aria-expanded', String(S.rows.length > 0));
  S.sel = Math.max(0, Math.min(S.sel, S.rows.length - 1));
  select(S.sel, false);
  loadPictures();
  fit();
}

function clearList(content = '') {
  S.rows = [];
  list.innerHTML = content;
  body.hidden = !content || S.bigFor != null;
  field.setAttribute('aria-expanded', 'false');
  select(0, false);
  fit();
}

function select(i, scroll) {
  const n = S.rows.length;
  if (!n) {
    field.removeAttribute('aria-activedescendant');
    updatePreview(null);
    return;
  }
  S.sel = ((i % n) + n) % n;
  const el = list.querySelector(`[data-i="${S.sel}"]`);
  for (const was of list.querySelectorAll('.sel')) {
    if (was === el) continue;
    was.classList.remove('sel');
    was.setAttribute('aria-selected', 'false');
  }
  if (el) {
    if (!el.classList.contains('sel')) el.classList.add('sel');
    if (el.getAttribute('aria-selected') !== 'true') el.setAttribute('aria-selected', 'true');
    if (field.getAttribute('aria-activedescendant') !== el.id) field.setAttribute('aria-activedescendant', el.id);
    if (scroll) el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }
  updatePreview(S.rows[S.sel]);
}

// The window takes the panel's height, measured once a frame however often it is asked. Only
// the window alone sets its size, so a height it already has is not sent again: most
// keystrokes leave the panel as tall as it was, and each call is a round trip to the native
// side in the middle of the frame.
function fit() {
  if (preview) return;
  if (fitFrame) cancelAnimationFrame(fitFrame);
  fitFrame = requestAnimationFrame(() => {
    fitFrame = 0;
    const height = Math.ceil(panel.getBoundingClientRect().height);
    if (height === fitted) return;
    fitted = height;
    call('quick_resize', { height }).catch(() => {
      if (fitted === height) fitted = null;
    });
  });
}

function writeFoot() {
  const hints = [
    [ret(), 'Open'],
    [isMacP() ? '⌘ ↵' : 'Ctrl Enter', revealText()],
    ['Space', 'Preview'],
    [cmdSign() + ' O', 'Open in Vellumark'],
  ];
  const left = note != null
    ? `<span class="ok">${esc(note)}</span>`
    : hints.map(([k, t]) => `<span class="h"><span class="kb">${esc(k)}</span>${esc(t)}</span>`).join('');
  foot.innerHTML = left + '<span class="r"><span class="gd"></span>Offline</span>';
}

export function flash(text) {
  note = String(text ?? '');
  writeFoot();
  clearTimeout(noteTimer);
  noteTimer = setTimeout(() => {
    note = null;
    writeFoot();
  }, NOTE_MS);
}

function setPlatformClasses() {
  root.classList.add('qs');
  root.classList.toggle('mac', isMacP());
  root.classList.toggle('win', !isMacP());
  root.classList.toggle('preview', preview);
}

function applyTheme() {
  let stored = null;
  try {
    stored = localStorage.getItem('vm-theme');
  } catch {
    stored = null;
  }
  if (stored === 'light' || stored === 'dark') root.setAttribute('data-theme', stored);
  else root.removeAttribute('data-theme');
}

// ---- Asking the native side ----

function ask(cmd, args = {}) {
  if (!preview) return call(cmd, args);
  if (cmd === 'quick_home' || cmd === 'quick_query') return call(cmd, args);
  return Promise.resolve(null);
}

const errorText = (e, fallback) => (typeof e === 'string' && e ? e : fallback);

function act(req) {
  if (preview) {
    flash('Opens in the app');
    return;
  }
  const full = { ...req, query: req.query ?? field.value };
  call('quick_open', { req: full }).catch((e) => flash(errorText(e, "That couldn't be opened.")));
}

async function copyText(text, close) {
  try {
    await ask('write_clipboard', { text: String(text ?? '') });
  } catch {
    flash("Couldn't copy");
    return;
  }
  flash('Copied ✓');
  if (close) setTimeout(hide, 450);
}

function hide() {
  dropEnter();
  if (preview) return;
  call('quick_hide', { query: field.value }).catch(() => {});
}

function openInApp() {
  if (preview) return;
  call('quick_open_in_app', { query: field.value }).catch(() => {});
}

// ---- The query loop ----

function finished(n, shown) {
  if (shown) S.shownSeq = n;
  const waiting = caughtUp;
  caughtUp = [];
  for (const wake of waiting) wake();
}

async function queryStep() {
  // An Enter waiting for the rows of the text before belongs to that text.
  dropEnter();
  const text = field.value;
  const n = ++S.seq;
  if (!text.trim()) {
    S.chipsOff = { no_time: false, no_source: false };
    await showHome(n);
    return;
  }
  let r;
  try {
    r = await ask('quick_query', { query: text, noTime: S.chipsOff.no_time, noSource: S.chipsOff.no_source });
  } catch (e) {
    if (n !== S.seq) return finished(n, false);
    clearList(`<div class="empty-note">${esc(errorText(e, "Vellumark couldn't search just now."))}</div>`);
    return finished(n, true);
  }
  if (n !== S.seq) return finished(n, false);
  r = r && typeof r === 'object' ? r : {};
  S.lastResp = r;
  S.sel = 0;
  render(resultGroups(r, text));
  live.textContent = S.rows.length
    ? `${S.rows.length} ${S.rows.length === 1 ? 'result' : 'results'}. ${S.rows[0].label}`
    : 'No results';
  finished(n, true);
}

async function showHome(n) {
  S.lastResp = null;
  let h;
  try {
    h = await ask('quick_home');
  } catch {
    h = null;
  }
  if (field.value.trim()) return finished(n, false);
  h = h && typeof h === 'object' ? h : {};
  if (h.platform) {
    takePlatform(h.platform);
    setPlatformClasses();
    writeFoot();
  }
  const groups = homeGroups(h);
  if (groups.every((g) => !g.rows.length)) clearList();
  else render(groups);
  finished(n, true);
}

function onInput() {
  S.navigated = false;
  S.prevFor = null;
  queryStep();
}

function onShow(text) {
  applyTheme();
  if (S.bigFor != null) closeBig();
  S.navigated = false;
  S.prevFor = null;
  field.value = text ?? '';
  field.focus();
  if (text) field.select();
  queryStep();
}

// Enter acts on rows that answer the field's current text: while the newest reply is out,
// it waits for that reply and then acts on its selected row. It belongs to the text it was
// pressed on: a new query (the text changed, or the bar was shown again) or the bar hiding
// drops it, so it never fires later on rows the user did not press it on.
function enter(reveal) {
  if (enterWaiting) {
    enterWaiting.reveal = reveal;
    return;
  }
  const pending = { reveal, seq: S.seq, text: field.value };
  enterWaiting = pending;
  const go = () => {
    if (enterWaiting !== pending) return;
    if (S.shownSeq !== pending.seq) {
      caughtUp.push(go);
      return;
    }
    enterWaiting = null;
    const row = S.rows[S.sel];
    if (!row || field.value !== pending.text) return;
    if (pending.reveal) row.reveal?.();
    else row.open();
  };
  go();
}

function dropEnter() {
  enterWaiting = null;
}

// ---- Keys ----

function groupStarts() {
  const starts = [];
  S.rows.forEach((row, i) => {
    if (i === 0 || row.group !== S.rows[i - 1].group) starts.push(i);
  });
  return starts;
}

function jump(down) {
  const starts = groupStarts();
  const current = starts.filter((s) => s <= S.sel).pop() ?? 0;
  let target;
  if (down) target = starts.find((s) => s > S.sel) ?? starts[starts.length - 1];
  else if (S.sel > current) target = current;
  else target = starts.filter((s) => s < current).pop() ?? starts[0];
  select(target, true);
}

function onKey(e) {
  if (e.isComposing) return;
  const cmd = isMacP() ? e.metaKey : e.ctrlKey;
  const row = S.rows[S.sel];
  switch (e.key) {
    case 'Escape':
      e.preventDefault();
      if (S.bigFor != null) closeBig();
      else hide();
      return;
    case 'ArrowDown':
    case 'ArrowUp':
      e.preventDefault();
      if (!S.rows.length) return;
      S.navigated = true;
      if (cmd) jump(e.key === 'ArrowDown');
      else select(S.sel + (e.key === 'ArrowDown' ? 1 : -1), true);
      return;
    case 'Enter':
      e.preventDefault();
      enter(cmd);
      return;
    case ' ':
      if (S.bigFor != null) {
        e.preventDefault();
        closeBig();
      } else if (S.navigated && row && (row.preview || row.path || pathOf(row.memory))) {
        e.preventDefault();
        previewRow(row);
      }
      return;
    default:
      break;
  }
  if (!cmd || e.altKey) return;
  const key = e.key.toLowerCase();
  if (key === 'o') {
    e.preventDefault();
    openInApp();
  } else if (key === 'c' && field.selectionStart === field.selectionEnd && row) {
    e.preventDefault();
    copyText(row.copy, false);
  }
}

// ---- Previews ----

function updatePreview(row) {
  const m = row?.memory;
  const wasSplit = body.classList.contains('split');
  const shown = !!(row && row.preview && m && S.lastResp && field.value.trim());
  prev.hidden = !shown;
  body.classList.toggle('split', shown);
  if (!shown) {
    S.prevFor = null;
    if (wasSplit) fit();
    return;
  }
  if (S.prevFor === m.id) return;
  S.prevFor = m.id;
  const path = pathOf(m);
  const where = path ? folderOf(path) : domainOf(m.url);
  let from = m.application_name || (isWeb(m) ? 'Browser' : 'This computer');
  if (m.source_type === 'download' && m.url) from = domainOf(m.url);
  const ext = extOf(path);
  const title = eventTitle(m);
  const text = String(m.extracted_text ?? '').trim();
  const pic = m.source_type === 'screenshot' || fileKind(path) === 'picture';
  let top;
  if (pic) top = '<div class="pic"></div>';
  else if (text) top = `<div class="doc"><b>${esc(title)}</b>${esc(cut(text, 700))}</div>`;
  else top = `<div class="tile">${esc(ext ? ext.toUpperCase() : isWeb(m) && !path ? 'WWW' : '')}</div>`;
  const line = (label, value) => `<div><span>${label}</span><em>${esc(value)}</em></div>`;
  const html = top + `<div class="pm">${line('From', from)}${line('Where', where || '—')}${line('When', fmtWhen(m.timestamp_start))}</div>`;
  if (!wasSplit) fit();
  // The next keystroke's rows often begin with the same memory: its pane, picture included,
  // stays as it is.
  if (prevShown.id !== m.id || prevShown.html !== html || !prev.firstElementChild) {
    prevShown = { id: m.id, html };
    prev.innerHTML = html;
  }
  if (pic) putPicture(prev.firstElementChild, m);
}

function previewRow(row) {
  const path = row.path ?? pathOf(row.memory);
  if (isMacP() && path) {
    ask('quick_preview', { path }).catch((e) => flash(errorText(e, "That couldn't be previewed.")));
    return;
  }
  if (row.memory) openBig(row.memory);
}

function openBig(m) {
  const title = eventTitle(m);
  const pic = m.source_type === 'screenshot' || fileKind(pathOf(m)) === 'picture';
  const text = String(m.extracted_text ?? '').trim() || title;
  big.innerHTML = (pic ? '<div id="bigpic" class="pic"></div>' : `<div class="doc">${esc(text)}</div>`) +
    `<div class="cap">${esc(title)} · Space or Esc to close</div>`;
  S.bigFor = m.id;
  body.hidden = true;
  big.hidden = false;
  fit();
  if (pic) putPicture($('bigpic'), m);
}

function closeBig() {
  S.bigFor = null;
  big.hidden = true;
  big.innerHTML = '';
  body.hidden = !list.firstChild;
  fit();
}

// ---- Pictures and icons ----

// A memory's picture by address (its stored thumbnail, else its file's) joins `el` once it
// has loaded; a box that has its picture keeps it.
function putPicture(el, m) {
  if (!el || el.querySelector(':scope > img')) return;
  const id = m.id;
  const known = S.thumbCache.get(id);
  if (known === null) return;
  const sources = known ? [known] : preview ? [] : pictureSources({ eventId: id, path: pathOf(m) });
  const img = document.createElement('img');
  img.alt = '';
  img.draggable = false;
  showPicture(img, sources, {
    shown: (i) => {
      S.thumbCache.set(id, i.getAttribute('src'));
      if (el.isConnected && !el.querySelector(':scope > img')) el.append(i);
    },
    none: () => S.thumbCache.set(id, null),
  });
}

// An application's icon by address takes the place of its letter once it has loaded.
function putIcon(el) {
  const target = el.dataset.icon;
  if (S.iconCache.get(target) === null || el.dataset.asked) return;
  el.dataset.asked = '1';
  const src = S.iconCache.get(target) ?? iconSource(target);
  const img = document.createElement('img');
  img.alt = '';
  img.draggable = false;
  showPicture(img, src ? [src] : [], {
    shown: (i) => {
      S.iconCache.set(target, i.getAttribute('src'));
      if (!el.isConnected) return;
      el.className = 'ic app';
      el.style.background = '';
      el.replaceChildren(i);
    },
    none: () => S.iconCache.set(target, null),
  });
}

function memoryById(id) {
  for (const row of S.rows) if (row.memory && String(row.memory.id) === id) return row.memory;
  return S.homeShots.find((m) => String(m.id) === id) ?? null;
}

function loadPictures() {
  for (const el of list.querySelectorAll('[data-thumb]')) {
    // A tile kept from the rows before has its picture already.
    const m = memoryById(el.dataset.thumb);
    if (m) putPicture(el, m);
  }
  if (preview) return;
  for (const el of list.querySelectorAll('.ic.letter[data-icon]')) putIcon(el);
}

// ---- Dragging a file out ----

// The drag's picture: a sheet of paper with the file's extension on it.
export function dragImage(ext) {
  const canvas = document.createElement('canvas');
  canvas.width = 64;
  canvas.height = 64;
  const g = canvas.getContext('2d');
  const [x, y, w, h, r] = [6, 2, 52, 60, 8];
  g.beginPath();
  g.moveTo(x + r, y);
  g.arcTo(x + w, y, x + w, y + h, r);
  g.arcTo(x + w, y + h, x, y + h, r);
  g.arcTo(x, y + h, x, y, r);
  g.arcTo(x, y, x + w, y, r);
  g.closePath();
  g.fillStyle = '#ffffff';
  g.fill();
  g.lineWidth = 2;
  g.strokeStyle = '#d5dae8';
  g.stroke();
  const label = ext ? String(ext).toUpperCase().slice(0, 4) : 'FILE';
  g.font = 'bold 14px Inter, sans-serif';
  g.fillStyle = '#3d4666';
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillText(label, 32, 38);
  return canvas.toDataURL('image/png');
}

async function dragOut(row) {
  const path = row.path ?? pathOf(row.memory);
  if (!path) return;
  dragged = true;
  try {
    await call('quick_dragging');
  } catch {
    flash("Couldn't drag this file");
    return;
  }
  const ended = () => call('quick_drag_done').catch(() => {});
  try {
    await shell.drag.startDrag({ item: [path], image: dragImage(extOf(path)) }, ended);
  } catch {
    flash("Couldn't drag this file");
    // No drag holds the bar open any more.
    ended();
  }
}

// ---- Wiring ----

function rowAt(target) {
  const el = target?.closest?.('[data-i]');
  return el && list.contains(el) ? Number(el.dataset.i) : -1;
}

function wire() {
  field.addEventListener('input', onInput);
  field.addEventListener('keydown', onKey);
  list.addEventListener('click', (e) => {
    const chip = e.target.closest?.('[data-chip]');
    if (chip) {
      S.chipsOff[chip.dataset.chip === 'time' ? 'no_time' : 'no_source'] = true;
      field.focus();
      onInput();
      return;
    }
    const i = rowAt(e.target);
    if (i < 0 || dragged) return;
    select(i, false);
    field.focus();
    // A click on rows that answer an older text does nothing.
    if (S.shownSeq === S.seq) S.rows[i]?.open();
  });
  list.addEventListener('mousemove', (e) => {
    const i = rowAt(e.target);
    if (i >= 0 && i !== S.sel) select(i, false);
  });
  document.addEventListener('mousedown', (e) => {
    dragged = false;
    if (!e.target.closest?.('input, button')) e.preventDefault();
    const el = e.target.closest?.('[data-drag]');
    const i = rowAt(el);
    press = i >= 0 && S.rows[i] ? { x: e.clientX, y: e.clientY, row: S.rows[i] } : null;
  });
  document.addEventListener('mouseup', () => {
    press = null;
  });
  document.addEventListener('mousemove', (e) => {
    if (!press || preview) return;
    if (Math.hypot(e.clientX - press.x, e.clientY - press.y) < DRAG_START_PX) return;
    const { row } = press;
    press = null;
    dragOut(row);
  });
  window.addEventListener('focus', () => field.focus());
}

function startPreview() {
  const q = params.get('q');
  onShow(q || null);
  const sel = params.get('sel');
  if (sel != null) {
    setTimeout(() => {
      S.navigated = true;
      select(Number(sel) || 0, true);
    }, 50);
  }
}

function start() {
  setPlatformClasses();
  applyTheme();
  writeFoot();
  wire();
  on('quick-show', (payload) => onShow(typeof payload === 'string' ? payload : null));
  on('quick-hidden', dropEnter);
  if (preview) {
    startPreview();
    return;
  }
  call('quick_home').then((h) => {
    takePlatform(h?.platform);
    setPlatformClasses();
    writeFoot();
  }, () => {});
}

if (typeof document !== 'undefined' && field) start();
