/*
 * Queues a heap-held task on the default main loop at default priority, ahead of ordinary idle
 * work. The source's destroy function frees the task, so it goes even if it never ran.
 */
#include "desktop/platform/linux/gtk_main_thread.h"

#include "core/base/sanitizers.h"

namespace vellumark::app {

void post_to_main(std::function<void()> f) {
  auto* task = new std::function<void()>(std::move(f));
  mark_handed_over(task);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        mark_taken_over(data);
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) {
        mark_taken_over(data);
        delete static_cast<std::function<void()>*>(data);
      });
}

}  // namespace vellumark::app
