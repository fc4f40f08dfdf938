// The background of both builds: Chromium-family browsers run it as a module service
// worker, Firefox as a module background script.
import { startExtension } from "./extension.js";

startExtension(globalThis.browser ?? globalThis.chrome);
