// The state the badge and the popup show, from the answers of the host (which answers for
// the application while it is not running) and the application itself.

export const STATES = ["connecting", "capturing", "paused", "app_not_running", "host_missing"];

export const CONNECTING = { state: "connecting", reason: null, send_selection: false };
export const HOST_MISSING = { state: "host_missing", reason: null, send_selection: false };

// The state an answer tells, or null for one that tells none ({"type":"ack"}).
export function statusFromReply(reply) {
  if (reply?.type !== "status") return null;
  const sendSelection = reply.send_selection === true;
  if (reply.capturing === true) {
    return { state: "capturing", reason: null, send_selection: sendSelection };
  }
  const reason = typeof reply.reason === "string" && reply.reason !== "" ? reply.reason : "paused";
  if (reason === "app_not_running") {
    return { state: "app_not_running", reason, send_selection: false };
  }
  return { state: "paused", reason, send_selection: sendSelection };
}

// The badge's text and colour, and the one plain sentence the popup and the button's
// tooltip show. Capturing is the normal state, so it has no badge.
export function presentation(status) {
  switch (status?.state) {
    case "capturing":
      return {
        badge: "",
        color: "#2e7d32",
        sentence: "Vellumark is recording the pages you visit in this browser.",
      };
    case "paused":
      return {
        badge: "II",
        color: "#b26a00",
        sentence:
          status.reason === "paused"
            ? "Recording is paused in Vellumark, so the pages you visit now are not kept."
            : `Recording is paused in Vellumark (${status.reason}), so the pages you visit now are not kept.`,
      };
    case "app_not_running":
      return {
        badge: "OFF",
        color: "#616161",
        sentence:
          "The Vellumark app is not running: the pages you visit now wait here and are recorded when it starts.",
      };
    case "host_missing":
      return {
        badge: "!",
        color: "#c62828",
        sentence:
          "The Vellumark app is not installed on this computer, or has not been started since it was installed, so nothing is recorded.",
      };
    default:
      return { badge: "…", color: "#616161", sentence: "Connecting to the Vellumark app…" };
  }
}
