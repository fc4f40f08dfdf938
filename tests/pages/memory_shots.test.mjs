// Pictures of the memory views in the states the other page tests do not stop at: empty,
// gone, failed and turned-off states, the sheets and menus of a memory, and the narrow
// window. Saved, light and dark, under page-shots/ for people to look at; the only check is
// that the page reported no error.

import { describe, it, before, after } from 'node:test';
import { serve, launch, open, ready, settle, scriptedShell, bootReply, shot } from './rig.mjs';
import { HOLD, searchReply, LIBRARY, HISTORY, THREAD, MEMORIES, libItem } from './memory-fixture.mjs';
import { png } from './seeded-memory.mjs';

// A picture of a screenshot's shape, for every picture address.
const THUMB = png(480, 300, [70, 110, 220]);
const BASE = {
  ...LIBRARY, ...HISTORY, bootstrap: bootReply(), search: searchReply(),
  stats_search: 1, stats_prompt_due: false, recent_threads: [],
};
const click = (sel) => async (page) => {
  await page.locator(sel).first().click();
  await settle(page, 40);
};
const steps = (...list) => async (page) => {
  for (const s of list) await s(page);
};
// A row's buttons show while the pointer is over it.
const hover = (sel) => (page) => page.locator(sel).first().hover();
const answer = (over) => (page) => page.evaluate((o) => Object.assign(window.__rig.answers, o), over);

// name, replies, route, what to do before the picture, window width
const STATES = [
  ['search-home-bare', { lib_upcoming: [], lib_status: { enabled: true, upcoming: 0 } }, ['search', {}]],
  ['search-nothing-found', { search: searchReply({ results: [], threads: [], top_files: [], total: 0, files_total: 0, facets: [], semantic_available: false }) }, ['search?q=zebra', null]],
  ['search-no-match', {}, ['search?q=lantern', null], steps(answer({ search: searchReply({ results: [], top_files: [], threads: [], total: 0 }) }), click('.fchip[data-kind="web"]'))],
  ['search-filtered', {}, ['search?q=lantern', null], click('.fchip[data-kind="files"]')],
  ['search-text-sheet', {}, ['search?q=lantern', null], async (page) => {
    await page.locator('.result', { hasText: 'Copied:' }).dblclick();
    await settle(page, 40);
  }],
  ['search-screenshot-sheet', {}, ['search?q=lantern', null], click('img.thumb')],
  ['search-menu', {}, ['search?q=lantern', null], steps(hover('.result'), click('.result [data-act="more"]'))],
  ['search-delete-confirm', {}, ['search?q=lantern', null],
    steps(hover('.result'), click('.result [data-act="more"]'), click('.menu button:has-text("Delete This Memory")'))],
  ['history-grouped-empty', { recent_threads: [] }, ['threads', {}]],
  ['history-thread-gone', { thread_detail: null }, ['threads', { id: 5 }]],
  ['history-thread-delete-confirm', { thread_detail: { thread: THREAD, events: MEMORIES } }, ['threads', { id: 7 }], click('#del')],
  ['history-timeline-empty', { timeline: [] }, ['timeline', { today: true }]],
  ['history-timeline-menu', { timeline: MEMORIES.slice().reverse() }, ['timeline', { today: true }], async (page) => {
    await page.locator('.tl-item').nth(1).click({ button: 'right' });
    await settle(page, 40);
  }],
  ['history-wwid-idle', {}, ['wwid', {}]],
  ['history-wwid-nothing', { what_was_i_doing: { ...HISTORY.what_was_i_doing, activities: [], message: null } }, ['wwid', { query: 'an hour ago' }]],
  ['history-wwid-failed', { what_was_i_doing: { reject: 'The memory is locked' } }, ['wwid', { query: 'an hour ago' }]],
  ['collections-off', { lib_status: { enabled: false, upcoming: 0 } }, ['collections', {}]],
  ['collections-empty', { lib_type_cards: LIBRARY.lib_type_cards.map((c) => ({ ...c, count: 0, recent: [] })), lib_source_cards: { cards: [], others: 0 }, lib_project_cards: [] }, ['collections', {}]],
  ['collections-detail-empty', {}, ['collections', { kind: 'type', key: 'invoices', title: 'Invoices & receipts' }], steps(answer({ lib_items: [] }), click('.lbA-chip[data-chip="this_month"]'))],
  ['collections-screenshots', { lib_items: Array.from({ length: 6 }, (_, i) => libItem(i, { is_screenshot: true, ext: 'png', name: `Screenshot ${i + 1}.png`, category: 'screenshots' })) },
    ['collections', { kind: 'type', key: 'screenshots', title: 'Screenshots' }]],
  ['collections-detail-narrow', {}, ['collections', { kind: 'type', key: 'invoices', title: 'Invoices & receipts' }], null, 960],
  ['week-quiet', { week_recap: { ...LIBRARY.week_recap, projects: 0, top_projects: [], search: undefined, busiest_day: null }, tidy_suggestions: { reject: 'off' }, lib_upcoming: [] }, ['week', {}]],
  ['week-tidy-nothing', { tidy_suggestions: { count: 0, space_bytes: 0, renames: [], groups: [], safe: [], space: [] } }, ['week', {}]],
  ['week-four-tiles', { tidy_suggestions: { count: 9, space_bytes: 3.4e9, renames: [{}], groups: [{}, {}], safe: [{}], space: [] } }, ['week', {}]],
  ['week-unavailable', { week_recap: { reject: 'The memory is locked' } }, ['week', {}]],
  ['week-dates-highlight', {}, ['week', { dates: true, highlight: 2 }], async (page) => settle(page, 120)],
  ['week-narrow', {}, ['week', {}], null, 960],
];

let server;
let chrome;
before(async () => {
  server = await serve();
  chrome = await launch();
});
after(async () => {
  await chrome?.close();
  await server?.close();
});

describe('pictures of the memory views', () => {
  for (const [name, over, [view, params], act, width] of STATES) {
    it(name, async () => {
      const p = await open(chrome.browser, server.origin, '/index.html', {
        viewport: { width: width ?? 1100, height: 720 },
        initScript: { content: scriptedShell({ ...BASE, ...over }).content + HOLD },
        pictures: () => THUMB,
      });
      try {
        await ready(p.page);
        await settle(p.page, 40);
        if (params) await p.page.evaluate(([v, q]) => window.__vm.navigate(v, q), [view, params]);
        else await p.page.evaluate((r) => window.__vm.openRoute(r), view);
        await settle(p.page, 400);
        if (act) await act(p.page);
        await shot(p.page, name);
        p.check();
      } finally {
        await p.close();
      }
    });
  }
});
