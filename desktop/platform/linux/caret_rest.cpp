#include "desktop/platform/linux/caret_rest.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

namespace vellumark::app {

namespace {

// WebKit turns the caret on or off every half blink time: this keeps it on for three days. A
// quarter of the largest time GTK takes, so that GTK's own fields, which scale it by 2/3 in
// an int, still get a time and not an overflow.
constexpr int kRestingBlinkTime = G_MAXINT / 4;

// GTK's own default, for a desktop that names none.
constexpr int kDefaultBlinkTimeout = 10;

// Run in a world of its own, so that the page's globals and ours never meet.
constexpr const char* kWorld = "vellumark-caret";

// Turns the caret of the focused field on under the resting pace: WebKit takes a new pace
// only when it starts the caret again, and starts it (on) only after a frame in which there
// was no caret. So the selection goes for two frames (the first sees none, the second the
// caret put back) and comes back as it was, unless something else set one meanwhile. A range
// selected in the field has no caret and is left alone.
constexpr const char* kRestartCaret = R"JS((() => {
  const field = document.activeElement;
  const selection = document.getSelection();
  if (!field || !selection || selection.rangeCount !== 1) return;
  let putBack;
  if (typeof field.setSelectionRange === 'function' && field.selectionStart !== null) {
    const { selectionStart: start, selectionEnd: end, selectionDirection: direction } = field;
    if (start !== end) return;
    putBack = () => field.setSelectionRange(start, end, direction);
  } else if (field.isContentEditable && selection.isCollapsed) {
    const range = selection.getRangeAt(0).cloneRange();
    putBack = () => selection.addRange(range);
  } else {
    return;
  }
  selection.removeAllRanges();
  const finish = () => {
    if (window.vellumarkCaretFinish !== finish) return;
    window.vellumarkCaretFinish = null;
    if (document.activeElement === field && selection.rangeCount === 0) putBack();
  };
  window.vellumarkCaretFinish = finish;
  requestAnimationFrame(() => requestAnimationFrame(finish));
})())JS";

// Puts a caret still away back at once, so that input that follows finds it where it was;
// then asks for a frame, at which WebKit looks at the caret's pace again and blinks on (a key
// that moves nothing, such as Shift, would otherwise leave the caret at rest).
constexpr const char* kFinishRestart =
    "window.vellumarkCaretFinish && window.vellumarkCaretFinish(); requestAnimationFrame(() => {})";

void run_in_page(WebKitWebView* view, const char* script) {
  webkit_web_view_evaluate_javascript(view, script, -1, kWorld, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

CaretRest::CaretRest(std::function<WebKitWebView*()> focused_view)
    : focused_view_(std::move(focused_view)), settings_(gtk_settings_get_default()) {
  if (!settings_) return;
  g_object_ref(settings_);
  gboolean blinks = TRUE;
  g_object_get(settings_, "gtk-cursor-blink", &blinks, nullptr);
  blinks_at_start_ = blinks;
  // No page has a caret yet: each starts under the resting pace, already on.
  if (!desktop_blinks()) rest(false);
}

CaretRest::~CaretRest() {
  if (timer_) g_source_remove(timer_);
  if (!settings_) return;
  if (resting_) {
    gtk_settings_reset_property(settings_, "gtk-cursor-blink-time");
    gtk_settings_reset_property(settings_, "gtk-cursor-blink");
  }
  g_object_unref(settings_);
}

// The desktop's wish as the display's settings (XSETTINGS) say it now, else as GTK had it
// before any of ours (its settings file, its default).
bool CaretRest::desktop_blinks() const {
  bool blinks = blinks_at_start_;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_BOOLEAN);
  if (GdkScreen* screen = gdk_screen_get_default();
      screen && gdk_screen_get_setting(screen, "gtk-cursor-blink", &value))
    blinks = g_value_get_boolean(&value);
  g_value_unset(&value);
  return blinks;
}

void CaretRest::wake() {
  if (!settings_) return;
  if (timer_) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  if (!desktop_blinks()) {
    rest(true);
    return;
  }
  if (resting_) {
    // Sent before the input, which the web process then handles after it.
    if (WebKitWebView* view = focused_view_()) run_in_page(view, kFinishRestart);
    gtk_settings_reset_property(settings_, "gtk-cursor-blink-time");
    gtk_settings_reset_property(settings_, "gtk-cursor-blink");
    resting_ = false;
  }
  int timeout = kDefaultBlinkTimeout;
  g_object_get(settings_, "gtk-cursor-blink-timeout", &timeout, nullptr);
  timer_ = g_timeout_add_seconds(
      static_cast<guint>(std::max(timeout, 1)),
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<CaretRest*>(data);
        self->timer_ = 0;
        self->rest(true);
        return G_SOURCE_REMOVE;
      },
      this);
}

void CaretRest::rest(bool restart_caret) {
  if (resting_) return;
  resting_ = true;
  g_object_set(settings_, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", kRestingBlinkTime,
               nullptr);
  if (!restart_caret) return;
  if (WebKitWebView* view = focused_view_()) run_in_page(view, kRestartCaret);
}

}  // namespace vellumark::app
