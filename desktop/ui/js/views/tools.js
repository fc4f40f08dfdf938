// The PDF and picture tools: twelve everyday jobs on local files, each run by the native
// side, which never changes its inputs and saves every result next to them. The view picks
// the files, gathers the choices, shows what the native side found (page counts, locked
// PDFs, private spots) and the result; a long job shows how far it got and can be stopped.
//
// File names come from the user's disk, so they reach markup only through esc; the page
// choice and the passwords are set as field values.

import { call, on } from '../api.js';
import { esc, fileName, plural, toast, icon, registerIcons } from '../ui.js';
import { revealLabel, errorText, windowRows, drawingLife } from './common.js';
import { hydrateThumbs } from '../pictures.js';
import { extOf, thumbTile } from '../lib/tiles.js';

registerIcons({
  lbBMerge: '<path d="M6 4v5a3 3 0 0 0 3 3h6a3 3 0 0 1 3 3v5"/><path d="M18 4v5a3 3 0 0 1-3 3"/><path d="M15.5 17.5L18 20l2.5-2.5"/>',
  lbBCut: '<circle cx="6.5" cy="17.5" r="2.5"/><circle cx="17.5" cy="17.5" r="2.5"/><path d="M8.3 15.7L17 4M15.7 15.7L7 4"/>',
  lbBShrink: '<path d="M4 9.5h5.5V4M20 14.5h-5.5V20M9.5 9.5L4 4M14.5 14.5L20 20"/>',
  lbBSearchDoc: '<path d="M13 3.5H7a1.5 1.5 0 0 0-1.5 1.5v14A1.5 1.5 0 0 0 7 20.5h4"/><path d="M13 3.5V8h4.5v2"/><circle cx="15.5" cy="15.5" r="3"/><path d="M17.7 17.7l2.8 2.8"/>',
  lbBRotate: '<path d="M4.5 12a7.5 7.5 0 1 0 2.2-5.3"/><path d="M4.5 4v4.5H9"/>',
  lbBImages: '<rect x="7" y="3.5" width="13.5" height="11.5" rx="1.5"/><path d="M4 7.5v11A1.5 1.5 0 0 0 5.5 20h11"/><path d="M20.5 12l-3.5-3.5-6 6.5"/>',
  lbBConvert: '<path d="M4 8.5h13l-3.5-3.5M20 15.5H7l3.5 3.5"/>',
  lbBHide: '<rect x="3.5" y="6" width="17" height="12" rx="2"/><path d="M7 10h3M7 14h3M13 10h4M13 14h4" stroke-width="3"/>',
  lbBPin: '<path d="M12 21s-6.5-5.8-6.5-11a6.5 6.5 0 0 1 13 0c0 5.2-6.5 11-6.5 11z"/><path d="M4 4l16 16"/>',
  lbBUp: '<path d="M12 19V5M6 11l6-6 6 6"/>',
  lbBDown: '<path d="M12 5v14M6 13l6 6 6-6"/>',
  lbBLeft: '<path d="M19 12H5M11 6l-6 6 6 6"/>',
  lbBRight: '<path d="M5 12h14M13 6l6 6-6 6"/>',
});

const RED = '#ff3b30';
const AMBER = '#ff9f0a';
const INDIGO = '#5e5ce6';

const tool = (section, id, title, desc, color, ic, takes, several, button) => ({ section, id, title, desc, color, icon: ic, takes, several, button });
const TOOLS = [
  tool('PDFs', 'merge', 'Join PDFs', 'Put several PDFs together into one, in the order you choose.', RED, 'lbBMerge', 'pdf', true, 'Join the PDFs'),
  tool('PDFs', 'pick', 'Pick pages', 'Keep only the pages you need, as a new PDF.', RED, 'lbBCut', 'pdf', false, 'Save the pages'),
  tool('PDFs', 'rearrange', 'Rotate or reorder pages', 'Turn sideways pages and shuffle them into the right order.', RED, 'lbBRotate', 'pdf', false, 'Save the new order'),
  tool('PDFs', 'searchable', 'Make a scan searchable', 'Adds hidden words so you can search and copy a scanned PDF.', RED, 'lbBSearchDoc', 'pdf', false, 'Make it searchable'),
  tool('Pictures & screenshots', 'imgpdf', 'Pictures to PDF', 'Turn screenshots or photos into one PDF.', AMBER, 'lbBImages', 'image', true, 'Make one PDF'),
  tool('Pictures & screenshots', 'pdfimg', 'PDF to pictures', 'Save the pages of a scanned PDF as pictures.', AMBER, 'doc', 'pdf', false, 'Save pages as pictures'),
  tool('Pictures & screenshots', 'shrink', 'Make pictures smaller', 'Smaller files that look the same. Good for email and forms.', AMBER, 'lbBShrink', 'image', true, 'Make them smaller'),
  tool('Pictures & screenshots', 'convert', 'Change picture type', 'Save pictures as PNG, JPG, BMP or TIFF.', AMBER, 'lbBConvert', 'image', true, 'Change the type'),
  tool('Pictures & screenshots', 'grab', 'Copy the words', 'Copy the words from a picture or a scan. Opens Grab text.', AMBER, 'lbBGrabBox', null, false, null),
  tool('Privacy', 'blur', 'Hide private info', 'Finds card numbers, emails and phone numbers in a picture so you can hide them.', INDIGO, 'lbBHide', 'image', false, 'Save a copy with these hidden'),
  tool('Privacy', 'strip', 'Remove location & camera details', 'Takes out where and when a photo was taken, and the camera details.', INDIGO, 'lbBPin', 'image', true, 'Remove the details'),
  tool('Privacy', 'lock', 'Lock a PDF', 'Add a password to a PDF before you send it.', INDIGO, 'lock', 'pdf', false, 'Lock the PDF'),
];
const SECTIONS = [['PDFs', ''], ['Pictures & screenshots', ''], ['Privacy', 'before you share anything']];
const toolById = (id) => TOOLS.find((t) => t.id === id && t.takes);

const PICTURES = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'heic', 'bmp', 'tif', 'tiff'];
const ORIGINALS = 'Your originals are never changed. Results are saved next to the original.';

const SPOT_KINDS = {
  email: ['Email addresses', 'Email address'],
  phone: ['Phone numbers', 'Phone number'],
  card: ['Card numbers', 'Card number'],
  id: ['ID numbers', 'ID number'],
};
const spotLabels = (kind) => (Object.hasOwn(SPOT_KINDS, kind) ? SPOT_KINDS[kind] : [String(kind ?? ''), 'Private info']);

const SEGMENTS = {
  size: [['Small', 1000], ['Medium', 1600], ['Large', 2400], ['Keep size', 0]],
  quality: [['Smallest file', 45], ['Balanced', 70], ['Best quality', 90]],
  to: [['PNG', 'png'], ['JPG', 'jpeg'], ['BMP', 'bmp'], ['TIFF', 'tiff']],
};

const list = (x) => (Array.isArray(x) ? x : []);
const pct = (v) => (Number(v) * 100).toFixed(3).replace(/\.?0+$/, '') + '%';

// The number of pages a choice like "1-3, 5, 8-" keeps out of n, or null when n is not
// known, the choice is not valid, or it keeps nothing.
export function countPages(choice, n) {
  const total = Number(n);
  if (!Number.isInteger(total) || total <= 0) return null;
  const parts = String(choice ?? '').split(',').map((s) => s.trim()).filter(Boolean);
  const pages = new Set();
  for (const part of parts) {
    const m = /^(\d+)(?:\s*-\s*(\d*))?$/.exec(part);
    if (!m) return null;
    const a = Number(m[1]);
    const b = m[2] === undefined ? a : m[2] === '' ? total : Number(m[2]);
    if (a < 1 || b < a || b > total) return null;
    for (let p = a; p <= b; p++) pages.add(p);
  }
  return pages.size || null;
}

// ---- The view ----

export function renderTools(root, ctx, params = {}) {
  const signal = drawingLife(root, ctx);
  root.innerHTML = '<div class="lbB-wrap lbB-tools"></div>';
  const T = {
    root, ctx, wrap: root.firstElementChild, tool: null, files: [], choices: {}, running: false, result: null,
    error: null, order: [], spots: null, job: null, opened: 0, grid: null,
  };
  T.alive = () => !signal.aborted;
  document.addEventListener('vm-files-dropped', (e) => {
    if (!T.tool) toast('Choose a tool first, then drop your files.');
    else addFiles(T, list(e.detail));
  }, { signal });
  T.wrap.addEventListener('click', (e) => onClick(T, e));
  T.wrap.addEventListener('input', (e) => onInput(T, e));
  T.wrap.addEventListener('change', (e) => onChange(T, e));
  T.wrap.addEventListener('dragover', (e) => {
    const zone = e.target.closest?.('.lbB-drop');
    if (!zone) return;
    e.preventDefault();
    zone.classList.add('over');
  });
  T.wrap.addEventListener('dragleave', (e) => e.target.closest?.('.lbB-drop')?.classList.remove('over'));
  T.wrap.addEventListener('drop', (e) => {
    const zone = e.target.closest?.('.lbB-drop');
    if (!zone) return;
    e.preventDefault();
    zone.classList.remove('over');
  });
  window.addEventListener('resize', () => {
    if (T.grid && columns(T.grid.el) !== T.grid.k) drawPages(T);
  }, { signal });
  const first = params && toolById(params.tool);
  if (first) openTool(T, first.id, params.files == null ? [] : [].concat(params.files));
  else draw(T);
}

function openTool(T, id, paths = []) {
  T.tool = id;
  T.opened++;
  T.files = [];
  T.choices = { pick: '1', size: 1600, quality: 70, to: 'jpeg', pw: '', pw2: '' };
  T.result = null;
  T.error = null;
  T.order = [];
  T.spots = null;
  T.running = false;
  T.job = null;
  draw(T);
  if (paths.length) addFiles(T, paths);
}

function goHome(T) {
  T.tool = null;
  T.opened++;
  T.running = false;
  T.job = null;
  draw(T);
}

// ---- Drawing ----

function draw(T) {
  if (!T.alive()) return;
  const focused = document.activeElement;
  const focusId = focused && T.wrap.contains(focused) ? focused.id : '';
  const pagesScroll = T.wrap.querySelector('.lbB-pages')?.scrollTop ?? 0;
  // A tile drawn again takes the picture already shown instead of asking for it anew (one
  // picture element for one tile: a second tile of the same file asks again).
  const shown = new Map([...T.wrap.querySelectorAll('.lbB-th.has')].map((el) => [el.dataset.img, el.querySelector('img')]));
  T.grid = null;
  T.wrap.innerHTML = T.tool ? panel(T) : home();
  fillValues(T);
  if (T.tool === 'rearrange' && T.order.length) drawPages(T, pagesScroll);
  for (const el of T.wrap.querySelectorAll('.lbB-th')) {
    const picture = shown.get(el.dataset.img);
    if (!picture) continue;
    shown.delete(el.dataset.img);
    el.append(picture);
    el.classList.add('has');
    el.dataset.done = '1';
  }
  hydrateThumbs(T.wrap);
  if (focusId) {
    const el = T.wrap.querySelector('#' + CSS.escape(focusId));
    if (el) {
      el.focus();
      try {
        el.setSelectionRange(el.value.length, el.value.length);
      } catch {
        // a control without a caret
      }
    }
  }
}

function home() {
  const sections = SECTIONS.map(([name, extra]) =>
    `<section class="lbB-tsec"><h3>${esc(name)}${extra ? ` <small>· ${esc(extra)}</small>` : ''}</h3><div class="lbB-tcards">` +
    TOOLS.filter((t) => t.section === name).map((t) =>
      `<button type="button" class="lbB-tc" data-tool="${t.id}" style="--c:${t.color}"><span class="ti">${icon(t.icon)}</span>` +
      `<b>${esc(t.title)}</b><span class="d">${esc(t.desc)}</span></button>`).join('') + '</div></section>').join('');
  return '<p class="lbB-lead">Everyday PDF and picture jobs, done on this computer. Nothing is uploaded. ' + ORIGINALS + '</p>' +
    sections + `<div class="lbB-promise">${icon('shield')}<span>Everything here runs on this computer. Your files are never uploaded.</span></div>`;
}

function panel(T) {
  const t = toolById(T.tool);
  const pdf = t.takes === 'pdf';
  return `<div class="lbB-crumb"><button type="button" class="lbB-link" data-act="home">‹ All PDF &amp; picture tools</button><span>/</span><span>${esc(t.title)}</span></div>` +
    `<p class="lbB-lead">${esc(t.desc)} ${ORIGINALS}</p><div class="lbB-tpan"><div class="lbB-tmain">` +
    `<div class="lbB-drop sm">${icon('download')}<div class="msg"><b>Drop ${t.several ? 'files' : 'a file'} here</b> · or choose ${t.several ? 'them' : 'it'}</div>` +
    `<div class="btns"><button type="button" class="btn" data-act="choose">${pdf ? 'Choose PDFs…' : 'Choose pictures…'}</button></div></div>` +
    fileList(T, t) + toolBody(T) + resultBlock(T) + '</div>' +
    `<div class="lbB-opts">${options(T)}<h4>Save to</h4><label class="lbB-opt"><input type="radio" checked> Next to the original</label>` +
    '<p>Saved as a new file with a clear ending on its name. Your original files are never changed.</p>' +
    `<button type="button" class="btn primary lbB-go" data-act="run"${canRun(T) ? '' : ' disabled'}>${esc(t.button)}</button>` +
    `<div class="lbB-status">${status(T)}</div></div></div>`;
}

function fileStatus(f, pdf) {
  if (f.locked) return ['Locked with a password — Vellumark can\'t use it', true];
  if (!pdf) return ['Picture', false];
  if (f.pages === undefined) return ['Reading…', false];
  return [f.pages > 0 ? plural(f.pages, 'page') : 'Pages unknown', false];
}

function fileList(T, t) {
  if (!T.files.length) return '';
  const ordered = (t.id === 'merge' || t.id === 'imgpdf') && T.files.length > 1;
  const last = T.files.length - 1;
  return '<div class="lbB-flist">' + T.files.map((f, i) => {
    const [line, bad] = fileStatus(f, t.takes === 'pdf');
    return `<div class="lbB-frow" data-i="${i}">${thumbTile(f.path)}<div class="nm"><b title="${esc(f.path)}">${esc(f.name)}</b>` +
      `<span${bad ? ' class="bad"' : ''}>${esc(line)}</span></div>` +
      (ordered ? '<div class="lbB-ord">' +
        `<button type="button" data-act="up" aria-label="Move up"${i === 0 ? ' disabled' : ''}>${icon('lbBUp')}</button>` +
        `<button type="button" data-act="down" aria-label="Move down"${i === last ? ' disabled' : ''}>${icon('lbBDown')}</button></div>` : '') +
      `<button type="button" class="icon-btn" data-act="remove" title="Take this out of the list" aria-label="Remove">${icon('close')}</button></div>`;
  }).join('') + '</div>';
}

const usable = (T) => T.files.filter((f) => !f.locked);
const knownPages = (f) => (typeof f?.pages === 'number' && f.pages > 0 ? f.pages : 0);

function pickLine(T) {
  const f = usable(T)[0];
  const n = knownPages(f);
  if (!n) return "Vellumark couldn't count the pages, but you can still try.";
  const kept = countPages(T.choices.pick, n);
  return kept ? `Keeps ${plural(kept, 'page')} of ${n}.` : `Use page numbers from 1 to ${n}, like 1-3, 5, 8- (8- means page 8 to the end).`;
}

function toolBody(T) {
  const has = T.files.length > 0;
  switch (T.tool) {
    case 'merge': {
      if (!has) return '';
      const u = usable(T);
      if (u.length < 2) return '<p class="lbB-sum">Add at least two PDFs to join.</p>';
      return `<p class="lbB-sum">${plural(u.reduce((n, f) => n + knownPages(f), 0), 'page')} in total · use the arrows to change the order</p>`;
    }
    case 'pick':
      if (!usable(T).length) return '';
      return '<div class="lbB-pick"><label class="lbB-h4" for="pick-choice">Pages to keep</label>' +
        '<input type="text" class="field" id="pick-choice" placeholder="1-3, 5, 8-" spellcheck="false" autocomplete="off">' +
        `<p class="lbB-sum" id="pick-line">${esc(pickLine(T))}</p></div>`;
    case 'rearrange':
      if (!T.order.length) return '';
      return '<p class="lbB-sum">Use the arrows to move a page, and the turn button to rotate it.</p><div class="lbB-pages"><div></div></div>';
    case 'blur':
      return has ? blurBody(T) : '';
    case 'searchable':
      return has ? '<p class="lbB-sum">The pages look exactly the same. Vellumark adds hidden words so the PDF can be searched and copied.</p>' : '';
    case 'pdfimg':
      return has ? '<p class="lbB-sum">This works for PDFs made of pictures, like scans. The pictures are saved next to the PDF, one for each page.</p>' : '';
    default:
      return '';
  }
}

function blurBody(T) {
  const s = T.spots;
  if (!s) return '';
  if (s.loading) return '<div class="lbB-working"><span class="spinner"></span>Looking for private details in this picture…</div>';
  if (s.error != null) return `<div class="lbB-toolerr">${esc(s.error)}</div>`;
  const preview = typeof s.preview === 'string' && s.preview.startsWith('data:image/') ? `<img alt="" draggable="false" src="${esc(s.preview)}">` : '';
  const boxes = s.spots.map((p, i) => `<button type="button" class="lbB-spot${p.on ? ' on' : ''}" data-act="spot" data-i="${i}" ` +
    `style="left:${pct(p.x)};top:${pct(p.y)};width:${pct(p.w)};height:${pct(p.h)}" ` +
    `title="${esc(spotLabels(p.kind)[1] + ' — click to ' + (p.on ? 'show' : 'hide'))}"></button>`).join('');
  let note;
  if (!s.read_ok) note = '<b>We couldn\'t read any words in this picture.</b>So Vellumark can\'t look for private details here. Try a sharper picture.';
  else if (!s.spots.length) note = '<b>Nothing private was found.</b>No card numbers, email addresses or phone numbers showed up in this picture.';
  else note = esc(`Found ${plural(s.spots.length, 'private thing')}. Click any box to hide or show it.`);
  return `<div class="lbB-blurwrap">${preview}${boxes}</div><div class="lbB-bnote">${note}</div>`;
}

function segment(T, key) {
  return `<div class="lbB-seg">${SEGMENTS[key].map(([label, v]) =>
    `<button type="button" data-seg="${key}" data-v="${esc(v)}"${T.choices[key] === v ? ' class="on"' : ''}>${esc(label)}</button>`).join('')}</div>`;
}

const lockHint = (T) => (T.choices.pw2 && T.choices.pw2 !== T.choices.pw
  ? ['The two passwords don\'t match yet.', true]
  : ['Vellumark never saves this password. If you forget it, nobody can open the file.', false]);

function options(T) {
  const simple = (title, text) => `<h4>${esc(title)}</h4><p>${esc(text)}</p>`;
  switch (T.tool) {
    case 'shrink':
      return '<h4>Picture size</h4>' + segment(T, 'size') + '<h4>Quality</h4>' + segment(T, 'quality') + '<p>Small is good for email and forms.</p>';
    case 'convert':
      return '<h4>Save as</h4>' + segment(T, 'to');
    case 'lock': {
      const [hint, warn] = lockHint(T);
      return '<h4>Password</h4><input type="password" class="field" id="pw1" placeholder="Choose a password" autocomplete="new-password">' +
        '<input type="password" class="field" id="pw2" placeholder="Type it again" autocomplete="new-password">' +
        `<p id="pw-hint"${warn ? ' class="warn"' : ''}>${esc(hint)}</p>`;
    }
    case 'blur': {
      const spots = Array.isArray(T.spots?.spots) ? T.spots.spots : [];
      if (!spots.length) return simple('What gets hidden', 'Vellumark looks for card numbers, email addresses and phone numbers, then lets you pick what to hide.');
      const kinds = [...new Set(spots.map((s) => s.kind))];
      return '<h4>What gets hidden</h4><div class="lbB-spot-list">' + kinds.map((k) => {
        const mine = spots.filter((s) => s.kind === k);
        return `<label class="lbB-opt"><input type="checkbox" class="lbB-cb" data-kind="${esc(k)}"${mine.every((s) => s.on) ? ' checked' : ''}>` +
          `${esc(spotLabels(k)[0] + ' (' + mine.length + ')')}</label>`;
      }).join('') + '</div>';
    }
    case 'merge':
      return simple('Options', 'The joined PDF is saved next to the first file in the list.');
    case 'strip':
      return simple('What is removed', 'Where the photo was taken, the date, and the camera details. The picture itself looks the same.');
    case 'pick':
      return simple('Options', 'Type the pages to keep, like 1-3, 5, 8-.');
    case 'imgpdf':
      return simple('Options', 'One page for each picture, in the order shown.');
    default:
      return simple('Options', 'No settings needed.');
  }
}

function status(T) {
  if (T.running) {
    const j = T.job;
    const known = j && j.total > 0;
    return `<div class="lbB-progrow"><div class="lbB-prog${known ? ' det' : ''}"><i${known ? ` style="width:${pct(j.done / j.total)}"` : ''}></i></div>` +
      `<button type="button" class="btn sm" data-act="stop"${j?.stopping ? ' disabled' : ''}>Stop</button></div>` +
      `<div class="lbB-working"><span>Working on this computer…${known ? esc(` ${j.done} of ${j.total}`) : ''}</span></div>`;
  }
  return T.error != null ? `<div class="lbB-toolerr">${esc(T.error)}</div>` : '';
}

function resultBlock(T) {
  const r = T.result;
  if (!r) return '';
  const outs = list(r.outputs).map(String);
  return `<div class="lbB-result"><div class="h"><span class="ok">${icon('check')}</span><span>${esc(r.message || 'Done')}</span></div>` +
    outs.slice(0, 6).map((o, i) => `<div class="o">${thumbTile(o)}<span class="nm" title="${esc(o)}">${esc(fileName(o))}</span>` +
      `<button type="button" class="btn sm" data-act="reveal" data-i="${i}">${esc(revealLabel)}</button></div>`).join('') +
    (outs.length > 6 ? `<p class="lbB-sum">and ${outs.length - 6} more in the same place</p>` : '') +
    '<div class="acts"><button type="button" class="btn" data-act="again">Do another</button></div></div>';
}

// Field values are never written into markup.
function fillValues(T) {
  const pick = T.wrap.querySelector('#pick-choice');
  if (pick) pick.value = T.choices.pick;
  const pw1 = T.wrap.querySelector('#pw1');
  if (pw1) pw1.value = T.choices.pw;
  const pw2 = T.wrap.querySelector('#pw2');
  if (pw2) pw2.value = T.choices.pw2;
}

// ---- The rearrange grid: rows of page cards, only those near the visible part drawn ----

const CELL = 112;
const GAP = 10;
const columns = (el) => Math.max(1, Math.floor((el.clientWidth - 4 + GAP) / (CELL + GAP)));

function pageCard(T, i) {
  const [page, deg] = T.order[i];
  const last = T.order.length - 1;
  return `<div class="lbB-page" data-i="${i}"><div class="sheet2"${deg ? ` style="transform:rotate(${deg}deg)"` : ''}></div>` +
    `<small>Page ${page}${deg ? ` · turned ${deg}°` : ''}</small><div class="ctl lbB-ord">` +
    `<button type="button" data-act="earlier" aria-label="Move earlier"${i === 0 ? ' disabled' : ''}>${icon('lbBLeft')}</button>` +
    `<button type="button" data-act="turn" title="Turn a quarter" aria-label="Turn">${icon('lbBRotate')}</button>` +
    `<button type="button" data-act="later" aria-label="Move later"${i === last ? ' disabled' : ''}>${icon('lbBRight')}</button></div></div>`;
}

function drawPages(T, scrollTop = null) {
  const el = T.wrap.querySelector('.lbB-pages');
  if (!el) return;
  const keep = scrollTop ?? el.scrollTop;
  const k = columns(el);
  const rows = Math.ceil(T.order.length / k);
  const host = el.firstElementChild;
  const handle = windowRows(host, rows, (r) => {
    let html = `<div class="lbB-prow" style="grid-template-columns:repeat(${k},minmax(0,1fr))">`;
    for (let i = r * k; i < Math.min(T.order.length, (r + 1) * k); i++) html += pageCard(T, i);
    return html + '</div>';
  }, { overscan: 2, guess: 150 });
  T.grid = { el, k };
  el.scrollTop = keep;
  handle.refresh();
}

// ---- Files ----

function addFiles(T, paths) {
  const t = toolById(T.tool);
  if (!t) return;
  const accepted = t.takes === 'pdf' ? ['pdf'] : PICTURES;
  const given = list(paths).filter((p) => p != null).map(String);
  const kept = given.filter((p) => accepted.includes(extOf(p)));
  const refused = given.length - kept.length;
  if (refused) toast(`${plural(refused, 'file')} skipped — this tool takes ${t.takes === 'pdf' ? 'PDFs' : 'pictures'} only.`);
  if (!kept.length) return;
  const fresh = (path) => ({ path, name: fileName(path), pages: undefined, locked: false });
  if (t.several) {
    for (const p of kept) if (!T.files.some((f) => f.path === p)) T.files.push(fresh(p));
  } else {
    T.files = [fresh(kept[0])];
  }
  T.result = null;
  T.error = null;
  T.spots = null;
  if (T.tool === 'rearrange') T.order = [];
  draw(T);
  if (t.takes === 'pdf') readInfo(T);
  else if (T.tool === 'blur') findSpots(T);
}

async function readInfo(T) {
  const opened = T.opened;
  let infos = null;
  try {
    infos = await call('tool_pdf_info', { paths: T.files.map((f) => f.path) });
  } catch {
    infos = null;
  }
  if (opened !== T.opened) return;
  const answered = new Set();
  for (const info of list(infos)) {
    const f = T.files.find((x) => x.path === info?.path);
    if (!f) continue;
    f.pages = typeof info.pages === 'number' ? info.pages : null;
    f.locked = info.locked === true;
    if (info.name) f.name = String(info.name);
    answered.add(f);
  }
  for (const f of T.files) if (!answered.has(f) && f.pages === undefined) f.pages = null;
  if (T.tool === 'rearrange' && !T.order.length) T.order = pageOrder(T.files[0]);
  draw(T);
}

const pageOrder = (f) => Array.from({ length: knownPages(f) }, (_, i) => [i + 1, 0]);

async function findSpots(T) {
  const opened = T.opened;
  const file = T.files[0];
  T.spots = { loading: true };
  draw(T);
  let spots;
  try {
    const rep = await call('tool_blur_find', { path: file.path });
    spots = { preview: rep?.preview, read_ok: rep?.read_ok !== false, spots: list(rep?.spots).map((s) => ({ ...s, on: true })) };
  } catch (e) {
    spots = { error: errorText(e, "Couldn't look at this picture.") };
  }
  if (opened !== T.opened || T.files[0] !== file) return;
  T.spots = spots;
  draw(T);
}

async function choose(T) {
  const t = toolById(T.tool);
  let paths;
  try {
    paths = await call('pick_files', { kind: t.takes === 'pdf' ? 'pdf' : 'image', multiple: t.several });
  } catch (e) {
    toast(errorText(e, "Couldn't open the file chooser."));
    return;
  }
  if (list(paths).length && toolById(T.tool) === t) addFiles(T, paths);
}

function removeFile(T, i) {
  T.files.splice(i, 1);
  T.result = null;
  T.spots = null;
  if (T.tool === 'rearrange') T.order = pageOrder(T.files[0]);
  draw(T);
}

// ---- Running ----

function canRun(T) {
  if (T.running) return false;
  const u = usable(T);
  const c = T.choices;
  switch (T.tool) {
    case 'merge': return u.length >= 2;
    case 'pick': {
      if (u.length !== 1) return false;
      if (u[0].pages === null || u[0].pages === 0) return true;
      return (countPages(c.pick, u[0].pages) ?? 0) >= 1;
    }
    case 'rearrange': return u.length === 1 && T.order.length > 0;
    case 'lock': return u.length === 1 && c.pw !== '' && c.pw2 === c.pw;
    case 'blur': return T.files.length === 1 && list(T.spots?.spots).some((s) => s.on);
    case 'searchable':
    case 'pdfimg': return u.length === 1;
    default: return T.files.length >= 1;
  }
}

function jobOf(T) {
  const first = usable(T)[0]?.path;
  const all = T.files.map((f) => f.path);
  const c = T.choices;
  switch (T.tool) {
    case 'merge': return { kind: 'merge_pdfs', files: usable(T).map((f) => f.path) };
    case 'pick': return { kind: 'pick_pages', file: first, choice: String(c.pick).trim() };
    case 'rearrange': return { kind: 'rearrange', file: first, order: T.order.map(([p, d]) => [p, d]) };
    case 'lock': return { kind: 'lock_pdf', file: first, password: c.pw };
    case 'searchable': return { kind: 'searchable', file: first };
    case 'imgpdf': return { kind: 'images_to_pdf', files: all };
    case 'pdfimg': return { kind: 'pdf_to_images', file: first };
    case 'shrink': return { kind: 'shrink', files: all, max_side: c.size, quality: c.quality };
    case 'convert': return { kind: 'convert', files: all, to: c.to };
    case 'blur': return { kind: 'blur', file: all[0], spots: T.spots.spots.filter((s) => s.on).map((s) => [s.x, s.y, s.w, s.h]) };
    default: return { kind: 'strip_location', files: all };
  }
}

let jobs = 0;

async function run(T) {
  if (!canRun(T)) return;
  const job = jobOf(T);
  const opened = T.opened;
  // Opening a tool gives it choices of its own, so a run that ends after the user opened the
  // tool again clears only the passwords it ran with, never the ones typed since.
  const choices = T.choices;
  const id = `tool-${Date.now().toString(36)}-${++jobs}`;
  T.running = true;
  T.error = null;
  T.result = null;
  T.job = { id, done: 0, total: 0, stopping: false };
  draw(T);
  let off = null;
  try {
    off = await on('tool-progress', (p) => progress(T, id, p));
  } catch {
    off = null;
  }
  let result = null;
  let error = null;
  let ok = false;
  try {
    result = await call('tool_run', { job, jobId: id });
    ok = true;
  } catch (e) {
    error = e;
  }
  try {
    off?.();
  } catch {
    // the listener is gone with the window
  }
  choices.pw = '';
  choices.pw2 = '';
  if (ok) {
    const outs = list(result?.outputs).map(String);
    if (outs.length) toast(`Saved “${fileName(outs[0])}” next to the original`, { label: revealLabel, run: () => reveal(outs[0]) });
    else toast(result?.message || 'Done');
    call('lib_mark_found').catch(() => {});
  }
  if (opened !== T.opened) return;
  T.result = ok ? { outputs: list(result?.outputs), message: result?.message } : null;
  T.error = ok ? null : errorText(error, "That didn't work, and nothing was changed.");
  T.running = false;
  T.job = null;
  draw(T);
}

function progress(T, id, p) {
  const j = T.job;
  if (!j || j.id !== id || p?.job_id !== id) return;
  j.done = Number(p.done) || 0;
  j.total = Number(p.total) || 0;
  const box = T.wrap.querySelector('.lbB-status');
  if (box && T.alive()) box.innerHTML = status(T);
}

function stop(T, btn) {
  const j = T.job;
  if (!j || j.stopping) return;
  j.stopping = true;
  btn.disabled = true;
  call('tool_cancel', { jobId: j.id }).catch(() => {});
}

async function reveal(path) {
  try {
    await call('lib_open_path', { path, reveal: true });
  } catch (e) {
    toast(errorText(e, "That file can't be found any more."));
  }
}

// ---- Events ----

function onClick(T, e) {
  const card = e.target.closest('.lbB-tc');
  if (card) {
    if (card.dataset.tool === 'grab') T.ctx.navigate('grab');
    else openTool(T, card.dataset.tool);
    return;
  }
  const seg = e.target.closest('button[data-seg]');
  if (seg) {
    const key = seg.dataset.seg;
    const v = SEGMENTS[key].find(([, x]) => String(x) === seg.dataset.v)?.[1];
    if (v === undefined) return;
    T.choices[key] = v;
    for (const b of seg.parentElement.children) b.classList.toggle('on', b === seg);
    return;
  }
  const b = e.target.closest('button[data-act]');
  if (!b || b.disabled) return;
  const act = b.dataset.act;
  const row = Number(b.closest('[data-i]')?.dataset.i);
  switch (act) {
    case 'home': return goHome(T);
    case 'choose': return choose(T);
    case 'run': return run(T);
    case 'stop': return stop(T, b);
    case 'again': return openTool(T, T.tool);
    case 'reveal': return reveal(String(list(T.result?.outputs)[row]));
    case 'remove': return removeFile(T, row);
    case 'up':
    case 'down': {
      const j = act === 'up' ? row - 1 : row + 1;
      if (j < 0 || j >= T.files.length) return undefined;
      [T.files[row], T.files[j]] = [T.files[j], T.files[row]];
      T.result = null;
      return draw(T);
    }
    case 'earlier':
    case 'later': {
      const j = act === 'earlier' ? row - 1 : row + 1;
      if (j < 0 || j >= T.order.length) return undefined;
      [T.order[row], T.order[j]] = [T.order[j], T.order[row]];
      T.result = null;
      return draw(T);
    }
    case 'turn':
      T.order[row] = [T.order[row][0], (T.order[row][1] + 90) % 360];
      T.result = null;
      return draw(T);
    case 'spot': {
      const s = T.spots?.spots?.[row];
      if (s) s.on = !s.on;
      return draw(T);
    }
    default:
      return undefined;
  }
}

function setRunnable(T) {
  const go = T.wrap.querySelector('[data-act="run"]');
  if (go) go.disabled = !canRun(T);
}

function onInput(T, e) {
  const el = e.target;
  if (el.id === 'pick-choice') {
    T.choices.pick = el.value;
    const line = T.wrap.querySelector('#pick-line');
    if (line) line.textContent = knownPages(usable(T)[0]) ? pickLine(T) : '';
  } else if (el.id === 'pw1' || el.id === 'pw2') {
    T.choices[el.id === 'pw1' ? 'pw' : 'pw2'] = el.value;
    const hintEl = T.wrap.querySelector('#pw-hint');
    const [hint, warn] = lockHint(T);
    hintEl.textContent = hint;
    hintEl.classList.toggle('warn', warn);
  } else {
    return;
  }
  setRunnable(T);
}

function onChange(T, e) {
  const kind = e.target.dataset?.kind;
  if (kind == null || !Array.isArray(T.spots?.spots)) return;
  for (const s of T.spots.spots) if (String(s.kind) === kind) s.on = e.target.checked;
  draw(T);
}
