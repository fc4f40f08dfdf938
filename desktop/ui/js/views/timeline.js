// History › Timeline: everything from one day in time order, with a line where the
// computer was away for a while. The day on screen is kept for the life of the page.

import { call } from '../api.js';
import { esc, fmtTime, dayLabel, icon, SOURCE_ICON } from '../ui.js';
import { titleOf, openMemory, eventMenu, windowRows, drawingLife } from './common.js';

const GAP_MS = 1200000;
let day = Date.now();

const sameDay = (a, b) => {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
};

const isoDay = (ms) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

// One local calendar day back or ahead, kept at local noon: a fixed 24 hours would skip
// or repeat a day near midnight when the clock changes.
export function stepDay(ms, delta, now = Date.now()) {
  const d = new Date(ms);
  const next = new Date(d.getFullYear(), d.getMonth(), d.getDate() + delta, 12, 0, 0, 0).getTime();
  return Math.min(next, now);
}

export function gapText(ms) {
  const minutes = Math.round(ms / 60000);
  return '— ' + (minutes >= 90 ? Math.round(minutes / 60) + ' h' : minutes + ' min') + ' without activity —';
}

export async function renderTimeline(root, ctx, params = {}) {
  const signal = drawingLife(root, ctx);
  const now = Date.now();
  if (params && params.today) day = now;
  if (day > now) day = now;
  const today = sameDay(day, now);
  ctx.setHeader(dayLabel(day),
    '<div class="timeline-controls">' +
    `<button type="button" class="icon-btn" id="prev" title="Previous day">${icon('chevronLeft')}</button>` +
    `<input type="date" class="field" id="date" style="width:150px" value="${isoDay(day)}" max="${isoDay(now)}">` +
    `<button type="button" class="icon-btn" id="next" title="Next day"${today ? ' disabled' : ''}>${icon('chevronRight')}</button>` +
    `<button type="button" class="btn" id="today"${today ? ' disabled' : ''}>Today</button></div>`);
  const again = () => renderTimeline(root, ctx, {});
  const header = document.getElementById('header-right');
  if (header) {
    header.querySelector('#prev')?.addEventListener('click', () => {
      day = stepDay(day, -1, Date.now());
      again();
    });
    header.querySelector('#next')?.addEventListener('click', () => {
      day = stepDay(day, 1, Date.now());
      again();
    });
    header.querySelector('#today')?.addEventListener('click', () => {
      day = Date.now();
      again();
    });
    header.querySelector('#date')?.addEventListener('change', (e) => {
      const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(e.target.value);
      if (!m) return;
      day = Math.min(new Date(+m[1], +m[2] - 1, +m[3], 12).getTime(), Date.now());
      again();
    });
  }
  root.innerHTML = '<div class="loading-row"><span class="spinner"></span></div>';
  const asked = day;
  let list;
  try {
    list = await call('timeline', { dayMs: asked, limit: 1500 });
  } catch {
    return;
  }
  if (signal.aborted || asked !== day) return;
  const events = (Array.isArray(list) ? list : []).slice().reverse();
  if (!events.length) {
    root.innerHTML = `<div class="empty">${icon('timeline')}<h3>No activity ${today ? 'yet today' : 'this day'}</h3>` +
      "<p>Vellumark only records while your computer is on and memory isn't paused.</p></div>";
    return;
  }
  // The gap before each memory, in ms, when it is long enough to be shown.
  const gaps = [];
  let prevEnd = null;
  for (const m of events) {
    const start = Date.parse(m.timestamp_start);
    gaps.push(prevEnd != null && start - prevEnd > GAP_MS ? start - prevEnd : 0);
    prevEnd = Date.parse(m.timestamp_end || m.timestamp_start);
  }
  const drawRow = (i) => {
    const m = events[i];
    const src = String(m.source_type ?? '');
    const title = titleOf(m);
    const app = m.application_name && src !== 'screenshot' ? `<span class="appname">${esc(m.application_name)} — </span>` : '';
    return '<div class="tl-row">' + (gaps[i] ? `<div class="tl-away">${esc(gapText(gaps[i]))}</div>` : '') +
      `<div class="tl-item" data-i="${i}"><span class="time">${esc(fmtTime(m.timestamp_start))}</span>` +
      `<span class="mini src-${esc(src)}">${icon(Object.hasOwn(SOURCE_ICON, src) ? SOURCE_ICON[src] : 'file')}</span>` +
      `<span class="what" title="${esc(title)}">${app}${esc(title)}</span></div></div>`;
  };
  root.innerHTML = '<div class="tl"></div>';
  windowRows(root.querySelector('.tl'), events.length, drawRow, { guess: 38, kindOf: (i) => (gaps[i] ? 1 : 0) });
  const tl = root.querySelector('.tl');
  tl.addEventListener('dblclick', (e) => {
    const item = e.target.closest('.tl-item');
    if (item) openMemory(events[Number(item.dataset.i)]);
  });
  tl.addEventListener('contextmenu', (e) => {
    const item = e.target.closest('.tl-item');
    if (!item) return;
    e.preventDefault();
    eventMenu(item, events[Number(item.dataset.i)], { onDeleted: again });
  });
}
