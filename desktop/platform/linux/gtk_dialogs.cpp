#include "desktop/platform/linux/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <cctype>

#include "desktop/platform/linux/gtk_main_thread.h"
#include "desktop/platform/linux/gtk_shell_impl.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

// GTK's patterns are case-sensitive: "*.[pP][dD][fF]", so that SCAN.PDF shows too.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += std::string("[") + lower + upper + "]";
    }
  }
  return pattern;
}

// GTK's chooser gives its location entry the focus (Ctrl+L, or a typed "/" or "~") while
// the entry is not on screen yet: it shows at the next frame. Until then every key that
// follows, the release of those very keys first, is handed to a widget that cannot take
// events; GTK prints a critical warning for each, and a letter typed that fast is lost.
// Readying the entry as it gets the focus closes the gap.
gboolean ready_focus_for_keys(GSignalInvocationHint*, guint count, const GValue* values,
                              gpointer) {
  if (count < 2) return TRUE;
  auto* window = static_cast<GObject*>(g_value_get_object(&values[0]));
  auto* focus = static_cast<GObject*>(g_value_get_object(&values[1]));
  if (GTK_IS_FILE_CHOOSER_DIALOG(window) && GTK_IS_WIDGET(focus) &&
      gtk_widget_get_realized(GTK_WIDGET(window)) && !gtk_widget_get_realized(GTK_WIDGET(focus)))
    gtk_widget_realize(GTK_WIDGET(focus));
  return TRUE;  // stays for every later chooser
}

std::vector<fs::path> run_chooser(const FileDialogOptions& o, GtkFileChooserAction action) {
  let_choosers_take_keys_at_once();
  GtkFileChooserNative* d =
      gtk_file_chooser_native_new(o.title.c_str(), nullptr, action, nullptr, nullptr);
  GtkFileChooser* c = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_select_multiple(c, o.multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(c, TRUE);
    if (!o.suggested_name.empty()) gtk_file_chooser_set_current_name(c, o.suggested_name.c_str());
  }
  if (GtkFileFilter* f = file_filter_for(o)) gtk_file_chooser_add_filter(c, f);
  std::vector<fs::path> out;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(c);
    for (GSList* l = files; l; l = l->next) {
      out.emplace_back(static_cast<char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(files);
  }
  g_object_unref(d);
  return out;
}

}  // namespace

void let_choosers_take_keys_at_once() {
  static const bool hooked = [] {
    g_signal_add_emission_hook(g_signal_lookup("set-focus", GTK_TYPE_WINDOW), 0,
                               ready_focus_for_keys, nullptr, nullptr);
    return true;
  }();
  (void)hooked;
}

GtkFileFilter* file_filter_for(const FileDialogOptions& options) {
  if (options.extensions.empty()) return nullptr;
  GtkFileFilter* filter = gtk_file_filter_new();
  if (!options.filter_name.empty()) gtk_file_filter_set_name(filter, options.filter_name.c_str());
  for (const auto& extension : options.extensions)
    gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
  return filter;
}

std::vector<fs::path> GtkShell::open(const FileDialogOptions& options) {
  return on_main_wait<std::vector<fs::path>>(impl_->loop_ended, [options] {
    return run_chooser(options, options.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN);
  });
}

std::optional<fs::path> GtkShell::save(const FileDialogOptions& options) {
  auto chosen = on_main_wait<std::vector<fs::path>>(
      impl_->loop_ended, [options] { return run_chooser(options, GTK_FILE_CHOOSER_ACTION_SAVE); });
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

void GtkShell::message(const std::string& title, const std::string& text) {
  on_main_wait<bool>(impl_->loop_ended, [title, text] {
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_OK, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return true;
  });
}

}  // namespace vellumark::app
