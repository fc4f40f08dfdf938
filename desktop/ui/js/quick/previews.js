// The quick-search bar's previews: the pane beside the rows, the large preview in place of
// the body (Space), and the pictures by address of rows, panes and application icons.

import { pictureSources, showPicture, iconSource } from '../pictures.js';
import { esc, fmtWhen, domainOf } from '../ui.js';
import { cut } from '../lib/text.js';
import { extOf, folderOf, fileKind } from '../lib/files.js';
import { S, preview, $, field, body, list, prev, big, isMacP } from './state.js';
import { eventTitle, isWeb, pathOf } from './rows.js';
import { ask, errorText } from './actions.js';
import { fit, flash } from './draw.js';

// The memory and markup the preview pane holds.
let prevShown = { id: null, html: '' };

export function updatePreview(row) {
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

export function previewRow(row) {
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

export function closeBig() {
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

export function loadPictures() {
  for (const el of list.querySelectorAll('[data-thumb]')) {
    // A tile kept from the rows before has its picture already.
    const m = memoryById(el.dataset.thumb);
    if (m) putPicture(el, m);
  }
  if (preview) return;
  for (const el of list.querySelectorAll('.ic.letter[data-icon]')) putIcon(el);
}
