// History › Pick a time: a reconstruction of what the user was doing around a moment,
// with a card under each activity to open its pages, files and apps again.

import { call } from '../api.js';
import { esc, fmtRange, fmtTime, plural, icon } from '../ui.js';
import { srcIcon, titleOf, openMemory, errorText, drawingLife } from './common.js';
import { reopenCard } from './reopen.js';

const CHOICES = ['An hour ago', 'This morning', 'Yesterday afternoon', 'Last Friday around 3 PM', 'Two days ago'];

const localField = (ms) => {
  const d = new Date(ms);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
};

export function renderWwid(root, ctx, params = {}) {
  const signal = drawingLife(root, ctx);
  root.innerHTML = '<div class="wwid" style="max-width:760px">' +
    '<p class="muted">Pick a moment and Vellumark reconstructs what was going on — from pages, screenshots, files and apps.</p>' +
    '<div class="wwid-form"><input id="wq" class="field grow" type="text" placeholder="e.g. last Tuesday around 3 PM" autocomplete="off" spellcheck="false">' +
    '<input id="wdt" class="field" type="datetime-local" style="width:220px">' +
    '<button type="button" id="go" class="btn primary large">Reconstruct</button></div>' +
    `<div class="suggestions wwid-chips">${CHOICES.map((c) => `<button type="button" class="chip">${esc(c)}</button>`).join('')}</div>` +
    '<div id="recon"></div></div>';
  const wq = root.querySelector('#wq');
  const wdt = root.querySelector('#wdt');
  const out = root.querySelector('#recon');
  // The route's phrase is a value, never markup.
  if (params?.query != null) wq.value = String(params.query);
  let token = 0;
  const go = async () => {
    const mine = ++token;
    out.innerHTML = '<div class="loading-row"><span class="spinner"></span></div>';
    let args;
    const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(wdt.value);
    if (m) args = { atMs: new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5]).getTime() };
    else args = { query: wq.value || 'an hour ago' };
    let reply;
    try {
      reply = await call('what_was_i_doing', args);
    } catch (e) {
      if (mine !== token || signal.aborted) return;
      out.innerHTML = `<div class="empty">${icon('wwid')}<h3>Couldn't reconstruct that time</h3><p>${esc(errorText(e, 'Try again in a moment.'))}</p></div>`;
      return;
    }
    if (mine !== token || signal.aborted) return;
    paint(out, reply || {});
  };
  root.querySelector('#go').addEventListener('click', go);
  wq.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    wdt.value = '';
    go();
  });
  wdt.addEventListener('change', () => {
    wq.value = '';
  });
  for (const [i, chip] of root.querySelectorAll('.wwid-chips .chip').entries()) {
    chip.addEventListener('click', () => {
      wq.value = CHOICES[i];
      wdt.value = '';
      go();
    });
  }
  if (params?.atMs != null && Number.isFinite(Number(params.atMs))) {
    wdt.value = localField(Number(params.atMs));
    go();
  } else if (params?.query != null) {
    go();
  } else {
    setTimeout(() => {
      if (!signal.aborted) wq.focus();
    }, 30);
  }
}

function paint(out, r) {
  const acts = Array.isArray(r.activities) ? r.activities : [];
  if (r.message || !acts.length) {
    out.innerHTML = `<div class="empty">${icon('moon')}<h3>Nothing recorded then</h3><p>${esc(r.message || 'No activity in this period.')}</p></div>`;
    return;
  }
  const span = r.active_span || r.window || {};
  const active = Number(r.active_minutes) || 0;
  const away = Number(r.away_minutes) || 0;
  let html = `<div class="recon"><h2>${esc(fmtRange(span.start, span.end))}</h2>` +
    `<p class="muted">${esc(plural(active, 'minute') + ' active' + (away ? ' · ' + plural(away, 'minute') + ' away' : ''))}</p>`;
  acts.forEach((a, i) => {
    const p = Math.round((Number(a.confidence) || 0) * 100);
    const bullets = Array.isArray(a.bullets) ? a.bullets : [];
    const items = Array.isArray(a.key_items) ? a.key_items : [];
    html += `<div class="activity" data-a="${i}"><div class="hedge">${esc(a.hedge + ' · ' + fmtTime(a.start) + ' – ' + fmtTime(a.end))} ` +
      `<span class="meter" title="How sure Vellumark is"><i style="width:${p}%"></i></span></div>` +
      `<h3>${esc(a.title)}</h3><p class="small">You:</p><ul>${bullets.map((b) => `<li>${esc(b)}</li>`).join('')}</ul>` +
      '<div class="lbA-reopen-host"></div>' +
      (items.length ? '<div class="group">' + items.map((m, j) =>
        `<div class="row">${srcIcon(m)}<div class="label"><div class="t" style="white-space:nowrap;overflow:hidden;text-overflow:ellipsis">${esc(titleOf(m))}</div>` +
        `<div class="d">${esc(fmtTime(m.timestamp_start) + (m.application_name ? ' · ' + m.application_name : ''))}</div></div>` +
        `<button type="button" class="icon-btn" data-item="${j}" title="Open">${icon('open')}</button></div>`).join('') + '</div>' : '') +
      (a.thread_id != null ? `<button type="button" class="btn plain open-thread">Open thread ${icon('chevronRight')}</button>` : '') +
      '</div>';
  });
  if (acts.length > 1) html += '<p class="muted small">These activities occurred around the same time.</p>';
  out.innerHTML = html + '</div>';
  for (const block of out.querySelectorAll('.activity')) {
    const a = acts[Number(block.dataset.a)];
    reopenCard(block.querySelector('.lbA-reopen-host'), { startMs: Date.parse(a.start), endMs: Date.parse(a.end) });
    for (const b of block.querySelectorAll('[data-item]')) {
      b.addEventListener('click', () => openMemory(a.key_items[Number(b.dataset.item)]));
    }
    block.querySelector('.open-thread')?.addEventListener('click', () => window.__vm.navigate('threads', { id: Number(a.thread_id) }));
  }
}
