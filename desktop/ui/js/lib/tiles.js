// File tiles. Tidy's, Grab text's and the file tools' small tiles: a sheet of a colour by
// the kind of file, which a picture by address replaces once it has loaded (pictures.js,
// hydrateThumbs). The quick-search bar's tiles: a square with the file's extension, or an
// application's first letter. Markup only: no page is needed, and node's test runner loads
// this module as it is.

import { esc } from './text.js';
import { fileName } from './names.js';
import { extOf, fileKind } from './files.js';

export { extOf };

// The tile's class for each kind of file; a kind not named here is drawn as a document.
const TILE_CLASS = { pdf: 'pdf', sheet: 'xls', video: 'vid', installer: 'app', disk: 'app', archive: 'zip', web: 'web' };

export function tileKind(path) {
  const kind = fileKind(path);
  if (kind === 'picture') return /screenshot/i.test(fileName(path)) ? 'shot' : 'img';
  return Object.hasOwn(TILE_CLASS, kind) ? TILE_CLASS[kind] : 'doc';
}

export function thumbTile(path, cls = '') {
  const kind = tileKind(path);
  const img = kind === 'shot' || kind === 'img' ? esc(path) : '';
  return `<div class="lbB-th ${kind}${cls ? ' ' + esc(cls) : ''}" data-img="${img}">` +
    '<span class="a"></span><span class="b"></span><span class="c"></span></div>';
}

// ---- The quick-search bar's tiles ----

// The bar's tile class for each kind of file; any other kind has the plain tile.
const BAR_CLASS = { pdf: 'pdf', text: 'doc', sheet: 'xls', slides: 'ppt', archive: 'zip', disk: 'zip', picture: 'img' };

export const tile = (cls, inner, attrs = '') => `<span class="ic${cls ? ' ' + cls : ''}" aria-hidden="true"${attrs}>${inner}</span>`;

export function fileTile(path) {
  const ext = extOf(path);
  const kind = fileKind(path);
  return tile(Object.hasOwn(BAR_CLASS, kind) ? BAR_CLASS[kind] : '', esc(ext ? ext.toUpperCase().slice(0, 4) : 'FILE'));
}

export const LETTER_COLORS = ['#3b82f6', '#8b5cf6', '#ec4899', '#f97316', '#10b981', '#06b6d4', '#6366f1', '#ef4444'];

// An application's letter tile takes a colour of its name.
export function letterColor(name) {
  let sum = 0;
  const s = String(name ?? '');
  for (let i = 0; i < s.length; i++) sum += s.charCodeAt(i);
  return LETTER_COLORS[sum % LETTER_COLORS.length];
}
