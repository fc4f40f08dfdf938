// The quick-search bar's page: the field, the query loop (every keystroke sends a query and
// only the latest answer counts), the keys and the wiring. Its other pieces are in quick/:
// the shared state, the rows and groups, drawing, the previews and pictures, what it asks of
// the native side, and dragging a file out. Rows are written from their text at once and
// their pictures come afterwards. Everything a reply holds came from the user's memory, so
// it reaches markup only through esc or hl.

import { call, on } from './api.js';
import { esc } from './ui.js';
import { ago, inDays, niceDate, daysFromToday } from './lib/when.js';
import { extOf, folderOf } from './lib/files.js';
import { fileTile, letterColor, LETTER_COLORS } from './lib/tiles.js';
import { S, preview, params, field, list, live, isMacP, takePlatform, dropEnter } from './quick/state.js';
import { pathOf, resultGroups, homeGroups } from './quick/rows.js';
import { render, clearList, select, writeFoot, setPlatformClasses, applyTheme } from './quick/draw.js';
import { previewRow, closeBig } from './quick/previews.js';
import { ask, errorText, copyText, hide, openInApp } from './quick/actions.js';
import { dragOut } from './quick/drag.js';

// The pieces the page tests reach through the page's own module.
export { extOf, folderOf, ago, inDays, niceDate, daysFromToday, fileTile, letterColor, LETTER_COLORS, pathOf };
export {
  eventTitle, eventSub, eventTile, appTile, memoryRow, launchRow, folderRow, dateRow, calcRow, answerRow, seeAllRow, webRow,
} from './quick/rows.js';
export { flash } from './quick/draw.js';
export { dragImage } from './quick/drag.js';

const DRAG_START_PX = 5;

// ---- The query loop ----

function finished(n, shown) {
  if (shown) S.shownSeq = n;
  const waiting = S.caughtUp;
  S.caughtUp = [];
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
  if (S.enterWaiting) {
    S.enterWaiting.reveal = reveal;
    return;
  }
  const pending = { reveal, seq: S.seq, text: field.value };
  S.enterWaiting = pending;
  const go = () => {
    if (S.enterWaiting !== pending) return;
    if (S.shownSeq !== pending.seq) {
      S.caughtUp.push(go);
      return;
    }
    S.enterWaiting = null;
    const row = S.rows[S.sel];
    if (!row || field.value !== pending.text) return;
    if (pending.reveal) row.reveal?.();
    else row.open();
  };
  go();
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
    if (i < 0 || S.dragged) return;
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
    S.dragged = false;
    if (!e.target.closest?.('input, button')) e.preventDefault();
    const el = e.target.closest?.('[data-drag]');
    const i = rowAt(el);
    S.press = i >= 0 && S.rows[i] ? { x: e.clientX, y: e.clientY, row: S.rows[i] } : null;
  });
  document.addEventListener('mouseup', () => {
    S.press = null;
  });
  document.addEventListener('mousemove', (e) => {
    if (!S.press || preview) return;
    if (Math.hypot(e.clientX - S.press.x, e.clientY - S.press.y) < DRAG_START_PX) return;
    const { row } = S.press;
    S.press = null;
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
