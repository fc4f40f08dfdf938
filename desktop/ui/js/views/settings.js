// The Settings view: what the memory records and for how long, what it leaves out, the
// browsers it hears from, and the tools of the whole memory. Every change is stored by the
// native side at once, always as the whole settings object; nothing outlives a drawing of
// the view, and every navigation (a tab change included) draws it anew from fresh replies.

import { call } from '../api.js';
import {
  esc, icon, toast, sheet, confirmSheet, menu, keycaps, whatsNewSheet, fmtWhen, fmtBytes, plural, fileName, isMac,
  platform,
} from '../ui.js';
import { site } from '../site.js';
import { errorText, sessionLimits, drawingLife } from './common.js';
import { startTour } from './tour.js';

const TABS = [
  ['general', 'General', 'general'],
  ['privacy', 'Privacy', 'shield'],
  ['browsers', 'Browsers', 'globe'],
  ['storage', 'Storage', 'hdd'],
];
const TAB_IDS = TABS.map(([id]) => id);

// Texts that name a place or a key of the desktop, by platform.
const WORDS = {
  mac: {
    trayName: 'menu bar', iconPlace: 'in the menu bar', runsIn: 'in the menu bar', copyShot: '⌃⇧⌘4',
    apps: 'App name or bundle ID, e.g. com.apple.Notes', folders: '/Users/you/Documents/Private', watch: '/Users/you/Projects',
    remove: 'Unregisters the browser helpers and login item, then quits. Then drag Vellumark to the Trash.',
  },
  windows: {
    trayName: 'system tray', iconPlace: 'next to the clock', runsIn: 'in the system tray', copyShot: 'Win+Shift+S',
    apps: 'App name or exe, e.g. whatsapp.exe', folders: 'C:\\Users\\you\\Documents\\Private', watch: 'D:\\Projects',
    remove: 'Unregisters the browser helpers and login item, then quits. Then uninstall from Settings → Apps.',
  },
  linux: {
    trayName: 'system tray', iconPlace: 'in the system tray', runsIn: 'in the system tray', copyShot: 'Ctrl+PrtSc',
    apps: 'App name or window class, e.g. firefox', folders: '/home/you/Documents/Private', watch: '/home/you/Projects',
    remove: "Unregisters the browser helpers and login item, then quits. Then delete Vellumark's program folder.",
  },
}[platform];

// Linux has no notes application to read.
const HAS_NOTES = platform !== 'linux';
const NOTES_APP = isMac ? 'Apple Notes' : 'Sticky Notes';

const CAPTURE = [
  ['capture_window_titles', 'Window titles', 'Which document or page an app was showing.'],
  ['capture_browser', 'Web pages', 'Page titles and addresses from the browser extensions. Private windows are never recorded.'],
  ['capture_files', 'Files', 'Files you create, edit and open in Desktop, Documents and Downloads.'],
  ['capture_downloads', 'Downloads', 'What you downloaded and the page it came from.'],
  ['extract_document_text', 'Read document text', 'Makes PDFs and documents searchable by their contents. Read on this computer only.'],
  ['remember_copied_text', 'Text you copy', 'Makes what you copy searchable. Copies from password managers, and anything that looks like a password, code or card number, are skipped.'],
  ...(HAS_NOTES
    ? [['capture_notes', 'Notes in ' + NOTES_APP, isMac
      ? 'Makes your notes searchable, updated when you change them. Locked notes are never read. Your Mac asks once before Vellumark can read Notes.'
      : 'Makes your sticky notes searchable, updated when you change them.']]
    : []),
];

// id, member, title, description, placeholder
const LISTS = [
  ['apps', 'excluded_apps', 'Apps to ignore', 'Nothing is recorded while these apps are in front — not even their names. Password managers are ignored by default.', WORDS.apps],
  ['domains', 'excluded_domains', 'Websites to ignore', 'Includes their subdomains. Banking, health and sign-in pages are ignored by default.', 'e.g. mybank.example'],
  ['folders', 'excluded_folders', 'Folders to ignore', 'Files inside these folders are never recorded.', WORDS.folders],
  ['types', 'excluded_file_types', 'File types to ignore', 'Extensions without the dot.', 'e.g. kdbx'],
  ['watch', 'extra_watch_folders', 'Extra folders to remember', 'Desktop, Documents, Downloads and Screenshots are included automatically.', WORDS.watch],
];

const LIBRARY = [
  ['library_on', 'Sort my files into Collections and find dates in them', 'Worked out on this computer. Nothing is uploaded.'],
  ['tidy_on', 'Show Tidy suggestions', 'Ideas for file names, folders and space to get back. Nothing changes until you say so, and you can undo it.'],
  ['grab_card', 'Show a small card after screenshots to copy the words', 'Only appears when the screenshot has words in it.'],
];
const TIDY_FOLDERS = [['tidy_downloads', 'Downloads'], ['tidy_desktop', 'Desktop'], ['tidy_documents', 'Documents']];

const SHOT_MODES = [['full', 'Remember + read text'], ['metadata_only', 'Time & app only'], ['off', 'Ignore']];
const RETENTION = [['days30', '30 days'], ['days90', '90 days'], ['year1', '1 year'], ['forever', 'Forever']];

const STATS_ON = 'Counts your searches, the files you open from them and how quickly, for the Your week card. Never the words you searched for.';
const STATS_OFF = 'Off. Nothing about your searches is counted.';

// ---- Entries typed into the lists ----

// A website as the memory compares it: the host alone, in lower case. The scheme and "www."
// go in whatever case they were typed in.
export function normaliseDomain(text) {
  return String(text ?? '').trim().replace(/^https?:\/\//i, '').replace(/^www\./i, '').split('/')[0].toLowerCase();
}

export function normaliseFileType(text) {
  return String(text ?? '').trim().replace(/^\./, '').toLowerCase();
}

// What the list keeps of a typed entry; empty when nothing is to be added.
export function listEntry(id, typed) {
  const text = String(typed ?? '').trim();
  if (!text) return '';
  if (id === 'domains') return normaliseDomain(text);
  if (id === 'types') return normaliseFileType(text);
  return text;
}

// The local day of a date field ("YYYY-MM-DD") as the bounds of its deletion: its own
// midnight and the next day's, so a day of a clock change keeps its 23 or 25 hours.
export function periodBounds(from, to) {
  const day = (text, plus) => {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text ?? ''));
    return m ? new Date(+m[1], +m[2] - 1, +m[3] + plus).getTime() : NaN;
  };
  return { startMs: day(from, 0), endMs: day(to, 1) };
}

// ---- Small markup helpers ----

const bare = (url) => String(url ?? '').replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').replace(/\/+$/, '');
const on = (v) => v !== false;
// The pages carry a logo for each supported browser; another id gets none.
const LOGOS = new Set(['chrome', 'chromium', 'safari', 'edge', 'firefox', 'brave', 'comet']);
export function browserLogo(id, cls = 'browser-logo sm') {
  return LOGOS.has(id) ? `<img class="${cls}" src="img/browsers/${id}.png" alt="">` : '';
}
const logo = (id) => browserLogo(id);

// Browsers that have no version for this system get no row.
const NO_VERSION_HERE = { linux: new Set(['safari', 'comet']), windows: new Set(['safari']), mac: new Set() }[platform] ?? new Set();
export const hasVersionHere = (b) => !!b && !NO_VERSION_HERE.has(b.id);

// The page where a Chromium-family browser lists its extensions.
const EXTENSIONS_PAGE = {
  chrome: 'chrome://extensions', chromium: 'chrome://extensions',
  edge: 'edge://extensions', brave: 'brave://extensions',
};

// Where this build names no store listing, a person adds the extension by hand from its
// build on this computer (`extension_folder`): the steps as markup, the words to click in
// bold, or null when there is no build to add (or a listing to use instead).
export function byHandSteps(b) {
  if (!b || b.store_url || !b.extension_folder || b.id === 'safari') return null;
  const folder = `<span class="selectable mono">${esc(b.extension_folder)}</span>`;
  if (b.id === 'firefox') {
    return 'In Firefox, open <b>about:debugging</b>, click <b>This Firefox</b>, then <b>Load Temporary Add-on…</b> ' +
      `and choose <b>manifest.json</b> in ${folder}. Firefox keeps it until it quits.`;
  }
  if (!Object.hasOwn(EXTENSIONS_PAGE, b.id)) return null;
  return `In ${esc(b.name)}, open <b>${EXTENSIONS_PAGE[b.id]}</b>, turn on <b>Developer mode</b>, ` +
    `click <b>Load unpacked</b> and choose the folder ${folder}.`;
}

// `id` names the title and the description, for a control of the row that they label.
function label(title, desc, id = '') {
  const own = (part) => (id ? ` id="${esc(id)}-${part}"` : '');
  return `<div class="label">${title ? `<div class="t"${own('t')}>${esc(title)}</div>` : ''}` +
    `${desc ? `<div class="d"${own('d')}>${esc(desc)}</div>` : ''}</div>`;
}

// The switch is named by its row's title and described by its description.
function toggleRow(id, title, desc, checked) {
  const named = (title ? ` aria-labelledby="${esc(id)}-t"` : '') + (desc ? ` aria-describedby="${esc(id)}-d"` : '');
  return `<div class="row">${label(title, desc, id)}` +
    `<label class="switch"><input type="checkbox" id="${esc(id)}"${named}${checked ? ' checked' : ''}><span></span></label></div>`;
}

function segmented(id, name, options, current) {
  return `<div class="segmented" id="${id}" role="radiogroup" aria-label="${esc(name)}">` +
    options.map(([value, text]) =>
      `<button type="button" role="radio" data-v="${esc(value)}" class="${value === current ? 'on' : ''}" aria-checked="${value === current}">${esc(text)}</button>`).join('') +
    '</div>';
}

function mark(group, value) {
  for (const b of group.querySelectorAll('button')) {
    const chosen = b.dataset.v === value;
    b.classList.toggle('on', chosen);
    b.setAttribute('aria-checked', String(chosen));
  }
}

const groupTitle = (text) => `<div class="group-title">${esc(text)}</div>`;

// ---- Drawing ----

export async function renderSettings(root, ctx, params = {}) {
  const tab = TAB_IDS.includes(params?.tab) ? params.tab : 'general';
  root.innerHTML =
    '<div class="prefs-tabs">' +
    TABS.map(([id, text, ic]) => `<button type="button" class="prefs-tab${id === tab ? ' on' : ''}" data-tab="${id}">${icon(ic)}<span>${text}</span></button>`).join('') +
    '</div><div id="pane" class="prefs"></div>';
  for (const b of root.querySelectorAll('.prefs-tab')) {
    b.addEventListener('click', () => ctx.navigate('settings', { tab: b.dataset.tab }));
  }
  const pane = root.querySelector('#pane');
  // Each drawing has a pane of its own, which lives as long as this drawing's signal: a later
  // drawing or another view ends both.
  const signal = drawingLife(root, ctx);
  const alive = () => !signal.aborted;
  let boot;
  let settings;
  try {
    boot = (await call('bootstrap')) || {};
    settings = await call('get_settings');
  } catch {
    return;
  }
  if (!alive()) return;
  const view = { root, pane, ctx, alive, boot, settings: {}, stored: null, saves: [], saving: false };
  readInto(view, settings);
  if (tab === 'general') drawGeneral(view);
  else if (tab === 'privacy') paintPrivacy(view);
  else if (tab === 'browsers') drawBrowsers(view);
  else await drawStorage(view);
}

const UNREAD = "Your settings couldn't be read just now, so nothing was changed.";

// The object the view changes and saves: the one read, or, when the reply held none, an
// empty one that is never saved (the native side would fill the members it lacks with
// their defaults, exclusion lists included).
function readInto(view, settings) {
  const read = settings && typeof settings === 'object' && !Array.isArray(settings);
  view.settings = read ? settings : {};
  view.stored = read ? structuredClone(settings) : null;
}

// Puts the members of `from` into `to` in place: the controls read the one object.
function replaceWith(to, from) {
  for (const k of Object.keys(to)) delete to[k];
  Object.assign(to, structuredClone(from));
}

// Copies the patch into the settings object and stores the whole object. Saves go one at a
// time, each carrying the object as it is when it goes, so a later change never reaches the
// store while an earlier one may still be refused. A refused save puts back every change
// not yet stored, newest first, so the object and every control show what the store holds,
// and shows why. Resolves to whether the change was stored.
function save(view, patch, done, undo) {
  if (!view.stored) {
    undo?.();
    if (view.alive()) toast(UNREAD);
    return Promise.resolve(false);
  }
  Object.assign(view.settings, patch);
  return new Promise((resolve) => {
    view.saves.push({ done, undo, resolve });
    if (!view.saving) sendSaves(view);
  });
}

async function sendSaves(view) {
  view.saving = true;
  while (view.saves.length) {
    const batch = view.saves.splice(0);
    const sent = structuredClone(view.settings);
    try {
      await call('save_settings', { settings: sent });
    } catch (e) {
      const undone = [...batch, ...view.saves.splice(0)].reverse();
      replaceWith(view.settings, view.stored);
      for (const s of undone) s.undo?.();
      if (view.alive()) toast(errorText(e, "That change couldn't be saved."));
      for (const s of undone) s.resolve(false);
      continue;
    }
    view.stored = sent;
    for (const s of batch) if (s.done) toast(s.done);
    view.ctx.refreshStatus?.();
    for (const s of batch) s.resolve(true);
  }
  view.saving = false;
}

// A switch saved as one member; `after` runs once the save succeeded.
function wireSwitch(view, id, patchOf, toastOf, after) {
  const box = view.pane.querySelector('#' + id);
  box.addEventListener('change', async () => {
    const value = box.checked;
    const ok = await save(view, patchOf(value), toastOf(value), () => {
      box.checked = !value;
    });
    if (ok) after?.(value);
  });
}

// ---- General ----

function drawGeneral(view) {
  const { pane, boot, settings, ctx } = view;
  const keys = Array.isArray(boot.shortcut_keys) && boot.shortcut_keys.length ? boot.shortcut_keys : [boot.shortcut ?? ''];
  const about = [
    ['Version', `${esc(boot.version ?? '')} · <a href="#" id="whatsnew">What's new</a>`],
    ['Concept search', boot.semantic_available ? 'On — runs on this computer' : 'Off (keyword search only)'],
  ];
  if (site.changelog) about.push(['All updates', `<a href="#" id="changelog">${esc(bare(site.changelog))}</a>`]);
  if (boot.support_email) about.push(['Support', `<a href="#" id="support">${esc(boot.support_email)}</a>`]);
  if (site.website) about.push(['Website', `<a href="#" id="website">${esc(bare(site.website))}</a>`]);
  about.push(['New here?', '<a href="#" id="tour">Show the quick tour</a>']);
  const limits = sessionLimits(boot);

  pane.innerHTML =
    '<div class="group">' +
    toggleRow('memory_on', 'Memory', 'Vellumark records in the background while this is on.', on(settings.memory_on)) +
    toggleRow('autostart', 'Open at login', `Starts quietly in the ${WORDS.trayName}.`, !!boot.autostart) +
    `<div class="row">${label('Open Vellumark from any app', `Press these keys together, wherever you are. You can also click the Vellumark icon ${WORDS.iconPlace}.`)}${keycaps(keys)}</div>` +
    `<div class="row">${label('When I press the shortcut, open', `Quick search is a small bar for apps, files, screenshots and pages. Vellumark keeps running ${WORDS.runsIn} for it to work.`)}` +
    segmented('qmode', 'When I press the shortcut, open', [['quick', 'Quick search'], ['window', 'Full Vellumark window']], null) + '</div>' +
    '</div>' +
    (limits.length
      ? groupTitle('On this desktop') + '<div class="group" id="session-limits">' +
        limits.map((s) => `<div class="row">${label('', s)}</div>`).join('') + '</div>'
      : '') +
    groupTitle('Browser details') +
    '<div class="group">' +
    toggleRow('selection', 'Include text I select on web pages', 'Off by default. When on, text you highlight on a page is remembered with that page.', false) +
    '</div>' +
    groupTitle('About') +
    `<div class="group"><div class="kv">${about.map(([k, v]) => `<div>${esc(k)}</div><div>${v}</div>`).join('')}</div></div>`;

  wireSwitch(view, 'memory_on', (v) => ({ memory_on: v, paused_until: null }), (v) => (v ? 'Memory is on' : 'Memory is off'));
  const platformSwitch = (id, cmd) => {
    const box = pane.querySelector('#' + id);
    box.addEventListener('change', () => {
      const value = box.checked;
      // Nothing is said when it fails, but the switch shows what is still in force.
      call(cmd, { on: value }).catch(() => {
        box.checked = !value;
      });
    });
  };
  platformSwitch('autostart', 'set_autostart');
  platformSwitch('selection', 'set_send_selection');
  // The stored choice comes by its own command; a switch the user already moved keeps that.
  const selection = pane.querySelector('#selection');
  let selectionMoved = false;
  selection.addEventListener('change', () => { selectionMoved = true; }, { once: true });
  call('get_send_selection').then((v) => {
    if (!selectionMoved && view.alive()) selection.checked = v === true;
  }, () => {});

  const qmode = pane.querySelector('#qmode');
  let mode = 'quick';
  let pressed = false;
  call('quick_mode').then((m) => m, () => 'quick').then((m) => {
    if (pressed || !view.alive()) return;
    mode = m === 'window' ? 'window' : 'quick';
    mark(qmode, mode);
  });
  for (const b of qmode.querySelectorAll('button')) {
    b.addEventListener('click', async () => {
      pressed = true;
      const was = mode;
      mode = b.dataset.v;
      mark(qmode, mode);
      try {
        await call('set_quick_mode', { mode });
      } catch (e) {
        mode = was;
        mark(qmode, was);
        toast(errorText(e, "That change couldn't be saved."));
        return;
      }
      toast(mode === 'window' ? 'The shortcut opens the full Vellumark window' : 'The shortcut opens Quick search');
    });
  }

  const link = (id, run) => pane.querySelector('#' + id)?.addEventListener('click', (e) => {
    e.preventDefault();
    run();
  });
  const open = (url) => call('open_url', { url }).catch(() => {});
  link('whatsnew', async () => {
    let entries = [];
    try {
      entries = await call('whats_new_all');
    } catch {
      return;
    }
    whatsNewSheet(entries, { history: true });
  });
  link('changelog', () => open(site.changelog));
  link('support', () => open('mailto:' + boot.support_email));
  link('website', () => open(site.website));
  link('tour', () => startTour(ctx, boot));
}

// ---- Privacy ----

function paintPrivacy(view) {
  const { pane, settings: s } = view;
  pane.innerHTML =
    '<div class="group">' + CAPTURE.map(([id, t, d]) => toggleRow(id, t, d, on(s[id]))).join('') + '</div>' +
    groupTitle('From before Vellumark') +
    '<div class="group">' +
    toggleRow('index_existing_files', 'Files already on this computer', 'Makes the files that were already in your folders searchable too — names, dates, document text and screenshot text. Shown as “On your computer”, never on the timeline.', on(s.index_existing_files)) +
    '<div id="hist"></div></div>' +
    groupTitle('Screenshots') +
    '<div class="group">' +
    `<div class="row">${label('When you take a screenshot', 'Text in screenshots is read on this computer so you can search it.')}${segmented('shot', 'When you take a screenshot', SHOT_MODES, s.screenshot_mode ?? 'full')}</div>` +
    toggleRow('clipboard_screenshots', 'Screenshots copied to the clipboard', `Off by default. When on, screenshots you copy instead of save (${WORDS.copyShot}) are kept in Vellumark so you can search them. Copied text is never read.`, s.clipboard_screenshots === true) +
    '</div>' +
    LISTS.map((l) => tokenGroup(s, ...l)).join('') +
    groupTitle('Collections, Tidy & Tools') +
    '<div class="group">' + LIBRARY.map(([id, t, d]) => toggleRow(id, t, d, on(s[id]))).join('') + '</div>' +
    groupTitle('Folders Tidy may change') +
    '<div class="group">' + TIDY_FOLDERS.map(([id, t]) => toggleRow(id, t, '', on(s[id]))).join('') +
    `<div class="row">${label('Private folder', 'Files Tidy finds that look private are moved here, never deleted. Type the full path of the folder.')}` +
    `<input class="field" id="private_folder" style="width:230px" placeholder="Documents/Private" spellcheck="false" value="${esc(s.private_folder ?? '')}">` +
    '<button type="button" class="btn" id="private_change">Change</button></div></div>' +
    groupTitle('Search stats') +
    `<div class="group"><div class="row"><div class="label"><div class="t">Search stats: kept on this computer only</div><div class="d" id="stats_d"></div></div>` +
    '<button type="button" class="btn" id="stats_toggle"></button><button type="button" class="btn" id="stats_reset">Reset</button></div></div>' +
    groupTitle('What leaves this computer') +
    '<div class="group"><div class="row"><div class="label"><div class="d">None of your activity ever leaves this computer: the pages, files, screenshots, copied text and searches Vellumark remembers are never uploaded. ' +
    'The only thing it fetches is the update check, which downloads a small file from the Vellumark website and sends nothing about you. ' +
    'Your memory is encrypted and stays on this computer.</div></div></div></div>';

  for (const [id] of CAPTURE) {
    if (id === 'capture_notes') {
      wireSwitch(view, id, (v) => ({ capture_notes: v }), (v) => (v ? 'Notes will be searchable' : 'Saved'), (v) => {
        if (v && isMac) call('request_notes_access').catch(() => {});
      });
    } else {
      wireSwitch(view, id, (v) => ({ [id]: v }), () => 'Saved');
    }
  }
  wireSwitch(view, 'index_existing_files', (v) => ({ index_existing_files: v }), () => 'Saved');
  wireSwitch(view, 'clipboard_screenshots', (v) => ({ clipboard_screenshots: v }), () => 'Saved');
  const tidyCount = () => window.__vm?.refreshTidyCount?.();
  for (const [id] of [...LIBRARY, ...TIDY_FOLDERS]) wireSwitch(view, id, (v) => ({ [id]: v }), () => 'Saved', tidyCount);

  // The choice shows at once; a refused save paints the stored one back.
  for (const b of pane.querySelectorAll('#shot button')) {
    b.addEventListener('click', () => {
      const mode = b.dataset.v;
      save(view, { screenshot_mode: mode }, 'Saved', () => {
        if (view.alive()) paintPrivacy(view);
      });
      paintPrivacy(view);
    });
  }

  for (const [id, member] of LISTS) wireList(view, id, member);

  const folder = pane.querySelector('#private_folder');
  pane.querySelector('#private_change').addEventListener('click', () => {
    const was = view.settings.private_folder ?? '';
    const text = folder.value.trim();
    save(view, { private_folder: text || null }, text ? 'Private folder changed' : 'Using Documents/Private', () => {
      folder.value = was;
    });
  });

  wireStats(view);
  drawHistory(view);
}

function tokenGroup(s, id, member, title, desc, placeholder) {
  const list = Array.isArray(s[member]) ? s[member] : [];
  const chips = list.length
    ? list.map((entry, i) => `<button type="button" class="chip" title="Remove" data-i="${i}"><span>${esc(entry)}</span><span class="x">${icon('close')}</span></button>`).join('')
    : '<span class="muted small">None</span>';
  return groupTitle(title) +
    `<div class="group"><div class="row">${label('', desc)}</div>` +
    `<div class="tokens" id="${id}-list">${chips}</div>` +
    `<div class="token-add"><input class="field" id="${id}-in" type="text" placeholder="${esc(placeholder)}" autocomplete="off" spellcheck="false">` +
    `<button type="button" class="btn" id="${id}-add">Add</button></div></div>`;
}

function wireList(view, id, member) {
  const { pane } = view;
  const current = () => (Array.isArray(view.settings[member]) ? view.settings[member] : []);
  for (const chip of pane.querySelectorAll(`#${id}-list .chip`)) {
    chip.addEventListener('click', async () => {
      const at = Number(chip.dataset.i);
      const next = current().filter((_, i) => i !== at);
      if (await save(view, { [member]: next }, 'Removed') && view.alive()) paintPrivacy(view);
    });
  }
  const field = pane.querySelector(`#${id}-in`);
  const add = async () => {
    const entry = listEntry(id, field.value);
    if (!entry || current().includes(entry)) return;
    if (await save(view, { [member]: [...current(), entry] }, 'Added') && view.alive()) paintPrivacy(view);
  };
  pane.querySelector(`#${id}-add`).addEventListener('click', add);
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') add();
  });
}

function wireStats(view) {
  const { pane } = view;
  const desc = pane.querySelector('#stats_d');
  const toggle = pane.querySelector('#stats_toggle');
  const draw = () => {
    const state = on(view.settings.search_stats);
    desc.textContent = state ? STATS_ON : STATS_OFF;
    toggle.textContent = state ? 'Turn off' : 'Turn on';
  };
  draw();
  toggle.addEventListener('click', async () => {
    const next = !on(view.settings.search_stats);
    await save(view, { search_stats: next }, next ? 'Search stats are on' : 'Search stats are off');
    draw();
  });
  pane.querySelector('#stats_reset').addEventListener('click', async () => {
    const yes = await confirmSheet({
      title: 'Reset search stats?',
      body: 'This clears the counts behind your week card. Your files and memory are not touched.',
      confirm: 'Reset',
    });
    if (!yes) return;
    try {
      await call('stats_reset');
    } catch (e) {
      toast(errorText(e));
      return;
    }
    toast('Search stats cleared');
  });
}

async function drawHistory(view) {
  const host = view.pane.querySelector('#hist');
  let list;
  try {
    list = await call('history_browsers');
  } catch {
    list = [];
  }
  if (!host.isConnected) return;
  const rows = (Array.isArray(list) ? list : []).map((b, i) => {
    const name = esc(b.name);
    const desc = b.imported_at
      ? `Added ${esc(fmtWhen(b.imported_at))}. Add again to bring in newer pages.`
      : `Bring in the pages you visited before Vellumark. Quit ${name} first for the best result.`;
    return `<div class="row">${logo(b.id)}<div class="label"><div class="t">${name} history</div><div class="d">${desc}</div></div>` +
      `<button type="button" class="btn" data-i="${i}">${b.imported_at ? 'Add Again' : 'Add'}</button></div>`;
  });
  if (!rows.length) rows.push(`<div class="row">${label('', 'No Chrome, Edge, Brave or Firefox history found on this computer.')}</div>`);
  if (isMac) {
    rows.push(`<div class="row">${label('', "Safari keeps its history in a protected place that Vellumark doesn't ask to open, so Safari pages are remembered from the moment its extension is on.")}</div>`);
  }
  host.innerHTML = rows.join('');
  for (const b of host.querySelectorAll('button[data-i]')) {
    b.addEventListener('click', async () => {
      try {
        await call('import_browser_history', { browsers: [list[Number(b.dataset.i)].id] });
      } catch (e) {
        toast(errorText(e));
        return;
      }
      toast('Adding your history in the background — you can keep using Vellumark.');
      view.ctx.refreshIndexing?.();
      b.disabled = true;
    });
  }
}

// ---- Browsers ----

// A row's status line (markup) and action.
function browserState(b) {
  const safari = b.id === 'safari';
  const steps = byHandSteps(b);
  let status;
  if (!b.installed) status = esc(safari ? 'Comes with the signed Mac version of Vellumark' : 'Not installed on this computer');
  else if (b.connected) status = esc('Connected — pages are being remembered');
  else if (safari) status = esc('Turn on Vellumark in Safari → Settings → Extensions');
  // An add-on loaded for the session is gone once Firefox has quit: it is added again.
  else if (steps && b.id === 'firefox' && b.worked_before) status = `Not connected right now — Firefox forgets the extension each time it quits. ${steps}`;
  else if (b.worked_before) status = esc('Installed but not connected right now. Open the browser; if pages stop being saved, press Fix.');
  else if (steps) status = `Extension not added yet. ${steps}`;
  else status = esc('Extension not added yet');
  let action;
  if (!b.installed) action = '';
  else if (b.connected) action = `<span class="ok-tick">${icon('checkCircle')} Connected</span>`;
  else if (safari) action = '<button type="button" class="btn" data-act="install">Open Safari Settings</button>';
  else if (steps) action = `<button type="button" class="btn" data-act="fix">Fix</button><button type="button" class="btn${b.worked_before ? '' : ' primary'}" data-act="install">Show folder</button>`;
  else if (!b.store_url) action = '<span class="muted small">Coming soon</span>';
  else if (b.worked_before) action = '<button type="button" class="btn" data-act="fix">Fix</button>';
  else action = '<button type="button" class="btn" data-act="fix">Fix</button><button type="button" class="btn primary" data-act="install">Get extension</button>';
  return { status, action };
}

function drawBrowsers(view) {
  const { pane, boot } = view;
  const list = (Array.isArray(boot.browsers) ? boot.browsers : []).filter(hasVersionHere);
  pane.innerHTML =
    '<div class="group">' +
    list.map((b, i) => {
      const { status, action } = browserState(b);
      return `<div class="row" data-i="${i}">${logo(b.id)}<div class="label"><div class="t">${esc(b.name)}</div><div class="d">${status}</div></div>${action}</div>`;
    }).join('') +
    '</div>' +
    '<p class="prefs-note">The extension sends only the page title and address to Vellumark on this computer — nothing goes to the internet. Private and incognito windows are never recorded.</p>';
  for (const row of pane.querySelectorAll('.row[data-i]')) {
    const b = list[Number(row.dataset.i)];
    row.querySelector('[data-act="install"]')?.addEventListener('click', () => {
      call('install_extension', { browser: b.id }).catch(() => {});
    });
    row.querySelector('[data-act="fix"]')?.addEventListener('click', async () => {
      try {
        await call('fix_browsers');
      } catch (e) {
        toast(errorText(e));
        return;
      }
      toast(`Done. Now close ${b.name || 'your browser'} completely and open it again, and Vellumark will reconnect.`);
    });
  }
}

// ---- Storage ----

async function drawStorage(view) {
  const { pane, boot, ctx } = view;
  let stats;
  let own;
  let sources;
  try {
    [stats, own, sources] = await Promise.all([call('stats'), call('get_settings'), call('memory_sources')]);
  } catch {
    return;
  }
  if (!view.alive() || !stats || !own) return;
  const num = (n) => (Number(n) || 0).toLocaleString();
  const bytes = Number(stats.db_bytes) || 0;
  const sizeText = (s) => {
    const n = Number(s.db_bytes) || 0;
    return n > 0 ? fmtBytes(n) + ' (encrypted)' + (s.freeing_space ? ' · freeing space…' : '') : '—';
  };
  pane.innerHTML =
    '<div class="group"><div class="kv">' +
    `<div>Memories</div><div>${esc(num(stats.events))} · ${esc(plural(Number(stats.threads) || 0, 'thread'))}</div>` +
    `<div>Includes</div><div>${esc(num(stats.web_pages))} pages · ${esc(num(stats.screenshots))} screenshots · ${esc(num(stats.files))} files</div>` +
    `<div>Remembering since</div><div>${stats.first_event ? esc(fmtWhen(stats.first_event)) : '—'}</div>` +
    `<div>Size on disk</div><div id="db-size">${esc(sizeText(stats))}</div>` +
    `<div>Location</div><div class="small selectable">${esc(boot.data_dir ?? '')}</div>` +
    '</div></div>' +
    groupTitle('Keep memories for') +
    `<div class="group"><div class="row">${label('Older memories are deleted automatically.', '')}${segmented('ret', 'Keep memories for', RETENTION, own.retention ?? 'year1')}</div></div>` +
    groupTitle('Delete') +
    '<div class="group">' +
    `<div class="row">${label('Delete a period', 'Everything recorded in a time range.')}<button type="button" class="btn" id="del-range">Choose…</button></div>` +
    `<div class="row">${label("Delete an app's history", '')}<button type="button" class="btn" id="del-app">Choose…</button></div>` +
    `<div class="row">${label("Delete a website's history", '')}<button type="button" class="btn" id="del-site">Choose…</button></div>` +
    `<div class="row">${label('Delete all memory', "Erases every memory, thumbnail and index. Can't be undone.")}<button type="button" class="btn danger" id="del-all">Delete All…</button></div>` +
    '</div>' +
    groupTitle('Your data') +
    '<div class="group">' +
    `<div class="row">${label('Export memory', 'Saves everything as a JSON file in Downloads.')}<button type="button" class="btn" id="export">${icon('export')}Export</button></div>` +
    `<div class="row">${label('Remove Vellumark from this computer', WORDS.remove)}<button type="button" class="btn danger" id="remove">Prepare…</button></div>` +
    '</div>';

  // While the compaction after a deletion gives the space back, the size follows it.
  const size = pane.querySelector('#db-size');
  const follow = async (s) => {
    if (!s?.freeing_space) return;
    await new Promise((r) => setTimeout(r, 2000));
    if (!view.alive()) return;
    let now;
    try {
      now = await call('stats');
    } catch {
      return;
    }
    if (!view.alive() || !now) return;
    size.textContent = sizeText(now);
    follow(now);
  };
  follow(stats);

  const again = () => ctx.navigate('settings', { tab: 'storage' });
  // What a deletion gave back to the disk: the size on disk before it, read with the
  // figures, less the size after it.
  const freed = async () => {
    let after;
    try {
      after = await call('stats');
    } catch {
      return '';
    }
    const gone = bytes - (Number(after?.db_bytes) || 0);
    return bytes > 0 && gone > 0 ? ' · ' + fmtBytes(gone) + ' freed' : '';
  };
  const told = async (text) => {
    toast(text + await freed());
    again();
  };
  const deleted = (n) => told(plural(Number(n) || 0, 'memory', 'memories') + ' deleted');

  // The retention is saved from the object read with the figures, the freshest there is.
  readInto(view, own);
  const ret = pane.querySelector('#ret');
  for (const b of ret.querySelectorAll('button')) {
    b.addEventListener('click', async () => {
      if (await save(view, { retention: b.dataset.v }, 'Saved') && view.alive()) mark(ret, view.stored.retention);
    });
  }

  pane.querySelector('#del-range').addEventListener('click', async () => {
    const bounds = await askPeriod();
    if (!bounds) return;
    let n;
    try {
      n = await call('delete_range', bounds);
    } catch {
      return;
    }
    deleted(n);
  });

  const apps = Array.isArray(sources?.apps) ? sources.apps : [];
  const domains = Array.isArray(sources?.domains) ? sources.domains : [];
  const chooser = (button, entries, toEntry, cmd) => {
    button.addEventListener('click', () => {
      if (!entries.length) {
        toast('Nothing to delete');
        return;
      }
      menu(button, entries.slice(0, 25).map(toEntry).map(({ name, count, args }) => ({
        label: `${name}  (${count})`,
        run: async () => {
          const yes = await confirmSheet({
            title: `Delete history for “${name}”?`,
            body: `${plural(Number(count) || 0, 'memory', 'memories')} will be removed.`,
            confirm: 'Delete',
            danger: true,
          });
          if (!yes) return;
          let n;
          try {
            n = await call(cmd, args);
          } catch {
            return;
          }
          deleted(n);
        },
      })));
    });
  };
  chooser(pane.querySelector('#del-app'), apps, ([key, name, count]) => ({ name: String(name || key), count, args: { appKey: key } }), 'delete_app');
  chooser(pane.querySelector('#del-site'), domains, ([domain, count]) => ({ name: String(domain), count, args: { domain } }), 'delete_domain');

  pane.querySelector('#del-all').addEventListener('click', async () => {
    const yes = await confirmSheet({
      title: 'Delete all memory?',
      body: "Every page, screenshot record, file record, thread and search index is erased from this computer. Your actual files and screenshots are not touched. This can't be undone.",
      confirm: 'Delete All Memory',
      danger: true,
    });
    if (!yes) return;
    try {
      await call('delete_all');
    } catch {
      return;
    }
    told('All memory deleted');
  });

  pane.querySelector('#export').addEventListener('click', async () => {
    let path;
    try {
      path = await call('export_memory');
    } catch (e) {
      toast(errorText(e));
      return;
    }
    toast('Exported to ' + fileName(path));
  });

  pane.querySelector('#remove').addEventListener('click', async () => {
    let dialog;
    const result = await sheet(
      `<div class="warn-icon">${icon('warning')}</div><h3>Remove Vellumark from this computer?</h3>` +
      '<p>Vellumark will stop recording, remove its browser helpers and login item, and quit.</p>' +
      '<label class="check-row"><input type="checkbox" id="rm-memory"> Also delete all my memory</label>' +
      '<div class="buttons"><button type="button" class="btn" data-result="cancel">Cancel</button>' +
      '<button type="button" class="btn danger solid" data-result="remove">Remove &amp; Quit</button></div>',
      { onMount: (el) => { dialog = el; } },
    );
    if (result !== 'remove') return;
    call('prepare_uninstall', { deleteMemory: !!dialog.querySelector('#rm-memory').checked }).catch(() => {});
  });
}

function localDay(d) {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// The period sheet; its dates are read when Delete is pressed. Nothing (null) when it is
// left another way.
async function askPeriod() {
  const today = localDay(new Date());
  let dialog;
  const result = await sheet(
    '<h3>Delete a period</h3><p>Everything recorded between these dates is removed.</p>' +
    '<div class="date-pair">' +
    `<label>From<input class="field" type="date" id="from" value="${today}" max="${today}"></label>` +
    `<label>To (inclusive)<input class="field" type="date" id="to" value="${today}" max="${today}"></label>` +
    '</div>' +
    '<div class="buttons"><button type="button" class="btn" data-result="cancel">Cancel</button>' +
    '<button type="button" class="btn danger solid" data-result="delete" id="del-go">Delete</button></div>',
    {
      onMount: (el) => {
        dialog = el;
        // A cleared field gives no day: Delete waits until both hold one.
        const go = el.querySelector('#del-go');
        const check = () => {
          const { startMs, endMs } = periodBounds(el.querySelector('#from').value, el.querySelector('#to').value);
          go.disabled = Number.isNaN(startMs) || Number.isNaN(endMs);
        };
        for (const f of el.querySelectorAll('input')) f.addEventListener('input', check);
      },
    },
  );
  if (result !== 'delete') return null;
  const bounds = periodBounds(dialog.querySelector('#from').value, dialog.querySelector('#to').value);
  return Number.isNaN(bounds.startMs) || Number.isNaN(bounds.endMs) ? null : bounds;
}
