// Names read from addresses, paths and window titles. No page is needed: node's test
// runner loads this module as it is.

export function domainOf(url) {
  try {
    return new URL(String(url ?? '')).hostname.replace(/^www\./, '');
  } catch {
    return '';
  }
}

export function fileName(p) {
  if (p == null) return '';
  return String(p).split(/[\\/]/).pop();
}

const TITLE_TAIL = /\s[-—–|]\s(?:Google Chrome|Chrome|Mozilla Firefox|Firefox|Microsoft Edge|Edge|Brave|Safari|Visual Studio Code)$/i;

export function cleanTitle(t) {
  if (t == null) return '';
  return String(t).replace(TITLE_TAIL, '');
}
