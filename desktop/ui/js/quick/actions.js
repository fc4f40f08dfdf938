// What the quick-search bar asks of the native side: queries (in the design preview, the
// sample replies), opening and revealing what a row stands for, copying, hiding the bar and
// opening the main window. A failure says so in the footer.

import { call } from '../api.js';
import { preview, field, dropEnter } from './state.js';
import { flash } from './draw.js';

export function ask(cmd, args = {}) {
  if (!preview) return call(cmd, args);
  if (cmd === 'quick_home' || cmd === 'quick_query') return call(cmd, args);
  return Promise.resolve(null);
}

export const errorText = (e, fallback) => (typeof e === 'string' && e ? e : fallback);

export function act(req) {
  if (preview) {
    flash('Opens in the app');
    return;
  }
  const full = { ...req, query: req.query ?? field.value };
  call('quick_open', { req: full }).catch((e) => flash(errorText(e, "That couldn't be opened.")));
}

export async function copyText(text, close) {
  try {
    await ask('write_clipboard', { text: String(text ?? '') });
  } catch {
    flash("Couldn't copy");
    return;
  }
  flash('Copied ✓');
  if (close) setTimeout(hide, 450);
}

export function hide() {
  dropEnter();
  if (preview) return;
  call('quick_hide', { query: field.value }).catch(() => {});
}

export function openInApp() {
  if (preview) return;
  call('quick_open_in_app', { query: field.value }).catch(() => {});
}
