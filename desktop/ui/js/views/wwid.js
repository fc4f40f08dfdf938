// History's Pick a time tab.
// Draws nothing yet: its screen is built on top of the shell and the toolkit.

export function renderWwid(root) {
  root.replaceChildren();
}
