// The native port: the hello at every opening, the queue while the port cannot be used,
// and the back-off of its reopening.
import { test } from "node:test";
import assert from "node:assert/strict";
import { NativeLink, QUEUE_LIMIT } from "../src/native_link.js";
import { FakePort, FakeTimers } from "./fake_browser.js";

const ANSWER = { type: "status", capturing: true, send_selection: false, reason: null, protocol: 1 };

function link() {
  const ports = [];
  const timers = new FakeTimers();
  const replies = [];
  const missing = [];
  let hellos = 0;
  const native = new NativeLink({
    connect: () => {
      const port = new FakePort();
      ports.push(port);
      return port;
    },
    timers,
    hello: () => ({ type: "hello", n: ++hellos }),
    onReply: (r) => replies.push(r),
    onHostMissing: (e) => missing.push(e),
    lastError: () => ({ message: "Specified native messaging host not found." }),
  });
  return { native, ports, timers, replies, missing, posted: () => ports.flatMap((p) => p.posted) };
}

const page = (n) => ({ type: "page", n });

test("messages wait until the host has answered, then go in order", async () => {
  const { native, ports, posted } = link();
  native.open();
  native.send(page(1));
  native.send(page(2));
  assert.deepEqual(posted(), [{ type: "hello", n: 1 }]);
  await ports[0].reply(ANSWER);
  native.send(page(3));
  assert.deepEqual(posted(), [{ type: "hello", n: 1 }, page(1), page(2), page(3)]);
  assert.equal(native.queued, 0);
});

test("the queue keeps the newest 200, oldest dropped first", async () => {
  const { native, ports, posted } = link();
  native.open();
  for (let n = 1; n <= QUEUE_LIMIT + 50; n++) native.send(page(n));
  assert.equal(native.queued, QUEUE_LIMIT);
  await ports[0].reply(ANSWER);
  const pages = posted().filter((m) => m.type === "page").map((m) => m.n);
  assert.deepEqual(pages, Array.from({ length: QUEUE_LIMIT }, (_, i) => i + 51));
});

test("reopening backs off 1, 2, 4, then every 5 seconds, and starts over after an answer", async () => {
  const { native, ports, timers, missing } = link();
  native.open();
  const delays = [];
  for (let i = 0; i < 6; i++) {
    await ports.at(-1).end();
    delays.push(timers.runNext());
  }
  assert.deepEqual(delays, [1000, 2000, 4000, 5000, 5000, 5000]);
  assert.equal(missing.length, 6);
  assert.equal(missing[0].message, "Specified native messaging host not found.");
  // A host that answered and then ended (an update, a crash) is reopened after 1 s.
  await ports.at(-1).reply(ANSWER);
  await ports.at(-1).end();
  assert.deepEqual(timers.pending, [1000]);
  assert.equal(missing.length, 6);
  // Each new port begins with its own hello.
  timers.runNext();
  assert.deepEqual(ports.at(-1).posted, [{ type: "hello", n: 8 }]);
});

test("a port that ended keeps nothing: later messages queue, and an old port's answer is ignored", async () => {
  const { native, ports, timers, replies } = link();
  native.open();
  await ports[0].reply(ANSWER);
  native.send(page(1));
  await ports[0].end();
  native.send(page(2));
  native.send({ type: "status_request" }, { queue: false });
  assert.equal(native.queued, 1);
  await ports[0].reply({ type: "ack" }); // late, from the closed port
  assert.equal(replies.length, 1);
  timers.runNext();
  await ports[1].reply(ANSWER);
  assert.deepEqual(ports[1].posted, [{ type: "hello", n: 2 }, page(2)]);
});

test("a port that throws on post is treated as closed and the message is kept", async () => {
  const { native, ports, timers } = link();
  native.open();
  await ports[0].reply(ANSWER);
  ports[0].disconnected = true; // gone, before its disconnect event arrives
  native.send(page(1));
  assert.equal(native.queued, 1);
  await ports[0].end();
  timers.runNext();
  await ports[1].reply(ANSWER);
  assert.deepEqual(ports[1].posted.at(-1), page(1));
});

test("a browser that refuses to connect is retried like a missing host", () => {
  const timers = new FakeTimers();
  const missing = [];
  const native = new NativeLink({
    connect: () => {
      throw new Error("nativeMessaging is not allowed");
    },
    timers,
    hello: () => ({ type: "hello" }),
    onReply: () => {},
    onHostMissing: (e) => missing.push(e.message),
  });
  native.open();
  assert.deepEqual(missing, ["nativeMessaging is not allowed"]);
  assert.deepEqual(timers.pending, [1000]);
});
