// Picking up where the user left off.
// Nothing yet: it is built on top of the shell and the toolkit.

export {};
