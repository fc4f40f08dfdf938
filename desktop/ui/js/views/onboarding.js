// The first-run screens, drawn over the shell.
// Nothing yet: it is built on top of the shell and the toolkit.

// Resolves once the first run is over.
export async function startOnboarding() {}
