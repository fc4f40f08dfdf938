// Paste into text fields, and the editing keys of a Mac: there the program runs as a
// menu-bar application whose web view does not always receive Command-C, -V, -X and -A,
// so inside the application the page handles them itself.

import { call, inApp } from './api.js';
import { isMac } from './ui.js';

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'email', 'url', 'password', '']);

function isTextField(el) {
  if (!el) return false;
  if (el.tagName === 'TEXTAREA') return true;
  return el.tagName === 'INPUT' && TEXT_INPUT_TYPES.has((el.getAttribute('type') || '').toLowerCase());
}

async function readClipboard() {
  if (inApp) return call('read_clipboard');
  return navigator.clipboard.readText();
}

export async function pasteInto(el = document.activeElement) {
  if (!isTextField(el)) return false;
  let text;
  try {
    text = await readClipboard();
  } catch {
    return false;
  }
  if (typeof text !== 'string' || !text) return false;
  if (el.tagName === 'INPUT') text = text.replace(/\s*[\r\n]\s*/g, ' ').trim();
  el.focus();
  let inserted = false;
  try {
    inserted = document.execCommand('insertText', false, text);
  } catch {
    inserted = false;
  }
  if (!inserted) {
    const start = el.selectionStart ?? el.value.length;
    const end = el.selectionEnd ?? el.value.length;
    el.value = el.value.slice(0, start) + text + el.value.slice(end);
    el.selectionStart = el.selectionEnd = start + text.length;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }
  return true;
}

function selectedText(el) {
  if (isTextField(el)) return el.value.slice(el.selectionStart ?? 0, el.selectionEnd ?? 0);
  return String(document.getSelection?.() ?? '');
}

function onKey(e) {
  if (!e.metaKey || e.ctrlKey || e.altKey) return;
  const key = e.key.toLowerCase();
  const el = document.activeElement;
  const field = isTextField(el);
  if (key === 'v' && field) {
    e.preventDefault();
    pasteInto(el);
  } else if (key === 'c' || (key === 'x' && field)) {
    const text = selectedText(el);
    if (!text) return;
    e.preventDefault();
    call('write_clipboard', { text }).catch(() => {});
    if (key === 'x') document.execCommand('delete');
  } else if (key === 'a' && field) {
    e.preventDefault();
    el.select();
  } else if (key === 'z' && field) {
    e.preventDefault();
    document.execCommand(e.shiftKey ? 'redo' : 'undo');
  }
}

if (isMac && inApp && typeof document !== 'undefined') {
  document.addEventListener('keydown', onKey, true);
}
