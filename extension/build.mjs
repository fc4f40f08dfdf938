// Builds the extension for Chromium-family browsers and for Firefox from the one source
// tree in src/: each build is a copy of the sources, the icons and its own manifest.
//
//   node extension/build.mjs [output folder]     (default: extension/build)
//
// writes <output>/chromium and <output>/firefox.
import { mkdirSync, readFileSync, readdirSync, rmSync, copyFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { iconPng } from "./icons.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const ICON_SIZES = [16, 32, 48, 128];
export const TARGETS = ["chromium", "firefox"];

export function readIdentity() {
  return JSON.parse(readFileSync(join(here, "identity.json"), "utf8"));
}

export function readVersion() {
  return JSON.parse(readFileSync(join(here, "package.json"), "utf8")).version;
}

// The manifest of one build. Both are Manifest V3: Chromium-family browsers run the
// background as a service worker, Firefox as a background script.
export function manifestFor(target, identity, version) {
  const icons = Object.fromEntries(ICON_SIZES.map((s) => [String(s), `icons/icon-${s}.png`]));
  const manifest = {
    manifest_version: 3,
    name: "Vellumark",
    version,
    description:
      "Hands the addresses and titles of the pages you visit to the Vellumark app on this computer, which keeps them in its private memory.",
    icons,
    action: { default_title: "Vellumark", default_popup: "popup.html", default_icon: icons },
    permissions: ["nativeMessaging", "tabs", "webNavigation", "storage", "scripting"],
    // Reading the selection runs a function in the page; ordinary web pages are the only
    // ones whose visits are sent, so they are the only ones it may run in.
    host_permissions: ["http://*/*", "https://*/*"],
  };
  if (target === "chromium") {
    // The public key fixes the extension's id, which the application's native-messaging
    // manifest allows.
    manifest.key = identity.chromium_key;
    manifest.minimum_chrome_version = "111";
    manifest.incognito = "not_allowed";
    manifest.background = { service_worker: "background.js", type: "module" };
  } else if (target === "firefox") {
    // Firefox keeps add-ons out of private windows unless the user allows one.
    manifest.background = { scripts: ["background.js"], type: "module" };
    manifest.browser_specific_settings = {
      gecko: {
        id: identity.firefox_id,
        strict_min_version: "140.0",
        data_collection_permissions: { required: ["browsingActivity"] },
      },
    };
  } else {
    throw new Error(`unknown build ${target}`);
  }
  return manifest;
}

export function build(output = join(here, "build")) {
  const identity = readIdentity();
  const version = readVersion();
  const sources = readdirSync(join(here, "src"));
  for (const target of TARGETS) {
    const folder = join(output, target);
    rmSync(folder, { recursive: true, force: true });
    mkdirSync(join(folder, "icons"), { recursive: true });
    for (const file of sources) copyFileSync(join(here, "src", file), join(folder, file));
    for (const size of ICON_SIZES) {
      writeFileSync(join(folder, "icons", `icon-${size}.png`), iconPng(size));
    }
    const manifest = manifestFor(target, identity, version);
    writeFileSync(join(folder, "manifest.json"), JSON.stringify(manifest, null, 2) + "\n");
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  build(process.argv[2]);
}
