// Texts into markup: escaping, highlighting the searched terms, and the short forms of a
// long text. No page is needed: node's test runner loads this module as it is.

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function esc(s) {
  return String(s ?? '').replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

const WORD_START = /^[\p{L}\p{N}_]/u;
// A word character, the one a term that begins with one may not follow. Compiled once: a
// pattern with this class in it costs about two milliseconds to compile, and each keystroke
// brings new terms.
const WORD_CHAR = /^[\p{L}\p{N}_]$/iu;

// Whether the character that ends before `p` (a whole pair of surrogates counts as one) is a
// word character.
function wordBefore(raw, p) {
  if (p === 0) return false;
  let q = p - 1;
  const low = raw.charCodeAt(q);
  if (q > 0 && low >= 0xdc00 && low <= 0xdfff) {
    const high = raw.charCodeAt(q - 1);
    if (high >= 0xd800 && high <= 0xdbff) q--;
  }
  return WORD_CHAR.test(raw.slice(q, p));
}

// A list of results highlights the same terms row after row: the patterns are built once.
// `any` finds each place where some term matches; `loose` holds the terms that may match
// inside a word, for a place that follows a word character.
let lastTerms = null;
let lastPattern = null;
function termsPattern(kept) {
  const key = JSON.stringify(kept);
  if (key === lastTerms) return lastPattern;
  const quote = (t) => t.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  const loose = kept.filter((t) => !WORD_START.test(t));
  lastTerms = key;
  lastPattern = {
    any: new RegExp(kept.map(quote).join('|'), 'giu'),
    loose: loose.length ? new RegExp(loose.map(quote).join('|'), 'yiu') : null,
  };
  return lastPattern;
}

// The first match at or after `from` of the longest-first terms where each one that begins
// with a word character must begin a word, as a pattern of the terms each behind
// (?<![\p{L}\p{N}_]) finds it.
function nextMark(raw, { any, loose }, from) {
  for (let at = from; at <= raw.length;) {
    any.lastIndex = at;
    const m = any.exec(raw);
    if (!m) return null;
    const p = m.index;
    if (!wordBefore(raw, p)) return m;
    if (loose) {
      loose.lastIndex = p;
      const inner = loose.exec(raw);
      if (inner) return inner;
    }
    at = p + (raw.codePointAt(p) > 0xffff ? 2 : 1);
  }
  return null;
}

// Marks every place where a term begins a word. Matching runs on the raw text and each
// piece is escaped on its own, so a term never splits an entity and terms holding
// markup characters match as typed.
export function hl(text, terms) {
  const raw = String(text ?? '');
  const kept = [...new Set((terms || []).map((t) => String(t ?? '')).filter((t) => t.length > 1))]
    .sort((a, b) => b.length - a.length);
  if (!kept.length) return esc(raw);
  const pattern = termsPattern(kept);
  let out = '';
  let last = 0;
  for (let m = nextMark(raw, pattern, 0); m; m = nextMark(raw, pattern, last)) {
    if (!m[0]) break;
    out += esc(raw.slice(last, m.index)) + '<mark>' + esc(m[0]) + '</mark>';
    last = m.index + m[0].length;
  }
  return out + esc(raw.slice(last));
}

export const squash = (s) => String(s ?? '').replace(/\s+/g, ' ').trim();

// The first n characters, read no further than that: a memory's text can be long, and a
// row or a preview shows only its start.
export function cut(s, n) {
  const text = String(s ?? '');
  if (text.length <= n) return text;
  let out = '';
  let k = 0;
  for (const c of text) {
    if (k++ === n) break;
    out += c;
  }
  return out;
}
