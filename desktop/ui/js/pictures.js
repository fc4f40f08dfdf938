// Pictures by address. The page server makes them beside the pages' files:
//   /thumb/<id>        an event's stored thumbnail
//   /lib-thumb/<path>  a thumbnail of a picture file the memory lists (or one this run gave
//                      the pages: a picked, dropped or written file)
//   /icon/<path>       the icon of an application the quick-search bar lists
// A path is written as its names, each percent-encoded, after the prefix. A picture that
// cannot be had is "not found": the element that asked shows its placeholder. In the design
// preview (no shell) the sample data answers instead, with data addresses.

import { inApp, bridgeMissing, previewPicture } from './api.js';

// The address form of an absolute path: "/" and each name encoded; none for a path that is
// not absolute, has an empty, "." or ".." name, or cannot be encoded.
export function pathKey(path) {
  const p = typeof path === 'string' ? path : '';
  if (!p.startsWith('/') || p.length < 2) return null;
  const names = p.slice(1).split('/');
  if (names.some((n) => n === '' || n === '.' || n === '..')) return null;
  try {
    return '/' + names.map(encodeURIComponent).join('/');
  } catch {
    return null;  // a lone surrogate: not a path the system could have given
  }
}

// A file's picture is asked afresh after the memory's files changed ("vm-library-updated"):
// the browser keeps what it loaded under each address, so the number of changes seen goes
// after a file's address (the server reads the path alone). A stored thumbnail never changes.
let changes = 0;
document.addEventListener('vm-library-updated', () => { changes += 1; });
const afresh = (address) => (changes ? `${address}?v=${changes}` : address);

const eventId = (id) => (id != null && id !== '' && Number.isSafeInteger(Number(id)) && Number(id) > 0 ? Number(id) : null);

// The addresses to try, in turn, for what lib_thumb shows of a reference: the event's stored
// thumbnail first, then the picture at its path. Empty when there is nothing to ask for.
export function pictureSources({ eventId: id = null, path = null } = {}) {
  if (!inApp) {
    if (bridgeMissing) return [];
    const sample = previewPicture('lib_thumb', { eventId: id, path });
    return sample ? [sample] : [];
  }
  const out = [];
  const e = eventId(id);
  if (e != null) out.push('/thumb/' + e);
  const key = pathKey(path);
  if (key) out.push(afresh('/lib-thumb' + key));
  return out;
}

// The address of an event's stored thumbnail alone (the command "thumbnail").
export function thumbnailSources(id) {
  if (!inApp) {
    const sample = bridgeMissing ? null : previewPicture('thumbnail', { id });
    return sample ? [sample] : [];
  }
  const e = eventId(id);
  return e == null ? [] : ['/thumb/' + e];
}

// The address of an application's icon; none outside the application.
export function iconSource(target) {
  if (!inApp) return null;
  const key = pathKey(target);
  return key ? '/icon' + key : null;
}

// Loads the first of `sources` that can be had into `img`, each tried after the one before
// failed: `shown(img)` once one is on screen, `none(img)` when none could be had (also for
// no sources at all). The image's own listeners, so the markup needs no handler attributes.
export function showPicture(img, sources, { shown = () => {}, none = () => {} } = {}) {
  const list = [...sources];
  if (!list.length) {
    none(img);
    return;
  }
  img.addEventListener('load', () => shown(img), { once: true });
  const next = () => {
    if (!list.length) {
      none(img);
      return;
    }
    img.src = list.shift();
  };
  img.addEventListener('error', next);
  next();
}

// A picture element that loads nothing yet: `wirePictures` starts it. The sources go in a
// data attribute, one address per space (addresses hold no spaces).
export function pictureMarkup(sources, cls = '') {
  if (!sources.length) return '';
  const attr = (s) => String(s).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  return `<img${cls ? ` class="${attr(cls)}"` : ''} alt="" draggable="false" data-addresses="${attr(sources.join(' '))}">`;
}

// Starts every picture of `pictureMarkup` under `root` that has not started.
export function wirePictures(root, handlers = {}) {
  for (const img of root.querySelectorAll('img[data-addresses]')) {
    const sources = img.dataset.addresses.split(' ').filter(Boolean);
    img.removeAttribute('data-addresses');
    showPicture(img, sources, handlers);
  }
}

// A small file tile (lib/tiles.js) of a picture shows the picture by address once it has
// loaded; until then, and for good when it has none, its shapes.
export function hydrateThumbs(root) {
  for (const el of root.querySelectorAll('.lbB-th')) {
    const path = el.dataset.img;
    if (!path || el.dataset.done) continue;
    el.dataset.done = '1';
    const img = document.createElement('img');
    img.alt = '';
    img.draggable = false;
    showPicture(img, pictureSources({ path }), {
      shown: () => {
        if (!el.isConnected) return;
        el.append(img);
        el.classList.add('has');
      },
    });
  }
}
