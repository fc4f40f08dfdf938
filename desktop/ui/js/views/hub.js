// The tab frame of the two hubs, History and Tools: a row of tabs over the body into
// which the chosen screen draws itself. The last tab of each hub is remembered.

import { esc } from '../ui.js';
import { icon } from '../icons.js';
import { HUB_TABS } from '../routes.js';
import { renderThreads } from './threads.js';
import { renderTimeline } from './timeline.js';
import { renderWwid } from './wwid.js';
import { renderGrab } from './grab.js';
import { renderCopied } from './copied.js';
import { renderTools } from './tools.js';

const TABS = {
  history: {
    grouped: ['Grouped', 'Related things you did, kept together', 'threads', renderThreads],
    timeline: ['Timeline', 'Everything from one day, in order', 'timeline', renderTimeline],
    moment: ['Pick a time', 'What you were doing at a moment', 'wwid', renderWwid],
  },
  tools: {
    grab: ['Grab text', 'Copy words from a screenshot', 'grab', renderGrab],
    copied: ['Copied text', 'Find something you copied earlier', 'clipboard', renderCopied],
    files: ['PDF & picture tools', 'Join, shrink, lock and more', 'tools', renderTools],
  },
};

function storedTab(hub) {
  try {
    return localStorage.getItem('vm-tab-' + hub);
  } catch {
    return null;
  }
}

function renderHub(hub, root, ctx, params = {}) {
  const { tab: asked, ...rest } = params || {};
  const tabs = HUB_TABS[hub];
  const stored = storedTab(hub);
  const tab = tabs.includes(asked) ? asked : tabs.includes(stored) ? stored : tabs[0];
  try {
    localStorage.setItem('vm-tab-' + hub, tab);
  } catch {
    // the last tab is then forgotten
  }
  ctx.sub = { view: hub, tab, params: rest };
  root.innerHTML =
    `<div class="hub hub-${hub}"><div class="hub-tabs" role="tablist">` +
    tabs.map((id) => {
      const [label, desc, ic] = TABS[hub][id];
      const on = id === tab;
      return `<button type="button" class="hub-tab${on ? ' on' : ''}" role="tab" aria-selected="${on}" data-tab="${id}">` +
        `<span class="hub-ic">${icon(ic)}</span><span class="hub-t"><b>${esc(label)}</b><small>${esc(desc)}</small></span></button>`;
    }).join('') +
    '</div><div class="hub-body"></div></div>';
  for (const b of root.querySelectorAll('.hub-tab')) {
    b.addEventListener('click', () => ctx.navigate(hub, { tab: b.dataset.tab }), { signal: ctx.signal });
  }
  const body = root.querySelector('.hub-body');
  // A screen that sets the header late cannot overwrite it once the user has moved on.
  const derived = Object.create(ctx, {
    setHeader: { value: (...a) => (ctx.signal?.aborted ? undefined : ctx.setHeader(...a)) },
  });
  return TABS[hub][tab][3](body, derived, rest);
}

export const renderHistory = (root, ctx, params) => renderHub('history', root, ctx, params);
export const renderToolbox = (root, ctx, params) => renderHub('tools', root, ctx, params);
