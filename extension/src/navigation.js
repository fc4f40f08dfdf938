// Which navigations of a tab send a page. The tracker remembers, per tab, the address and
// title it last sent, so that a same-document navigation that keeps the address, or a
// title that did not change, sends nothing.
import { isSendableUrl } from "./messages.js";

// A tab whose page may be sent: an ordinary web page outside a private window.
export function isSendableTab(tab) {
  return tab != null && tab.incognito !== true && isSendableUrl(tab.url);
}

// Navigation events name a frame; only the tab's own top-level document is a visit (not a
// frame inside it, nor a page the browser prerenders or keeps in its back-forward cache).
export function isTopLevel(details) {
  if (details.frameId !== 0) return false;
  if (details.frameType !== undefined && details.frameType !== "outermost_frame") return false;
  if (details.documentLifecycle !== undefined && details.documentLifecycle !== "active") {
    return false;
  }
  return true;
}

export class PageTracker {
  #sent = new Map(); // tab id -> { url, title }

  // The tab finished loading a top-level document: a visit, even of the address it showed
  // before (a reload); the application merges repeats.
  loadCompleted(tab) {
    return this.#send(tab);
  }

  // The page changed its address without loading (history.pushState and the like).
  historyStateUpdated(tab) {
    if (this.#sent.get(tab.id)?.url === tab.url) return false;
    return this.#send(tab);
  }

  // A title that arrives after the load belongs to the page already sent: it is sent again
  // as the same page, once per new title. Before the load ends the load's page carries it.
  titleChanged(tab) {
    const last = this.#sent.get(tab.id);
    if (tab.status !== "complete" || !last || last.url !== tab.url) return false;
    if (!tab.title || tab.title === last.title) return false;
    return this.#send(tab);
  }

  forget(tabId) {
    this.#sent.delete(tabId);
  }

  #send(tab) {
    if (!isSendableTab(tab)) {
      this.#sent.delete(tab.id);
      return false;
    }
    this.#sent.set(tab.id, { url: tab.url, title: tab.title ?? "" });
    return true;
  }
}
