// The first run: five screens over the whole window that say what the memory keeps, take
// the user's consent (which is what starts capture), ask for the Mac's approvals, help add
// the browser extensions, offer to make what is already on the computer searchable, and
// let the user try the shortcut. There is no way back and no way out before the end.

import { call, on } from '../api.js';
import { esc, icon, keycaps, confirmSheet, toast, isMac, platform } from '../ui.js';
import { errorText, sessionLimits } from './common.js';
import { browserLogo, byHandSteps } from './settings.js';

const STEPS = ['welcome', 'permissions', 'browsers', 'past', 'done'];
const ACCESS_POLL_MS = 1500;
const BROWSER_POLL_MS = 2000;

const PLACE = {
  // where the icon is, after "the Vellumark icon"
  mac: 'at the top of your screen',
  windows: 'at the bottom-right of your screen',
  linux: 'in the system tray',
}[platform];
const NOTES_APP = isMac ? 'Apple Notes' : 'Sticky Notes';
// Linux has no notes application to read.
const HAS_NOTES = platform !== 'linux';

// The how-to line of a browser with an extension listing, its bold words marked.
const HOW_TO = {
  safari: 'Built into Vellumark. Click the button, tick <b>Vellumark</b>, then choose <b>Allow on every website</b>.',
  chrome: 'Opens the Chrome Web Store in Chrome. Click <b>Add to Chrome</b>, then <b>Add extension</b>.',
  brave: 'Opens the Chrome Web Store in Brave. Click <b>Add to Brave</b>, then <b>Add extension</b>.',
  comet: 'Opens the Chrome Web Store in Comet. Click <b>Add to Comet</b>, then <b>Add extension</b>.',
  edge: 'Opens Edge Add-ons in Edge. Click <b>Get</b>, then <b>Add extension</b>.',
  firefox: 'Opens Firefox Add-ons in Firefox. Click <b>Add to Firefox</b>, then <b>Add</b>.',
};
const HOW_TO_OTHER = 'A free extension. Add it from the store page that opens, then come back.';

const UNREAD = "Your settings couldn't be read just now, so that choice wasn't saved.";

const PERIOD = { days30: 'last 30 days', days90: 'last 90 days', year1: 'last 12 months', forever: 'all of it' };

export function historyPeriod(retention) {
  return Object.hasOwn(PERIOD, retention) ? PERIOD[retention] : PERIOD.year1;
}

const ROW_ICON = { yes: 'checkCircle', no: 'xCircle' };
const logo = (id, cls = 'browser-logo') => browserLogo(id, cls);
const keysOf = (boot) => (Array.isArray(boot?.shortcut_keys) && boot.shortcut_keys.length ? boot.shortcut_keys : [boot?.shortcut ?? '']);

// A list row: its kind (yes, no, info), icon, title and description as markup, and an
// optional control on the right.
function row(kind, ic, title, desc = '', control = '') {
  return `<div class="row ${kind}">${icon(ic ?? ROW_ICON[kind])}<div class="label">` +
    (title ? `<div class="t">${title}</div>` : '') + (desc ? `<div class="d">${desc}</div>` : '') +
    `</div>${control}</div>`;
}

export function startOnboarding(boot, onDone) {
  const overlay = document.createElement('div');
  overlay.className = 'onboard';
  document.body.append(overlay);
  const o = {
    boot: boot || {}, onDone, overlay, index: 0,
    pressed: new Set(), browserTimer: 0, accessTimers: new Set(), unlisten: null,
  };
  go(o, o.boot.consent ? 1 : 0);
}

function go(o, index) {
  o.index = index;
  DRAW[STEPS[index]](o);
}

const current = (o, step) => o.overlay.isConnected && STEPS[o.index] === step;

function card(o, { title, lead, list, after = '', button }) {
  const dots = STEPS.map((_, i) => `<i${i === o.index ? ' class="on"' : ''}></i>`).join('');
  o.overlay.innerHTML =
    `<div class="onboard-card" data-step="${STEPS[o.index]}"><img class="app-icon" src="img/icon.png" alt="">` +
    `<h1>${title}</h1><p class="sub">${lead}</p><div class="onboard-list">${list}</div>${after}` +
    `<div class="steps">${dots}</div>` +
    `<button type="button" class="btn primary large" id="ob-next">${esc(button)}</button></div>`;
  return o.overlay.querySelector('#ob-next');
}

// Runs the main button's work once at a time; the button comes back when the work stops
// short, so the user can press again.
function busy(button, work) {
  button.addEventListener('click', async () => {
    if (button.disabled) return;
    button.disabled = true;
    let moved = false;
    try {
      moved = await work();
    } finally {
      if (!moved && button.isConnected) button.disabled = false;
    }
  });
}

// ---- 1. Welcome ----

function welcome(o) {
  const keeps = 'The apps you use, the websites you visit, the screenshots you take, the files you open, save or download, ' +
    (HAS_NOTES ? `the text you copy, and your notes in ${NOTES_APP}.` : 'and the text you copy.');
  const button = card(o, {
    title: "It's all on your computer somewhere.<br>Now you can find it.",
    lead: 'Vellumark keeps a private note of what you open and see on this computer. Later, just describe what you remember and it finds it for you.',
    list:
      row('yes', null, 'What it keeps track of', esc(keeps)) +
      row('no', null, 'What it never does', 'It never records your screen, never sees what you type, and never saves passwords — copies from password managers and anything that looks like a password or card number are skipped. Private (incognito) browsing, banking and password apps are skipped too.') +
      row('info', 'lock', "Where it's kept", "Only on this computer, locked so other apps can't read it. Nothing is sent to us or anyone else." +
        `<br><span class="small muted">Saved in <span class="selectable" id="ob-dir">${esc(o.boot.data_dir ?? '')}</span></span>`) +
      row('info', 'pause', "You're in charge", `Pause it any time from the Vellumark icon ${PLACE}. Delete one item, a whole day, or everything, whenever you like.`),
    button: 'Got it — Continue',
  });
  busy(button, async () => {
    try {
      await call('give_consent');
    } catch {
      return false;
    }
    go(o, 1);
    return true;
  });
}

// ---- 2. Permissions ----

async function permissions(o) {
  let boot;
  try {
    boot = await call('bootstrap');
  } catch {
    boot = null;
  }
  if (!current(o, 'permissions')) return;
  if (boot) o.boot = boot;
  if (!isMac) {
    const rows = [
      'The apps you use and the documents you have open',
      'Websites you visit (once you add the browser extension)',
      'Screenshots you take',
      'Files you open, save or download in Desktop, Documents and Downloads',
    ].map((t) => row('yes', null, esc(t))).join('') +
      row('yes', null, 'Text you copy', 'Copies from password managers, and anything that looks like a password, code or card number, are skipped.') +
      (HAS_NOTES ? row('yes', null, 'Your notes in Sticky Notes') : '') +
      sessionLimits(o.boot).map((s) => row('no', null, esc(s))).join('');
    const system = platform === 'linux' ? "Linux doesn't ask for approvals" : "Windows doesn't ask for approvals";
    const button = card(o, {
      title: "Here's what Vellumark will remember",
      lead: `${system}, so here's exactly what Vellumark will keep track of. You can switch any of these off later in Settings → Privacy.`,
      list: rows,
      button: 'Continue',
    });
    button.addEventListener('click', () => go(o, 2));
    return;
  }
  const allowed = `<span class="ok-tick">${icon('check')} Allowed</span>`;
  const button = card(o, {
    title: 'A few quick approvals',
    lead: 'Your Mac will ask you to say yes to these. All are optional — if you skip them, Vellumark still works, just with less detail.',
    list:
      row('info', 'app', 'See window names', "Lets Vellumark know which document or page you have open — for example “Budget.xlsx”. It can't see what you type or what's on your screen. (Your Mac calls this “Accessibility”.)",
        o.boot.accessibility ? allowed : '<button type="button" class="btn" id="ob-access">Allow…</button>') +
      row('info', 'folder', 'Your Desktop, Documents and Downloads', 'So Vellumark can remember files you save there. Your Mac will ask once for each folder — just click “Allow”.') +
      row('info', 'note', 'Your notes in Apple Notes', 'So you can search what you wrote in your notes. Notes opens and your Mac asks once — click “OK”. Locked notes are never read.',
        '<span id="ob-notes"><button type="button" class="btn">Allow…</button></span>'),
    button: 'Continue',
  });
  o.overlay.querySelector('#ob-access')?.addEventListener('click', async () => {
    try {
      await call('request_accessibility');
    } catch {
      // the timer still looks for the approval
    }
    watchAccessibility(o);
  });
  const slot = o.overlay.querySelector('#ob-notes');
  slot.querySelector('button').addEventListener('click', async (e) => {
    e.currentTarget.disabled = true;
    slot.innerHTML = '<span class="waiting"><span class="spinner"></span>Waiting for your Mac…</span>';
    let yes;
    try {
      yes = await call('request_notes_access');
    } catch {
      return;
    }
    if (!slot.isConnected) return;
    slot.innerHTML = yes === true
      ? allowed
      : '<span class="muted small" title="You can allow it later in System Settings → Privacy &amp; Security → Automation">Not allowed</span>';
  });
  button.addEventListener('click', () => go(o, 2));
}

// Each press of "Allow…" starts one more watch; each runs until the approval is seen, and
// draws the step again only while it is still on screen.
function watchAccessibility(o) {
  const timer = setInterval(async () => {
    let boot;
    try {
      boot = await call('bootstrap');
    } catch {
      return;
    }
    if (!boot?.accessibility || !o.accessTimers.has(timer)) return;
    clearInterval(timer);
    o.accessTimers.delete(timer);
    if (current(o, 'permissions')) {
      o.boot = boot;
      permissions(o);
    }
  }, ACCESS_POLL_MS);
  o.accessTimers.add(timer);
}

// ---- 3. Browsers ----

// A browser the extension can be added to: from its store listing, Safari's settings, or by
// hand from the build on this computer where no listing is set.
const hasListing = (b) => b.id === 'safari' || !!b.store_url || !!byHandSteps(b);
const STORE_NOTE = 'Click <b>Get extension</b> next to each browser you use. Its store page opens in that browser; once the extension is added, the row here ticks green by itself.';
const BY_HAND_NOTE = 'Follow the steps next to each browser you use; <b>Show folder</b> opens the folder they name. Once the extension is added, the row here ticks green by itself.';

async function browsers(o) {
  let boot;
  try {
    boot = await call('bootstrap');
  } catch {
    boot = null;
  }
  if (!current(o, 'browsers')) return;
  if (boot) o.boot = boot;
  const button = card(o, {
    title: 'Add Vellumark to your browser',
    lead: 'This is how Vellumark remembers the websites you visit — even if you clear your browsing history later. It only notes each page\'s title and address. Private (incognito) windows are always skipped.',
    list: '<div id="bl"></div>',
    after: '<p class="small muted ob-note" id="ob-browsers-note"></p>',
    button: 'Skip for now',
  });
  drawBrowserList(o);
  clearInterval(o.browserTimer);
  o.browserTimer = setInterval(async () => {
    if (!current(o, 'browsers')) {
      clearInterval(o.browserTimer);
      return;
    }
    let next;
    try {
      next = await call('bootstrap');
    } catch {
      return;
    }
    if (!current(o, 'browsers') || !next) return;
    o.boot = next;
    drawBrowserList(o);
  }, BROWSER_POLL_MS);

  busy(button, async () => {
    let latest = null;
    try {
      latest = await call('bootstrap');
    } catch {
      latest = null;
    }
    if (!current(o, 'browsers')) return true;
    if (latest) {
      o.boot = latest;
      drawBrowserList(o);
    }
    const usable = installed(o).filter(hasListing);
    if (usable.length && !usable.some((b) => b.connected)) {
      const skip = await confirmSheet({
        title: 'Skip the browser extension?',
        body: "Without it, Vellumark can't remember the websites you visit — only your files and screenshots. It takes about a minute, and you can add it later in Settings → Browsers.",
        confirm: 'Skip for now',
      });
      if (!skip || !current(o, 'browsers')) return false;
    }
    clearInterval(o.browserTimer);
    go(o, 3);
    return true;
  });
}

const installed = (o) => (Array.isArray(o.boot.browsers) ? o.boot.browsers : []).filter((b) => b && b.installed);

function drawBrowserList(o) {
  const host = o.overlay.querySelector('#bl');
  if (!host) return;
  const list = installed(o);
  const note = o.overlay.querySelector('#ob-browsers-note');
  if (note) note.innerHTML = list.some(byHandSteps) ? BY_HAND_NOTE : STORE_NOTE;
  if (!list.length) {
    const names = platform === 'linux' ? 'Chrome, Chromium, Edge, Firefox and Brave' : 'Chrome, Edge, Firefox and Brave';
    host.innerHTML = row('info', 'globe', 'No supported browser found',
      `Vellumark works with ${names}${isMac ? ', plus Safari and Comet' : ''}. You can add the extension any time in Settings → Browsers.`);
  } else {
    host.innerHTML = list.map((b, i) => {
      const name = esc(b.name);
      const safari = b.id === 'safari';
      const steps = byHandSteps(b);
      let control;
      if (b.connected) control = `<span class="ok-tick">${icon('checkCircle')} Connected</span>`;
      else if (o.pressed.has(b.id)) control = `<span class="waiting"><span class="spinner"></span>Waiting for ${name}…</span>`;
      else if (steps) control = `<button type="button" class="btn primary" data-i="${i}">Show folder</button>`;
      else if (!b.store_url && !safari) control = '<span class="muted small">Coming soon</span>';
      else control = `<button type="button" class="btn primary" data-i="${i}">${safari ? 'Open Safari Settings' : 'Get extension'}</button>`;
      const how = steps ?? (!b.store_url && !safari
        ? `The Vellumark extension for ${name} is coming soon. Use another browser for now.`
        : Object.hasOwn(HOW_TO, b.id) ? HOW_TO[b.id] : HOW_TO_OTHER);
      return `<div class="row browser-row">${logo(b.id)}<div class="label"><div class="t">${name}</div><div class="d">${how}</div></div>${control}</div>`;
    }).join('');
    for (const b of host.querySelectorAll('button[data-i]')) {
      b.addEventListener('click', () => {
        const id = list[Number(b.dataset.i)].id;
        o.pressed.add(id);
        call('install_extension', { browser: id }).catch(() => {});
        drawBrowserList(o);
      });
    }
  }
  const next = o.overlay.querySelector('#ob-next');
  if (next) next.textContent = list.some((b) => b.connected) ? 'Continue' : 'Skip for now';
}

// ---- 4. Past ----

async function past(o) {
  let settings;
  let history;
  // Why the settings could not be read, when they could not: a changed box is then not
  // saved, since the native side fills what a saved object lacks with defaults and every
  // other setting, exclusion lists included, would go back to its default.
  let unread = null;
  try {
    [settings, history] = await Promise.all([call('get_settings'), call('history_browsers').catch(() => [])]);
  } catch (e) {
    unread = errorText(e, UNREAD);
  }
  if (!current(o, 'past')) return;
  if (!unread && !(settings && typeof settings === 'object' && !Array.isArray(settings))) unread = UNREAD;
  if (unread) settings = {};
  const list = Array.isArray(history) ? history : [];
  const period = historyPeriod(settings.retention);
  const indexing = settings.index_existing_files !== false;
  const pick = (box, ic, title, desc) =>
    `<label class="row pick">${box}${ic}<div class="label"><div class="t">${title}</div><div class="d">${desc}</div></div></label>`;
  const button = card(o, {
    title: 'Find things from before today',
    lead: "Vellumark can also make what's already on your computer searchable, so it's useful right away — not only from now on. It all happens on this computer.",
    list:
      pick(`<input type="checkbox" id="files"${indexing ? ' checked' : ''}>`, icon('folder', 'info'),
        'Files already in Desktop, Documents and Downloads',
        'Their names and dates, the words inside PDFs and documents, the text in your screenshots, and the website each download came from. Runs quietly in the background.') +
      list.map((b, i) => {
        const name = esc(b.name);
        return pick(`<input type="checkbox" data-i="${i}">`, logo(b.id, 'browser-logo sm'), `Your ${name} history`,
          `Pages you visited in ${name} (${period}), so you can find them even from before Vellumark. Quit ${name} first for the best result.`);
      }).join('') +
      (isMac ? row('info', 'info', '', "Safari keeps its history in a protected place that Vellumark doesn't ask to open, so Safari pages are remembered from now on.") : ''),
    button: 'Continue',
  });
  busy(button, async () => {
    const box = o.overlay.querySelector('#files');
    const files = box.checked;
    if (files !== indexing && unread) {
      box.checked = indexing;
      toast(unread);
      return false;
    }
    if (files !== indexing) {
      try {
        await call('save_settings', { settings: { ...settings, index_existing_files: files } });
      } catch (e) {
        toast(errorText(e, "That choice couldn't be saved."));
        return false;
      }
    }
    const ids = [...o.overlay.querySelectorAll('input[data-i]')].filter((x) => x.checked).map((x) => list[Number(x.dataset.i)].id);
    if (ids.length) {
      try {
        await call('import_browser_history', { browsers: ids });
      } catch {
        // the history can be added later in Settings
      }
    }
    go(o, 4);
    return true;
  });
}

// ---- 5. Done ----

function done(o) {
  const keys = keysOf(o.boot);
  const press = { mac: 'Option + Space', windows: 'Alt + Shift + Space', linux: keys.join(' + ') }[platform];
  const button = card(o, {
    title: "You're all set",
    lead: 'Vellumark is now quietly keeping track in the background. Here\'s how to use it:',
    list:
      `<div class="row info try-row">${icon('keyboard')}<div class="label"><div class="t">Try it: press ${esc(press)} anywhere</div>` +
      '<div class="d">Quick Search opens in any app. Type an app, a file, or what you remember in your own words — like “that pricing page with the blue table”.</div>' +
      `<div class="try"><div class="big-keys hint" id="try-keys">${keycaps(keys)}</div><div class="try-status" id="try">Try it now — press them</div></div>` +
      '<div class="d">Vellumark opens when you log in, so the shortcut is always ready. If you quit Vellumark, the shortcut stops working until you open it again.</div>' +
      (o.boot.session_limits?.shortcut ? `<div class="d" id="shortcut-limit">${esc(o.boot.session_limits.shortcut)}</div>` : '') +
      '</div></div>' +
      row('info', 'app', `Look for the Vellumark icon ${PLACE}`, 'Click it any time to search, pause, or change settings.'),
    button: 'Start Using Vellumark',
  });
  call('set_shortcut_practice', { on: true }).catch(() => {});
  let listening = true;
  on('shortcut-pressed', () => {
    const status = o.overlay.querySelector('#try');
    if (!status) return;
    status.classList.add('ok');
    status.innerHTML = `${icon('checkCircle')} That's it! Use it whenever you want to find something.`;
    const big = o.overlay.querySelector('#try-keys');
    big.classList.remove('hint');
    big.classList.add('pressed');
  }).then((off) => {
    if (listening) o.unlisten = off;
    else off?.();
  });
  busy(button, async () => {
    call('set_shortcut_practice', { on: false }).catch(() => {});
    listening = false;
    o.unlisten?.();
    o.unlisten = null;
    try {
      await call('finish_onboarding');
    } catch {
      return false;
    }
    o.overlay.remove();
    o.onDone?.();
    return true;
  });
}

const DRAW = { welcome, permissions, browsers, past, done };
