// Grab text: the words of a screenshot, photo or scanned PDF, laid over the picture line by
// line, the facts found in them as one-click copies, and all the words to copy whole or
// line by line. The screenshot card sends the user here with the screenshot's event id.
//
// Recognised lines, fact values and file names come from the user's pictures, so they
// reach markup only through esc.

import { call } from '../api.js';
import { pictureMarkup, pictureSources, wirePictures, hydrateThumbs } from '../pictures.js';
import { esc, fileName, fmtWhen, toast, icon, registerIcons, isMac, platform } from '../ui.js';
import { errorText, drawingLife } from './common.js';
import { extOf, thumbTile } from '../lib/tiles.js';

registerIcons({
  lbBGrabBox: '<path d="M4 8V5a1 1 0 0 1 1-1h3M16 4h3a1 1 0 0 1 1 1v3M20 16v3a1 1 0 0 1-1 1h-3M8 20H5a1 1 0 0 1-1-1v-3"/><path d="M8 10h8M8 14h5"/>',
});

const ACCEPTED = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'heic', 'bmp', 'tif', 'tiff', 'pdf'];
const CHIPS = {
  amount: ['Amount', '#28a745'],
  date: ['Date', '#ff3b30'],
  link: ['Link', '#007aff'],
  email: ['Email', '#5e5ce6'],
  phone: ['Phone', '#32ade6'],
  reference: ['Reference', '#8e6cf0'],
};
const chipLook = (kind) => (Object.hasOwn(CHIPS, kind) ? CHIPS[kind] : [String(kind ?? ''), '#888']);

// The desktop's own screenshot key on Linux; Vellumark picks the pictures up from the
// screenshots folder.
const SHOT_KEYS = isMac ? ['⌘', '⇧', '4'] : platform === 'linux' ? ['PrtSc'] : ['Win', 'Shift', 'S'];

const list = (x) => (Array.isArray(x) ? x : []);
const pct = (v) => (Number(v) * 100).toFixed(3).replace(/\.?0+$/, '') + '%';

// The selected lines, top to bottom and left to right, one per line.
export function selectedText(lines, selected) {
  return [...selected].map((i) => lines[i]).filter(Boolean)
    .sort((a, b) => Number(a.y) - Number(b.y) || Number(a.x) - Number(b.x))
    .map((l) => String(l.text ?? '')).join('\n');
}

const selectedLabel = (n) => (n ? `Copy selected (${n} line${n > 1 ? 's' : ''})` : 'Copy selected');

export function renderGrab(root, ctx, params = {}) {
  const signal = drawingLife(root, ctx);
  root.innerHTML = '<div class="lbB-wrap lbB-grab">' +
    '<p class="lbB-lead">Copy the words from any screenshot, photo or scanned PDF. They\'re read on this computer and never uploaded.</p>' +
    `<div class="lbB-drop">${icon('lbBGrabBox')}<div class="msg"><b>Drop a picture or PDF here</b> · or take a screenshot ` +
    `(${SHOT_KEYS.map((k) => `<kbd>${esc(k)}</kbd>`).join('')}) and it shows up here</div>` +
    '<div class="btns"><button type="button" class="btn primary" data-act="pick-image">Choose a picture</button>' +
    '<button type="button" class="btn" data-act="pick-pdf">Choose a PDF</button></div></div>' +
    '<div class="lbB-gt" id="gt"></div></div>';
  const G = {
    root, ctx, wrap: root.firstElementChild, cur: null, visit: [], recent: [], sel: new Set(), drag: null, found: false, token: 0,
  };
  G.alive = () => !signal.aborted;
  G.area = G.wrap.querySelector('#gt');
  document.addEventListener('vm-files-dropped', (e) => takeFiles(G, list(e.detail)), { signal });
  document.addEventListener('mouseup', () => {
    G.drag = null;
  }, { signal });

  const zone = G.wrap.querySelector('.lbB-drop');
  zone.addEventListener('dragover', (e) => {
    e.preventDefault();
    zone.classList.add('over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    zone.classList.remove('over');
  });
  G.wrap.addEventListener('click', (e) => onClick(G, e));
  G.area.addEventListener('mousedown', (e) => onPress(G, e));
  G.area.addEventListener('mouseover', (e) => onOver(G, e));

  drawArea(G);
  call('lib_items', { args: { kind: 'type', key: 'screenshots', limit: 8 } }).then((items) => {
    G.recent = list(items).map((it) => ({
      eventId: it?.event_id ?? null, path: it?.path ?? null, name: String(it?.name ?? ''), sub: it?.date_ms ? fmtWhen(it.date_ms) : '',
    }));
    drawArea(G);
  }, () => {});
  if (params && typeof params.eventId === 'number') openPicture(G, { eventId: params.eventId, path: null, name: 'Screenshot', sub: '' });
  else if (params && params.path) openPicture(G, { eventId: null, path: String(params.path), name: fileName(params.path), sub: '' });
}

// ---- Files in ----

function takeFiles(G, paths) {
  const kept = paths.filter((p) => p != null).map(String).filter((p) => ACCEPTED.includes(extOf(p)));
  if (!kept.length) {
    toast('Vellumark can read pictures and PDFs here. Try another file.');
    return;
  }
  // The first file ends on top, as it is the one opened.
  for (const path of [...kept].reverse()) {
    G.visit = [{ eventId: null, path, name: fileName(path), sub: 'Just now' }, ...G.visit.filter((v) => v.path !== path)].slice(0, 6);
  }
  if (G.cur) drawArea(G);
  openPicture(G, G.visit[0]);
}

async function choose(G, kind) {
  let paths;
  try {
    paths = await call('pick_files', { kind, multiple: false });
  } catch (e) {
    toast(errorText(e, "Couldn't open the file chooser."));
    return;
  }
  if (list(paths).length && G.alive()) takeFiles(G, list(paths));
}

async function openPicture(G, item) {
  const my = ++G.token;
  G.cur = { ...item, state: 'loading', result: null, pic: null, error: null };
  G.sel = new Set();
  G.found = false;
  G.drag = null;
  drawArea(G);
  const arg = item.eventId != null ? { eventId: item.eventId } : { path: item.path };
  const [words] = await Promise.allSettled([call('grab_text', arg)]);
  if (my !== G.token || !G.alive()) return;
  const cur = G.cur;
  // The picture by address: the event's stored thumbnail, or the file's.
  cur.pic = pictureSources(arg);
  if (words.status === 'fulfilled') {
    const r = words.value && typeof words.value === 'object' ? words.value : {};
    cur.result = { text: String(r.text ?? ''), chips: list(r.chips), lines: list(r.lines) };
    cur.state = cur.result.text.trim() ? 'ok' : 'none';
  } else {
    cur.state = 'error';
    cur.error = typeof words.reason === 'string' && words.reason ? words.reason : null;
  }
  drawArea(G);
}

// ---- Drawing ----

const same = (a, b) => !!a && !!b && (a.eventId != null && b.eventId != null ? a.eventId === b.eventId : !!a.path && a.path === b.path);

// The list is drawn again only when its pictures change, so its tiles keep their thumbnails
// while a picture opens; the middle and the side follow the current picture.
function drawArea(G) {
  if (!G.alive()) return;
  const shown = [...G.visit, ...G.recent.filter((r) => !G.visit.some((v) => v.path && v.path === r.path))];
  const key = JSON.stringify(shown);
  if (key !== G.listKey || !G.area.firstElementChild) {
    G.listKey = key;
    G.shown = shown;
    G.area.classList.toggle('two', !shown.length);
    const listCol = shown.length
      ? '<div class="lbB-gcol"><div class="lbB-h4">Recent pictures</div><div class="lbB-glist">' + shown.map((p, i) =>
        `<button type="button" class="lbB-gi" data-pic="${i}">${thumbTile(p.path || 'x.png')}` +
        `<span class="t"><b>${esc(p.name)}</b><span class="s">${esc(p.sub)}</span></span></button>`).join('') + '</div></div>'
      : '';
    G.area.innerHTML = listCol + '<div id="mid"></div><div id="side"></div>';
    hydrateThumbs(G.area);
  }
  G.shown.forEach((p, i) => G.area.querySelector(`.lbB-gi[data-pic="${i}"]`).classList.toggle('on', same(p, G.cur)));
  drawMiddle(G);
  G.area.querySelector('#side').innerHTML = side(G);
}

// The middle keeps a picture it already shows (or is loading) when it is drawn again for
// the same picture; one that cannot be had leaves the words on paper instead.
function drawMiddle(G) {
  const mid = G.area.querySelector('#mid');
  const kept = mid.querySelector('.lbB-pic > img[data-sources]');
  mid.innerHTML = middle(G);
  const fresh = mid.querySelector('img[data-addresses]');
  if (!fresh) return;
  const sources = fresh.dataset.addresses;
  if (kept && kept.dataset.sources === sources) {
    fresh.replaceWith(kept);
    return;
  }
  fresh.dataset.sources = sources;
  const c = G.cur;
  wirePictures(mid, {
    none: () => {
      if (G.cur !== c || !c.pic) return;
      c.pic = null;
      drawArea(G);
    },
  });
}

function middle(G) {
  const c = G.cur;
  const blank = (inner) => `<div class="lbB-blank">${inner}</div>`;
  if (!c) return blank(`${icon('lbBGrabBox')}<b>Pick a picture to see its words</b>Choose one from the list, drop one here, or take a screenshot.`);
  if (c.state === 'loading') return blank('<span class="spinner"></span>');
  const picture = c.pic?.length ? pictureMarkup(c.pic) : '';
  if (c.state === 'error') {
    return `<div class="lbB-err"><b>${esc(`We couldn't read the words in ${c.name || 'that file'}.`)}</b>` +
      '<span>It may be damaged or in a format Vellumark can\'t read. Try a clearer picture or another file. Nothing was changed or uploaded.' +
      (c.error ? `<br>${esc(c.error)}` : '') + '</span></div>';
  }
  if (c.state === 'none') {
    return (picture ? `<div class="lbB-pic">${picture}</div>` : '') +
      '<div class="lbB-err"><b>No words found in this picture.</b><span>Try a sharper picture, or one where the text is larger.</span></div>';
  }
  const lines = c.result.lines;
  const cls = (i) => 'ln' + (G.sel.has(i) ? ' sel' : '');
  let body;
  if (picture) {
    body = `<div class="lbB-pic">${picture}` + lines.map((l, i) =>
      `<div class="${cls(i)}" data-l="${i}" title="${esc(l.text)}" style="left:${pct(l.x)};top:${pct(l.y)};width:${pct(l.w)};height:${pct(l.h)}"></div>`).join('') + '</div>';
  } else {
    body = '<div class="lbB-paper">' + (lines.length
      ? lines.map((l, i) => `<div class="${cls(i)}" data-l="${i}">${esc(l.text)}</div>`).join('')
      : '<p class="muted">The words are on the right.</p>') + '</div>';
  }
  return body + (lines.length ? '<p class="lbB-hint">Click a line to pick just that line · drag to pick several</p>' : '');
}

function side(G) {
  const c = G.cur;
  if (!c || c.state !== 'ok') return '';
  const r = c.result;
  const chips = r.chips.length
    ? '<div class="lbB-chips">' + r.chips.map((ch, i) => {
      const [label, hue] = chipLook(ch?.kind);
      return `<button type="button" class="lbB-fact" data-chip="${i}" style="--c:${hue}"><i>${esc(label)}</i><span>${esc(ch?.value)}</span><em>Copy</em></button>`;
    }).join('') + '</div>'
    : '<p class="lbB-sum">Nothing to pick out on its own. All the words are below.</p>';
  return `<div class="lbB-h4">Found in this picture</div>${chips}<div class="lbB-h4 lbB-h4b">All the words</div>` +
    `<div class="lbB-alltext selectable">${esc(r.text)}</div>` +
    '<div class="lbB-acts"><button type="button" class="btn primary" data-act="copy-all">Copy the words</button>' +
    `<button type="button" class="btn" data-act="copy-sel"${G.sel.size ? '' : ' disabled'}>${selectedLabel(G.sel.size)}</button></div>`;
}

// ---- Picking lines ----

function mark(G, i) {
  if (G.drag === 'select') G.sel.add(i);
  else G.sel.delete(i);
  G.area.querySelector(`.ln[data-l="${i}"]`)?.classList.toggle('sel', G.sel.has(i));
  const btn = G.area.querySelector('[data-act="copy-sel"]');
  if (btn && !btn.dataset.copied) {
    btn.textContent = selectedLabel(G.sel.size);
    btn.disabled = !G.sel.size;
  }
}

function onPress(G, e) {
  const line = e.target.closest?.('.ln[data-l]');
  if (!line || e.button !== 0) return;
  e.preventDefault();
  const i = Number(line.dataset.l);
  G.drag = G.sel.has(i) ? 'clear' : 'select';
  mark(G, i);
}

function onOver(G, e) {
  if (!G.drag) return;
  const line = e.target.closest?.('.ln[data-l]');
  if (line) mark(G, Number(line.dataset.l));
}

// ---- Copying ----

async function copy(G, text, el, label, chip = false) {
  const token = G.token;
  try {
    await call('write_clipboard', { text });
  } catch {
    toast("Couldn't copy. Please try again.");
    return;
  }
  const target = chip ? el.querySelector('em') : el;
  target.textContent = 'Copied ✓';
  el.dataset.copied = '1';
  if (chip) el.classList.add('copied');
  setTimeout(() => {
    if (!el.isConnected) return;
    delete el.dataset.copied;
    target.textContent = label();
    el.classList.remove('copied');
    if (el.dataset.act === 'copy-sel') el.disabled = !G.sel.size;
  }, 1500);
  toast('Copied');
  if (token === G.token && !G.found) {
    G.found = true;
    call('lib_mark_found').catch(() => {});
  }
}

function onClick(G, e) {
  const pic = e.target.closest('[data-pic]');
  if (pic) {
    const item = G.shown?.[Number(pic.dataset.pic)];
    if (item) openPicture(G, item);
    return;
  }
  const chip = e.target.closest('.lbB-fact');
  const r = G.cur?.result;
  if (chip && r) {
    copy(G, String(r.chips[Number(chip.dataset.chip)]?.value ?? ''), chip, () => 'Copy', true);
    return;
  }
  const b = e.target.closest('button[data-act]');
  if (!b || b.disabled) return;
  if (b.dataset.act === 'pick-image') choose(G, 'image');
  else if (b.dataset.act === 'pick-pdf') choose(G, 'pdf');
  else if (b.dataset.act === 'copy-all' && r) copy(G, r.text, b, () => 'Copy the words');
  else if (b.dataset.act === 'copy-sel' && r && G.sel.size) copy(G, selectedText(r.lines, G.sel), b, () => selectedLabel(G.sel.size));
}
