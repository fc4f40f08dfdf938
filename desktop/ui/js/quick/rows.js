// The quick-search bar's rows: the texts and tiles of a memory, one row of each kind (a
// memory, an application or a settings pane, a folder, a coming date, a sum, an answer,
// "see all", the web), and the groups of a reply or of the home before typing. Markup only:
// everything a reply holds reaches it through esc or hl.

import { esc, hl, domainOf, fileName, cleanTitle } from '../ui.js';
import { squash, cut } from '../lib/text.js';
import { ago, inDays, noonOf, niceDate, daysFromToday, dayOfMonth } from '../lib/when.js';
import { folderOf } from '../lib/files.js';
import { tile, fileTile, letterColor } from '../lib/tiles.js';
import { icon } from '../icons.js';
import { S, field, isMacP, ret, cmdSign, settingsGroup, paneSubtitle } from './state.js';
import { act, copyText, openInApp } from './actions.js';

const CLIP_NOTE = "No copied text matches. Copied text is only remembered when it's turned on in Settings → Privacy.";

// ---- Texts of a memory ----

export const arr = (v) => (Array.isArray(v) ? v : []);
export const isCopiedText = (m) => m.source_type === 'clipboard' && !m.screenshot_reference;
export const isWeb = (m) => m.source_type === 'browser';

export const pathOf = (m) => m?.file_path || m?.screenshot_reference || null;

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

export function resultGroups(r, text) {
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

export function homeGroups(h) {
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
