// The main window's shell: it reads how things stand, draws the sidebar, the header, the
// banner slots and the view area once, routes between the views, keeps the sidebar's
// indicators current and turns native events into page actions.

import { call, on, currentWindow, inApp, bridgeMissing, BRIDGE_MISSING_TEXT } from './api.js';
import { $, $$, esc, isMac, platform, fmtTime, toast, sheet, menu, keycaps, whatsNewSheet } from './ui.js';
import { icon } from './icons.js';
import './clipboard.js';
import { resolveRoute, parseRoute } from './routes.js';
import { renderHistory, renderToolbox } from './views/hub.js';
import { renderSearch, setSearchQuery, focusSearch } from './views/search.js';
import { renderCollections } from './views/collections.js';
import { renderTidy } from './views/tidy.js';
import { renderWeek } from './views/week.js';
import { renderSettings } from './views/settings.js';
import { startOnboarding } from './views/onboarding.js';
import { maybeStartTour, queueTour } from './views/tour.js';

// id, label, icon, key, "New" until first opened, header title, drawn by
const VIEWS = [
  ['search', 'Search', 'search', '1', false, '', renderSearch],
  ['collections', 'Collections', 'collections', '2', true, 'Collections', renderCollections],
  ['history', 'History', 'wwid', '3', false, 'History', renderHistory],
  ['tidy', 'Tidy', 'tidy', '4', true, 'Tidy', renderTidy],
  ['tools', 'Tools', 'tools', '5', true, 'Tools', renderToolbox],
  ['week', 'Your week', 'week', '6', true, 'Your week', renderWeek],
  ['settings', 'Settings', 'settings', ',', false, 'Settings', renderSettings],
].map(([id, label, ic, key, isNew, title, render]) => ({ id, label, icon: ic, key, isNew, title, render }));
const VIEW = Object.fromEntries(VIEWS.map((v) => [v.id, v]));
const THEMES = ['system', 'light', 'dark'];

const storage = {
  get(key) {
    try {
      return localStorage.getItem(key);
    } catch {
      return null;
    }
  },
  set(key, value) {
    try {
      localStorage.setItem(key, value);
    } catch {
      // a failed write is ignored
    }
  },
};

let current = 'search';
// The life of the view on screen: navigate() ends it and gives the next view its own.
let viewLife = null;
const timers = { indexing: 0, catchup: 0, tidy: 0 };
let restartSheetShown = false;

const ctx = {
  navigate,
  setHeader,
  refreshStatus,
  refreshIndexing,
  refreshCatchup,
  refreshTidyCount,
  openRoute,
  closeHint,
  boot: null,
  sub: null,
};
window.__vm = ctx;

// ---- Theme ----

export function setTheme(t) {
  const theme = THEMES.includes(t) ? t : 'system';
  const root = document.documentElement;
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
  storage.set('vm-theme', theme);
  for (const b of $$('#theme-switch button')) {
    const on = b.dataset.theme === theme;
    b.classList.toggle('on', on);
    b.setAttribute('aria-checked', String(on));
  }
  try {
    const win = currentWindow();
    Promise.resolve(win?.setTheme?.(theme === 'system' ? null : theme)).catch(() => {});
  } catch {
    // the window keeps its theme
  }
}

// ---- Drawing the shell ----

function hint(key) {
  return isMac ? '⌘' + key : 'Ctrl ' + key;
}

function navItem(v) {
  return `<button type="button" class="nav-item" data-view="${v.id}">${icon(v.icon)}<span class="label">${esc(v.label)}</span>` +
    (v.isNew && unseen(v.id) ? '<span class="new-tag">New</span>' : '') +
    (v.id === 'tidy' ? '<span class="count-tag" id="tidy-count" hidden></span>' : '') +
    `<span class="kbd">${esc(hint(v.key))}</span></button>`;
}

// A "New" tag is drawn only while storage reads back something other than "1"; storage
// that cannot be read counts as seen.
function unseen(id) {
  try {
    return localStorage.getItem('vm-seen-' + id) !== '1';
  } catch {
    return false;
  }
}

function drawShell() {
  const caption = isMac ? '' :
    '<div class="caption" id="caption">' +
    ['Minimise', 'Maximise', 'Close'].map((t) =>
      `<button type="button" class="cap-${t.toLowerCase()}" title="${t}" aria-label="${t}"><span class="glyph"></span></button>`).join('') +
    '</div>';
  const themeBtn = (t, ic, label, tip) =>
    `<button type="button" role="radio" data-theme="${t}" title="${tip}" aria-checked="false">${icon(ic)}<span>${label}</span></button>`;
  document.body.innerHTML =
    '<div class="titlebar-drag" data-drag-region></div>' + caption +
    '<div class="app"><aside class="sidebar">' +
    '<div class="brand" data-drag-region><img src="img/icon.png" alt="" data-drag-region><span data-drag-region>Vellumark</span></div>' +
    VIEWS.slice(0, 6).map((v) => navItem(v)).join('') +
    '<div class="grow"></div>' +
    '<div class="update-card" id="update-card" hidden></div>' +
    '<div class="indexing" id="indexing" data-was="0" hidden></div>' +
    '<div class="theme-switch" id="theme-switch" role="radiogroup" aria-label="Appearance">' +
    themeBtn('system', 'monitor', 'Auto', 'Match your computer') + themeBtn('light', 'sun', 'Light', 'Light') + themeBtn('dark', 'moon', 'Dark', 'Dark') +
    '</div>' + navItem(VIEW.settings) +
    '<button type="button" class="status-pill" id="status"><span class="status-dot"></span>' +
    '<span class="st"><span class="t1">Memory on</span><span class="t2">Recording privately</span></span></button>' +
    '</aside><main class="content">' +
    '<header class="content-header" data-drag-region><h1 id="title" data-drag-region></h1><div class="spacer" data-drag-region></div><div id="header-right"></div></header>' +
    '<div class="catchup" id="catchup" hidden></div>' +
    '<div class="ext-banner" id="ext-banner" hidden></div>' +
    '<div class="banner-gap" id="banner-gap" aria-hidden="true"></div>' +
    '<div class="view" id="view"></div>' +
    '</main></div>';

  for (const b of $$('.nav-item')) b.addEventListener('click', () => navigate(b.dataset.view));
  $('#status').addEventListener('click', openStatusMenu);
  for (const b of $$('#theme-switch button')) b.addEventListener('click', () => setTheme(b.dataset.theme));
  setTheme(storage.get('vm-theme') ?? 'system');
  const view = $('#view');
  view.addEventListener('scroll', () => $('.content-header').classList.toggle('scrolled', view.scrollTop > 4), { passive: true });

  if (!isMac && inApp) {
    $('.cap-close').addEventListener('click', () => call('close_window').catch(() => {}));
    $('.cap-minimise').addEventListener('click', () => windowAction('minimize'));
    $('.cap-maximise').addEventListener('click', () => windowAction('toggleMaximize'));
    // A double click on a drag region toggles maximising through the shell's own drag
    // attribute, which every drag region carries; a second toggle here would undo it.
  }
  window.addEventListener('blur', () => document.body.classList.add('blurred'));
  window.addEventListener('focus', () => document.body.classList.remove('blurred'));
}

function windowAction(name) {
  try {
    Promise.resolve(currentWindow()?.[name]?.()).catch(() => {});
  } catch {
    // nothing to do without a window
  }
}

// ---- Navigation ----

export function navigate(view, params = {}) {
  const r = resolveRoute(view, params);
  const v = Object.hasOwn(VIEW, r.view) ? VIEW[r.view] : VIEW.search;
  current = v.id;
  ctx.sub = null;
  for (const item of $$('.nav-item')) item.classList.toggle('active', item.dataset.view === v.id);
  storage.set('vm-seen-' + v.id, '1');
  $(`.nav-item[data-view="${v.id}"] .new-tag`)?.remove();
  setHeader(v.title, '');
  const area = $('#view');
  area.scrollTop = 0;
  $('.content-header').classList.remove('scrolled');
  area.replaceChildren();
  viewLife?.abort();
  viewLife = new AbortController();
  // The view's own context: the shell's, with the signal that ends when the view is left.
  // A view adds its listeners with it and, after each await, goes on only while it holds.
  const own = Object.create(ctx, {
    signal: { value: viewLife.signal },
    sub: { get: () => ctx.sub, set: (s) => { ctx.sub = s; } },
  });
  return v.render(area, own, v.id === r.view ? r.params : {});
}

export function setHeader(title, right = '') {
  $('#title').textContent = title ?? '';
  $('#header-right').innerHTML = right ?? '';
}

function openRoute(route) {
  const [name, params] = parseRoute(route);
  if (name === 'timeline') params.today = true;
  if (name === 'search' && params.q != null) setSearchQuery(String(params.q));
  if (name && name !== 'search' && Object.hasOwn(VIEW, resolveRoute(name, params).view)) {
    navigate(name, params);
    return;
  }
  navigate('search');
  setTimeout(focusSearch, 50);
}

function onKey(e) {
  if (!(isMac ? e.metaKey : e.ctrlKey)) return;
  const k = e.key;
  if (k === 'k' || k === 'f') {
    e.preventDefault();
    if (current !== 'search') navigate('search');
    else focusSearch();
  } else if (k >= '1' && k <= '6' && k.length === 1) {
    e.preventDefault();
    navigate(VIEWS[Number(k) - 1].id);
  } else if (k === ',') {
    e.preventDefault();
    navigate('settings');
  } else if (k === 'w' && inApp) {
    e.preventDefault();
    call('close_window').catch(() => {});
  }
}

// ---- Status pill and menu ----

async function refreshStatus() {
  let boot;
  try {
    boot = await call('bootstrap');
  } catch {
    return;
  }
  if (!boot) return;
  ctx.boot = boot;
  const dot = $('#status .status-dot');
  dot.className = 'status-dot';
  let t1 = 'Memory on';
  let t2 = 'Recording privately';
  if (boot.paused_until) {
    dot.classList.add('paused');
    t1 = 'Paused';
    t2 = 'Until ' + fmtTime(boot.paused_until);
  } else if (boot.capturing === false) {
    dot.classList.add('off');
    t1 = 'Memory off';
    t2 = 'Nothing is being recorded';
  }
  $('#status .t1').textContent = t1;
  $('#status .t2').textContent = t2;
}

function openStatusMenu() {
  const boot = ctx.boot || {};
  const after = (cmd, args, done) => async () => {
    try {
      await call(cmd, args);
    } catch {
      return;
    }
    await refreshStatus();
    toast(done);
  };
  const items = boot.paused_until || boot.capturing === false
    ? [{ label: 'Resume Memory', run: after('resume', {}, 'Memory resumed') }]
    : [
      { label: 'Pause for 1 hour', run: after('pause', { minutes: 60 }, 'Paused for 1 hour') },
      { label: 'Pause until tomorrow', run: after('pause', { untilTomorrow: true }, 'Paused until tomorrow') },
    ];
  menu($('#status'), [...items, '-', { label: 'Privacy Settings…', run: () => navigate('settings', { tab: 'privacy' }) }]);
}

// ---- Import badge ----

function percent(done, total) {
  if (!total) return 0;
  return Math.min(100, Math.floor((done / total) * 100));
}

async function refreshIndexing() {
  clearTimeout(timers.indexing);
  let s = null;
  try {
    s = await call('indexing_status');
  } catch {
    s = null;
  }
  const el = $('#indexing');
  if (!s || !s.running) {
    if (el.dataset.was === '1' && s && s.added > 0) {
      toast('Done — ' + Number(s.added).toLocaleString() + ' past items are now searchable.');
    }
    el.dataset.was = '0';
    el.hidden = true;
    timers.indexing = setTimeout(refreshIndexing, 20000);
    return;
  }
  el.dataset.was = '1';
  const pct = percent(s.done, s.total);
  el.title = "Making what's already on this computer searchable. It all happens here — nothing leaves your computer.";
  el.innerHTML = `<div class="ix-row"><span>Preparing search</span><b>${pct}%</b></div><div class="bar"><i style="width:${pct}%"></i></div>`;
  el.hidden = false;
  timers.indexing = setTimeout(refreshIndexing, 2000);
}

// ---- Update card ----

// `byPackage`: the release comes through the package manager (an installed package), so
// there is nothing to restart into.
async function showUpdateCard(version, byPackage = false) {
  let notes = null;
  try {
    notes = await call('update_notes');
  } catch {
    notes = null;
  }
  const lines = String(notes ?? '').split('\n').map((l) => l.trim()).filter(Boolean);
  const notesBlock = lines.length >= 2
    ? `<div class="uc-notes"><b>${esc(lines[0])}</b>${lines.slice(1, 4).map((l) => `<span>${esc(l.replace(/^[•*-]\s*/, ''))}</span>`).join('')}</div>`
    : '';
  const card = $('#update-card');
  if (byPackage) {
    card.innerHTML =
      `${icon('sparkle')}<div class="uc-t"><b>New version available</b><small>${esc(version)} is out</small></div>${notesBlock}` +
      '<div class="uc-notes"><span>Update Vellumark with your package manager to get it.</span></div>';
    card.hidden = false;
    return;
  }
  card.innerHTML =
    `${icon('sparkle')}<div class="uc-t"><b>New version ready</b><small>${esc(version)} is ready</small></div>${notesBlock}` +
    '<button type="button" class="btn primary" title="Vellumark closes and reopens in a few seconds. Nothing is lost.">Update</button>';
  card.hidden = false;
  const b = card.querySelector('button');
  b.addEventListener('click', () => {
    b.disabled = true;
    b.innerHTML = '<span class="spinner"></span>';
    call('restart_to_update').catch(() => {});
  });
}

// ---- Tidy count ----

async function refreshTidyCount() {
  clearTimeout(timers.tidy);
  const el = $('#tidy-count');
  let n = null;
  try {
    n = await call('tidy_count');
  } catch {
    n = null;
  }
  if (typeof n !== 'number' || n <= 0) {
    el.hidden = true;
  } else {
    el.textContent = n > 99 ? '99+' : String(n);
    el.hidden = false;
  }
  timers.tidy = setTimeout(refreshTidyCount, 300000);
}

// ---- Banners going without a jump ----

// A banner that goes, or grows shorter, would move the view up at once under the reader's
// eyes. A gap of the height it gave up takes its place and closes over a fifth of a second,
// so the page glides up instead (at once when the system asks for less motion).
const GLIDE_MS = 200;
let glideFrame = 0;
const viewTop = () => $('#view').getBoundingClientRect().top;

function glideFrom(before) {
  const gap = $('#banner-gap');
  const lost = before - viewTop();
  if (lost < 0.5 || matchMedia('(prefers-reduced-motion: reduce)').matches) return;
  const from = (parseFloat(gap.style.height) || 0) + lost;
  gap.style.height = from + 'px';
  cancelAnimationFrame(glideFrame);
  const start = performance.now();
  const step = () => {
    const t = Math.min(1, (performance.now() - start) / GLIDE_MS);
    gap.style.height = t >= 1 ? '' : from * (1 - t) ** 2 + 'px';
    if (t < 1) glideFrame = requestAnimationFrame(step);
  };
  glideFrame = requestAnimationFrame(step);
}

// Runs a change of the banners and lets what it takes away close gently.
function withoutJump(change) {
  const before = viewTop();
  try {
    return change();
  } finally {
    glideFrom(before);
  }
}

// ---- Catch-up banner ----

async function refreshCatchup() {
  clearTimeout(timers.catchup);
  const [status, folders] = await Promise.all([
    call('catchup_status').catch(() => null),
    call('folder_access').catch(() => []),
  ]);
  const running = !!status?.running;
  withoutJump(() => drawCatchup(status, folders));
  timers.catchup = setTimeout(refreshCatchup, running ? 3000 : 60000);
}

function drawCatchup(status, folders) {
  const running = !!status?.running;
  const problems = Array.isArray(folders) ? folders.filter((f) => f && f.problem) : [];
  const el = $('#catchup');
  if (!running && !problems.length) {
    el.hidden = true;
    el.replaceChildren();
  } else {
    let html = '';
    if (running) {
      const pct = percent(status.done, status.total);
      html += '<div class="cu-card"><div class="cu-row"><span class="spinner"></span><div class="cu-t">' +
        `<b>Catching up on your files…</b> ${Number(status.done).toLocaleString()} of ${Number(status.total).toLocaleString()}</div></div>` +
        `<div class="bar"><i style="width:${pct}%"></i></div>` +
        '<small>Search works while this finishes. It all happens on this computer.</small></div>';
    }
    for (const f of problems) {
      const name = esc(f.name);
      let bold;
      let text;
      let button = '';
      if (f.problem === 'missing') {
        bold = `${name} isn't there any more.`;
        text = 'Put it back, or remove it in Settings.';
      } else {
        bold = `Vellumark can't see ${name} any more.`;
        if (isMac) {
          text = 'Allow access to it again to see its files.';
          button = '<button type="button" class="btn primary cu-allow">Allow access again</button>';
        } else {
          text = 'Check that the folder is still there and not blocked.';
        }
      }
      html += `<div class="cu-card cu-issue"><div class="cu-row"><span class="cu-ic">${icon('warning')}</span>` +
        `<div class="cu-t"><b>${bold}</b> ${text}</div>${button}</div></div>`;
    }
    el.innerHTML = html;
    el.hidden = false;
    for (const b of $$('.cu-allow', el)) {
      b.addEventListener('click', () => call('open_privacy_pane', { which: 'files' }).catch(() => {}));
    }
  }
}

// ---- Browser-extension banner ----

const LATER_MS = 259200000;

async function refreshExtBanner() {
  let boot;
  try {
    boot = await call('bootstrap');
  } catch {
    return;
  }
  if (!boot) return;
  withoutJump(() => drawExtBanner(boot));
}

function drawExtBanner(boot) {
  const el = $('#ext-banner');
  const hide = () => {
    el.hidden = true;
    el.replaceChildren();
  };
  const browsers = Array.isArray(boot.browsers) ? boot.browsers : [];
  if (!boot.onboarded || browsers.some((b) => b.connected)) return hide();
  const logo = (b) => `<img class="browser-logo sm" src="img/browsers/${encodeURIComponent(b.id)}.png" alt="">`;
  const seen = browsers.find((b) => b.installed && b.ever_seen);
  if (seen) {
    if (boot.restart_browser_hint && !restartSheetShown) {
      restartSheetShown = true;
      call('restart_hint_shown').catch(() => {});
      sheet(`<div class="warn-icon sc-icon">${icon('sparkle')}</div><h3>One more step</h3>` +
        '<p>Restart your browser once to finish updating, so Vellumark can keep remembering websites.</p>' +
        '<div class="buttons"><button type="button" class="btn primary" data-result="ok">Got it</button></div>');
    }
    if ((boot.launched_secs ?? 0) < 20) return hide();
    el.innerHTML = `${logo(seen)}<div class="eb-t"><b>Reconnecting to ${esc(seen.name)}…</b> Pages you visit now may not be remembered until it is back.</div>` +
      '<button type="button" class="btn eb-fix">Fix it</button>';
    el.hidden = false;
    el.querySelector('.eb-fix').addEventListener('click', () => navigate('settings', { tab: 'browsers' }));
    return;
  }
  const others = browsers.filter((b) => b.id !== 'safari' && b.installed && b.store_url);
  const safari = browsers.find((b) => b.id === 'safari' && b.installed);
  const candidates = [...others, ...(safari ? [safari] : [])];
  if (!candidates.length || Date.now() - Number(boot.ext_later_ms || 0) < LATER_MS) return hide();
  const offered = safari && isMac && !others.length ? safari : others[0] ?? safari;
  const label = offered.id === 'safari' ? 'Turn on in Safari' : 'Add to ' + esc(offered.name);
  el.innerHTML = `${logo(offered)}<div class="eb-t"><b>Websites aren't being remembered yet.</b> Add the free Vellumark extension to ${esc(offered.name)} — it takes a minute.</div>` +
    `<button type="button" class="btn primary eb-add">${label}</button>` +
    (candidates.length > 1 ? '<button type="button" class="btn eb-other">Other browsers</button>' : '') +
    '<button type="button" class="btn plain eb-later" title="Remind me in a few days">Later</button>';
  el.hidden = false;
  el.querySelector('.eb-add').addEventListener('click', () => call('install_extension', { browser: offered.id }).catch(() => {}));
  el.querySelector('.eb-other')?.addEventListener('click', () => navigate('settings', { tab: 'browsers' }));
  el.querySelector('.eb-later').addEventListener('click', () => {
    call('ext_banner_later').catch(() => {});
    withoutJump(hide);
  });
}

// ---- Sheets ----

const TRAY_PLACE = {
  mac: 'the Vellumark icon in the menu bar at the top of your screen',
  windows: 'the Vellumark icon at the bottom-right of your screen, next to the clock',
  linux: 'the Vellumark icon in the system tray',
};

function shortcutKeys(boot) {
  return Array.isArray(boot?.shortcut_keys) && boot.shortcut_keys.length ? boot.shortcut_keys : [boot?.shortcut ?? ''];
}

async function closeHint() {
  const boot = ctx.boot || {};
  const result = await sheet(
    `<div class="warn-icon sc-icon">${icon('keyboard')}</div><h3>Vellumark keeps running</h3>` +
    '<p>It stays in the background so it can keep remembering. To open it again from any app, press</p>' +
    `<div class="big-keys">${keycaps(shortcutKeys(boot))}</div>` +
    `<p class="small">or click ${esc(TRAY_PLACE[platform])}.</p>` +
    '<div class="buttons"><button type="button" class="btn plain" data-result="never">Don\'t show again</button>' +
    '<button type="button" class="btn primary" data-result="ok">Got it</button></div>',
  );
  try {
    await call('close_hint_seen', { forever: result === 'never' });
  } catch {
    // the hint may come once more
  }
  call('hide_main').catch(() => {});
}

async function quickSearchNotice(boot) {
  const keys = shortcutKeys(boot);
  const press = platform === 'mac' ? 'Option + Space' : platform === 'windows' ? 'Alt + Shift + Space' : keys.join(' + ');
  const like = platform === 'mac' ? 'Spotlight' : platform === 'windows' ? 'Windows Search' : "your desktop's search";
  const atLogin = boot.autostart === false;
  const result = await sheet(
    `<div class="warn-icon sc-icon">${icon('sparkle')}</div><h3>New: Quick Search</h3>` +
    `<p>Press ${esc(press)} anywhere to find apps, files, screenshots and pages, like ${esc(like)} but able to search what's inside them.</p>` +
    `<div class="big-keys">${keycaps(keys)}</div>` +
    (atLogin
      ? "<p class=\"small\">Quick Search works while Vellumark is running. Open Vellumark when you log in, so it's always ready?</p>" +
        '<div class="buttons"><button type="button" class="btn" data-result="later">Not now</button><button type="button" class="btn primary" data-result="login">Open at login</button></div>'
      : '<div class="buttons"><button type="button" class="btn" data-result="settings">Settings</button><button type="button" class="btn primary" data-result="ok">Got it</button></div>'),
  );
  call('dismiss_notice', { id: 'quick_search' }).catch(() => {});
  if (result === 'login') {
    try {
      await call('set_autostart', { on: true });
      if (ctx.boot) ctx.boot.autostart = true;
      toast('Vellumark will open when you log in');
    } catch {
      // nothing is shown
    }
  } else if (result === 'settings') {
    navigate('settings', { tab: 'general' });
  }
}

async function copiedTextNotice(boot) {
  // Without a notes application (Linux) the notice speaks of copied text alone.
  const notes = boot.notes_app;
  const body = notes === ''
    ? '<p>Vellumark now also remembers <b>text you copy</b>, so you can search it like everything else. It all stays on this computer.</p>'
    : `<p>Vellumark now also remembers <b>text you copy</b> and the notes in <b>${esc(notes || 'your notes app')}</b>, so you can search them like everything else. It all stays on this computer.</p>`;
  const result = await sheet(
    `<div class="warn-icon sc-icon">${icon('sparkle')}</div><h3>${notes === '' ? 'New: copied text' : 'New: copied text and notes'}</h3>` + body +
    '<p class="small">Copies made by password managers are never read, and anything that looks like a password, key, code or card number is skipped.</p>' +
    '<div class="buttons"><button type="button" class="btn" data-result="settings">Change in Settings</button><button type="button" class="btn primary" data-result="ok">Sounds good</button></div>',
  );
  call('dismiss_notice', { id: 'copied_text_notes' }).catch(() => {});
  if (result === 'settings') navigate('settings', { tab: 'privacy' });
}

async function showNotices(boot) {
  const notices = Array.isArray(boot.notices) ? boot.notices : [];
  if (notices.includes('quick_search')) await quickSearchNotice(boot);
  if (notices.includes('copied_text_notes')) await copiedTextNotice(boot);
}

async function showWhatsNewThenNotice(setupNeeded) {
  if (!setupNeeded) {
    try {
      const entries = await call('whats_new');
      const shown = whatsNewSheet(entries);
      if (shown) {
        await shown;
        await call('whats_new_dismiss').catch(() => {});
      }
    } catch {
      // what's new is shown another time
    }
  }
  let notice;
  try {
    notice = await call('startup_notice');
  } catch {
    return;
  }
  if (typeof notice === 'string' && notice) {
    sheet(`<h3>About your memory</h3><p>${esc(notice)}</p>` +
      '<div class="buttons"><button type="button" class="btn primary" data-result="ok">OK</button></div>');
  }
}

// ---- Start ----

async function noEffects() {
  if (!inApp) return true;
  if (isMac) return false;
  try {
    const v = await navigator.userAgentData.getHighEntropyValues(['platformVersion']);
    const major = parseInt(String(v.platformVersion).split('.')[0], 10);
    return !(major >= 13);
  } catch {
    return true;
  }
}

// Without the first bootstrap reply no shell is drawn; the window says why instead of
// staying blank.
function startFailed(reason) {
  document.body.innerHTML = `<div class="start-failed" role="alert">${icon('warning')}<h3>Vellumark can't show this window</h3><p>${esc(reason)}</p></div>`;
}

async function start() {
  document.body.classList.add(isMac ? 'mac' : 'windows');
  if (await noEffects()) document.body.classList.add('no-effects');
  if (bridgeMissing) {
    startFailed(BRIDGE_MISSING_TEXT);
    return;
  }
  let boot;
  try {
    boot = await call('bootstrap');
  } catch (e) {
    startFailed(typeof e === 'string' ? e : "Vellumark couldn't read how things stand.");
    return;
  }
  if (!boot || typeof boot !== 'object') return;
  ctx.boot = boot;
  const setupNeeded = !boot.consent || !boot.onboarded;
  drawShell();
  document.addEventListener('keydown', onKey);

  const startStep = () => {
    navigate('search');
    refreshStatus();
    refreshExtBanner();
    setInterval(refreshExtBanner, 15000);
    refreshIndexing();
    refreshTidyCount();
    refreshCatchup();
    maybeStartTour(ctx, ctx.boot);
  };
  if (setupNeeded) {
    startOnboarding(boot, () => {
      queueTour();
      startStep();
    });
  } else {
    startStep();
  }

  on('navigate', (route) => openRoute(route));
  on('status-changed', () => refreshStatus());
  on('threads-updated', () => {
    const sub = ctx.sub;
    if (current === 'history' && sub?.tab === 'grouped' && sub.params?.id == null) navigate('history', { tab: 'grouped' });
  });
  on('update-ready', (version) => showUpdateCard(version));
  on('update-available', (version) => showUpdateCard(version, true));
  on('library-updated', () => {
    refreshTidyCount();
    refreshCatchup();
    document.dispatchEvent(new CustomEvent('vm-library-updated'));
  });
  on('files-dropped', (paths) => document.dispatchEvent(new CustomEvent('vm-files-dropped', { detail: paths })));
  on('close-hint', () => closeHint());

  if (!setupNeeded) setTimeout(() => showNotices(ctx.boot || boot), 800);
  if (boot.update_ready) showUpdateCard(boot.update_ready);
  else if (boot.update_available) showUpdateCard(boot.update_available, true);
  showWhatsNewThenNotice(setupNeeded);
}

start();
