// The native port to the host: opened at start-up, said hello on, reopened with a back-off
// when the host ends, and a queue of the messages that came while it was not usable.
//
// The port counts as usable once the host has answered on it: a port whose host cannot be
// started also accepts messages before it fails, and those would be lost. Until the first
// answer the messages wait in the queue (the hello is the only one written at once).

export const QUEUE_LIMIT = 200;
// Waits before the 1st, 2nd, 3rd and every later reopening after a failure.
export const REOPEN_DELAYS_MS = [1000, 2000, 4000, 5000];

export class NativeLink {
  #connect;
  #timers;
  #hello;
  #onOpen;
  #onReply;
  #onHostMissing;
  #lastError;
  #port = null;
  #answered = false;
  #failures = 0;
  #timer = null;
  #queue = [];

  // connect(): a new port (postMessage, onMessage, onDisconnect); timers: { set(fn, ms),
  // clear(id) }; hello(): the hello message; onOpen() right after each port is opened (what
  // it sends waits for the first answer); onReply(reply) for every answer;
  // onHostMissing(error) when a port ends without a single answer; lastError(): the reason a
  // port ended where the browser keeps it outside the port (Chromium's runtime.lastError,
  // which must be read to count as handled).
  constructor({ connect, timers, hello, onOpen = () => {}, onReply, onHostMissing, lastError = () => null }) {
    this.#lastError = lastError;
    this.#onOpen = onOpen;
    this.#connect = connect;
    this.#timers = timers;
    this.#hello = hello;
    this.#onReply = onReply;
    this.#onHostMissing = onHostMissing;
  }

  get usable() {
    return this.#port !== null && this.#answered;
  }

  get queued() {
    return this.#queue.length;
  }

  open() {
    if (this.#port) return;
    this.#timer = null;
    this.#answered = false;
    let port;
    try {
      port = this.#connect();
    } catch (error) {
      this.#closed(null, error);
      return;
    }
    this.#port = port;
    port.onMessage.addListener((reply) => this.#answer(port, reply));
    port.onDisconnect.addListener((p) => this.#closed(port, p?.error ?? this.#lastError()));
    this.#post(this.#hello());
    this.#onOpen();
  }

  // Sends a message, or queues it while the port is not usable. A message that is only
  // worth sending now (a status request) is dropped instead; the answer shows the state. One
  // that only its newest copy matters for (`latest`) takes the place of a queued one of its
  // type.
  send(message, { queue = true, latest = false } = {}) {
    if (this.usable && this.#post(message)) return;
    if (!queue) return;
    if (latest) this.#queue = this.#queue.filter((m) => m?.type !== message.type);
    if (this.#queue.length >= QUEUE_LIMIT) this.#queue.shift();
    this.#queue.push(message);
  }

  #answer(port, reply) {
    if (port !== this.#port) return;
    this.#failures = 0;
    if (!this.#answered) {
      this.#answered = true;
      while (this.#queue.length > 0 && this.#post(this.#queue[0])) this.#queue.shift();
    }
    this.#onReply(reply);
  }

  #post(message) {
    try {
      this.#port.postMessage(message);
      return true;
    } catch {
      // The port went away between its disconnect and our hearing of it.
      return false;
    }
  }

  #closed(port, error) {
    if (port !== this.#port) return;
    const answered = this.#answered;
    this.#port = null;
    this.#answered = false;
    if (!answered) this.#onHostMissing(error);
    const delay = REOPEN_DELAYS_MS[Math.min(this.#failures, REOPEN_DELAYS_MS.length - 1)];
    this.#failures += 1;
    if (this.#timer === null) this.#timer = this.#timers.set(() => this.open(), delay);
  }
}
