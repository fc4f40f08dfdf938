// The card shown after a screenshot with words in it: how many lines were read, up to two
// facts picked out of them, and buttons to copy the words or to open the screenshot in
// Grab text. It closes itself after a few seconds unless the pointer rests on it. The
// recognised text came from a picture, so it reaches markup only through esc.

import { call, currentWindow } from './api.js';
import { pictureSources, showPicture } from './pictures.js';

const KINDS = {
  amount: ['Amount', '#28a745'],
  date: ['Date', '#ff3b30'],
  link: ['Link', '#007aff'],
  email: ['Email', '#5e5ce6'],
  phone: ['Phone', '#32ade6'],
  reference: ['Reference', '#8e6cf0'],
};
const SHOW_MS = 8000;
const LEAST_LEFT_MS = 1500;
const FADE_MS = 380;
const AFTER_COPY_MS = 1100;
const CROSS = '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" aria-hidden="true"><path d="M6 6l12 12M18 6L6 18"/></svg>';

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const esc = (s) => String(s ?? '').replace(/[&<>"']/g, (c) => ENTITIES[c]);
const words = (s) => s.split(/\s+/).filter(Boolean).length;

const card = document.getElementById('card');
const timer = { handle: 0, left: SHOW_MS, since: 0, running: false };
let closing = false;
let finishing = false;

function startCountdown() {
  if (closing || finishing || timer.running) return;
  timer.since = Date.now();
  timer.running = true;
  timer.handle = setTimeout(close, timer.left);
}

function pauseCountdown() {
  if (!timer.running) return;
  clearTimeout(timer.handle);
  timer.running = false;
  timer.left = Math.max(LEAST_LEFT_MS, timer.left - (Date.now() - timer.since));
}

function stopCountdown() {
  clearTimeout(timer.handle);
  timer.running = false;
  finishing = true;
}

export function close() {
  if (closing) return;
  closing = true;
  clearTimeout(timer.handle);
  timer.running = false;
  card.classList.add('fade');
  setTimeout(() => {
    const own = currentWindow();
    if (!own) {
      card.classList.add('gone');
      return;
    }
    Promise.resolve().then(() => own.close()).catch(() => {});
  }, FADE_MS);
}

function chipHtml(chip) {
  const kind = String(chip?.kind ?? '');
  const [label, colour] = Object.hasOwn(KINDS, kind) ? KINDS[kind] : [kind, '#888'];
  return `<span style="--c:${colour}"><i>${esc(label)}</i><em>${esc(chip?.value)}</em></span>`;
}

function fill(text, lines, chips, pictures) {
  const first = Array.from(text.split(/\r?\n/)[0]).slice(0, 80).join('');
  card.innerHTML =
    '<div class="head">' +
    `<div class="t"><b>Words found in your screenshot</b><span>${lines} line${lines === 1 ? '' : 's'} of text</span></div>` +
    `<button type="button" class="x" id="x" aria-label="Close" tabindex="-1">${CROSS}</button></div>` +
    (chips.length ? `<div class="chips">${chips.map(chipHtml).join('')}</div>` : `<div class="snip">${esc(first)}</div>`) +
    '<div class="acts"><button type="button" class="btn primary" id="copy" tabindex="-1">Copy the words</button>' +
    '<button type="button" class="lbB-link" id="open" tabindex="-1">Open in Grab text</button></div>';
  // The screenshot's picture joins the head once it has loaded; without one there is none.
  // The card says which it came to (data-picture "shown" or "none").
  const img = document.createElement('img');
  img.alt = '';
  img.draggable = false;
  showPicture(img, pictures, {
    none: () => { card.dataset.picture = 'none'; },
    shown: () => {
      card.dataset.picture = 'shown';
      const th = document.createElement('div');
      th.className = 'lbB-th lg has';
      th.style.width = '52px';
      th.style.height = '38px';
      th.append(img);
      card.querySelector('.head')?.prepend(th);
    },
  });
}

async function openInGrab(eventId) {
  stopCountdown();
  const shell = window.__VELLUMARK__;
  if (shell) {
    try {
      await shell.emit('navigate', 'tools/grab?eventId=' + eventId);
    } catch {
      // the main window is reached below all the same
    }
    try {
      const main = await shell.window.get('main');
      if (main) {
        await main.show();
        await main.setFocus();
      }
    } catch {
      // nothing more to do: the card goes
    }
  }
  close();
}

function wire(text, eventId) {
  card.querySelector('#x').addEventListener('click', close);
  const copy = card.querySelector('#copy');
  copy.addEventListener('click', async () => {
    stopCountdown();
    try {
      await call('write_clipboard', { text });
      copy.textContent = 'Copied ✓';
    } catch {
      copy.textContent = "Couldn't copy";
    }
    setTimeout(close, AFTER_COPY_MS);
  });
  card.querySelector('#open').addEventListener('click', () => openInGrab(eventId));
  card.addEventListener('mouseenter', pauseCountdown);
  card.addEventListener('mouseleave', startCountdown);
}

async function load() {
  const id = new URLSearchParams(location.search).get('id');
  const eventId = Number(id);
  if (!id || !Number.isFinite(eventId)) return close();
  let reply;
  try {
    reply = await call('grab_text', { eventId });
  } catch {
    return close();
  }
  const text = String(reply?.text ?? '').trim();
  if (words(text) < 2) return close();
  const found = Array.isArray(reply.lines) ? reply.lines.length : 0;
  const lines = found || text.split(/\r?\n/).filter((l) => l.trim()).length;
  const chips = (Array.isArray(reply.chips) ? reply.chips : []).slice(0, 2);
  fill(text, lines, chips, pictureSources({ eventId }));
  card.hidden = false;
  wire(text, eventId);
  startCountdown();
}

load();
