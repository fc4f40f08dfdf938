/*
 * Checks the event emitters against a shell that records each call as one line of text. The first
 * test runs a table of emitters through a single recording shell, gathers the expected lines as it
 * goes and compares the two lists at the end. The second test looks only at the table of event
 * names.
 */
#include "desktop/state/events.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "desktop/platform/fake/recording_shell.h"

namespace vellumark::app {
namespace {

// Each event goes with its payload to the windows that hear it: the main window for
// "navigate", the quick-search window for its two, the calling window for a tool job's
// progress, every window for the rest.
TEST(EventsTest, EachEmitterFixesItsPayloadAndRecipients) {
  struct Case {
    std::function<Result<void>(const AppHandle&)> emit;
    // The whole recorded call: emit or emit_to, the window label for emit_to, the event name, then
    // the payload as JSON, so text is quoted, a number is bare and no payload reads null.
    std::string line;
  };
  const std::vector<Case> cases = {
      {[](const AppHandle& a) { return emit_navigate(a, "search?q=tax+2024"); },
       R"(emit_to main navigate "search?q=tax+2024")"},
      {[](const AppHandle& a) { return emit_status_changed(a); }, "emit status-changed null"},
      {[](const AppHandle& a) { return emit_threads_updated(a); }, "emit threads-updated null"},
      {[](const AppHandle& a) { return emit_library_updated(a); }, "emit library-updated null"},
      {[](const AppHandle& a) { return emit_memory_updated(a, 3); }, "emit memory-updated 3"},
      {[](const AppHandle& a) { return emit_update_ready(a, "2.5.0"); },
       R"(emit update-ready "2.5.0")"},
      {[](const AppHandle& a) { return emit_update_available(a, "2.5.0"); },
       R"(emit update-available "2.5.0")"},
      {[](const AppHandle& a) {
         // The space in the first path shows that paths travel unescaped, as one array in the
         // order given.
         return emit_files_dropped(a, {"/a/b c.pdf", "/d"});
       },
       R"(emit files-dropped ["/a/b c.pdf","/d"])"},
      {[](const AppHandle& a) { return emit_quick_show(a, ""); }, R"(emit_to quick quick-show "")"},
      {[](const AppHandle& a) { return emit_quick_hidden(a); }, "emit_to quick quick-hidden null"},
      {[](const AppHandle& a) { return emit_shortcut_pressed(a); }, "emit shortcut-pressed null"},
      {[](const AppHandle& a) { return emit_close_hint(a); }, "emit close-hint null"},
      {[](const AppHandle& a) { return emit_tool_progress(a, "main", "j1", 2, 5); },
       R"(emit_to main tool-progress {"done":2,"job_id":"j1","total":5})"},
  };
  RecordingShell shell;
  // Only the shell is set, so the emitters in the table have to work without the handle's other
  // two pointers.
  AppHandle app{&shell, nullptr, nullptr};
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    // Stops at the first emitter that reports failure, since the lists could not match after that.
    ASSERT_TRUE(c.emit(app));
    expected.push_back(c.line);
  }
  // Comparing whole lists also catches an extra call, a missing one or a changed order.
  EXPECT_EQ(shell.calls(), expected);
}

TEST(EventsTest, NamesAreThirteenAndOfLettersAndHyphens) {
  // The set drops duplicates, so two events sharing a name would leave fewer than 13 entries.
  std::set<std::string_view> names(std::begin(kEventNames), std::end(kEventNames));
  EXPECT_EQ(names.size(), 13u);
  for (auto name : names)
    for (char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '-') << name;
}

}  // namespace
}  // namespace vellumark::app
