// The Search view.
// Draws nothing yet: its screen is built on top of the shell and the toolkit.

let pendingQuery = null;

export function renderSearch(root) {
  root.replaceChildren();
}

// A query handed over by a route (the quick-search window's open-in-app).
export function setSearchQuery(q) {
  pendingQuery = q;
  return pendingQuery;
}

export function focusSearch() {
  document.querySelector('.search-field input')?.focus();
}
