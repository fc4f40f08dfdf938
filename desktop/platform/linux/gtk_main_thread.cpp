#include "desktop/platform/linux/gtk_main_thread.h"

namespace vellumark::app {

void post_to_main(std::function<void()> f) {
  auto* task = new std::function<void()>(std::move(f));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace vellumark::app
