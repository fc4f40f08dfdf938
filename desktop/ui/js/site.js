// Addresses of the product's site. The build writes its own copy of this file from its
// settings; an empty address hides the link that would open it.
export const site = { website: '', changelog: '' };
