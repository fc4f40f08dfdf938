// The Search view: one box, the filters the search understood (each removable), a bar to
// narrow by type, time and order, related threads, the files first, then everything else.
// Its query and filters outlive the screen, so coming back shows the same search again.

import { call } from '../api.js';
import { esc, hl, fmtRange, keycaps, icon, debounce } from '../ui.js';
import {
  srcIcon, titleOf, metaLine, locationLine, snippet, countsLine, threadIcon, eventMenu, isShotLike,
  openMemory, previewResult, previewScreenshot, errorText, drawingLife,
} from './common.js';
import { renderHomeExtras } from './reopen.js';
import { pictureMarkup, thumbnailSources, wirePictures } from '../pictures.js';

const EXAMPLES = [
  'That laptop review I read last month', 'The screenshot I took of the error', 'That PDF about taxes',
  'What was I coding yesterday?', 'The article about AI agents', 'Pricing page I saw last week',
];
const TIMES = [[null, 'Any time'], [1, 'Today'], [7, 'Past week'], [30, 'Past month'], [365, 'Past year']];
const FACETS = {
  files: ['files', 'doc'], web: ['web pages', 'globe'], screenshots: ['screenshots', 'camera'],
  media: ['photos & videos', 'image'], downloads: ['downloads', 'download'], copied: ['copied texts', 'clipboard'],
  notes: ['notes', 'note'], apps: ['apps', 'app'],
};
const RELATED_ICON = {
  browser: 'globe', screenshot: 'camera', download: 'download', document: 'doc', file: 'file',
  application: 'app', clipboard: 'clipboard', note: 'note',
};
const FILE_KINDS = new Set(['file', 'document', 'download', 'screenshot']);
const DEBOUNCE_MS = 260;
const ASK_AFTER_MS = 4500;

const facetWord = (id) => (Object.hasOwn(FACETS, id) ? FACETS[id][0] : 'memories');
const facetIcon = (id) => (Object.hasOwn(FACETS, id) ? FACETS[id][1] : 'file');

const state = {
  query: '',
  filters: { kind: null, since_days: null, newest_first: false, no_time: false, no_source: false },
  typedAt: null,
  statsId: 0,
  askTimer: 0,
  chips: { basis: null, facets: null, total: 0 },
  rows: [],
  sel: -1,
  run: 0,
};

export function setSearchQuery(text) {
  state.query = String(text ?? '');
  state.filters = { kind: null, since_days: null, newest_first: false, no_time: false, no_source: false };
}

export function focusSearch() {
  const box = document.getElementById('q');
  if (!box || !box.isConnected) return;
  box.focus();
  box.select();
}

// "what was I …" asks about the past, unless it is about code or copying.
export function isPastQuestion(text) {
  const t = String(text ?? '');
  return /^\s*what (?:was|were|did) i(?![\p{L}\p{N}_])/iu.test(t) && !/coding|code|programming|copy|copied|clipboard|paste/i.test(t);
}

export function renderSearch(root, ctx) {
  const q = state.query;
  const keys = ctx?.boot?.shortcut_keys;
  root.innerHTML =
    `<div id="hero" class="search-hero${q ? '' : ' centered'}">` +
    `<div class="lede"${q ? ' hidden' : ''}><h2>What are you trying to remember?</h2>` +
    '<p>Describe it the way you remember it — words, a site, a day, “the screenshot of…”.</p></div>' +
    `<div class="search-field">${icon('search', 'lead')}` +
    `<input id="q" type="text" placeholder="Search your memory" aria-label="Search your memory" autocomplete="off" spellcheck="false" value="${esc(q)}">` +
    `<button type="button" id="clear" class="clear icon-btn" title="Clear"${q ? '' : ' hidden'}>${icon('close')}</button></div>` +
    `<div id="sugg" class="suggestions"${q ? ' hidden' : ''}>` +
    EXAMPLES.map((x) => `<button type="button" class="chip">${icon('sparkle')}<span>${esc(x)}</span></button>`).join('') + '</div>' +
    (Array.isArray(keys) && keys.length
      ? `<div id="sc-hint" class="shortcut-hint"${q ? ' hidden' : ''}>${icon('keyboard')}<span>Open Vellumark from any app — press</span>${keycaps(keys)}</div>`
      : '') +
    '</div>' +
    `<div id="lbA-home" class="lbA-home"${q ? ' hidden' : ''}></div>` +
    '<div id="results" class="results"></div>';

  const hero = root.querySelector('#hero');
  const box = root.querySelector('#q');
  const region = root.querySelector('#results');
  const home = root.querySelector('#lbA-home');
  const signal = drawingLife(root, ctx);
  const screen = { root, ctx, hero, box, region, home, signal };

  renderHomeExtras(home, ctx).then((shown) => {
    if (shown && !signal.aborted) hero.classList.add('lbA-compact');
  }, () => {});
  setTimeout(() => {
    if (!signal.aborted) box.focus();
  }, 30);

  // A late run whose text has left the box (Escape, Clear, an example) has nothing to show.
  const later = debounce((text) => {
    if (box.value === text) run(screen, text);
  }, DEBOUNCE_MS);
  box.addEventListener('input', () => {
    if (state.typedAt == null) state.typedAt = Date.now();
    state.filters.no_time = false;
    state.filters.no_source = false;
    later(box.value);
  });
  box.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') run(screen, box.value);
    else if (e.key === 'Escape') {
      box.value = '';
      run(screen, '');
    }
  });
  root.querySelector('#clear').addEventListener('click', () => {
    state.typedAt = null;
    box.value = '';
    Object.assign(state.filters, { kind: null, since_days: null, newest_first: false });
    run(screen, '');
    box.focus();
  });
  for (const [i, chip] of root.querySelectorAll('#sugg .chip').entries()) {
    chip.addEventListener('click', () => {
      box.value = EXAMPLES[i];
      run(screen, EXAMPLES[i]);
    });
  }
  wireResults(screen);
  wireKeys(screen);
  if (q) run(screen, q);
}

function showHome(screen, blank) {
  const { hero, region, home, root } = screen;
  hero.classList.toggle('centered', blank);
  for (const sel of ['.lede', '#sugg', '#sc-hint']) {
    const el = root.querySelector(sel);
    if (el) el.hidden = !blank;
  }
  home.hidden = !blank;
  root.querySelector('#clear').hidden = blank;
  if (blank) {
    region.replaceChildren();
    region.classList.remove('busy');
    delete region.dataset.painted;
    state.rows = [];
    state.sel = -1;
  }
}

async function run(screen, text) {
  const { box, region, ctx } = screen;
  if (screen.signal.aborted) return;
  state.query = text;
  const blank = !text.trim();
  showHome(screen, blank);
  if (blank) {
    state.run++;
    stopAsking();
    return;
  }
  if (isPastQuestion(text)) {
    state.query = '';
    ctx.navigate('wwid', { query: text });
    return;
  }
  const mine = ++state.run;
  if (region.dataset.painted) region.classList.add('busy');
  else region.innerHTML = '<div class="loading-row"><span class="spinner"></span></div>';
  const f = state.filters;
  const options = { kind: f.kind, since_days: f.since_days, newest_first: !!f.newest_first, no_time: !!f.no_time, no_source: !!f.no_source };
  const basis = JSON.stringify([text, f.since_days, !!f.no_time, !!f.no_source]);
  // With a type filter and counts of another basis, the same call counts every kind too.
  const wantCounts = f.kind != null && state.chips.basis !== basis;
  if (wantCounts) options.facets_without_kind = true;
  let reply;
  try {
    reply = await call('search', { query: text, options });
  } catch (e) {
    // A newer run or another screen owns the region now.
    if (mine !== state.run || screen.signal.aborted) return;
    region.classList.remove('busy');
    delete region.dataset.painted;
    region.innerHTML = `<div class="empty">${icon('search')}<h3>Search isn't available</h3><p>${esc(errorText(e, 'Try again in a moment.'))}</p></div>`;
    return;
  }
  if (mine !== state.run || state.query !== text || screen.signal.aborted) return;
  reply = reply || {};
  if (f.kind == null) state.chips = { basis, facets: reply.facets || [], total: reply.total ?? (reply.results || []).length };
  else if (wantCounts) state.chips = { basis, facets: reply.facets || [], total: everyKindTotal(reply.facets) };
  region.classList.remove('busy');
  paint(screen, reply, text);
  sendStats(screen, reply, text);
}

// The number of hits of every kind: each hit is of one kind apart from downloads, which are
// also files or pictures.
function everyKindTotal(facets) {
  return (Array.isArray(facets) ? facets : []).reduce((n, x) => n + (x && x.id !== 'downloads' ? Math.max(0, Number(x.count) || 0) : 0), 0);
}

function paint(screen, reply, text) {
  const { region } = screen;
  const f = state.filters;
  const terms = Array.isArray(reply.highlight) ? reply.highlight : [];
  const results = Array.isArray(reply.results) ? reply.results.filter((h) => h && h.event) : [];
  const threads = Array.isArray(reply.threads) ? reply.threads.filter((t) => t && t.thread) : [];
  const applied = Array.isArray(reply.applied) ? reply.applied : [];
  const kinds = Array.isArray(reply.parsed?.kinds) ? reply.parsed.kinds : [];
  const range = reply.parsed?.range;
  const filtered = f.kind != null || f.since_days != null;
  region.dataset.painted = '1';
  state.rows = [];
  state.sel = -1;

  if (!results.length && !threads.length && !filtered) {
    region.innerHTML = `<div class="empty">${icon('search')}<h3>Nothing found</h3>` +
      '<p>Try fewer or different words, a site name, or a rough time like “last week”.</p>' +
      (reply.semantic_available === false ? '<p class="small muted">Concept search is off on this build, so only exact words match.</p>' : '') +
      '</div>';
    delete region.dataset.painted;
    return;
  }

  const top = f.kind != null ? [] : (Array.isArray(reply.top_files) ? reply.top_files.filter((h) => h && h.event) : []);
  const topIds = new Set(top.map((h) => h.event.id));
  const topRows = top.map((t) => results.find((r) => r.event.id === t.event.id) || t);
  const rest = results.filter((r) => !topIds.has(r.event.id));
  const total = reply.total ?? results.length;
  const filesTotal = reply.files_total ?? top.length;

  const word = f.kind != null ? facetWord(f.kind) : 'memories';
  const one = word === 'memories' ? 'memory' : word.replace(/s$/, '');
  const sentence = results.length
    ? 'I found ' + (total === 1 ? '1 ' + one : total + ' ' + word) + (total > results.length ? ' · showing the top ' + results.length : '')
    : filtered ? 'No matches' : 'Related threads';

  const chips = applied.map((a) =>
    `<button type="button" class="badge applied" data-remove="${esc(a.kind)}" title="Remove this filter">${esc(a.label)}<span class="x">✕</span></button>`).join('') +
    (range && !applied.some((a) => a.kind === 'time') ? `<span class="badge">${esc(fmtRange(range.start, range.end))}</span>` : '') +
    kinds.map((k) => `<span class="badge blue">${esc(k)}</span>`).join('');

  let html = filterBar() + `<div class="search-meta"><span>${esc(sentence)}</span>${chips}</div>`;
  if (!results.length && filtered) {
    html += `<div class="empty small-empty">${icon('search')}<h3>No ${esc(word)} match</h3>` +
      `<p>Try <a role="button" tabindex="0" class="lnk" data-kind="">all results</a>${f.since_days != null ? ' or a longer time' : ''}.</p></div>`;
  }
  if (threads.length) {
    html += '<div class="thread-cards">' + threads.map(({ thread: t }) =>
      `<button type="button" class="thread-card" data-thread="${Number(t.id)}"><span class="tt">${icon(threadIcon(t.summary?.kind))}<span>${esc(t.title)}</span></span>` +
      `<span class="when">${esc(fmtRange(t.start_time, t.end_time))}</span>${countsLine(t.summary)}</button>`).join('') + '</div>';
  }
  const row = (hit) => {
    const i = state.rows.length;
    state.rows.push({ hit, terms });
    return resultRow(hit, i, terms);
  };
  if (topRows.length) {
    html += `<section class="files-first" aria-label="Files"><div class="sec-title">${icon('doc')}<span>Files</span><span class="n">${Number(filesTotal)}</span></div>` +
      `<div class="list">${topRows.map(row).join('')}</div>` +
      (filesTotal > topRows.length ? `<button type="button" class="see-all" data-kind="files">See all ${Number(filesTotal)} files</button>` : '') +
      (rest.length ? '<div class="sec-title other">Web pages and everything else</div>' : '') + '</section>';
  }
  html += `<div class="list">${rest.map(row).join('')}</div>`;
  region.innerHTML = html;

  // A screenshot's picture comes by address; one that cannot be had goes.
  wirePictures(region, { none: (img) => img.remove() });
}

function filterBar() {
  const f = state.filters;
  const facets = (state.chips.facets || []).filter((x) => Number(x.count) > 0 || x.id === f.kind);
  const chip = (id, label, count, ic) =>
    `<button type="button" class="fchip${(f.kind ?? '') === id ? ' on' : ''}" role="radio" aria-checked="${(f.kind ?? '') === id}" data-kind="${esc(id)}">` +
    `${ic ? icon(ic) : ''}<span>${esc(label)}</span><span class="n">${Number(count) || 0}</span></button>`;
  return '<div class="filter-bar"><div class="fchips" role="radiogroup" aria-label="Show">' +
    chip('', 'All', state.chips.total, null) + facets.map((x) => chip(String(x.id), x.label, x.count, facetIcon(x.id))).join('') + '</div>' +
    '<div class="fsel"><select id="f-time" aria-label="Time">' +
    TIMES.map(([v, l]) => `<option value="${v ?? ''}"${v === f.since_days ? ' selected' : ''}>${l}</option>`).join('') + '</select>' +
    `<select id="f-sort" aria-label="Sort"><option value="best">Best match</option><option value="new"${f.newest_first ? ' selected' : ''}>Newest first</option></select></div></div>`;
}

function resultRow(hit, i, terms) {
  const m = hit.event;
  const loc = locationLine(m);
  const excerpt = hit.snippet ? hl(hit.snippet, terms) : snippet(m, terms);
  const related = Array.isArray(hit.related) ? hit.related.filter(Boolean) : [];
  const shot = isShotLike(m);
  return `<div class="result" data-i="${i}" tabindex="-1">${srcIcon(m)}<div class="body">` +
    `<div class="result-title">${hl(titleOf(m), terms)}</div>` +
    `<div class="meta">${metaLine(m)}${hit.thread ? `<span class="dot"></span><a role="button" tabindex="0" class="lnk" data-thread="${Number(hit.thread.id)}">${esc(hit.thread.title)}</a>` : ''}</div>` +
    (loc ? `<div class="url" title="${esc(loc)}">${esc(loc)}</div>` : '') +
    (excerpt ? `<div class="snippet">${excerpt}</div>` : '') +
    (related.length ? '<div class="related">' + related.map((r, j) => {
      const t = titleOf(r);
      return `<button type="button" class="chip" data-rel="${j}" title="${esc(t)}">${icon(RELATED_ICON[r.source_type] ?? 'file')}<span>${esc(t)}</span></button>`;
    }).join('') + '</div>' : '') +
    '</div>' + (shot ? pictureMarkup(thumbnailSources(m.id), 'thumb') : '') +
    `<div class="actions"><button type="button" class="icon-btn" data-act="open" title="${shot ? 'Preview' : 'Open'}">${icon(shot ? 'image' : 'open')}</button>` +
    `<button type="button" class="icon-btn" data-act="more" title="More">${icon('more')}</button></div></div>`;
}

function openRow(screen, i) {
  const row = state.rows[i];
  if (!row) return;
  recordOpen(i);
  openMemory(row.hit.event, row.terms);
}

function wireResults(screen) {
  const { region, ctx } = screen;
  const again = () => run(screen, state.query);
  region.addEventListener('click', (e) => {
    const t = e.target;
    const thread = t.closest('[data-thread]');
    if (thread) {
      ctx.navigate('threads', { id: Number(thread.dataset.thread) });
      return;
    }
    const remove = t.closest('[data-remove]');
    if (remove) {
      if (remove.dataset.remove === 'time') state.filters.no_time = true;
      else state.filters.no_source = true;
      again();
      return;
    }
    const kind = t.closest('[data-kind]');
    if (kind) {
      state.filters.kind = kind.dataset.kind || null;
      again();
      return;
    }
    const rowEl = t.closest('.result');
    if (!rowEl) return;
    const i = Number(rowEl.dataset.i);
    const row = state.rows[i];
    if (!row) return;
    const act = t.closest('[data-act]');
    if (act?.dataset.act === 'open') {
      openRow(screen, i);
    } else if (act?.dataset.act === 'more') {
      const hit = row.hit;
      eventMenu(act, hit.event, {
        onDeleted: again,
        onOpenThread: hit.thread ? () => ctx.navigate('threads', { id: Number(hit.thread.id) }) : undefined,
      });
    } else if (t.closest('[data-rel]')) {
      const r = row.hit.related?.[Number(t.closest('[data-rel]').dataset.rel)];
      if (r) openMemory(r, row.terms);
    } else if (t.closest('img.thumb')) {
      previewScreenshot(row.hit.event, row.terms);
    } else if (!t.closest('button, a')) {
      select(i);
    }
  });
  region.addEventListener('dblclick', (e) => {
    const rowEl = e.target.closest('.result');
    if (rowEl && !e.target.closest('button, a, img.thumb')) openRow(screen, Number(rowEl.dataset.i));
  });
  region.addEventListener('change', (e) => {
    if (e.target.id === 'f-time') {
      state.filters.since_days = e.target.value === '' ? null : Number(e.target.value);
      again();
    } else if (e.target.id === 'f-sort') {
      state.filters.newest_first = e.target.value === 'new';
      again();
    }
  });
}

function select(i) {
  for (const el of document.querySelectorAll('#results .result.sel')) {
    el.classList.remove('sel');
    el.removeAttribute('aria-selected');
  }
  state.sel = i;
  if (i < 0) return;
  const el = document.querySelector(`#results .result[data-i="${i}"]`);
  if (!el) return;
  el.classList.add('sel');
  el.setAttribute('aria-selected', 'true');
  el.focus({ preventScroll: true });
  el.scrollIntoView({ block: 'nearest' });
}

function wireKeys(screen) {
  const { box } = screen;
  const onKey = (e) => {
    if (e.metaKey || e.ctrlKey || e.altKey) return;
    if (document.querySelector('.sheet-backdrop, .menu')) return;
    const rows = state.rows.length;
    const a = document.activeElement;
    const typing = a && (a.matches('input, textarea, select') || a.isContentEditable);
    if (typing) {
      if (a === box && e.key === 'ArrowDown' && rows) {
        e.preventDefault();
        select(0);
      }
      return;
    }
    if (!rows) return;
    const focusBox = () => {
      select(-1);
      box.focus();
    };
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      select(Math.min(rows - 1, state.sel + 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      if (state.sel <= 0) focusBox();
      else select(state.sel - 1);
    } else if (e.key === ' ' && state.sel >= 0) {
      e.preventDefault();
      previewResult(state.rows[state.sel].hit.event, state.rows[state.sel].terms);
    } else if (e.key === 'Enter' && state.sel >= 0) {
      e.preventDefault();
      openRow(screen, state.sel);
    } else if (e.key === 'Escape') {
      focusBox();
    } else if (e.key.length === 1 && !e.repeat) {
      box.focus();
    }
  };
  document.addEventListener('keydown', onKey, { signal: screen.signal });
}

// ---- Statistics and "Found it?" ----

function stopAsking() {
  clearTimeout(state.askTimer);
  state.askTimer = 0;
  for (const el of document.querySelectorAll('.foundit')) el.remove();
}

function sendStats(screen, reply, text) {
  const { region } = screen;
  const n = Array.isArray(reply.results) ? reply.results.length : 0;
  const run = state.run;
  call('stats_search', { results: n }).then((id) => {
    if (run === state.run) state.statsId = Number(id) || 0;
  }, () => {});
  stopAsking();
  if (!n || !text.trim()) return;
  state.askTimer = setTimeout(async () => {
    state.askTimer = 0;
    if (screen.signal.aborted || region.querySelector('.foundit') || state.typedAt == null) return;
    let due;
    try {
      due = await call('stats_prompt_due');
    } catch {
      return;
    }
    if (due !== true || screen.signal.aborted || region.querySelector('.foundit')) return;
    const box = document.createElement('div');
    box.className = 'foundit';
    box.setAttribute('role', 'status');
    box.innerHTML = '<span>Found it?</span><button type="button" class="btn sm" data-found="1">Yes</button><button type="button" class="btn sm" data-found="0">No</button>';
    region.append(box);
    const fade = setTimeout(() => {
      box.classList.add('fade');
      setTimeout(() => box.remove(), 700);
    }, 9000);
    for (const b of box.querySelectorAll('button')) {
      b.addEventListener('click', () => {
        clearTimeout(fade);
        call('stats_feedback', { found: b.dataset.found === '1' }).catch(() => {});
        box.textContent = 'Thanks';
        setTimeout(() => box.remove(), 1200);
      });
    }
  }, ASK_AFTER_MS);
}

function recordOpen(i) {
  const row = state.rows[i];
  const ms = state.typedAt == null ? 0 : Math.max(0, Date.now() - state.typedAt);
  state.typedAt = null;
  stopAsking();
  const m = row.hit.event;
  const isFile = FILE_KINDS.has(m.source_type) || (m.source_type === 'clipboard' && !!m.screenshot_reference);
  call('stats_found', { searchId: state.statsId || null, rank: i + 1, ms, isFile }).catch(() => {});
}
