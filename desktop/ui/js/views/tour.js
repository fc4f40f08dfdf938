// The guided tour.
// Nothing yet: it is built on top of the shell and the toolkit.

export function maybeStartTour() {}

export function queueTour() {}
