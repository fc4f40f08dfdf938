// The two builds: their manifests, the fixed Chromium id, and that each holds what its
// manifest names and nothing that could reach the network or run code from elsewhere.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { build, manifestFor, readIdentity, TARGETS } from "../build.mjs";

const identity = readIdentity();
const PERMISSIONS = ["nativeMessaging", "tabs", "webNavigation", "storage", "scripting"];

// Chromium's id of an extension: the first 32 hexadecimal digits of the SHA-256 of its
// public key (DER), written with the letters a-p for 0-f.
function chromiumId(base64Key) {
  const digest = createHash("sha256").update(Buffer.from(base64Key, "base64")).digest("hex");
  return [...digest.slice(0, 32)].map((d) => String.fromCharCode(97 + parseInt(d, 16))).join("");
}

test("the key gives the id the application's manifest allows", () => {
  assert.equal(chromiumId(identity.chromium_key), identity.chromium_id);
  assert.match(identity.firefox_id, /^[a-z0-9.-]+@[a-z0-9.-]+$/);
  // Only the public half belongs here.
  const der = Buffer.from(identity.chromium_key, "base64");
  assert.ok(der.length < 400, "a 2048-bit public key, not a private one");
});

test("the manifests", () => {
  const chromium = manifestFor("chromium", identity, "1.0.0");
  const firefox = manifestFor("firefox", identity, "1.0.0");
  for (const m of [chromium, firefox]) {
    assert.equal(m.manifest_version, 3);
    assert.deepEqual(m.permissions, PERMISSIONS);
    assert.deepEqual(m.host_permissions, ["http://*/*", "https://*/*"]);
    assert.equal(m.content_security_policy, undefined, "the default policy: no remote code");
    assert.equal(m.action.default_popup, "popup.html");
    assert.equal(m.content_scripts, undefined);
    assert.equal(m.externally_connectable, undefined);
  }
  assert.equal(chromium.key, identity.chromium_key);
  assert.equal(chromium.incognito, "not_allowed");
  assert.deepEqual(chromium.background, { service_worker: "background.js", type: "module" });
  assert.equal(chromium.browser_specific_settings, undefined);
  assert.deepEqual(firefox.background, { scripts: ["background.js"], type: "module" });
  assert.equal(firefox.browser_specific_settings.gecko.id, identity.firefox_id);
  assert.equal(firefox.key, undefined);
  assert.equal(firefox.incognito, undefined, "Firefox keeps add-ons out of private windows itself");
  assert.throws(() => manifestFor("safari", identity, "1.0.0"));
});

test("each build holds every file its manifest and its modules name", () => {
  const out = mkdtempSync(join(tmpdir(), "extension-build-"));
  try {
    build(out);
    for (const target of TARGETS) {
      const folder = join(out, target);
      const manifest = JSON.parse(readFileSync(join(folder, "manifest.json"), "utf8"));
      const named = [
        manifest.background.service_worker ?? manifest.background.scripts[0],
        manifest.action.default_popup,
        ...Object.values(manifest.icons),
      ];
      for (const file of named) assert.ok(existsSync(join(folder, file)), `${target}: ${file}`);
      for (const [size, file] of Object.entries(manifest.icons)) {
        const png = readFileSync(join(folder, file));
        assert.equal(png.subarray(1, 4).toString(), "PNG");
        assert.equal(png.readUInt32BE(16), Number(size), `${file} is ${size} wide`);
      }
      const sources = readdirSync(folder).filter((f) => /\.(js|html)$/.test(f));
      for (const file of sources) {
        const text = readFileSync(join(folder, file), "utf8");
        for (const [, imported] of text.matchAll(/(?:from|src=)\s*"(\.\/[^"]+|[^":]+\.js)"/g)) {
          assert.ok(existsSync(join(folder, imported)), `${target}/${file} names ${imported}`);
        }
        // Nothing reaches the network, runs text as code or loads a script from elsewhere.
        assert.doesNotMatch(text, /\bfetch\(|XMLHttpRequest|WebSocket|EventSource|sendBeacon|\beval\(|new Function\(|importScripts/, file);
        assert.doesNotMatch(text, /(src|href)="(https?:)?\/\//, file);
      }
    }
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});
