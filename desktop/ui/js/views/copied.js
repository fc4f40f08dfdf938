// Tools' Copied text tab.
// Draws nothing yet: its screen is built on top of the shell and the toolkit.

export function renderCopied(root) {
  root.replaceChildren();
}
