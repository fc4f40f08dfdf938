// The quick-search bar's state for the page's life: the rows on screen and the query they
// answer, what the pictures by address came to, the platform whose keys and words the bar
// shows, and the page's elements. Every piece of the bar (quick.js and quick/) shares it.

import { inApp, bridgeMissing } from '../api.js';
import { platform as uaPlatform } from '../ui.js';

// Outside the application (a plain browser) the page shows the design preview.
export const preview = !inApp && !bridgeMissing;
export const shell = typeof window !== 'undefined' ? window.__VELLUMARK__ : undefined;
export const params = new URLSearchParams(typeof location !== 'undefined' ? location.search : '');

export const S = {
  rows: [],
  sel: 0,
  navigated: false,
  seq: 0,
  // The query number whose outcome is on screen: the rows answer the field's current text
  // only while it equals seq.
  shownSeq: 0,
  lastResp: null,
  chipsOff: { no_time: false, no_source: false },
  // What a picture by address came to, for the page's life: the address that loaded (the
  // one asked next time), or null (not asked again). By memory id, and by icon target.
  thumbCache: new Map(),
  iconCache: new Map(),
  homeShots: [],
  prevFor: null,
  bigFor: null,
  platform: firstPlatform(),
  // Each finished query step wakes whoever waits for the rows to catch up with the field.
  caughtUp: [],
  // An Enter waiting for the rows of the text it was pressed on (quick.js, enter).
  enterWaiting: null,
  // A press on a row that may become a drag, and whether the last press did.
  press: null,
  dragged: false,
};

function firstPlatform() {
  if (preview) return params.get('win') === '1' ? 'windows' : 'macos';
  // Linux keeps the non-Mac layout and keys with texts of its own, whatever the native side
  // calls its platform.
  if (uaPlatform === 'linux') return 'linux';
  return uaPlatform === 'mac' ? 'macos' : 'windows';
}

export function takePlatform(p) {
  if (preview || uaPlatform === 'linux') return;
  if (p === 'macos' || p === 'windows') S.platform = p;
}

export const isMacP = () => S.platform === 'macos';
export const ret = () => (isMacP() ? '↵' : 'Enter');
export const cmdSign = () => (isMacP() ? '⌘' : 'Ctrl');
export const settingsGroup = () => (isMacP() ? 'System Settings' : 'Settings');
export const paneSubtitle = () => (isMacP() ? 'System Settings' : S.platform === 'linux' ? 'Settings' : 'Windows Settings');
export const revealText = () => (isMacP() ? 'Show in Finder' : S.platform === 'linux' ? 'Show in Folder' : 'Show in File Explorer');

// ---- Elements ----

export const $ = (id) => document.getElementById(id);
export const root = document.documentElement;
export const panel = $('panel');
export const field = $('q');
export const body = $('body');
export const list = $('list');
export const prev = $('prev');
export const big = $('big');
export const foot = $('foot');
export const live = $('live');

// An Enter that waited belongs to the text it was pressed on: a new query or the bar hiding
// drops it.
export function dropEnter() {
  S.enterWaiting = null;
}
