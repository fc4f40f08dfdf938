// The state the badge and the popup show, from the answers of the host and the application.
import { test } from "node:test";
import assert from "node:assert/strict";
import { STATES, presentation, statusFromReply } from "../src/status.js";

const status = (fields) => ({ type: "status", protocol: 1, send_selection: false, reason: null, ...fields });

test("answers to states", () => {
  const cases = [
    [status({ capturing: true }), { state: "capturing", reason: null, send_selection: false }],
    [status({ capturing: true, send_selection: true }), { state: "capturing", reason: null, send_selection: true }],
    [status({ capturing: false, reason: "paused" }), { state: "paused", reason: "paused", send_selection: false }],
    [status({ capturing: false, reason: "memory_off" }), { state: "paused", reason: "memory_off", send_selection: false }],
    [status({ capturing: false, reason: null }), { state: "paused", reason: "paused", send_selection: false }],
    [
      status({ capturing: false, reason: "app_not_running", send_selection: true }),
      { state: "app_not_running", reason: "app_not_running", send_selection: false },
    ],
    [{ type: "ack" }, null],
    [null, null],
  ];
  for (const [reply, expected] of cases) assert.deepEqual(statusFromReply(reply), expected, JSON.stringify(reply));
});

test("each state has its own badge and one plain sentence", () => {
  const shown = STATES.map((state) => presentation({ state, reason: "paused" }));
  assert.deepEqual(
    shown.map((p) => p.badge),
    ["…", "", "II", "OFF", "!"],
  );
  for (const p of shown) {
    assert.match(p.sentence, /^[A-Z][^.!?]*[.…]$/, "one sentence");
    assert.ok(p.badge.length <= 4, "a badge shows at most four characters");
  }
  assert.equal(new Set(shown.map((p) => p.sentence)).size, STATES.length);
  assert.equal(presentation(undefined).sentence, presentation({ state: "connecting" }).sentence);
  assert.match(presentation({ state: "paused", reason: "memory_off" }).sentence, /\(memory_off\)/);
});
