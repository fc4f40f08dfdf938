/*
 * Offers files from a web view to other programs as URIs. begin_drag leaves the URI list and the
 * end callback on the view as object data, and the handlers that connect_drag_out installs read
 * them from there when GTK asks for the data or ends the drag. The handlers must therefore be
 * connected before a drag starts. GtkShell::start_drag is the way in from other threads and moves
 * the work to the main one.
 */
#include "desktop/platform/linux/gtk_drag_out.h"

#include <string>

#include "desktop/platform/linux/gtk_main_thread.h"
#include "desktop/platform/linux/gtk_shell_impl.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

// The picture of PNG bytes, or null when they are no picture.
GdkPixbuf* decoded_picture(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  const bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                            png.size(), nullptr) &&
                    gdk_pixbuf_loader_close(loader, nullptr);
  // A loader must be closed before its last reference goes, also when the write failed and the
  // close above was skipped.
  if (!read) gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* picture = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the picture, so it takes a reference of its own to outlive the loader; the
  // caller releases it.
  if (picture) g_object_ref(picture);
  g_object_unref(loader);
  return picture;
}

// Runs the end of the view's drag, once: later calls find nothing.
void tell_drag_end(gpointer view) {
  // Stealing empties the slot without running its destroy function, hence the delete below. An end
  // that starts another drag can thus store a new callback while this one runs.
  auto* end =
      static_cast<std::function<void()>*>(g_object_steal_data(G_OBJECT(view), "vm-drag-end"));
  if (!end) return;
  (*end)();
  delete end;
}

}  // namespace

void connect_drag_out(GtkWidget* view) {
  g_signal_connect(view, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget* wd, GdkDragContext*, GtkSelectionData* data, guint,
                                  guint, gpointer) {
                     auto* list = static_cast<std::vector<std::string>*>(
                         g_object_get_data(G_OBJECT(wd), "vm-drag-uris"));
                     if (!list) return;
                     // GTK wants a null-terminated array: two files give three entries. The
                     // pointers borrow from the view's list, and GTK copies the strings.
                     std::vector<gchar*> v;
                     for (auto& s : *list) v.push_back(s.data());
                     v.push_back(nullptr);
                     gtk_selection_data_set_uris(data, v.data());
                   }),
                   nullptr);
  g_signal_connect(view, "drag-end",
                   G_CALLBACK(+[](GtkWidget* wd, GdkDragContext*, gpointer) { tell_drag_end(wd); }),
                   nullptr);
}

Result<void> begin_drag(WebKitWebView* view, const std::vector<fs::path>& files,
                        std::function<void()> on_end, const std::optional<DragPicture>& png) {
  // Files and picture are checked before anything on the view changes, so a refused request leaves
  // an earlier drag's list and callback in place.
  std::vector<std::string> uris;
  for (const auto& f : files) {
    std::error_code ec;
    if (!fs::exists(f, ec)) return fail("no such file: " + f.string());
    gchar* u = g_filename_to_uri(fs::absolute(f).c_str(), nullptr, nullptr);
    if (!u) return fail("not a file path: " + f.string());
    uris.emplace_back(u);
    g_free(u);
  }
  GdkPixbuf* picture = nullptr;
  if (png) {
    picture = decoded_picture(png->png);
    if (!picture) return fail("the drag picture could not be read");
  }
  GObject* widget = G_OBJECT(view);
  // A drag still waiting for its end is over once another starts: its page hears so.
  tell_drag_end(view);
  g_object_set_data_full(widget, "vm-drag-uris", new std::vector<std::string>(std::move(uris)),
                         [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
  // An empty on_end stores null, which leaves the slot clear, and tell_drag_end then does nothing.
  g_object_set_data_full(widget, "vm-drag-end",
                         on_end ? new std::function<void()>(std::move(on_end)) : nullptr,
                         [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  GdkDragContext* drag = gtk_drag_begin_with_coordinates(GTK_WIDGET(view), targets, GDK_ACTION_COPY,
                                                         1, nullptr, -1, -1);
  gtk_target_list_unref(targets);
  if (!drag) {
    if (picture) g_object_unref(picture);
    // No drag means no end to wait for.
    g_object_set_data(widget, "vm-drag-end", nullptr);
    return fail("the drag could not start (another program holds the pointer)");
  }
  // The pointer holds the picture at its middle: one of 64 by 48 is held at 32, 24.
  if (picture) {
    gtk_drag_set_icon_pixbuf(drag, picture, gdk_pixbuf_get_width(picture) / 2,
                             gdk_pixbuf_get_height(picture) / 2);
    g_object_unref(picture);
  }
  return {};
}

Result<void> GtkShell::start_drag(std::string_view window_label, const std::vector<fs::path>& files,
                                  const std::optional<DragPicture>& picture) {
  if (!window_exists(window_label)) return fail("no window " + std::string(window_label));
  // Checked here so that the caller hears of a missing file; begin_drag checks again, as the file
  // may vanish before the posted task runs. From another thread, success means only that the drag
  // was handed over, and later failures are just logged.
  for (const auto& f : files) {
    std::error_code ec;
    if (!fs::exists(f, ec)) return fail("no such file: " + f.string());
  }
  on_main([this, l = std::string(window_label), files, picture] {
    Impl::Win* w = impl_->find(l);
    auto started = w ? begin_drag(w->view, files, {}, picture) : fail("no window " + l);
    if (!started) shell_log()->warn("could not drag files out: {}", started.error().message);
  });
  return {};
}

}  // namespace vellumark::app
