// The one way every view shows and handles a memory.
// Nothing yet: it is built on top of the shell and the toolkit.

export {};
