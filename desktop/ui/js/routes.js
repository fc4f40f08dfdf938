// Every navigation goes through resolveRoute, so old and short screen names land on the
// right hub and tab; parseRoute reads the route texts the tray, the quick-search window
// and the screenshot card send.

export const HUB_TABS = {
  history: ['grouped', 'timeline', 'moment'],
  tools: ['grab', 'copied', 'files'],
};

const ALIASES = {
  threads: ['history', 'grouped'],
  thread: ['history', 'grouped'],
  grouped: ['history', 'grouped'],
  timeline: ['history', 'timeline'],
  today: ['history', 'timeline'],
  wwid: ['history', 'moment'],
  moment: ['history', 'moment'],
  grab: ['tools', 'grab'],
  copied: ['tools', 'copied'],
  files: ['tools', 'files'],
};

export function resolveRoute(view, params = {}) {
  const p = { ...(params || {}) };
  if (Object.hasOwn(ALIASES, view)) {
    const [hub, tab] = ALIASES[view];
    return { view: hub, params: { ...p, tab } };
  }
  if (view === 'tools' && p.tool != null && p.tab == null) p.tab = 'files';
  if (Object.hasOwn(HUB_TABS, view) && p.tab != null && !HUB_TABS[view].includes(p.tab)) {
    const alias = Object.hasOwn(ALIASES, p.tab) ? ALIASES[p.tab] : null;
    if (alias && alias[0] === view) p.tab = alias[1];
    else delete p.tab;
  }
  return { view, params: p };
}

// Parameters that are texts whatever they hold: a query "0042" stays "0042".
const TEXT_PARAMS = new Set(['q', 'query', 'path', 'key', 'title', 'tab']);

export function parseRoute(route) {
  const text = route == null ? '' : String(route);
  const parts = text.split('?');
  const [name, tab] = parts[0].split('/');
  const params = {};
  if (tab) params.tab = tab;
  for (const [k, v] of new URLSearchParams(parts[1] ?? '')) {
    params[k] = !TEXT_PARAMS.has(k) && /^-?\d+$/.test(v) ? Number(v) : v;
  }
  return [name, params];
}
