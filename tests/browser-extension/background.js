// The browser test's extension: it opens the native port at start-up, says hello, sends
// three page visits and one from a private window, and reports the reasons of the answers
// it got as the address of one more page. Then it asks for the status until the application
// answers as capturing (the host's replay of the hello brings that answer unasked) and
// sends a last page, which reaches the application directly. Having had the host's five
// answers it notes so in its storage, where the test sees it before it starts the app.
const port = chrome.runtime.connectNative("app.vellumark.native");
const answers = [];
let stage = "first";
let poll = null;

function page(url, title, extra = {}) {
  port.postMessage({type: "page", browser: "chrome", url, title, tab_id: 7, window_id: null,
                    incognito: false, ts: Date.now(), selection: null, ...extra});
}

port.onMessage.addListener((reply) => {
  if (stage === "first") {
    answers.push(reply.type === "status" ? String(reply.reason) : reply.type);
    if (answers.length === 5) {
      stage = "waiting";
      page("https://answers.example/while-away?got=" + answers.join("+"), "Answers while away");
      chrome.storage.local.set({stage: "answered-while-the-app-was-away"});
      poll = setInterval(() => port.postMessage({type: "status_request", browser: "chrome"}), 300);
    }
    return;
  }
  if (stage === "waiting" && reply.type === "status" && reply.capturing === true) {
    stage = "done";
    clearInterval(poll);
    page("https://answers.example/live", "Sent while the application runs");
  }
});

port.postMessage({type: "hello", browser: "chrome", version: chrome.runtime.getManifest().version,
                  extension_id: chrome.runtime.id});
page("https://news.example/morning", "Morning news");
page("https://docs.example/guide", "  The guide  ");
page("https://shop.example/cart", "Cart");
page("https://private.example/", "Private", {incognito: true});
