// Tools' PDF and picture tools tab.
// Draws nothing yet: its screen is built on top of the shell and the toolkit.

export function renderTools(root) {
  root.replaceChildren();
}
