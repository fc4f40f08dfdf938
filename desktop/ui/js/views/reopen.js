// Picking up where the user left off: the native side works out what was open in a
// stretch of time, and the sheet here lets the user untick things before it is opened
// again. The same module fills the search home with the next dates and recent threads.

import { call } from '../api.js';
import { esc, domainOf, fileName, plural, toast, sheet, icon, formatDate } from '../ui.js';
import { calTile, whenLabel } from './collections.js';
import { errorText } from './common.js';

const list = (x) => (Array.isArray(x) ? x : []);

export function planSize(plan) {
  return list(plan?.urls).length + list(plan?.files).length + list(plan?.apps).length;
}

export function planSentence(plan) {
  const parts = [];
  const pages = list(plan?.urls).length;
  const files = list(plan?.files).length;
  const apps = list(plan?.apps).length;
  if (pages) parts.push(plural(pages, 'page'));
  if (files) parts.push(plural(files, 'file'));
  if (apps) parts.push(plural(apps, 'app'));
  if (parts.length < 2) return parts.join('');
  return parts.slice(0, -1).join(', ') + ' and ' + parts[parts.length - 1];
}

export async function confirmReopen(plan) {
  const size = planSize(plan);
  if (!size) {
    toast("There's nothing from that time to open again.");
    return;
  }
  const urls = list(plan.urls);
  const files = list(plan.files);
  const apps = list(plan.apps);
  const pick = (group, i, title, sub = '') =>
    `<label class="lbA-pick"><input type="checkbox" checked data-g="${group}" data-i="${i}"><span class="t">${esc(title)}</span>` +
    (sub ? `<span class="s">${esc(sub)}</span>` : '') + '</label>';
  const groups =
    (urls.length ? '<div class="lbA-pick-h">Web pages</div>' + urls.map((u, i) =>
      pick('urls', i, u?.title || domainOf(u?.url) || String(u?.url ?? ''), domainOf(u?.url))).join('') : '') +
    (files.length ? '<div class="lbA-pick-h">Files</div>' + files.map((f, i) => pick('files', i, fileName(f))).join('') : '') +
    (apps.length ? '<div class="lbA-pick-h">Apps</div>' + apps.map((a, i) => pick('apps', i, a?.name ?? '')).join('') : '');
  let chosen = null;
  const result = await sheet(
    '<h3>Open these again?</h3>' +
    `<p class="small">Vellumark will open ${esc(planSentence(plan))}. Untick anything you don't need.${size > 10 ? " That's quite a lot to open at once." : ''}</p>` +
    `<div class="lbA-picks">${groups}</div>` +
    `<div class="buttons"><button type="button" class="btn" data-result="cancel">Cancel</button><button type="button" class="btn primary" data-result="open">Open ${size}</button></div>`,
    {
      onMount: (el) => {
        const go = el.querySelector('[data-result="open"]');
        const boxes = [...el.querySelectorAll('.lbA-pick input')];
        const relabel = () => {
          const n = boxes.filter((b) => b.checked).length;
          go.textContent = n ? 'Open ' + n : 'Open';
          go.disabled = !n;
          chosen = {
            urls: urls.filter((_, i) => boxes.find((b) => b.dataset.g === 'urls' && +b.dataset.i === i)?.checked),
            files: files.filter((_, i) => boxes.find((b) => b.dataset.g === 'files' && +b.dataset.i === i)?.checked),
            apps: apps.filter((_, i) => boxes.find((b) => b.dataset.g === 'apps' && +b.dataset.i === i)?.checked),
          };
        };
        for (const b of boxes) b.addEventListener('change', relabel);
        relabel();
      },
    },
  );
  if (result !== 'open' || !chosen || !planSize(chosen)) return;
  try {
    const r = await call('reopen_do', { plan: chosen });
    const opened = Number(r?.opened) || 0;
    const missing = Number(r?.missing) || 0;
    toast('Reopened ' + plural(opened, 'thing') + (missing > 0 ? ' · ' + plural(missing, 'item') + " couldn't be opened" : ''));
  } catch (e) {
    toast(errorText(e, "Those couldn't be opened just now."));
  }
}

export async function reopenRange(startMs, endMs) {
  let plan;
  try {
    plan = await call('reopen_prepare', { startMs, endMs });
  } catch (e) {
    toast(errorText(e, "That time couldn't be worked out just now."));
    return;
  }
  await confirmReopen(plan || { urls: [], files: [], apps: [] });
}

export async function reopenCard(host, { startMs, endMs }) {
  let plan = null;
  try {
    plan = await call('reopen_prepare', { startMs, endMs });
  } catch {
    return;
  }
  if (!host.isConnected || !plan || !planSize(plan)) return;
  host.innerHTML =
    `<div class="lbA-reopen"><div class="lbA-reopen-t"><b>Pick up where you left off</b><p>Open everything from this time again: ${esc(planSentence(plan))}.</p></div>` +
    `<button type="button" class="btn primary">${icon('lbReopen')}<span>Reopen all ${planSize(plan)}</span></button></div>`;
  host.querySelector('button').addEventListener('click', () => confirmReopen(plan));
}

const midnight = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

export function sessionLabel(start) {
  const d = new Date(start);
  const h = d.getHours();
  const part = h < 12 ? 'morning' : h < 17 ? 'afternoon' : 'evening';
  const days = Math.round((midnight(new Date()) - midnight(d)) / 86400000);
  if (days <= 0) return 'This ' + part;
  if (days === 1) return 'Yesterday ' + part;
  if (days <= 6) return formatDate(d, { weekday: 'long' }) + ' ' + part;
  return formatDate(d, { day: 'numeric', month: 'short' }) + ' ' + part;
}

export function sessionMeta(thread) {
  const s = thread?.summary || {};
  const n = (k) => Number(s[k]) || 0;
  const files = n('documents') + n('downloads') + n('files_modified');
  const apps = list(thread?.apps).length;
  const parts = [];
  if (n('web_pages')) parts.push(plural(n('web_pages'), 'page'));
  if (files) parts.push(plural(files, 'file'));
  if (apps) parts.push(plural(apps, 'app'));
  return parts.join(' · ') || 'A short session';
}

export async function renderHomeExtras(host, ctx) {
  const [dates, status, threads] = await Promise.all([
    call('lib_upcoming', { limit: 3 }).catch(() => []),
    call('lib_status').catch(() => null),
    call('recent_threads', { limit: 3 }).catch(() => []),
  ]);
  if (!host.isConnected) return false;
  const ds = list(dates).slice(0, 3);
  const ts = list(threads).slice(0, 3);
  if (!ds.length && !ts.length) return false;
  const total = Math.max(Number(status?.upcoming) || 0, ds.length);
  let html = '';
  if (ds.length) {
    html += '<section class="lbA-hsec"><div class="lbA-hhead"><h3>Upcoming dates <small>· found inside your files</small></h3>' +
      `<button type="button" class="btn plain lbA-seeall">See all ${total} ›</button></div><div class="lbA-dates">` +
      ds.map((d, i) => {
        const w = whenLabel(Number(d.days_away));
        return `<button type="button" class="lbA-date" data-i="${i}">${calTile(d.date)}<span class="t"><b>${esc(d.label)}</b>` +
          `<span class="nm">${esc(d.name)}</span><span class="${w.soon ? 'soon' : 'later'}">${esc(w.text)}</span></span></button>`;
      }).join('') + '</div></section>';
  }
  if (ts.length) {
    html += '<section class="lbA-hsec"><div class="lbA-hhead"><h3>Pick up where you left off</h3></div><div class="lbA-resume">' +
      ts.map((t, i) =>
        `<div class="lbA-rs"><button type="button" class="lbA-rs-main" data-i="${i}"><span class="rsl">${esc(sessionLabel(t.start_time))}</span>` +
        `<b>${esc(t.title)}</b><span class="m">${esc(sessionMeta(t))}</span></button>` +
        `<button type="button" class="lbA-rs-go" data-i="${i}" title="Open these pages, files and apps again">${icon('lbReopen')}<span>Reopen all</span></button></div>`).join('') +
      '</div></section>';
  }
  host.innerHTML = html;
  host.querySelector('.lbA-seeall')?.addEventListener('click', () => ctx.navigate('week', { dates: true }));
  for (const b of host.querySelectorAll('.lbA-date')) {
    b.addEventListener('click', () => ctx.navigate('week', { dates: true, highlight: ds[Number(b.dataset.i)].id }));
  }
  for (const b of host.querySelectorAll('.lbA-rs-main')) {
    const t = ts[Number(b.dataset.i)];
    b.addEventListener('click', () => ctx.navigate('wwid', { atMs: Math.round((Date.parse(t.start_time) + Date.parse(t.end_time)) / 2) }));
  }
  for (const b of host.querySelectorAll('.lbA-rs-go')) {
    const t = ts[Number(b.dataset.i)];
    b.addEventListener('click', () => reopenRange(Date.parse(t.start_time), Date.parse(t.end_time)));
  }
  return true;
}
