// Collections: the user's files sorted by type, by the site a download came from and by
// project, each opened as a grid of tiles with a side panel. The library tiles, their
// thumbnails by address, the date labels and the one way to open what was found live here too
// and are shared with Your week and the search home.

import { call } from '../api.js';
import { pictureSources, showPicture } from '../pictures.js';
import {
  esc, fmtWhen, fmtBytes, plural, domainOf, toast, sheet, icon, registerIcons, isMac, platform, formatDate,
} from '../ui.js';
import { errorText, drawingLife } from './common.js';
import { extOf, extKind } from '../lib/files.js';

registerIcons({
  lbPdf: '<path d="M14 3.5H7a1.5 1.5 0 0 0-1.5 1.5v14A1.5 1.5 0 0 0 7 20.5h10a1.5 1.5 0 0 0 1.5-1.5V8z"/><path d="M14 3.5V8h4.5M8.5 12.5h7M8.5 15.5h7M8.5 18h4"/>',
  lbForm: '<rect x="5" y="4.5" width="14" height="16" rx="2"/><path d="M9 4.5V3h6v1.5M8.5 13l2.5 2.5 4.5-5"/>',
  lbBox: '<path d="M3.5 7.5L12 3.5l8.5 4v9L12 20.5l-8.5-4z"/><path d="M3.5 7.5L12 11.5l8.5-4M12 11.5v9"/>',
  lbFolderPlus: '<path d="M3.5 7a1.5 1.5 0 0 1 1.5-1.5h4l2 2h8a1.5 1.5 0 0 1 1.5 1.5v8.5a1.5 1.5 0 0 1-1.5 1.5H5a1.5 1.5 0 0 1-1.5-1.5z"/><path d="M12 10.5v6M9 13.5h6"/>',
  lbCopy: '<rect x="8.5" y="8.5" width="11" height="11" rx="2"/><path d="M15.5 8.5V6a1.5 1.5 0 0 0-1.5-1.5H6A1.5 1.5 0 0 0 4.5 6v8A1.5 1.5 0 0 0 6 15.5h2.5"/>',
  lbLockSm: '<rect x="7" y="11" width="10" height="8" rx="1.5"/><path d="M9.5 11V8.5a2.5 2.5 0 0 1 5 0V11"/>',
  lbReopen: '<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 4v4.5H15"/>',
});

// ---- Shared functions of the library screens ----

export function isWindows() {
  return window.__vm?.boot?.platform === 'Windows';
}

export function revealText() {
  if (isWindows()) return 'Show in Explorer';
  if (window.__vm?.boot?.platform === 'Linux' || platform === 'linux') return 'Show in Folder';
  return 'Show in Finder';
}

const MONTHS = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];

// Read from the text alone, never through a date object, so no time zone can shift it.
export function calTile(date) {
  const [, m, d] = String(date ?? '').split('-').map((x) => Number(x));
  const month = MONTHS[(Number.isInteger(m) && m >= 1 && m <= 12 ? m : 1) - 1];
  return `<div class="lbA-cal" aria-hidden="true"><small>${month}</small><b>${Number.isFinite(d) && d ? d : ''}</b></div>`;
}

export function whenLabel(days) {
  const n = Number(days) || 0;
  if (n <= 0) return { text: 'today', soon: true };
  if (n === 1) return { text: 'tomorrow', soon: true };
  if (n <= 13) return { text: `in ${n} days`, soon: n <= 7 };
  if (n <= 59) return { text: `in ${Math.round(n / 7)} weeks`, soon: false };
  return { text: `in ${Math.round(n / 30)} months`, soon: false };
}

export function fmtDay(ms) {
  const d = new Date(ms);
  const opts = { day: 'numeric', month: 'short' };
  if (d.getFullYear() !== new Date().getFullYear()) opts.year = 'numeric';
  return formatDate(d, opts);
}

const midnight = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

export function lastOpened(ms) {
  const days = Math.round((midnight(new Date()) - midnight(new Date(ms))) / 86400000);
  if (days === 0) return 'today';
  if (days === 1) return 'yesterday';
  if (days >= 2 && days <= 6) return formatDate(new Date(ms), { weekday: 'long' });
  return fmtDay(ms);
}

// The folder a file sits in, as people name it: below the home folder when there is one
// (after "Users" or "User" on a Mac or Windows, after "home" on Linux), else the last two.
export function whereOf(path) {
  const pieces = String(path ?? '').split(/[\\/]+/).filter(Boolean);
  pieces.pop();
  if (!pieces.length) return '';
  let at = pieces.findIndex((p, i) => i > 0 && /^users?$/i.test(pieces[i - 1]));
  if (at < 0) at = pieces.findIndex((p, i) => i > 0 && /^home$/i.test(pieces[i - 1]));
  if (at < 0) at = pieces.findIndex((p) => /^home$/i.test(p));
  let taken = at >= 0 ? pieces.slice(at + 1) : pieces.slice(-2);
  if (!taken.length) taken = pieces.slice(-1);
  return taken.slice(-3).join(' › ');
}

// The collections' tile class for each kind of file (lib/files.js); any other is a document.
const TILE_CLASS = { pdf: 'pdf', picture: 'img', video: 'vid', sheet: 'xls', installer: 'zip', disk: 'zip', archive: 'zip' };

export function kindOf(item, fallback = 'doc') {
  const it = item || {};
  if (it.is_screenshot === true) return 'shot';
  if (it.url && !it.path) return 'web';
  const ext = String(it.ext ?? '').toLowerCase();
  if (!ext) return fallback;
  const kind = extKind(ext);
  return Object.hasOwn(TILE_CLASS, kind) ? TILE_CLASS[kind] : 'doc';
}

const KINDS = new Set(['shot', 'web', 'pdf', 'img', 'vid', 'xls', 'zip', 'doc']);

export function tile(kind, ref = {}) {
  const k = KINDS.has(kind) ? kind : 'doc';
  const r = ref || {};
  const eid = r.event_id != null ? r.event_id : null;
  let attrs = '';
  if ((eid != null || r.path) && k !== 'web') {
    attrs = ' data-th="1"' + (eid != null ? ` data-eid="${esc(eid)}"` : '') + (r.path ? ` data-path="${esc(r.path)}"` : '');
  }
  return `<div class="lbA-th ${k}"${attrs}><span class="a"></span><span class="b"></span><span class="c"></span></div>`;
}

// Thumbnails by address (pictures.js); the page server makes at most a few at a time. What a
// reference showed is kept for the life of the page, until "vm-library-updated": the first
// tile of a reference asks, the others wait for it and then show the address that loaded,
// or their placeholder when none did.
const thumbsSeen = new Map();  // "e" + event id, or "p" + path -> promise of the address, or null

document.addEventListener('vm-library-updated', () => thumbsSeen.clear());

const thumbKey = (r) => (r.event_id != null ? 'e' + r.event_id : 'p' + (r.path ?? ''));

// Loads a reference's thumbnail into `img`: `shown(img)` once it is on screen, `none(img)`
// when it has none.
function showThumb(img, ref, { shown = () => {}, none = () => {} } = {}) {
  const r = ref || {};
  const key = thumbKey(r);
  const seen = thumbsSeen.get(key);
  if (seen) {
    seen.then((src) => showPicture(img, src ? [src] : [], { shown, none }));
    return;
  }
  let settle;
  thumbsSeen.set(key, new Promise((resolve) => { settle = resolve; }));
  showPicture(img, pictureSources({ eventId: r.event_id ?? null, path: r.path || null }), {
    shown: (i) => {
      settle(i.getAttribute('src'));
      shown(i);
    },
    none: (i) => {
      settle(null);
      none(i);
    },
  });
}

let observer = null;

// The tile keeps its placeholder until its picture has loaded, and for good when it has none.
function fillTile(el) {
  const eid = el.dataset.eid;
  const ref = { event_id: eid != null && eid !== '' && Number.isFinite(Number(eid)) ? Number(eid) : null, path: el.dataset.path || null };
  const img = document.createElement('img');
  img.alt = '';
  img.draggable = false;
  showThumb(img, ref, {
    shown: () => {
      if (!el.isConnected) return;
      el.classList.add('real');
      el.replaceChildren(img);
    },
  });
}

export function hydrateThumbs(root) {
  const tiles = [...root.querySelectorAll('.lbA-th[data-th]')].filter((el) => !el.dataset.seen);
  if (typeof IntersectionObserver === 'undefined') {
    for (const el of tiles) {
      el.dataset.seen = '1';
      fillTile(el);
    }
    return;
  }
  observer ??= new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (!e.isIntersecting) continue;
      observer.unobserve(e.target);
      fillTile(e.target);
    }
  }, { rootMargin: '240px' });
  for (const el of tiles) {
    el.dataset.seen = '1';
    observer.observe(el);
  }
}

export async function openTarget(target, { reveal = false } = {}) {
  const t = target || {};
  try {
    if (t.path) {
      await call('lib_open_path', { path: t.path, reveal: !!reveal });
      if (!reveal) call('lib_mark_found').catch(() => {});
    } else if (t.event_id != null) {
      await call('open_event', { id: t.event_id, reveal: !!reveal });
    } else if (t.url) {
      await call('open_url', { url: t.url });
      call('lib_mark_found').catch(() => {});
    } else {
      return false;
    }
  } catch (e) {
    toast(errorText(e, "That couldn't be opened."));
    return false;
  }
  return true;
}

export function safeStorage(op, key, value) {
  try {
    if (op === 'get') return localStorage.getItem(key);
    if (op === 'set') localStorage.setItem(key, value);
    else if (op === 'remove') localStorage.removeItem(key);
  } catch {
    // storage blocked or unavailable: nothing stored
  }
  return null;
}

// ---- The Collections screen ----

const TYPES = {
  invoices: ['#E5484D', 'lbPdf', 'pdf'],
  contracts: ['#4E63EA', 'lbForm', 'doc'],
  screenshots: ['#F59E0B', 'grab', 'shot'],
  media: ['#E0559F', 'image', 'img'],
  documents: ['#3184F9', 'doc', 'doc'],
  installers: ['#6B7391', 'lbBox', 'zip'],
};
const typeOf = (key) => (Object.hasOwn(TYPES, key) ? TYPES[key] : TYPES.documents);

const FIXED_COLORS = { gmail: '#E5484D', whatsapp: '#16A34A', 'google-drive': '#F59E0B', slack: '#7C5CFC', chatgpt: '#0D1433' };
const SRC_COLORS = ['#E5484D', '#16A34A', '#F59E0B', '#7C5CFC', '#0D1433', '#3184F9', '#0EA5E9', '#E0559F'];

export function srcColor(key) {
  const k = String(key ?? '');
  if (Object.hasOwn(FIXED_COLORS, k)) return FIXED_COLORS[k];
  let h = 0;
  for (let i = 0; i < k.length; i++) h = (Math.imul(h, 31) + k.charCodeAt(i)) >>> 0;
  return SRC_COLORS[h % 8];
}

const WIDTH_KEY = 'vm.sidePanelWidth';
const LEAD = '<p class="lbA-lead">Your files, sorted the way you think about them. Not by folder.</p>';
const LOADING = '<div class="loading-row"><span class="spinner"></span></div>';

export function renderCollections(root, ctx, params = {}) {
  const signal = drawingLife(root, ctx);
  const tok = Math.random().toString(36).slice(2);
  root.dataset.lbaTok = tok;
  const r = {
    root, ctx, tok, view: 'home', poll: 0, listeners: [], detail: null,
    alive: () => !signal.aborted,
  };
  r.listen = (target, type, fn, opts) => {
    target.addEventListener(type, fn, opts);
    r.listeners.push(() => target.removeEventListener(type, fn, opts));
  };
  r.stop = () => {
    clearTimeout(r.poll);
    for (const off of r.listeners.splice(0)) off();
  };
  signal.addEventListener('abort', r.stop, { once: true });
  // The update listener cleans up once the render has ended.
  r.listen(document, 'vm-library-updated', () => {
    if (!r.alive()) return r.stop();
    if (r.view === 'home') return showHome(r, true);
    if (r.detail) return loadDetail(r);
    return undefined;
  });
  if (params && params.kind && params.key != null) {
    return openCollection(r, { kind: String(params.kind), key: String(params.key), title: params.title ? String(params.title) : 'Collection' });
  }
  return showHome(r, false);
}

function paint(r, html) {
  r.root.innerHTML = `<div class="lbA" data-lba-tok="${r.tok}">${html}</div>`;
  return r.root.firstElementChild;
}

async function showHome(r, quiet) {
  r.view = 'home';
  r.detail = null;
  clearTimeout(r.poll);
  if (!quiet) paint(r, LOADING);
  const [status, types, sources, projects, indexing] = await Promise.all([
    call('lib_status').catch(() => null),
    call('lib_type_cards').catch(() => []),
    call('lib_source_cards').catch(() => ({ cards: [], others: 0 })),
    call('lib_project_cards').catch(() => []),
    call('indexing_status').catch(() => null),
  ]);
  if (!r.alive() || r.view !== 'home') return;
  if (status && status.enabled === false) {
    const el = paint(r, LEAD + `<div class="empty lbA-empty">${icon('collections')}<h3>Collections is turned off</h3>` +
      '<p>You can turn it back on in Settings. Nothing was removed.</p><button type="button" class="btn primary">Open Settings</button></div>');
    el.querySelector('.btn.primary').addEventListener('click', () => r.ctx.navigate('settings', { tab: 'privacy' }));
    return;
  }
  const typeCards = Array.isArray(types) ? types : [];
  const srcCards = Array.isArray(sources?.cards) ? sources.cards : [];
  const others = Number(sources?.others) || 0;
  const projCards = Array.isArray(projects) ? projects : [];
  const sum = typeCards.reduce((a, c) => a + (Number(c?.count) || 0), 0);
  const running = !!indexing?.running;
  if (sum === 0 && !srcCards.length && !projCards.length) {
    if (running) {
      const total = Number(indexing.total) || 0;
      const p = total === 0 ? 0 : Math.min(100, Math.floor((Number(indexing.done) || 0) / total * 100));
      paint(r, LEAD + `<div class="lbA-reading"><span class="lbA-reading-ic">${icon('collections')}</span><h3>Reading your files</h3>` +
        '<p>Vellumark is looking through your files on this computer so it can sort them. This can take a few minutes, and you can keep using it. Nothing leaves your computer.</p>' +
        `<div class="lbA-bar"><i style="width:${Math.max(4, p)}%"></i></div><div class="lbA-reading-pct">${p}%</div></div>`);
      r.poll = setTimeout(() => {
        if (r.alive() && r.view === 'home') showHome(r, true);
      }, 3000);
    } else {
      paint(r, LEAD + `<div class="empty lbA-empty">${icon('collections')}<h3>Nothing here yet</h3>` +
        '<p>As you download, save or screenshot things, they will show up here, sorted for you.</p></div>');
    }
    return;
  }
  const jump = '<div class="segmented lbA-jump" role="tablist" aria-label="Jump to">' +
    [['type', 'By type'], ['source', 'By source'], ['project', 'By project'], ['dates', 'Upcoming dates']]
      .map(([k, l], i) => `<button type="button" role="tab" data-jump="${k}" class="${i ? '' : 'on'}" aria-selected="${!i}">${l}</button>`).join('') + '</div>';
  const shelf = (c, i) => {
    const [color, ic, fb] = typeOf(c.key);
    const recent = (Array.isArray(c.recent) ? c.recent : []).slice(0, 3);
    const count = Number(c.count) || 0;
    return `<button type="button" class="lbA-shelf" data-i="${i}" style="--c:${color}"><span class="ti">${icon(ic)}</span>` +
      `<span class="stack">${recent.map((x) => tile(kindOf({ ext: extOf(x?.path) }, fb), { event_id: x?.event_id, path: x?.path })).join('')}</span>` +
      `<b>${esc(c.title)}</b><span class="m">${count ? esc(plural(count, 'item')) : 'Nothing yet'}</span></button>`;
  };
  const srcb = (c, i) => {
    const letter = String(c.letter || String(c.label ?? '').charAt(0) || '?');
    return `<button type="button" class="lbA-srcb" data-i="${i}"><span class="lt" style="background:${srcColor(c.key)}">${esc(letter)}</span>` +
      `<span class="tx"><b>${esc(c.label)}</b><span>${esc(plural(Number(c.count) || 0, 'file'))}</span></span></button>`;
  };
  const proj = (c, i) => {
    const mix = [['pages', 'page'], ['files', 'file'], ['screenshots', 'screenshot'], ['notes', 'note']]
      .filter(([k]) => Number(c[k]) > 0).map(([k, w]) => `<span>${esc(plural(Number(c[k]), w))}</span>`).join('');
    return `<div class="lbA-proj" role="button" tabindex="0" data-i="${i}"><b>${esc(c.title)}</b>` +
      `<span class="m">${esc(plural(Number(c.items) || 0, 'item') + ' · last opened ' + lastOpened(Number(c.last_ms)))}</span>` +
      `<div class="mix">${mix}</div><button type="button" class="btn sm lbA-mkfolder" title="Copies the files into Documents › Vellumark. Your originals stay where they are.">${icon('lbFolderPlus')}<span>Make a folder</span></button></div>`;
  };
  const el = paint(r, LEAD + jump +
    (running ? `<div class="lbA-note">${icon('info')}<span>Still reading older files. More will appear here as it goes.</span></div>` : '') +
    `<section class="lbA-sec" id="lbA-s-type"><h3>By type <small>· Vellumark reads each file to sort it</small></h3><div class="lbA-shelves">${typeCards.map(shelf).join('')}</div></section>` +
    (srcCards.length ? `<section class="lbA-sec" id="lbA-s-source"><h3>By source <small>· the site each download was saved from</small></h3><div class="lbA-src">${srcCards.map(srcb).join('')}` +
      (others > 0 ? `<div class="lbA-srcb lbA-srcmore" title="${esc(plural(others, 'more site'))}"><span class="lt more">…</span><span class="tx"><b>More…</b><span>${esc(plural(others, 'more site'))}</span></span></div>` : '') +
      '</div></section>' : '') +
    (projCards.length ? `<section class="lbA-sec" id="lbA-s-project"><h3>By project <small>· from History › Grouped</small></h3><div class="lbA-projs">${projCards.map(proj).join('')}</div></section>` : ''));
  hydrateThumbs(el);
  for (const b of el.querySelectorAll('[data-jump]')) {
    b.addEventListener('click', () => {
      if (b.dataset.jump === 'dates') {
        r.ctx.navigate('week', { dates: true });
        return;
      }
      for (const x of el.querySelectorAll('[data-jump]')) {
        x.classList.toggle('on', x === b);
        x.setAttribute('aria-selected', String(x === b));
      }
      el.querySelector('#lbA-s-' + b.dataset.jump)?.scrollIntoView({ behavior: 'smooth', block: 'start' });
    });
  }
  for (const b of el.querySelectorAll('.lbA-shelf')) {
    const c = typeCards[Number(b.dataset.i)];
    b.addEventListener('click', () => openCollection(r, { kind: 'type', key: String(c.key), title: String(c.title ?? '') }));
  }
  for (const b of el.querySelectorAll('button.lbA-srcb')) {
    const c = srcCards[Number(b.dataset.i)];
    b.addEventListener('click', () => openCollection(r, { kind: 'source', key: String(c.key), title: 'From ' + String(c.label ?? '') }));
  }
  for (const card of el.querySelectorAll('.lbA-proj')) {
    const c = projCards[Number(card.dataset.i)];
    const go = () => openCollection(r, { kind: 'project', key: String(c.thread_id), title: String(c.title ?? '') });
    card.addEventListener('click', (e) => {
      if (!e.target.closest('.lbA-mkfolder')) go();
    });
    card.addEventListener('keydown', (e) => {
      if (e.target === card && (e.key === 'Enter' || e.key === ' ')) {
        e.preventDefault();
        go();
      }
    });
    const mk = card.querySelector('.lbA-mkfolder');
    mk.addEventListener('click', (e) => {
      e.stopPropagation();
      makeFolder(mk, c);
    });
  }
}

const GENERAL_FOLDER_ERROR = "Couldn't make that folder just now. Your files weren't touched.";

async function makeFolder(button, project) {
  button.disabled = true;
  const threadId = Number(project.thread_id);
  const done = (res) => {
    const copied = Number(res?.copied) || 0;
    toast('Made a folder: ' + String(project.title ?? '') + (copied > 0 ? ' (' + plural(copied, 'item') + ')' : ''));
  };
  const fail = (e) => {
    const t = typeof e === 'string' ? e : '';
    const shown = t && !t.startsWith('BIG:') && t.length < 140 && !/invoke|undefined/i.test(t);
    toast(shown ? t : GENERAL_FOLDER_ERROR);
  };
  try {
    done(await call('lib_make_folder', { threadId }));
  } catch (e) {
    if (typeof e === 'string' && e.startsWith('BIG:')) {
      const go = await sheet(
        "<h3>That's a lot of files</h3>" +
        `<p>The files in this project add up to about <b>${esc(e.slice(4).trim())}</b>. Vellumark copies them (your originals stay where they are). Make the folder anyway?</p>` +
        '<div class="buttons"><button type="button" class="btn" data-result="cancel">Cancel</button><button type="button" class="btn primary" data-result="go">Make the folder</button></div>',
      );
      if (go === 'go') {
        try {
          done(await call('lib_make_folder', { threadId, confirmed: true }));
        } catch (e2) {
          fail(e2);
        }
      }
    } else {
      fail(e);
    }
  }
  button.disabled = false;
}

async function openCollection(r, { kind, key, title }) {
  r.stop();
  // A fresh set of listeners for this collection: the update listener again, then the keys.
  r.listen(document, 'vm-library-updated', () => {
    if (!r.alive()) return r.stop();
    if (r.detail) return loadDetail(r);
    return undefined;
  });
  r.view = 'detail';
  const d = { kind, key, title: title || 'Collection', chip: 'all', items: [], sel: null, sourceChip: undefined, sources: [] };
  r.detail = d;
  paint(r, LOADING);
  r.root.closest('.view')?.scrollTo?.(0, 0);
  let sources;
  try {
    sources = await call('lib_source_cards');
  } catch {
    sources = null;
  }
  if (!r.alive() || r.detail !== d) return;
  d.sources = Array.isArray(sources?.cards) ? sources.cards : [];
  r.listen(document, 'keydown', (e) => onDetailKey(r, e));
  r.listen(document, 'keyup', (e) => {
    if (e.key === ' ' && r.alive() && r.detail === d && onCard()) e.preventDefault();
  });
  await loadDetail(r);
}

// Loads the items of the open collection with its chip; a reply overtaken by a later
// load (another chip, an update) is dropped.
async function loadDetail(r) {
  const d = r.detail;
  if (!d) return;
  const mine = (d.loads = (d.loads ?? 0) + 1);
  const current = () => r.alive() && r.detail === d && d.loads === mine;
  let items;
  try {
    items = await call('lib_items', { args: { kind: d.kind, key: d.key, chip: d.chip, limit: 120 } });
  } catch (e) {
    if (!current()) return;
    toast(errorText(e, "That collection couldn't be read just now."));
    items = [];
  }
  if (!current()) return;
  d.items = Array.isArray(items) ? items : [];
  if (d.chip === 'all' && d.kind !== 'source' && d.sourceChip === undefined) {
    const counts = new Map();
    for (const it of d.items) if (it && it.source) counts.set(it.source, (counts.get(it.source) || 0) + 1);
    let best = null;
    for (const [s, n] of counts) if (best == null || n > counts.get(best)) best = s;
    const card = best != null ? d.sources.find((c) => c.label === best) : null;
    d.sourceChip = card ? { key: String(card.key), label: String(card.label) } : null;
  }
  if (!d.items.some((it) => it.event_id === d.sel)) d.sel = d.items.length ? d.items[0].event_id : null;
  paintDetail(r);
}

function cardLine(it) {
  const place = whereOf(it.path) ? whereOf(it.path).split(' › ').pop() : domainOf(it.url);
  return [it.source || place, it.date_ms ? fmtDay(it.date_ms) : ''].filter(Boolean).join(' · ');
}

function fallbackKind(d) {
  return d.kind === 'type' ? typeOf(d.key)[2] : 'doc';
}

function paintDetail(r) {
  const d = r.detail;
  const chips = [['all', 'All']];
  if (d.sourceChip) chips.push(['source:' + d.sourceChip.key, 'From ' + d.sourceChip.label]);
  chips.push(['this_month', 'This month'], ['biggest', 'Biggest first']);
  const fb = fallbackKind(d);
  const body = d.items.length
    ? '<div class="lbA-split"><div class="lbA-grid">' + d.items.map((it, i) =>
      `<button type="button" class="lbA-card${it.event_id === d.sel ? ' sel' : ''}" data-i="${i}" data-eid="${esc(it.event_id)}">` +
      `${tile(kindOf(it, fb), it)}<b>${esc(it.name)}</b><span>${esc(cardLine(it))}</span></button>`).join('') + '</div>' +
      '<div class="lbA-grip" role="separator" aria-orientation="vertical" tabindex="0" aria-label="Make the side panel wider or narrower" title="Drag to change the width"></div>' +
      '<aside class="lbA-pv"></aside></div>'
    : `<div class="empty lbA-empty">${icon(d.kind === 'type' ? typeOf(d.key)[1] : 'collections')}<h3>Nothing here yet</h3>` +
      `<p>${d.chip === 'all' ? 'When something fits in here, it will appear on its own.' : 'Nothing matches that filter. Try All.'}</p></div>`;
  const el = paint(r,
    '<div class="lbA-crumb"><button type="button" class="lbA-back">‹ Collections</button><span>/</span><b></b></div>' +
    '<div class="lbA-chips" role="radiogroup" aria-label="Show">' + chips.map(([c, l]) =>
      `<button type="button" class="lbA-chip${c === d.chip ? ' on' : ''}" role="radio" aria-checked="${c === d.chip}" data-chip="${esc(c)}">${esc(l)}</button>`).join('') + '</div>' +
    body);
  // The title may come from a route, so it is set as text.
  el.querySelector('.lbA-crumb b').textContent = d.title || 'Collection';
  el.querySelector('.lbA-back').addEventListener('click', () => {
    r.stop();
    renderCollections(r.root, r.ctx, {});
  });
  for (const b of el.querySelectorAll('.lbA-chip')) {
    b.addEventListener('click', () => {
      d.chip = b.dataset.chip;
      loadDetail(r);
    });
  }
  hydrateThumbs(el);
  const split = el.querySelector('.lbA-split');
  if (!split) return;
  applyWidth(split);
  wireGrip(split);
  const grid = split.querySelector('.lbA-grid');
  grid.addEventListener('click', (e) => {
    const card = e.target.closest('.lbA-card');
    if (card) selectItem(r, Number(card.dataset.i), false);
  });
  grid.addEventListener('dblclick', (e) => {
    const card = e.target.closest('.lbA-card');
    if (card) openTarget(d.items[Number(card.dataset.i)]);
  });
  paintPanel(r);
}

function paintPanel(r) {
  const d = r.detail;
  const pv = r.root.querySelector('.lbA-pv');
  if (!pv) return;
  const it = d.items.find((x) => x.event_id === d.sel);
  if (!it) {
    pv.replaceChildren();
    return;
  }
  const rows = [
    ['Saved from', it.source || domainOf(it.url) || 'This computer'],
    ['Where', whereOf(it.path) || (it.url ? 'Web page' : '')],
    ['Date', it.date_ms ? fmtWhen(it.date_ms) : ''],
    ['Size', Number(it.size) > 0 ? fmtBytes(it.size) : ''],
  ].filter(([, v]) => v);
  const copy = `<button type="button" class="btn${it.is_screenshot ? ' primary' : ''}" data-act="copy">${icon('lbCopy')}<span>Copy the words</span></button>`;
  const open = `<button type="button" class="btn${it.is_screenshot ? '' : ' primary'}" data-act="open">${icon('open')}<span>Open</span></button>`;
  pv.innerHTML = tile(kindOf(it, fallbackKind(d)), it) +
    `<h4 class="selectable">${esc(it.name)}</h4>` +
    `<div class="lbA-kv">${rows.map(([k, v]) => `<b>${esc(k)}</b><span>${esc(v)}</span>`).join('')}</div>` +
    (it.excerpt ? `<div class="lbA-ex selectable">${esc(it.excerpt)}</div>` : '') +
    `<div class="lbA-acts">${it.is_screenshot ? copy + open : open + copy}` +
    (it.path ? `<button type="button" class="btn" data-act="reveal">${esc(revealText())}</button>` : '') + '</div>' +
    '<p class="lbA-hint">Press Space for a bigger look.</p>';
  hydrateThumbs(pv);
  pv.querySelector('[data-act="open"]').addEventListener('click', () => openTarget(it));
  pv.querySelector('[data-act="reveal"]')?.addEventListener('click', () => openTarget(it, { reveal: true }));
  const cb = pv.querySelector('[data-act="copy"]');
  cb.addEventListener('click', async () => {
    cb.disabled = true;
    try {
      const text = await call('lib_item_text', { eventId: it.event_id });
      if (!String(text ?? '').trim()) toast('No words were found in this one.');
      else {
        await call('write_clipboard', { text: String(text) });
        toast('Copied the words. Paste them anywhere.');
      }
    } catch (e) {
      toast(errorText(e, "The words couldn't be copied just now."));
    }
    cb.disabled = false;
  });
}

function selectItem(r, i, focus) {
  const d = r.detail;
  const it = d.items[i];
  if (!it) return;
  d.sel = it.event_id;
  for (const c of r.root.querySelectorAll('.lbA-card')) c.classList.toggle('sel', Number(c.dataset.i) === i);
  paintPanel(r);
  const card = r.root.querySelector(`.lbA-card[data-i="${i}"]`);
  if (focus) card?.focus({ preventScroll: true });
  card?.scrollIntoView({ block: 'nearest' });
}

function onCard() {
  const a = document.activeElement;
  return !a || a === document.body || !!a.closest?.('.lbA-card');
}

function onDetailKey(r, e) {
  if (!r.alive()) return r.stop();
  const d = r.detail;
  if (!d || r.view !== 'detail') return undefined;
  if (e.metaKey || e.ctrlKey || e.altKey) return undefined;
  if (document.querySelector('.sheet-backdrop')) return undefined;
  if (document.activeElement?.matches?.('input, textarea, select')) return undefined;
  if (!onCard()) return undefined;
  if (e.key === ' ') {
    e.preventDefault();
    biggerLook(r);
    return undefined;
  }
  const i = d.items.findIndex((x) => x.event_id === d.sel);
  if (i < 0) return undefined;
  const grid = r.root.querySelector('.lbA-grid');
  const cols = grid ? Math.max(1, getComputedStyle(grid).gridTemplateColumns.split(' ').filter(Boolean).length) : 1;
  const step = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: cols, ArrowUp: -cols }[e.key];
  if (!step) return undefined;
  const next = i + step;
  if (next < 0 || next >= d.items.length) return undefined;
  e.preventDefault();
  selectItem(r, next, true);
  return undefined;
}

async function biggerLook(r) {
  const d = r.detail;
  const it = d.items.find((x) => x.event_id === d.sel);
  if (!it) return;
  if (isMac && it.path) {
    try {
      await call('preview_file', { path: it.path });
      return;
    } catch {
      // Quick Look could not show it: the page shows its own
    }
  }
  if (!r.alive()) return;
  const placeholder = tile(kindOf(it, fallbackKind(d)));
  const big = '<img alt="" draggable="false">';
  const result = await sheet(
    `<h3>${esc(it.name)}</h3><p class="small muted">${esc(cardLine(it))}</p><div class="lbA-big">${big}</div>` +
    (it.excerpt ? `<div class="lbA-ex big selectable">${esc(it.excerpt)}</div>` : '') +
    '<div class="buttons"><button type="button" class="btn" data-result="close">Close</button><button type="button" class="btn primary" data-result="open">Open</button></div>',
    {
      wide: true,
      onMount: (el) => {
        const img = el.querySelector('.lbA-big > img');
        if (!img) return;
        showThumb(img, it, {
          none: (i) => {
            i.insertAdjacentHTML('afterend', placeholder);
            i.remove();
          },
        });
      },
    },
  );
  if (result === 'open') openTarget(it);
}

// ---- The side panel's width ----

function clampWidth(split, w) {
  const max = Math.min(640, split.getBoundingClientRect().width - 260);
  return Math.round(Math.max(240, Math.min(max, w)));
}

function applyWidth(split) {
  const stored = Number(safeStorage('get', WIDTH_KEY));
  if (Number.isFinite(stored) && stored !== 0) split.style.setProperty('--pv-w', stored + 'px');
}

function wireGrip(split) {
  const grip = split.querySelector('.lbA-grip');
  const pv = split.querySelector('.lbA-pv');
  const set = (w) => {
    const v = clampWidth(split, w);
    split.style.setProperty('--pv-w', v + 'px');
    return v;
  };
  let start = null;
  let last = null;
  grip.addEventListener('pointerdown', (e) => {
    start = { x: e.clientX, w: pv.getBoundingClientRect().width };
    last = null;
    grip.setPointerCapture?.(e.pointerId);
    grip.classList.add('drag');
    e.preventDefault();
  });
  grip.addEventListener('pointermove', (e) => {
    if (start) last = set(start.w + (start.x - e.clientX));
  });
  const end = () => {
    if (!start) return;
    start = null;
    grip.classList.remove('drag');
    if (last != null) safeStorage('set', WIDTH_KEY, String(last));
  };
  grip.addEventListener('pointerup', end);
  grip.addEventListener('pointercancel', end);
  grip.addEventListener('keydown', (e) => {
    const step = e.key === 'ArrowLeft' ? 24 : e.key === 'ArrowRight' ? -24 : 0;
    if (!step) return;
    e.preventDefault();
    e.stopPropagation();
    safeStorage('set', WIDTH_KEY, String(set(pv.getBoundingClientRect().width + step)));
  });
  grip.addEventListener('dblclick', () => {
    split.style.removeProperty('--pv-w');
    safeStorage('remove', WIDTH_KEY);
  });
}
