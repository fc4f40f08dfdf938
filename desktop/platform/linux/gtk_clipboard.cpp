/*
 * Gives pages the desktop clipboard by handing both directions to the main thread. A read waits as
 * long as the loop lives, while a write gives up after the short deadline of on_main_within and
 * reports failure.
 */
#include "desktop/platform/linux/gtk_clipboard.h"

#include <gtk/gtk.h>

#include "desktop/platform/linux/gtk_main_thread.h"

namespace vellumark::app {
namespace {

class GtkSelectionClipboard : public Clipboard {
 public:
  explicit GtkSelectionClipboard(const std::atomic<bool>& loop_ended) : loop_ended_(loop_ended) {}

  std::optional<std::string> read_text() override {
    return on_main_wait<std::optional<std::string>>(
        loop_ended_, []() -> std::optional<std::string> {
          GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
          gchar* text = gtk_clipboard_wait_for_text(c);
          // Null means the clipboard offers no text, which the caller gets as no value, not as an
          // empty string.
          if (!text) return std::nullopt;
          std::string out(text);
          g_free(text);
          return out;
        });
  }

  Result<void> write_text(std::string_view text) override {
    // The task owns a copy of the text, because after a timeout it can still be queued when the
    // caller's view is gone.
    const auto written = on_main_within<bool>([t = std::string(text)]() -> std::optional<bool> {
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), t.c_str(),
                             static_cast<gint>(t.size()));
      return true;
    });
    if (!written) return fail("The clipboard could not be written.");
    return {};
  }

 private:
  const std::atomic<bool>& loop_ended_;
};

}  // namespace

std::unique_ptr<Clipboard> gtk_clipboard(const std::atomic<bool>& loop_ended) {
  return std::make_unique<GtkSelectionClipboard>(loop_ended);
}

}  // namespace vellumark::app
