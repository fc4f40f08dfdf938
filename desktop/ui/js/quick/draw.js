// Drawing the quick-search bar: the list from its blocks (kept, rewritten in place or
// made, so a keystroke changes only what it changed), the selection, the window's height,
// the footer and its short notes, the platform's classes and the theme.

import { call } from '../api.js';
import { esc } from '../ui.js';
import { S, preview, root, panel, field, body, list, foot, isMacP, ret, cmdSign, revealText } from './state.js';
import { updatePreview, loadPictures } from './previews.js';

const NOTE_MS = 1400;

let fitFrame = 0;
// The height last sent for the window.
let fitted = null;
let noteTimer = 0;
let note = null;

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

export function render(groups) {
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

export function clearList(content = '') {
  S.rows = [];
  list.innerHTML = content;
  body.hidden = !content || S.bigFor != null;
  field.setAttribute('aria-expanded', 'false');
  select(0, false);
  fit();
}

export function select(i, scroll) {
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
export function fit() {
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

export function writeFoot() {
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

export function setPlatformClasses() {
  root.classList.add('qs');
  root.classList.toggle('mac', isMacP());
  root.classList.toggle('win', !isMacP());
  root.classList.toggle('preview', preview);
}

export function applyTheme() {
  let stored = null;
  try {
    stored = localStorage.getItem('vm-theme');
  } catch {
    stored = null;
  }
  if (stored === 'light' || stored === 'dark') root.setAttribute('data-theme', stored);
  else root.removeAttribute('data-theme');
}
