// The pages' calls of the native side: which pages may make them, their command calls
// (through the page-call queue) and the settling of every call in the page that made it.
#include <algorithm>

#include "desktop/platform/linux/gtk_main_thread.h"
#include "desktop/platform/linux/gtk_shell_impl.h"

namespace vellumark::app {

// A window of the application's pages showing a page of the application's own origin. Any
// other call is dropped with one log line.
GtkShell::Impl::Win* GtkShell::Impl::accepting_window(WebKitWebView* view, std::string* label_out,
                                                      std::string_view what) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(top), "vm-label"));
  Win* w = label ? find(label) : nullptr;
  const char* uri = webkit_web_view_get_uri(view);
  const bool ours = w && w->view == view &&
                    std::ranges::find(config.page_windows, label) != config.page_windows.end();
  if (!ours || !uri || !is_application_page(uri)) {
    shell_log()->warn("dropped {} a page of {} in window {}", what,
                      origin_for_log(uri ? uri : ""), origin_for_log(label ? label : ""));
    return nullptr;
  }
  *label_out = label;
  return w;
}

// A command call is read here, on the main thread, so that the queue can hand a background
// command on at once.
void GtkShell::Impl::on_command_message(WebKitWebView* view, std::string_view text) {
  std::string label;
  Win* w = accepting_window(view, &label);
  if (!w || !calls) return;
  auto message = read_command_message(text);
  if (!message) {
    shell_log()->warn("dropped a page call that is not one of the page interface's");
    return;
  }
  ReplyHandle reply = [this, label, serial = w->serial, tag = message->tag](PageReply r) {
    answer(label, serial, tag, std::move(r));
  };
  calls->push(PageCall{std::move(message->name), std::move(message->args), std::move(label),
                       std::move(reply)});
}

void GtkShell::Impl::answer(std::string label, std::uint64_t serial, PageCallTag tag,
                            PageReply reply) {
  post_to_main(
      [this, label = std::move(label), serial, tag = std::move(tag), reply = std::move(reply)] {
        Win* w = find(label);
        if (!w || w->serial != serial) return;
        const std::string js = reply_script(tag, reply);
        webkit_web_view_evaluate_javascript(w->view, js.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
      });
}

}  // namespace vellumark::app
