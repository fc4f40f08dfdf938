// History's Timeline tab.
// Draws nothing yet: its screen is built on top of the shell and the toolkit.

export function renderTimeline(root) {
  root.replaceChildren();
}
