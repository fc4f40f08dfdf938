// History's Grouped tab: activity threads and a thread's detail.
// Draws nothing yet: its screen is built on top of the shell and the toolkit.

export function renderThreads(root) {
  root.replaceChildren();
}
