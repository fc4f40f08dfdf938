// The guided tour: eight tips over the real window, each lighting the element it talks
// about and taking the window to its screen. It runs once by itself after the first run
// ("vm-tour" pending until it is finished or exited) and again from Settings on request.

import { esc, keycaps, platform } from '../ui.js';

const KEY = 'vm-tour';
const LOOKS = 30;
const LOOK_MS = 50;
const START_DELAY_MS = 400;
const GAP = 14;
const MARGIN = 12;

const TRAY = {
  mac: 'the Vellumark icon at the top of your screen',
  windows: 'the Vellumark icon at the bottom-right of your screen',
  linux: 'the Vellumark icon in the system tray',
}[platform];

// Linux has no notes application to read, so the tour speaks of none.
const HAS_NOTES = platform !== 'linux';

// Page storage never stops the tour: a failed read counts as nothing stored.
function readState() {
  try {
    return localStorage.getItem(KEY);
  } catch {
    return null;
  }
}

function writeState(value) {
  try {
    localStorage.setItem(KEY, value);
  } catch {
    // a failed write is ignored
  }
}

export function queueTour() {
  if (readState() !== 'done') writeState('pending');
}

export function maybeStartTour(ctx, boot) {
  if (readState() === 'pending') setTimeout(() => startTour(ctx, boot ?? ctx?.boot), START_DELAY_MS);
}

const navItem = (view) => `.nav-item[data-view="${view}"]`;

function steps(boot) {
  const keys = Array.isArray(boot?.shortcut_keys) && boot.shortcut_keys.length ? boot.shortcut_keys : [boot?.shortcut ?? ''];
  return [
    {
      view: 'search', target: `.search-field, ${navItem('search')}`, title: 'Search in your own words',
      text: 'Describe what you remember — “that hotel page with the pool” or “the screenshot of the error”.<br>' +
        `To open Vellumark from any app, press ${keycaps(keys, 'inline')}`,
    },
    {
      view: 'search', target: navItem('history'), title: 'History',
      text: 'Look back at what you did. <b>Grouped</b> keeps related pages, files and screenshots together — say, everything from one project. ' +
        '<b>Timeline</b> shows a day in the order it happened. <b>Pick a time</b> pieces together what you were working on at a moment.',
    },
    {
      view: 'search', target: navItem('tools'), title: 'Tools',
      text: '<b>Grab text</b> copies the words from any screenshot or scan. <b>Copied text</b> finds something you copied earlier. ' +
        'Plus everyday PDF and picture jobs — all done on this computer.',
    },
    {
      view: 'settings', tab: 'browsers', target: '#pane .group', title: 'Add Vellumark to your browsers',
      text: 'This is how websites get remembered. Click <b>Get extension</b> for each browser you use — its store page opens in that browser. ' +
        'Add it there and the row here turns green.',
    },
    {
      view: 'settings', tab: 'general', target: '#pane .group', title: 'General',
      text: '<b>Memory</b> turns recording on or off. <b>Open at login</b> starts Vellumark quietly when you turn on your computer, so it never misses a day.',
    },
    {
      view: 'settings', tab: 'privacy', target: '#pane .group', title: 'Privacy',
      text: `Choose what gets remembered — web pages, files, copied text${HAS_NOTES ? ', your notes' : ''} and more. Further down you can list apps, websites and folders to ignore. ` +
        'Nothing is ever sent off this computer.',
    },
    {
      view: 'settings', tab: 'storage', target: () => document.querySelector('#ret')?.closest('.group'), title: 'Storage',
      text: 'How long memories are kept (1 year by default), and where to delete a day, an app, a website — or everything.',
    },
    {
      view: 'search', target: '#status', title: 'Pause any time',
      text: `Click here, or ${esc(TRAY)}, to pause for an hour or until tomorrow. That's the tour — happy finding!`,
    },
  ];
}

// The selectors are tried in the order written, not in document order.
function findTarget(target) {
  if (typeof target === 'function') return target() ?? null;
  for (const sel of target.split(',')) {
    const el = document.querySelector(sel.trim());
    if (el) return el;
  }
  return null;
}

// Where the tip goes for a target box: beside it on the right, else below, else above,
// else in the bottom-right corner; always at least 12 px inside the window. `rect` is the
// target's box (null: no target), `tip` the tip's width and height.
export function placeTip(rect, tip, win) {
  const { w: W, h: H } = win;
  const tw = Math.min(320, W - 32);
  const th = tip.h;
  const clamp = (v, lo, hi) => Math.max(lo, Math.min(v, hi));
  if (!rect) {
    return { spot: null, side: 'centre', width: tw, left: clamp((W - tw) / 2, MARGIN, W - tw - MARGIN), top: clamp(H / 2 - th / 2, MARGIN, H - th - MARGIN) };
  }
  const box = {
    left: Math.max(4, rect.left - 6),
    top: Math.max(4, rect.top - 6),
    right: Math.min(W - 4, rect.right + 6),
    bottom: Math.min(H - 4, rect.bottom + 6),
  };
  const midX = rect.left + rect.width / 2;
  const midY = rect.top + rect.height / 2;
  let side;
  let left;
  let top;
  if (W - box.right >= tw + 26) {
    side = 'right';
    left = box.right + GAP;
    top = midY - th / 2;
  } else if (H - box.bottom >= th + 26) {
    side = 'below';
    left = midX - tw / 2;
    top = box.bottom + GAP;
  } else if (box.top >= th + 26) {
    side = 'above';
    left = midX - tw / 2;
    top = box.top - GAP - th;
  } else {
    side = 'corner';
    left = W - tw - 20;
    top = H - th - 20;
  }
  return {
    spot: box, side, width: tw,
    left: clamp(left, MARGIN, W - tw - MARGIN),
    top: clamp(top, MARGIN, H - th - MARGIN),
  };
}

let run = null;

export function startTour(ctx, boot) {
  for (const old of document.querySelectorAll('.tour')) old.remove();
  if (run) stop(run);
  const overlay = document.createElement('div');
  overlay.className = 'tour';
  overlay.innerHTML = '<div class="tour-spot" hidden></div><div class="tour-tip" role="dialog" aria-live="polite"></div>';
  document.body.append(overlay);
  const r = {
    ctx, list: steps(boot), index: -1, target: null, shown: null, overlay,
    spot: overlay.querySelector('.tour-spot'), tip: overlay.querySelector('.tour-tip'),
  };
  r.onResize = () => place(r);
  // A view may still move its content after the tip is placed (a search home that fills
  // in pulls the search box up): the tip follows its target within the next frame.
  r.frame = 0;
  r.observer = new MutationObserver(() => {
    if (r.frame) return;
    r.frame = requestAnimationFrame(() => {
      r.frame = 0;
      const box = r.target?.isConnected ? r.target.getBoundingClientRect() : null;
      const key = box ? [box.left, box.top, box.width, box.height].join() : '';
      if (key !== r.placedAt) place(r);
    });
  });
  const app = document.querySelector('.app');
  if (app) r.observer.observe(app, { subtree: true, childList: true, attributes: true });
  r.onKey = (e) => {
    let act = null;
    if (e.key === 'Escape') act = () => finish(r);
    else if (e.key === 'ArrowRight' || e.key === 'Enter') act = () => move(r, 1);
    else if (e.key === 'ArrowLeft') act = () => move(r, -1);
    if (!act) return;
    e.preventDefault();
    e.stopPropagation();
    act();
  };
  // The tour is modal: a view that focuses its own field once drawn (Search does) would
  // take the keyboard from the tip.
  r.onFocus = (e) => {
    if (!overlay.contains(e.target)) r.tip.querySelector('[data-act="next"]')?.focus();
  };
  window.addEventListener('resize', r.onResize);
  document.addEventListener('keydown', r.onKey, true);
  document.addEventListener('focusin', r.onFocus, true);
  run = r;
  show(r, 0);
}

async function show(r, n) {
  r.index = n;
  const step = r.list[n];
  const where = step.view + '/' + (step.tab ?? '');
  if (where !== r.shown) {
    r.shown = where;
    r.ctx.navigate(step.view, step.tab ? { tab: step.tab } : undefined);
  }
  let el = findTarget(step.target);
  for (let i = 0; !el && i < LOOKS; i++) {
    await new Promise((done) => setTimeout(done, LOOK_MS));
    if (run !== r || r.index !== n) return;
    el = findTarget(step.target);
  }
  if (run !== r || r.index !== n) return;
  r.target = el;
  el?.scrollIntoView({ block: 'nearest' });
  const last = n === r.list.length - 1;
  r.tip.innerHTML =
    `<div class="tour-count">${n + 1} of ${r.list.length}</div><h4>${esc(step.title)}</h4><p>${step.text}</p>` +
    '<div class="tour-buttons"><button type="button" class="btn plain" data-act="exit">Exit tour</button><span class="grow"></span>' +
    (n > 0 ? '<button type="button" class="btn" data-act="back">Back</button>' : '') +
    `<button type="button" class="btn primary" data-act="next">${last ? 'Done' : 'Next'}</button></div>`;
  r.tip.querySelector('[data-act="exit"]').addEventListener('click', () => finish(r));
  r.tip.querySelector('[data-act="back"]')?.addEventListener('click', () => move(r, -1));
  const next = r.tip.querySelector('[data-act="next"]');
  next.addEventListener('click', () => move(r, 1));
  place(r);
  next.focus();
}

function move(r, d) {
  const n = r.index + d;
  if (n >= r.list.length) finish(r);
  else if (n >= 0) show(r, n);
}

function place(r) {
  if (run !== r) return;
  const target = r.target && r.target.isConnected ? r.target : null;
  const W = window.innerWidth;
  const H = window.innerHeight;
  r.tip.style.width = Math.min(320, W - 32) + 'px';
  const rect = target ? target.getBoundingClientRect() : null;
  r.placedAt = rect ? [rect.left, rect.top, rect.width, rect.height].join() : '';
  const at = placeTip(rect, { h: r.tip.offsetHeight }, { w: W, h: H });
  if (at.spot) {
    Object.assign(r.spot.style, {
      left: at.spot.left + 'px', top: at.spot.top + 'px',
      width: at.spot.right - at.spot.left + 'px', height: at.spot.bottom - at.spot.top + 'px',
    });
    r.spot.hidden = false;
  } else {
    r.spot.hidden = true;
  }
  r.tip.dataset.side = at.side;
  r.tip.style.left = at.left + 'px';
  r.tip.style.top = at.top + 'px';
}

function stop(r) {
  r.observer.disconnect();
  cancelAnimationFrame(r.frame);
  window.removeEventListener('resize', r.onResize);
  document.removeEventListener('keydown', r.onKey, true);
  document.removeEventListener('focusin', r.onFocus, true);
  r.overlay.remove();
  if (run === r) run = null;
}

function finish(r) {
  writeState('done');
  stop(r);
  r.ctx.navigate('search');
}
