// The Tidy view.
// Draws nothing yet: its screen is built on top of the shell and the toolkit.

export function renderTidy(root) {
  root.replaceChildren();
}
