// Tidy: what the native side suggests for Downloads, Desktop and Documents (proper names,
// things put together, space to get back, private files to keep safe), each applied after a
// plain confirmation and each undoable from a toast, its card's done row or the history.
//
// File names, group titles, destinations, suggested names and their reasons all come from
// the user's files, so they reach markup only through esc; a typed or suggested name is set
// as a field's value, never written into markup.

import { call } from '../api.js';
import { hydrateThumbs } from '../pictures.js';
import { extOf, tileKind, thumbTile } from '../lib/tiles.js';
import { esc, fmtBytes, fmtWhen, plural, fileName, toast, sheet, icon, registerIcons } from '../ui.js';
import { errorText, windowRows, drawingLife } from './common.js';

// The small file tiles, which the tests reach through this view.
export { extOf, tileKind, thumbTile, hydrateThumbs };

registerIcons({
  lbBRename: '<path d="M4 20h4L19.5 8.5a2.1 2.1 0 0 0-3-3L5 17z"/><path d="M14.5 7.5l3 3"/>',
  lbBMove: '<path d="M3.5 7a1.5 1.5 0 0 1 1.5-1.5h4l2 2h8a1.5 1.5 0 0 1 1.5 1.5v8.5a1.5 1.5 0 0 1-1.5 1.5H5a1.5 1.5 0 0 1-1.5-1.5z"/><path d="M9 13.5h6M12.8 11l2.4 2.5-2.4 2.5"/>',
  lbBRefresh: '<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3"/><path d="M19.5 4v4.5H15"/>',
  lbBLock: '<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3M12 14.5v2"/>',
});

// ---- Words ----

const cap = (s) => (s ? s[0].toUpperCase() + s.slice(1) : s);
const files = (n) => plural(n, 'file');
const bin = () => (window.__vm?.boot?.platform === 'Windows' ? 'Recycle Bin' : 'Trash');
const refreshBadge = () => window.__vm?.refreshTidyCount?.();

function privateLabel(folder) {
  const pieces = String(folder ?? '').split(/[\\/]/).filter(Boolean);
  return pieces.length ? pieces.slice(-2).join(' › ') : 'Documents › Private';
}

export function skippedNote(skipped) {
  const list = Array.isArray(skipped) ? skipped : [];
  if (!list.length) return '';
  return ' · ' + list.length + ' left alone: ' + list[0] + (list.length > 1 ? ', and ' + (list.length - 1) + ' more' : '');
}

// "move 3 files to Documents › Invoices", or "into 2 folders"; the short form has the bare number.
export function movePhrase(groups, short = false) {
  const n = groups.reduce((sum, g) => sum + g.files.length, 0);
  const count = short ? String(n) : files(n);
  return groups.length === 1 ? `move ${count} to ${groups[0].dest_label}` : `move ${count} into ${groups.length} folders`;
}

const SPACE_COLORS = { identical: '#007aff', installers: '#8e6cf0', videos: '#ff9f0a', unopened: '#32ade6' };
const spaceColor = (key) => (Object.hasOwn(SPACE_COLORS, key) ? SPACE_COLORS[key] : 'var(--accent)');

const DEFAULT_NOTE = 'Nothing is deleted. You can undo it any time in Tidy history.';
const LEAD = 'Suggestions only. Nothing changes until you click, and everything can be undone.';
const TIDY_TOAST = 'Okay — Vellumark won\'t suggest this again for now.';
const READING_NOTE = 'Still reading new files — more suggestions may follow.';
// While the library still has files to read, the view looks again this often.
const READING_RECHECK_MS = 2000;

const list = (x) => (Array.isArray(x) ? x : []);
function normalize(d) {
  const s = d && typeof d === 'object' ? d : {};
  return {
    renames: list(s.renames).map((r) => ({ ...r, found: list(r.found) })),
    groups: list(s.groups).map((g) => ({ ...g, files: list(g.files), thumbs: list(g.thumbs) })),
    space: list(s.space).map((c) => ({ ...c, items: list(c.items) })),
    safe: list(s.safe),
  };
}

// ---- The view ----

export function renderTidy(root, ctx) {
  const signal = drawingLife(root, ctx);
  const tok = Math.random().toString(36).slice(2);
  root.innerHTML = `<div class="lbB-wrap lbB-tidy" data-lbb-tok="${tok}">` +
    `<div class="lbB-top"><div><p class="lbB-lead">${esc(LEAD)}</p>` +
    `<p class="lbB-reading" id="t-reading" hidden><span class="spinner"></span>${esc(READING_NOTE)}</p></div><span class="grow"></span>` +
    `<button type="button" class="btn" id="t-again">${icon('lbBRefresh')}Check again</button>` +
    '<button type="button" class="btn primary" id="t-both" hidden></button></div>' +
    '<div id="body"></div><div id="histwrap"></div></div>';
  const wrap = root.firstElementChild;
  const S = {
    ctx, wrap, data: null, settings: null, hist: [], names: new Map(), chk: new Set(), showAll: false,
    grp: new Set(), items: new Set(), expanded: false, done: new Map(), busy: false, token: 0, htoken: 0,
    body: wrap.querySelector('#body'), again: wrap.querySelector('#t-again'), both: wrap.querySelector('#t-both'),
    hwrap: wrap.querySelector('#histwrap'), cards: null, fileLists: new Map(), reading: false, readTimer: 0,
    readNote: wrap.querySelector('#t-reading'),
    alive: () => !signal.aborted,
  };
  S.again.addEventListener('click', () => load(S, true));
  S.both.addEventListener('click', () => applyBoth(S));
  S.hwrap.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-h]');
    if (b) undoFromHistory(S, b);
  });
  return load(S, true);
}

function stateBlock(iconHtml, title, text, extra = '') {
  return `<div class="lbB-state">${iconHtml}<h3>${esc(title)}</h3><p>${esc(text)}</p>${extra}</div>`;
}

async function load(S, loader) {
  const my = ++S.token;
  if (loader) {
    S.cards = null;
    S.body.innerHTML = stateBlock('<span class="spinner"></span>', 'Looking through your folders…',
      'Vellumark is checking Downloads, Desktop and Documents on this computer. This can take a few seconds.');
    S.again.disabled = true;
  }
  let settings = null;
  let data = null;
  let failed = false;
  let error = null;
  let reading = false;
  try {
    settings = await call('get_settings');
    if (settings?.tidy_on !== false) {
      data = await call('tidy_suggestions');
      reading = await stillReading();
    }
  } catch (e) {
    failed = true;
    error = e;
  }
  if (my !== S.token || !S.alive()) return;
  clearTimeout(S.readTimer);
  S.reading = reading && !failed;
  S.again.disabled = false;
  S.settings = settings;
  if (failed || settings?.tidy_on === false) {
    S.data = null;
    S.cards = null;
    S.both.hidden = true;
    S.body.innerHTML = failed
      ? stateBlock(`<span class="warn">${icon('warning')}</span>`, "Couldn't check just now",
        errorText(error, 'Something went wrong while looking through your folders.'))
      : stateBlock(icon('tidy'), 'Tidy is switched off', "You can turn it back on in Settings. Nothing is changed while it's off.",
        '<button type="button" class="btn primary" data-act="settings">Open Settings</button>');
    S.body.querySelector('[data-act="settings"]')?.addEventListener('click', () => S.ctx.navigate('settings', { tab: 'privacy' }));
    loadHistory(S);
    return;
  }
  S.data = normalize(data);
  S.done.clear();
  S.names.clear();
  S.expanded = false;
  S.showAll = false;
  S.chk = new Set(S.data.renames.map((r) => r.path));
  S.grp = new Set(S.data.groups.map((g) => g.id));
  S.items = new Set(S.data.space.flatMap((c) => c.items.map((f) => f.path)));
  paintCards(S);
  loadHistory(S);
  if (S.reading) S.readTimer = setTimeout(() => recheckReading(S, my), READING_RECHECK_MS);
}

// Whether the library has files it has not read yet (files just arrived): then an empty
// list is not yet the answer. A failed question counts as no.
async function stillReading() {
  try {
    return (await call('catchup_status'))?.running === true;
  } catch {
    return false;
  }
}

// Looks again until the library has read everything, then loads the suggestions afresh.
async function recheckReading(S, token) {
  if (token !== S.token || !S.alive()) return;
  if (await stillReading()) {
    if (token === S.token && S.alive()) S.readTimer = setTimeout(() => recheckReading(S, token), READING_RECHECK_MS);
    return;
  }
  if (token === S.token && S.alive()) load(S, false);
}

// ---- Cards ----

const CARDS = [['names', 'var(--accent)'], ['move', '#5e5ce6'], ['space', 'var(--green)'], ['safe', 'var(--orange)']];

function paintCards(S) {
  const d = S.data;
  if (!d || !S.alive()) return;
  const any = d.renames.length || d.groups.length || d.space.some((c) => c.items.length) || d.safe.length || S.done.size;
  S.readNote.hidden = !(S.reading && any);
  if (!any) {
    S.cards = null;
    S.body.innerHTML = S.reading
      ? stateBlock('<span class="spinner"></span>', 'Still reading your files…',
        'Vellumark is looking at files that just arrived in your folders. Suggestions show up here in a moment.')
      : stateBlock(icon('checkCircle'), 'Everything looks tidy.',
        'Nothing to suggest in Downloads, Desktop or Documents right now. Vellumark keeps checking quietly in the background.');
    updateBoth(S);
    return;
  }
  if (!S.cards) {
    S.body.innerHTML = CARDS.map(([key, hue]) => `<section class="lbB-tcard" id="t-${key}" style="--c:${hue}"></section>`).join('');
    S.cards = {};
    for (const [key] of CARDS) {
      const el = S.body.querySelector('#t-' + key);
      S.cards[key] = el;
      el.addEventListener('click', (e) => onCardClick(S, key, e));
      el.addEventListener('change', (e) => onCardChange(S, key, e));
      el.addEventListener('input', (e) => onCardInput(S, e));
    }
  }
  paintNames(S);
  paintMove(S);
  paintSpace(S);
  paintSafe(S);
  updateBoth(S);
}

function head(ic, title, desc, buttons) {
  return `<div class="lbB-hd"><span class="lbB-ic">${icon(ic)}</span>` +
    `<div class="tt"><b>${esc(title)}</b><span>${esc(desc)}</span></div><div class="r">${buttons}</div></div>`;
}
const ghost = (act, label, title = '') =>
  `<button type="button" class="lbB-ghost" data-act="${act}"${title ? ` title="${esc(title)}"` : ''}>${esc(label)}</button>`;
const primary = (act, label, disabled) =>
  `<button type="button" class="btn primary" data-act="${act}"${disabled ? ' disabled' : ''}>${esc(label)}</button>`;

// A card with a done entry shows only its done row; one with nothing to show is hidden.
function doneRow(S, key, el) {
  const entry = S.done.get(key);
  if (!entry) return false;
  el.hidden = false;
  el.innerHTML = `<div class="lbB-done"><span class="ok">${icon('check')}</span>` +
    `<div class="msg">${esc(entry.msg)}<div class="sub">You can undo this any time in Tidy history.</div></div>` +
    `<button type="button" class="btn" data-act="undo-done">${key === 'space' ? 'Put back' : 'Undo'}</button></div>`;
  return true;
}

// ---- Card 1: proper names ----

const nameOf = (S, r) => String(S.names.get(r.path) ?? r.new_name ?? '').trim();
const tickedRenames = (S) => (S.data ? S.data.renames.filter((r) => S.chk.has(r.path)) : []);

function renameButton(S) {
  const n = tickedRenames(S).length;
  return n ? ['Rename ' + files(n), false] : ['Tick files to rename', true];
}

function renameRow(S, i) {
  const r = S.data.renames[i];
  const found = r.found.map((w) => String(w ?? ''));
  return `<div class="lbB-rn${i === 0 ? ' first' : ''}" data-i="${i}">` +
    `<input type="checkbox" class="lbB-cb" data-act="tick" aria-label="Include this file"${S.chk.has(r.path) ? ' checked' : ''}>` +
    `<span class="old" title="${esc(r.old_name)}">${esc(r.old_name)}</span><span class="arr">→</span>` +
    '<input type="text" class="nm" data-act="name" aria-label="New name" spellcheck="false" autocomplete="off">' +
    `<span class="why" title="${esc(found.join(', '))}">found ${found.slice(0, 2).map((w) => `<mark>${esc(w)}</mark>`).join(', ')}</span>` +
    '<span class="lbB-racts"><button type="button" class="btn sm lbB-rowbtn" data-act="rename-one" title="Rename just this file">Rename</button>' +
    '<button type="button" class="lbB-ghost skip" data-act="skip" title="Leave this file as it is">Skip</button></span></div>';
}

// The names are values of the fields, filled in after each drawing.
function fillNames(S, rowsEl) {
  for (const row of rowsEl.querySelectorAll('.lbB-rn')) {
    const r = S.data.renames[Number(row.dataset.i)];
    row.querySelector('input.nm').value = S.names.get(r.path) ?? r.new_name ?? '';
  }
}

function paintNames(S) {
  const el = S.cards.names;
  if (doneRow(S, 'names', el)) return;
  const rows = S.data.renames;
  el.hidden = !rows.length;
  if (!rows.length) {
    el.replaceChildren();
    return;
  }
  const [label, disabled] = renameButton(S);
  const shown = S.showAll ? rows.length : Math.min(5, rows.length);
  el.innerHTML = head('lbBRename', 'Give ' + files(rows.length) + ' proper names', "Named after what's inside them. Edit any name before you rename.",
    ghost('hide-all', 'Not now') + primary('apply', label, disabled)) +
    '<div class="lbB-rns"></div>' +
    (rows.length > 5 && !S.showAll ? `<button type="button" class="lbB-link lbB-more" data-act="more">+ ${rows.length - 5} more</button>` : '');
  const host = el.querySelector('.lbB-rns');
  if (S.showAll) {
    windowRows(host, shown, (i) => renameRow(S, i), { guess: 45, onPaint: (body) => fillNames(S, body) });
  } else {
    let html = '';
    for (let i = 0; i < shown; i++) html += renameRow(S, i);
    host.innerHTML = html;
    fillNames(S, host);
  }
}

function renameList(S, rows) {
  const items = rows.slice(0, 4).map((r) => `<li><span class="old">${esc(r.old_name)}</span> → <b>${esc(nameOf(S, r))}</b></li>`);
  if (rows.length > 4) items.push(`<li class="more">and ${rows.length - 4} more</li>`);
  return items.join('');
}

async function applyNames(S, btn) {
  if (S.busy) return;
  const rows = tickedRenames(S);
  if (rows.some((r) => !nameOf(S, r))) {
    toast('Every ticked file needs a name.');
    return;
  }
  if (!await summary('rename ' + files(rows.length), DEFAULT_NOTE, renameList(S, rows))) return;
  await action(S, btn, async () => {
    const rep = await call('tidy_rename', { items: rows.map((r) => [r.path, nameOf(S, r)]) });
    if (!rep?.done) {
      toast(rep?.skipped?.length ? 'Nothing was renamed: ' + rep.skipped[0] : 'Nothing was renamed.');
      return;
    }
    finish(S, 'names', files(rep.done) + ' renamed' + skippedNote(rep.skipped), [rep.group_id]);
  });
}

function renameOne(S, btn, r) {
  if (S.busy) return;
  const name = nameOf(S, r);
  if (!name) {
    toast('Type a name first.');
    return;
  }
  rowAction(S, btn, async () => {
    const rep = await call('tidy_rename', { items: [[r.path, name]] });
    if (!rep?.done) {
      toast(rep?.skipped?.length ? 'Not renamed: ' + rep.skipped[0] : 'Nothing was renamed.');
      return false;
    }
    dropRename(S, r);
    paintCards(S);
    refreshBadge();
    loadHistory(S);
    undoToast(S, 'Renamed to “' + name + '”', [rep.group_id]);
    return true;
  });
}

function dropRename(S, r) {
  S.data.renames = S.data.renames.filter((x) => x !== r);
  S.chk.delete(r.path);
}

// ---- Card 2: put things together ----

const tickedGroups = (S) => (S.data ? S.data.groups.filter((g) => S.grp.has(g.id)) : []);

function moveRow(S, g, i) {
  const n = g.files.length;
  return `<div class="lbB-mv" data-i="${i}">` +
    `<input type="checkbox" class="lbB-cb" data-act="tick" aria-label="Include these files"${S.grp.has(g.id) ? ' checked' : ''}>` +
    `<div class="lbB-stack">${g.thumbs.slice(0, 3).map((t) => thumbTile(t?.path)).join('')}</div>` +
    `<div class="txt"><b>${esc(g.title)}</b><div class="small muted">${esc(g.description)}</div></div>` +
    `<span class="arrow">→</span><span class="lbB-fold">${icon('folder')}${esc(g.dest_label)}</span>` +
    `<span class="lbB-racts"><button type="button" class="btn sm lbB-rowbtn" data-act="move-one" title="${esc('Move just these files to ' + g.dest_label)}">${n === 1 ? 'Move' : 'Move these ' + n}</button>` +
    ghost('hide-one', 'Not now') + '</span></div>';
}

function paintMove(S) {
  const el = S.cards.move;
  if (doneRow(S, 'move', el)) return;
  const groups = S.data.groups;
  el.hidden = !groups.length;
  if (!groups.length) {
    el.replaceChildren();
    return;
  }
  const ticked = tickedGroups(S);
  el.innerHTML = head('lbBMove', 'Put things together', 'Files that belong together, moved into one folder.',
    ghost('hide-all', 'Not now') + (ticked.length ? primary('apply', cap(movePhrase(ticked)), false) : primary('apply', 'Tick files to move', true))) +
    groups.map((g, i) => moveRow(S, g, i)).join('');
  hydrateThumbs(el);
}

function moveList(groups) {
  return groups.map((g) => `<li>${esc(files(g.files.length))} → <b>${esc(g.dest_label)}</b></li>`).join('');
}

// Moves the groups one after another. The first command error stops the loop: with nothing
// moved yet it is the error of the whole move, else the moves made stand and it is kept.
async function moveGroups(groups) {
  const out = { gids: [], done: 0, moved: 0, skipped: [], failed: false, failure: null };
  for (const g of groups) {
    let rep;
    try {
      rep = await call('tidy_move', { args: { files: g.files, dest_dir: g.dest_dir, label: g.dest_label, kind: 'group' } });
    } catch (e) {
      if (!out.moved) throw e;
      out.failed = true;
      out.failure = e;
      break;
    }
    if (rep?.done) {
      out.gids.push(rep.group_id);
      out.done += rep.done;
      out.moved++;
    }
    out.skipped.push(...list(rep?.skipped));
  }
  return out;
}

async function applyMove(S, btn) {
  if (S.busy) return;
  const groups = tickedGroups(S);
  if (!groups.length || !await summary(movePhrase(groups), DEFAULT_NOTE, moveList(groups))) return;
  await action(S, btn, async () => {
    const res = await moveGroups(groups);
    if (!res.moved) {
      toast(res.skipped.length ? 'Nothing was moved: ' + res.skipped[0] : 'Nothing was moved.');
      return;
    }
    finish(S, 'move', files(res.done) + ' moved into ' + plural(res.moved, 'folder') + skippedNote(res.skipped), res.gids);
    if (res.failed) toast(errorText(res.failure, "One group couldn't be moved."));
  });
}

function moveOne(S, btn, g) {
  if (S.busy) return;
  rowAction(S, btn, async () => {
    const res = await moveGroups([g]);
    if (!res.moved) {
      toast(res.skipped.length ? 'Not moved: ' + res.skipped[0] : 'Nothing was moved.');
      return false;
    }
    S.data.groups = S.data.groups.filter((x) => x !== g);
    S.grp.delete(g.id);
    paintCards(S);
    refreshBadge();
    loadHistory(S);
    undoToast(S, 'Moved ' + files(res.done) + ' to ' + g.dest_label + skippedNote(res.skipped), res.gids);
    return true;
  });
}

// ---- The combined button ----

function updateBoth(S) {
  const renames = tickedRenames(S);
  const groups = tickedGroups(S);
  const show = !!S.data && !S.busy && renames.length > 0 && groups.length > 0 && !S.done.has('names') && !S.done.has('move');
  S.both.hidden = !show;
  if (show) S.both.textContent = cap(bothPhrase(renames, groups));
}

const bothPhrase = (renames, groups) => 'rename ' + files(renames.length) + ' and ' + movePhrase(groups, true);

async function applyBoth(S) {
  if (S.busy || S.both.hidden) return;
  const renames = tickedRenames(S);
  const groups = tickedGroups(S);
  if (renames.some((r) => !nameOf(S, r))) {
    toast('Every ticked file needs a name.');
    return;
  }
  if (!await summary(bothPhrase(renames, groups), DEFAULT_NOTE, renameList(S, renames) + moveList(groups))) return;
  await action(S, S.both, async () => {
    const rep = await call('tidy_rename', { items: renames.map((r) => [r.path, nameOf(S, r)]) });
    let res;
    try {
      res = await moveGroups(groups);
    } catch (e) {
      res = { gids: [], done: 0, moved: 0, skipped: [], failed: true, failure: e };
    }
    const renamed = rep?.done ?? 0;
    const gids = [];
    if (renamed) {
      S.done.set('names', { msg: files(renamed) + ' renamed' + skippedNote(rep.skipped), gids: [rep.group_id].filter((g) => g != null) });
      gids.push(rep.group_id);
    }
    if (res.moved) {
      S.done.set('move', { msg: files(res.done) + ' moved into ' + plural(res.moved, 'folder') + skippedNote(res.skipped), gids: res.gids });
      gids.push(...res.gids);
    }
    if (!renamed && !res.moved) {
      toast('Nothing was changed.');
    } else {
      paintCards(S);
      refreshBadge();
      loadHistory(S);
      const parts = [];
      if (renamed) parts.push(files(renamed) + ' renamed');
      if (res.moved) parts.push(files(res.done) + ' moved');
      undoToast(S, parts.join(' and '), gids);
    }
    if (res.failed) toast(errorText(res.failure, "Some files couldn't be moved."));
  });
}

// ---- Card 3: space you can get back ----

const shownCategories = (S) => S.data.space.filter((c) => c.items.length);

function spaceSums(S) {
  let bytes = 0;
  let count = 0;
  for (const c of shownCategories(S)) {
    for (const f of c.items) {
      if (S.items.has(f.path)) {
        bytes += Number(f.size) || 0;
        count++;
      }
    }
  }
  return { bytes, count };
}

function spaceTitle(S) {
  const { bytes, count } = spaceSums(S);
  return 'Space you can get back: ' + (count ? fmtBytes(bytes) : 'nothing ticked');
}

function spaceButton(S) {
  const { count } = spaceSums(S);
  return count ? ['Move ' + files(count) + ' to the ' + bin(), false] : ['Tick files to remove', true];
}

function categoryRow(S, c, ci) {
  const ticked = c.items.filter((f) => S.items.has(f.path));
  const size = ticked.reduce((n, f) => n + (Number(f.size) || 0), 0);
  const n = c.items.length;
  return `<div class="lbB-fr" data-c="${ci}">` +
    `<input type="checkbox" class="lbB-cb" data-act="cat" aria-label="${esc(c.title)}"${ticked.length === n ? ' checked' : ''}>` +
    `<span class="dot" style="background:${spaceColor(c.key)}"></span>` +
    `<span class="nm">${esc(c.title)}${c.key === 'identical' ? ' · <span>the newest stays</span>' : ''}</span>` +
    `<span class="sz">${ticked.length ? esc(fmtBytes(size)) : '—'}</span>` +
    `<span class="n">${ticked.length === n ? files(n) : ticked.length + ' of ' + n}</span></div>`;
}

function fileRow(S, c, ci, i) {
  const f = c.items[i];
  return `<div class="lbB-fi" data-c="${ci}" data-i="${i}">` +
    `<input type="checkbox" class="lbB-cb" data-act="file" aria-label="${esc(f.name)}"${S.items.has(f.path) ? ' checked' : ''}>` +
    `<span class="nm" title="${esc(f.path)}">${esc(f.name)}<small>${esc(f.why)}</small></span>` +
    '<button type="button" class="lbB-ghost hide" data-act="hide-file">Not now</button>' +
    `<span class="sz">${esc(fmtBytes(f.size))}</span></div>`;
}

function paintSpace(S) {
  const el = S.cards.space;
  if (doneRow(S, 'space', el)) return;
  const cats = shownCategories(S);
  el.hidden = !cats.length;
  if (!cats.length) {
    el.replaceChildren();
    return;
  }
  const total = cats.reduce((n, c) => n + (Number(c.bytes) || 0), 0) || 1;
  const [label, disabled] = spaceButton(S);
  el.innerHTML = head('trash', spaceTitle(S), 'Goes to the ' + bin() + ', so you can always put it back.',
    ghost('hide-all', 'Not now') + ghost('expand', S.expanded ? 'Hide the files' : 'See the files') + primary('apply', label, disabled)) +
    '<div class="lbB-bar">' + cats.map((c) =>
      `<i style="width:${((Number(c.bytes) || 0) / total * 100).toFixed(1)}%;background:${spaceColor(c.key)}" title="${esc(c.title)}"></i>`).join('') + '</div>' +
    S.data.space.map((c, ci) => (c.items.length
      ? categoryRow(S, c, ci) + (S.expanded ? `<div class="lbB-files" data-c="${ci}"><div></div></div>` : '')
      : '')).join('');
  markMixed(S, el);
  S.fileLists = new Map();
  for (const box of el.querySelectorAll('.lbB-files')) {
    const ci = Number(box.dataset.c);
    const c = S.data.space[ci];
    const list = windowRows(box.firstElementChild, c.items.length, (i) => fileRow(S, c, ci, i), { guess: 32 });
    // The box is as tall as its rows up to its limit, so it has its height only once the
    // first drawing put the spacers in: the rows it shows are drawn again then.
    list.refresh();
    S.fileLists.set(ci, list);
  }
}

function markMixed(S, el) {
  for (const row of el.querySelectorAll('.lbB-fr')) {
    const c = S.data.space[Number(row.dataset.c)];
    const ticked = c.items.filter((f) => S.items.has(f.path)).length;
    row.querySelector('input').indeterminate = ticked > 0 && ticked < c.items.length;
  }
}

// After a tick: the totals, the category rows and the button, without redrawing the lists.
function updateSpace(S) {
  const el = S.cards.space;
  el.querySelector('.lbB-hd .tt b').textContent = spaceTitle(S);
  for (const row of el.querySelectorAll('.lbB-fr')) {
    const ci = Number(row.dataset.c);
    row.outerHTML = categoryRow(S, S.data.space[ci], ci);
  }
  markMixed(S, el);
  const [label, disabled] = spaceButton(S);
  const btn = el.querySelector('[data-act="apply"]');
  btn.textContent = label;
  btn.disabled = disabled;
}

async function applySpace(S, btn) {
  if (S.busy) return;
  const paths = shownCategories(S).flatMap((c) => c.items.filter((f) => S.items.has(f.path)).map((f) => f.path));
  const { bytes } = spaceSums(S);
  const where = 'the ' + bin();
  const note = `Nothing is deleted for good. You can put them back from ${where}, or with Undo in Tidy history.`;
  if (!paths.length || !await summary(`move ${files(paths.length)} (${fmtBytes(bytes)}) to ${where}`, note, '')) return;
  await action(S, btn, async () => {
    const rep = await call('tidy_trash', { files: paths });
    if (!rep?.done) {
      toast(rep?.skipped?.length ? 'Nothing was moved: ' + rep.skipped[0] : 'Nothing was moved.');
      return;
    }
    finish(S, 'space', fmtBytes(rep.bytes) + ' moved to ' + where + skippedNote(rep.skipped), [rep.group_id]);
  });
}

function hideFile(S, path) {
  for (const c of S.data.space) {
    c.items = c.items.filter((f) => f.path !== path);
    c.bytes = c.items.reduce((n, f) => n + (Number(f.size) || 0), 0);
    c.count = c.items.length;
  }
  S.items.delete(path);
  paintCards(S);
  call('tidy_hide', { kind: 'file', key: path }).catch(() => {}).finally(refreshBadge);
}

// ---- Card 4: keep these safe ----

function paintSafe(S) {
  const el = S.cards.safe;
  if (doneRow(S, 'safe', el)) return;
  const rows = S.data.safe;
  el.hidden = !rows.length;
  if (!rows.length) {
    el.replaceChildren();
    return;
  }
  const folder = privateLabel(S.settings?.private_folder);
  el.innerHTML = head('lbBLock', 'Keep these safe', files(rows.length) + ' in Downloads or Desktop look private.',
    ghost('hide-all', 'Leave them') + primary('apply', 'Move ' + files(rows.length) + ' to ' + folder, false)) +
    rows.map((f) => `<div class="lbB-safe">${thumbTile(f.path)}<span class="nm" title="${esc(f.path)}">${esc(f.name)}</span>` +
      `<span class="lbl">${esc(f.label)}</span></div>`).join('') +
    `<div class="lbB-note">${icon('lock')}<span>${esc('Checked on this computer. Nothing is uploaded. They move to ' + folder + ' and are never deleted.')}</span></div>`;
  hydrateThumbs(el);
}

async function applySafe(S, btn) {
  if (S.busy) return;
  const paths = S.data.safe.map((f) => f.path);
  const folder = privateLabel(S.settings?.private_folder);
  if (!paths.length || !await summary('move ' + files(paths.length) + ' to ' + folder, DEFAULT_NOTE, '')) return;
  await action(S, btn, async () => {
    const rep = await call('tidy_keep_safe', { files: paths });
    if (!rep?.done) {
      toast(rep?.skipped?.length ? 'Nothing was moved: ' + rep.skipped[0] : 'Nothing was moved.');
      return;
    }
    finish(S, 'safe', files(rep.done) + ' moved to ' + folder + skippedNote(rep.skipped), [rep.group_id]);
  });
}

// ---- The cards' events ----

function onCardClick(S, key, e) {
  const b = e.target.closest('button[data-act]');
  if (!b || b.disabled) return;
  const act = b.dataset.act;
  if (act === 'undo-done') return undoDone(S, key, b);
  if (act === 'hide-all') return hideAll(S, key);
  if (act === 'apply') return { names: applyNames, move: applyMove, space: applySpace, safe: applySafe }[key](S, b);
  if (key === 'names') {
    if (act === 'more') {
      S.showAll = true;
      return paintNames(S);
    }
    const r = S.data.renames[Number(b.closest('.lbB-rn')?.dataset.i)];
    if (!r) return undefined;
    if (act === 'rename-one') return renameOne(S, b, r);
    if (act === 'skip') {
      dropRename(S, r);
      paintCards(S);
      return hideOne('rename', r.path);
    }
  }
  if (key === 'move') {
    const g = S.data.groups[Number(b.closest('.lbB-mv')?.dataset.i)];
    if (!g) return undefined;
    if (act === 'move-one') return moveOne(S, b, g);
    if (act === 'hide-one') {
      S.data.groups = S.data.groups.filter((x) => x !== g);
      S.grp.delete(g.id);
      paintCards(S);
      return hideOne('group', g.id);
    }
  }
  if (key === 'space') {
    if (act === 'expand') {
      S.expanded = !S.expanded;
      return paintSpace(S);
    }
    if (act === 'hide-file') {
      const row = b.closest('.lbB-fi');
      const f = S.data.space[Number(row?.dataset.c)]?.items[Number(row?.dataset.i)];
      if (f) hideFile(S, f.path);
    }
  }
  return undefined;
}

function onCardChange(S, key, e) {
  const box = e.target;
  if (!(box instanceof HTMLInputElement) || box.type !== 'checkbox') return;
  if (key === 'names') {
    const r = S.data.renames[Number(box.closest('.lbB-rn')?.dataset.i)];
    if (!r) return;
    if (box.checked) S.chk.add(r.path);
    else S.chk.delete(r.path);
    const [label, disabled] = renameButton(S);
    const btn = S.cards.names.querySelector('[data-act="apply"]');
    btn.textContent = label;
    btn.disabled = disabled;
  } else if (key === 'move') {
    const g = S.data.groups[Number(box.closest('.lbB-mv')?.dataset.i)];
    if (!g) return;
    if (box.checked) S.grp.add(g.id);
    else S.grp.delete(g.id);
    const ticked = tickedGroups(S);
    const btn = S.cards.move.querySelector('.lbB-hd [data-act="apply"]');
    btn.textContent = ticked.length ? cap(movePhrase(ticked)) : 'Tick files to move';
    btn.disabled = !ticked.length;
  } else if (key === 'space') {
    const row = box.closest('[data-c]');
    const ci = Number(row?.dataset.c);
    const c = S.data.space[ci];
    if (!c) return;
    if (box.dataset.act === 'cat') {
      for (const f of c.items) {
        if (box.checked) S.items.add(f.path);
        else S.items.delete(f.path);
      }
      S.fileLists?.get(ci)?.refresh();
    } else {
      const f = c.items[Number(row.dataset.i)];
      if (!f) return;
      if (box.checked) S.items.add(f.path);
      else S.items.delete(f.path);
    }
    updateSpace(S);
  }
  updateBoth(S);
}

function onCardInput(S, e) {
  const field = e.target;
  if (field.dataset?.act !== 'name') return;
  const r = S.data.renames[Number(field.closest('.lbB-rn')?.dataset.i)];
  if (r) S.names.set(r.path, field.value);
}

// ---- Hiding ----

function hideOne(kind, key) {
  call('tidy_hide', { kind, key }).catch(() => {}).finally(refreshBadge);
}

function hideAll(S, card) {
  const d = S.data;
  let kind;
  let keys;
  if (card === 'names') {
    kind = 'rename';
    keys = d.renames.map((r) => r.path);
    d.renames = [];
    S.chk.clear();
  } else if (card === 'move') {
    kind = 'group';
    keys = d.groups.map((g) => g.id);
    d.groups = [];
    S.grp.clear();
  } else if (card === 'space') {
    kind = 'file';
    keys = shownCategories(S).flatMap((c) => c.items.map((f) => f.path));
    for (const c of d.space) {
      c.items = [];
      c.bytes = 0;
      c.count = 0;
    }
    S.items.clear();
  } else {
    kind = 'safe';
    keys = d.safe.map((f) => f.path);
    d.safe = [];
  }
  paintCards(S);
  Promise.all(keys.map((key) => call('tidy_hide', { kind, key }).catch(() => {}))).then(() => {
    refreshBadge();
    toast(TIDY_TOAST);
  });
}

// ---- Confirming, acting and finishing ----

function summary(phrase, note, listHtml) {
  return sheet(
    `<h3>${esc(cap(phrase) + '?')}</h3><p>${esc('This will ' + phrase + '. ' + note)}</p>` +
    (listHtml ? `<ul class="lbB-sumlist">${listHtml}</ul>` : '') +
    '<div class="buttons"><button type="button" class="btn" data-result="cancel">Cancel</button>' +
    '<button type="button" class="btn primary" data-result="apply">Apply</button></div>',
  ).then((r) => r === 'apply');
}

function spin(btn) {
  const label = btn.innerHTML;
  btn.disabled = true;
  btn.innerHTML = '<span class="spinner"></span>';
  return () => {
    if (!btn.isConnected) return;
    btn.disabled = false;
    btn.innerHTML = label;
  };
}

// A card's button: one action at a time across the view; the button comes back unless the
// card was finished.
async function action(S, btn, run) {
  if (S.busy) return;
  S.busy = true;
  updateBoth(S);
  const restore = spin(btn);
  try {
    await run();
  } catch (e) {
    toast(errorText(e, "That didn't work. Nothing was changed."));
  }
  restore();
  S.busy = false;
  updateBoth(S);
}

async function rowAction(S, btn, run) {
  if (S.busy) return;
  S.busy = true;
  updateBoth(S);
  const restore = spin(btn);
  let ok = false;
  try {
    ok = await run();
  } catch (e) {
    toast(errorText(e, "That didn't work. Nothing was changed."));
  }
  if (!ok) restore();
  S.busy = false;
  updateBoth(S);
}

function finish(S, key, msg, gids) {
  const groups = gids.filter((g) => g != null);
  S.done.set(key, { msg, gids: groups });
  paintCards(S);
  refreshBadge();
  loadHistory(S);
  undoToast(S, msg, groups);
}

function undoToast(S, msg, gids) {
  const groups = gids.filter((g) => g != null);
  toast(msg, {
    label: 'Undo',
    run: async () => {
      if (await undoGroups(S, groups)) {
        toast('Undone');
        load(S, false);
      }
    },
  });
}

async function undoDone(S, key, btn) {
  const entry = S.done.get(key);
  if (!entry) return;
  btn.disabled = true;
  if (await undoGroups(S, entry.gids)) {
    toast(key === 'space' ? 'Put back where they were' : 'Undone');
    load(S, false);
  } else if (btn.isConnected) {
    btn.disabled = false;
  }
}

function changedSheet(name) {
  return sheet(
    `<div class="warn-icon">${icon('warning')}</div><h3>This file was changed since Tidy moved it.</h3>` +
    `<p>${esc('“' + name + '” has been edited. Put it back anyway?')}</p>` +
    '<div class="buttons"><button type="button" class="btn" data-result="leave">Leave it</button>' +
    '<button type="button" class="btn primary" data-result="force">Put it back anyway</button></div>',
  );
}

// Undoes the groups one after another; true only when every one came back.
async function undoGroups(S, gids) {
  let all = true;
  for (const group of gids) {
    try {
      let rep = await call('tidy_undo', { group });
      if (rep?.Changed) {
        if (await changedSheet(rep.Changed.name ?? '') !== 'force') {
          all = false;
          continue;
        }
        rep = await call('tidy_undo', { group, force: true });
      }
      if (rep?.Missing) toast('Couldn\'t put back “' + (rep.Missing.name ?? '') + '” — it isn\'t where Tidy left it any more.');
      if (!rep?.Done) all = false;
    } catch (e) {
      toast(errorText(e, "That couldn't be undone."));
      all = false;
    }
  }
  refreshBadge();
  loadHistory(S);
  return all;
}

// ---- History ----

async function loadHistory(S) {
  const my = ++S.htoken;
  let entries;
  try {
    entries = await call('tidy_history');
  } catch {
    entries = [];
  }
  if (my !== S.htoken || !S.alive()) return;
  S.hist = list(entries);
  paintHistory(S);
}

function paintHistory(S) {
  const rows = S.hist.slice(0, 20).map((h, i) => `<div class="lbB-hrow"><span class="when">${esc(fmtWhen(h.ts_ms))}</span>` +
    `<span class="what${h.undone ? ' undone' : ''}">${esc(h.summary)}</span>` +
    (h.undone ? '<span class="st">Undone</span>' : `<button type="button" class="btn sm" data-h="${i}">Undo</button>`) + '</div>');
  S.hwrap.innerHTML = '<h2 class="lbB-sech">Tidy history <small>· undo anything, any time</small></h2>' +
    `<div class="lbB-hist">${rows.join('') || '<div class="lbB-hrow"><span class="what">Nothing yet. Changes you make here will show up so you can undo them.</span></div>'}</div>` +
    `<div class="lbB-note">${icon('shield')}<span>${esc('Tidy never deletes anything for good. Removed files go to the ' + bin() + '.')}</span></div>`;
}

// The group's id is kept as the reply gave it: the native side may name groups by text.
async function undoFromHistory(S, btn) {
  const entry = S.hist[Number(btn.dataset.h)];
  if (!entry) return;
  btn.disabled = true;
  if (await undoGroups(S, [entry.group_id])) {
    toast('Undone');
    load(S, false);
  } else if (btn.isConnected) {
    btn.disabled = false;
  }
}
