// The Your week view.
// Draws nothing yet: its screen is built on top of the shell and the toolkit.

export function renderWeek(root) {
  root.replaceChildren();
}
