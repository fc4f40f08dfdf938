#pragma once
// The text caret of the web views rests after a spell without input, as the caret of GTK's own
// text fields does after gtk-cursor-blink-timeout seconds (ten unless the desktop says
// otherwise): it stops blinking and stays drawn until the next key, press or focus.
//
// Why: WebKit blinks a focused field's caret for as long as it is focused, and every change of
// the caret is a whole frame (a rendering update, the page composited again in software and
// read back, the display link woken for twenty more frames), about 15 ms of processor time
// twice in each blink: some 2.5% of a core for a window that only waits.
//
// How: WebKit reads GTK's blink time (gtk-cursor-blink-time) to pace its caret, so resting sets
// that time, for the whole program, to days; the desktop's own value is given back at the next
// input. WebKit takes a new pace only when it next turns the caret on, and until then it would
// keep whichever state the caret was in, off as often as on: so resting also takes the
// caret away from the focused page's field for two frames and puts it back, which turns it on.
// A desktop that wants no blinking at all (gtk-cursor-blink false) gets a caret that is always
// at rest: WebKit's own handling of "no blinking" redraws the page at every frame.
//
// Main thread only; made once GTK is initialised. The caller tells it of input (wake) and
// names the view whose page has the keyboard focus.

#include <functional>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkSettings GtkSettings;

namespace vellumark::app {

class CaretRest {
 public:
  // `focused_view` names the view of the window that is active now, or null.
  explicit CaretRest(std::function<WebKitWebView*()> focused_view);
  // Gives the desktop's blink back.
  ~CaretRest();
  CaretRest(const CaretRest&) = delete;
  CaretRest& operator=(const CaretRest&) = delete;

  // Input reached one of the windows (a key, a press, the focus): the caret blinks again, and
  // rests after the desktop's timeout without input. Call before the view handles the input,
  // so that the page sees the caret given back before the key.
  void wake();

  bool resting() const { return resting_; }

 private:
  void rest(bool restart_caret);
  bool desktop_blinks() const;

  std::function<WebKitWebView*()> focused_view_;
  GtkSettings* settings_ = nullptr;
  bool blinks_at_start_ = true;
  bool resting_ = false;
  unsigned timer_ = 0;
};

}  // namespace vellumark::app
