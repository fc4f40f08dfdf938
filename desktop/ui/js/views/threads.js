// History › Grouped: the recent activity threads by the day they ended, and one thread
// with every memory in it. A thread's memories can run to thousands, so its list draws
// only the rows near the visible part.

import { call } from '../api.js';
import { esc, fmtRange, fmtTime, dayLabel, confirmSheet, toast, icon } from '../ui.js';
import { srcIcon, titleOf, countsLine, threadIcon, openMemory, eventMenu, windowRows, drawingLife } from './common.js';

const LOADING = '<div class="loading-row"><span class="spinner"></span></div>';

export function renderThreads(root, ctx, params = {}) {
  if (params && params.id != null) return renderDetail(root, ctx, Number(params.id));
  return renderList(root, ctx);
}

async function renderList(root, ctx) {
  const signal = drawingLife(root, ctx);
  root.innerHTML = LOADING;
  let threads;
  try {
    threads = await call('recent_threads', { limit: 120 });
  } catch {
    return;
  }
  if (signal.aborted) return;
  const list = Array.isArray(threads) ? threads : [];
  if (!list.length) {
    root.innerHTML = `<div class="empty">${icon('threads')}<h3>Nothing grouped yet</h3>` +
      '<p>Vellumark puts related pages, screenshots and files together as you work. Check back in a little while.</p></div>';
    return;
  }
  let html = '';
  let label = null;
  for (const t of list) {
    const l = dayLabel(t.end_time);
    if (l !== label) {
      if (label !== null) html += '</div>';
      html += `<div class="day-header">${esc(l)}</div><div class="group">`;
      label = l;
    }
    const apps = Array.isArray(t.apps) ? t.apps.slice(0, 3) : [];
    html += `<button type="button" class="thread-row" data-id="${Number(t.id)}"><span class="ic">${icon(threadIcon(t.summary?.kind))}</span>` +
      `<span class="grow"><span class="t">${esc(t.title)}</span>` +
      `<span class="small muted">${esc(fmtRange(t.start_time, t.end_time) + (apps.length ? ' · ' + apps.join(', ') : ''))}</span>` +
      `${countsLine(t.summary)}</span></button>`;
  }
  html += '</div>';
  root.innerHTML = `<div class="threads" style="max-width:820px">${html}</div>`;
  for (const b of root.querySelectorAll('.thread-row')) {
    b.addEventListener('click', () => ctx.navigate('threads', { id: Number(b.dataset.id) }));
  }
}

export function relatedWords(confidence) {
  const p = Math.round((Number(confidence) || 0) * 100);
  return p >= 75 ? 'Closely related' : p >= 50 ? 'Likely related' : 'Loosely related';
}

async function renderDetail(root, ctx, id) {
  const signal = drawingLife(root, ctx);
  root.innerHTML = LOADING;
  let reply;
  try {
    reply = await call('thread_detail', { id });
  } catch {
    return;
  }
  if (signal.aborted) return;
  if (!reply || !reply.thread) {
    root.innerHTML = `<div class="empty">${icon('threads')}<h3>This thread is gone</h3><p>It may have been deleted or regrouped.</p></div>`;
    return;
  }
  const t = reply.thread;
  const events = Array.isArray(reply.events) ? reply.events : [];
  ctx.setHeader(t.title, `<button type="button" class="btn plain" id="back">${icon('chevronLeft')} Grouped</button>`);
  document.getElementById('back')?.addEventListener('click', () => ctx.navigate('threads'));
  const p = Math.round((Number(t.confidence) || 0) * 100);
  const keywords = Array.isArray(t.keywords) ? t.keywords : [];
  root.innerHTML = '<div class="thread-detail" style="max-width:820px">' +
    `<p class="small muted">${esc(fmtRange(t.start_time, t.end_time))}</p>` +
    `<div class="group thread-facts">${countsLine(t.summary)}` +
    `<p class="small"><span class="meter"><i style="width:${p}%"></i></span> ${esc(relatedWords(t.confidence))} — grouped by time, sites and keywords</p>` +
    (keywords.length ? `<div style="display:flex;flex-wrap:wrap;gap:6px;margin-top:10px">${keywords.map((k) => `<span class="chip">${esc(k)}</span>`).join('')}</div>` : '') +
    '</div><div class="group-title">Activity</div><div class="group" id="evs"></div>' +
    `<div style="display:flex;justify-content:flex-end;margin-top:16px"><button type="button" class="btn danger" id="del">${icon('trash')} Delete Thread…</button></div></div>`;
  const evs = root.querySelector('#evs');
  const row = (i) => {
    const m = events[i];
    return `<div class="row ev-row" data-i="${i}">${srcIcon(m)}<div class="label"><div class="t" style="white-space:nowrap;overflow:hidden;text-overflow:ellipsis">${esc(titleOf(m))}</div>` +
      `<div class="d">${esc(fmtTime(m.timestamp_start) + (m.application_name ? ' · ' + m.application_name : ''))}</div></div>` +
      `<button type="button" class="icon-btn" data-act="open" title="Open">${icon('open')}</button>` +
      `<button type="button" class="icon-btn" data-act="more" title="More">${icon('more')}</button></div>`;
  };
  windowRows(evs, events.length, row, { guess: 52 });
  evs.addEventListener('click', (e) => {
    const act = e.target.closest('[data-act]');
    if (!act) return;
    const m = events[Number(act.closest('.ev-row').dataset.i)];
    if (act.dataset.act === 'open') openMemory(m);
    else eventMenu(act, m, { onDeleted: () => renderDetail(root, ctx, id) });
  });
  root.querySelector('#del').addEventListener('click', async () => {
    const ok = await confirmSheet({
      title: 'Delete “' + t.title + '”?',
      body: 'All ' + events.length + ' memories in this thread will be deleted from Vellumark. Your original files and pages aren\'t touched.',
      confirm: 'Delete Thread',
      danger: true,
    });
    if (!ok) return;
    try {
      await call('delete_thread', { id });
    } catch {
      return;
    }
    toast('Thread deleted');
    ctx.navigate('threads');
  });
}
