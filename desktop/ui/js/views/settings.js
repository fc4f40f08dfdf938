// The Settings view.
// Draws nothing yet: its screen is built on top of the shell and the toolkit.

export function renderSettings(root) {
  root.replaceChildren();
}
