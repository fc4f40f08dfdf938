// What the page benchmarks measure both in Chromium (first_paint.mjs, quick_keystroke.mjs)
// and in the program's own windows (real_window.mjs): a view that comes later adds its line
// here, for both.

// view, its parameters (or a function of the memory's largest recent thread), and the
// element that says its content is drawn
export const VIEWS = [
  ['search home', 'search', {}, '#lbA-home .lbA-hsec'],
  ['search for a common word', 'search?q=planning', null, '#results .result'],
  ['History › Grouped', 'threads', {}, '.thread-row'],
  ['History › a thread', 'threads', (thread) => ({ id: thread }), '#evs .ev-row'],
  ['History › Timeline', 'timeline', { today: true }, '.tl-item'],
  ['History › Pick a time', 'wwid', { query: 'an hour ago' }, '.recon .activity'],
  ['Collections home', 'collections', {}, '.lbA-shelf'],
  ['a type collection', 'collections', { kind: 'type', key: 'invoices', title: 'Invoices' }, '.lbA-card, .lbA-empty'],
  ['Your week', 'week', {}, '.lbA-rc'],
  ['Settings › General', 'settings/general', null, '#pane #qmode'],
  ['Settings › Privacy', 'settings/privacy', null, '#pane #hist .row'],
  ['Settings › Browsers', 'settings/browsers', null, '#pane .row'],
  ['Settings › Storage', 'settings/storage', null, '#pane #ret'],
];

// The texts typed letter by letter into the quick-search bar: 66 keys a round.
export const QUICK_QUERIES = ['invoice pdf', 'budget review', 'screenshot', 'calendar', 'lease renewal', 'clip pa', '12*7'];
