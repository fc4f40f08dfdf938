// A stand-in for the browser's extension API, as much of it as the background uses: events
// the test fires, tabs it sets, native ports it answers, timers it runs by hand.

class FakeEvent {
  listeners = [];
  addListener(fn) {
    this.listeners.push(fn);
  }
  // Calls every listener and waits for what they started.
  async fire(...args) {
    await Promise.all(this.listeners.map((fn) => fn(...args)));
  }
}

export class FakePort {
  posted = [];
  onMessage = new FakeEvent();
  onDisconnect = new FakeEvent();
  disconnected = false;
  postMessage(message) {
    if (this.disconnected) throw new Error("Attempting to use a disconnected port object");
    this.posted.push(structuredClone(message));
  }
  reply(message) {
    return this.onMessage.fire(message);
  }
  end(error = null) {
    this.disconnected = true;
    return this.onDisconnect.fire(error ? { error } : this);
  }
}

// Timers that run only when the test says so, in order of their due time.
export class FakeTimers {
  now = 0;
  #pending = [];
  #next = 1;
  set = (fn, ms) => {
    const id = this.#next++;
    this.#pending.push({ id, at: this.now + ms, fn });
    return id;
  };
  clear = (id) => {
    this.#pending = this.#pending.filter((t) => t.id !== id);
  };
  intervals = [];
  every = (fn, ms) => {
    this.intervals.push({ fn, ms });
  };
  get pending() {
    return this.#pending.map((t) => t.at - this.now);
  }
  // Moves the clock to the next due timer and runs it; its delay, or null when none.
  runNext() {
    this.#pending.sort((a, b) => a.at - b.at);
    const timer = this.#pending.shift();
    if (!timer) return null;
    const waited = timer.at - this.now;
    this.now = timer.at;
    timer.fn();
    return waited;
  }
}

export function fakeBrowser({ firefox = false } = {}) {
  const tabs = new Map();
  const ports = [];
  const badge = {};
  const stored = {};
  const scripted = [];
  const api = {
    ports,
    badge,
    stored,
    scripted,
    selection: "",
    failScripting: false,
    failConnect: false,
    runtime: {
      id: "ahmdocdngohiodepmklhbaccdnkljhil",
      lastError: null,
      getManifest: () => ({ version: "1.2.3" }),
      connectNative(name) {
        if (api.failConnect) throw new Error("no native messaging");
        const port = new FakePort();
        port.name = name;
        ports.push(port);
        return port;
      },
      onMessage: new FakeEvent(),
      ...(firefox ? { getBrowserInfo: async () => ({ name: "Firefox" }) } : {}),
    },
    tabs: {
      async get(id) {
        if (!tabs.has(id)) throw new Error(`No tab with id: ${id}.`);
        return { ...tabs.get(id) };
      },
      onUpdated: new FakeEvent(),
      onRemoved: new FakeEvent(),
    },
    webNavigation: {
      onCompleted: new FakeEvent(),
      onHistoryStateUpdated: new FakeEvent(),
    },
    // The window that has the focus (null: none of the extension's own).
    focusedWindow: 1,
    windows: {
      WINDOW_ID_NONE: -1,
      async getLastFocused() {
        return { id: api.focusedWindow ?? 1, focused: api.focusedWindow !== null };
      },
      onFocusChanged: new FakeEvent(),
    },
    scripting: {
      async executeScript(injection) {
        scripted.push(injection);
        if (api.failScripting) throw new Error("Cannot access contents of the page.");
        return [{ frameId: 0, result: api.selection }];
      },
    },
    action: {
      setBadgeText: async ({ text }) => void (badge.text = text),
      setBadgeBackgroundColor: async ({ color }) => void (badge.color = color),
      setTitle: async ({ title }) => void (badge.title = title),
    },
    storage: {
      session: { set: async (items) => void Object.assign(stored, structuredClone(items)) },
      onChanged: new FakeEvent(),
    },
    setTab(tab) {
      tabs.set(tab.id, { windowId: 1, incognito: false, status: "complete", title: "", ...tab });
    },
    get port() {
      return ports.at(-1);
    },
    // The pages posted on every port, oldest first.
    pages() {
      return ports.flatMap((p) => p.posted).filter((m) => m.type === "page");
    },
    // The focus reports posted on every port, oldest first.
    focusReports() {
      return ports.flatMap((p) => p.posted).filter((m) => m.type === "focus");
    },
  };
  return api;
}

// Lets the promise jobs that the background started run.
export const settle = () => new Promise((resolve) => setImmediate(resolve));
