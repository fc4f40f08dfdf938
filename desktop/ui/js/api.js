// The pages' one way to the native side. Inside the application every call goes to the
// shell's global script interface; in a plain browser (the design preview) the sample data
// of preview/ answers instead, so each screen can be looked at without the program.

const shell = typeof window !== 'undefined' ? window.__VELLUMARK__ : undefined;

// True exactly when the shell's interface was present when this module loaded.
export const inApp = !!shell;

// A page of the application's own scheme without the shell's interface has lost its way
// to the program: it must not pretend with sample answers.
export const bridgeMissing =
  !shell && typeof location !== 'undefined' && location.protocol === 'vellumark:';
export const BRIDGE_MISSING_TEXT =
  "Vellumark can't reach its own program from this window. Quit Vellumark and open it again.";

// The design preview's sample answers live beside the pages' folder (preview/), not in the
// program. In a plain browser the page loads them with a script element of its own, which
// holds the page's load event until it has run; they hand over their answering function,
// and calls made before then wait for it.
let answer = null;
let waiting = [];
const preview = !shell && !bridgeMissing;
if (preview && typeof document !== 'undefined') {
  const script = document.createElement('script');
  script.type = 'module';
  script.src = new URL('../preview/samples.js', import.meta.url).href;
  document.head.append(script);
}

export function answerFromSamples(fn) {
  answer = fn;
  for (const wake of waiting) wake();
  waiting = [];
}

const mock = (cmd, args) => (answer ? answer(cmd, args) : null);

export function call(cmd, args = {}) {
  const a = args ?? {};
  if (shell) return shell.invoke(cmd, a);
  if (bridgeMissing) return Promise.reject(BRIDGE_MISSING_TEXT);
  if (!answer) return new Promise((wake) => waiting.push(wake)).then(() => call(cmd, a));
  return new Promise((resolve, reject) => {
    try {
      Promise.resolve(mock(cmd, a)).then(resolve, reject);
    } catch (e) {
      reject(e);
    }
  });
}

export function on(event, fn) {
  if (shell) {
    return Promise.resolve(shell.listen(event, (e) => fn(e?.payload)));
  }
  return Promise.resolve(() => {});
}

export function currentWindow() {
  if (!shell) return null;
  return shell.window?.current?.() ?? null;
}

// The sample picture of the design preview for a picture command ("thumbnail", "lib_thumb"):
// a data address, or null. Inside the application, and on a page that lost its way to it,
// always null: the pictures come by address (pictures.js).
export function previewPicture(cmd, args = {}) {
  if (shell || bridgeMissing) return null;
  try {
    const v = mock(cmd, args);
    return typeof v === 'string' && v.startsWith('data:image/') ? v : null;
  } catch {
    return null;
  }
}
