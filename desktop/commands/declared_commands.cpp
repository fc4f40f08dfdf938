/*
 * Builds the starting command table, in which a command is a name, a run mode and the arguments a
 * page may pass. The function fills a local table through one small helper, section by section,
 * and returns it by value, so no state is kept between calls. The type given to an argument
 * settles which JSON is accepted for it, through the dispatcher's codecs. Families such as
 * deletion register bodies under the same names, so a name, key, type or mode changed here has to
 * change there too.
 */
#include "desktop/commands/declared_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellumark::app {
namespace {

using Text = std::string;
using Flag = bool;
using Int = std::int64_t;
using Count = std::uint64_t;
using Number = double;
using Texts = std::vector<std::string>;
using TextPairs = std::vector<std::pair<std::string, std::string>>;
// An argument declared Opt may be left out or sent as null. Both decode to none, which a body can
// tell apart from false, zero or an empty text.
template <class T>
using Opt = std::optional<T>;

}  // namespace

CommandTable declared_commands() {
  // The mode is part of what a body must match: deletion.cpp, for one, registers its commands with
  // Mode::immediate, as they are declared below.
  constexpr Mode now = Mode::immediate;
  constexpr Mode task = Mode::background;
  CommandTable t;
  // Fills `t` by reference, so it is of use only while this function runs. With no third argument
  // the list is empty and the command declares nothing to decode.
  auto add = [&t](const char* name, Mode mode, std::vector<ArgSpec> args = {}) {
    t.add(placeholder(name, mode, std::move(args)));
  };

  // Start of the main page.
  add("bootstrap", now);

  // Onboarding, notices and hints.
  add("dismiss_notice", now, {arg<Text>("id")});
  // A Flag takes only JSON true or false; 1 and "true" are refused rather than converted.
  add("set_shortcut_practice", now, {arg<Flag>("on")});
  add("close_hint_seen", now, {arg<Flag>("forever")});
  add("ext_banner_later", now);
  add("restart_hint_shown", now);
  add("close_window", now);
  add("give_consent", now);
  add("finish_onboarding", now);
  add("whats_new", now);
  add("whats_new_all", now);
  add("whats_new_dismiss", now);
  add("update_notes", now);
  add("startup_notice", now);
  add("restart_to_update", now);

  // Search.
  add("search", task,
      {arg<Text>("query"), arg<Opt<Count>>("limit"),
       record_arg("options", "SearchOptions", false)});

  // Timeline and threads.
  add("timeline", now,
      {arg<Opt<Int>>("dayMs"), arg<Opt<Int>>("beforeMs"), arg<Opt<Texts>>("sources"),
       arg<Opt<Count>>("limit")});
  add("recent_threads", now, {arg<Opt<Count>>("limit")});
  add("thread_detail", now, {arg<Int>("id")});

  // What was I doing.
  add("what_was_i_doing", now, {arg<Opt<Text>>("query"), arg<Opt<Int>>("atMs")});

  // Settings, send-selection, pause and resume.
  add("get_settings", now);
  // A record is given by its type's name as text, so this list needs no definition of the record
  // itself.
  add("save_settings", now, {record_arg("settings", "PrivacySettings", true)});
  add("set_send_selection", now, {arg<Flag>("on")});
  add("get_send_selection", now);
  // The two arguments are independent: a call may carry both, one or neither, and decoding accepts
  // it in each case. Choosing between them is left to the body.
  add("pause", now, {arg<Opt<Int>>("minutes"), arg<Opt<Flag>>("untilTomorrow")});
  add("resume", now);

  // Deletion.
  add("delete_event", now, {arg<Int>("id")});
  add("delete_thread", now, {arg<Int>("id")});
  // Both bounds are required, so a period open at one end cannot be asked for by leaving a key
  // out; the call is rejected instead.
  add("delete_range", now, {arg<Int>("startMs"), arg<Int>("endMs")});
  add("delete_app", now, {arg<Text>("appKey")});
  add("delete_domain", now, {arg<Text>("domain")});
  add("delete_all", now);

  // The quick-search window.
  add("quick_query", task,
      {arg<Text>("query"), arg<Opt<Flag>>("noTime"), arg<Opt<Flag>>("noSource")});
  add("quick_home", task);
  add("quick_open", now, {record_arg("req", "OpenReq", true)});
  add("quick_icon", task, {arg<Text>("target")});
  add("set_quick_mode", now, {arg<Text>("mode")});
  add("quick_mode", now);
  add("quick_hide", now, {arg<Opt<Text>>("query")});
  // Number takes any JSON number, so 300 and 300.5 both decode. An Int here would refuse 300.5,
  // and 300.0 as well.
  add("quick_resize", now, {arg<Number>("height")});
  add("quick_preview", now, {arg<Text>("path")});
  add("quick_dragging", now);
  add("quick_drag_done", now);
  add("quick_open_in_app", now, {arg<Text>("query")});

  // Memory sources and statistics.
  add("memory_sources", now);
  add("stats", now);

  // Opening, clipboard and thumbnails.
  add("open_event", now, {arg<Int>("id"), arg<Opt<Flag>>("reveal")});
  add("open_url", now, {arg<Text>("url")});
  add("read_clipboard", now);
  add("write_clipboard", now, {arg<Text>("text")});
  add("hide_main", now);
  add("thumbnail", now, {arg<Int>("id")});

  // Permissions, browsers and launch at login.
  add("request_accessibility", now);
  add("request_notes_access", task);
  // Text settles only that the value is a string. Which strings name something is not checked at
  // this level, so an unknown one reaches the body.
  add("open_privacy_pane", now, {arg<Text>("which")});
  add("install_extension", now, {arg<Text>("browser")});
  add("fix_browsers", now);
  add("set_autostart", task, {arg<Flag>("on")});

  // Export, uninstall, indexing status and history import.
  add("export_memory", now);
  add("prepare_uninstall", now, {arg<Flag>("deleteMemory")});
  add("indexing_status", now);
  add("history_browsers", now);
  // The list is required but may be empty: `[]` decodes to no entries, while a missing key or null
  // is rejected.
  add("import_browser_history", now, {arg<Texts>("browsers")});

  // The library.
  add("lib_status", now);
  add("lib_type_cards", now);
  add("lib_source_cards", now);
  add("lib_project_cards", now);
  add("lib_items", now, {record_arg("args", "ItemsArgs", true)});
  add("lib_upcoming", now, {arg<Opt<Count>>("limit")});
  add("lib_item_text", now, {arg<Int>("eventId")});
  add("lib_mark_found", now);
  // Neither argument can be marked as needed when the other is absent, so a call with neither, or
  // with both, passes decoding and is the body's to settle. The same holds for `grab_text` below.
  add("lib_thumb", task, {arg<Opt<Int>>("eventId"), arg<Opt<Text>>("path")});
  add("preview_file", now, {arg<Text>("path")});
  add("lib_open_path", now, {arg<Text>("path"), arg<Opt<Flag>>("reveal")});
  add("catchup_status", now);
  add("folder_access", now);

  // Tidy.
  add("tidy_suggestions", task);
  add("tidy_count", task);
  // Each item is an array of exactly two texts, as in `[["/a", "b.pdf"]]`; an item with one or
  // three parts rejects the whole argument, not just that item.
  add("tidy_rename", task, {arg<TextPairs>("items")});
  add("tidy_move", task, {record_arg("args", "MoveArgs", true, /*array_too=*/true)});
  add("tidy_keep_safe", task, {arg<Texts>("files")});
  add("tidy_trash", task, {arg<Texts>("files")});
  add("tidy_undo", task,
      {arg<Opt<Text>>("group"), arg<Opt<Int>>("actionId"), arg<Opt<Flag>>("force")});
  add("tidy_history", now);
  add("tidy_hide", now, {arg<Text>("kind"), arg<Text>("key")});
  add("lib_make_folder", task, {arg<Int>("threadId"), arg<Opt<Flag>>("confirmed")});

  // The offline tools and the file dialogs.
  add("tool_run", task, {record_arg("job", "ToolJob", true), arg<Opt<Text>>("jobId")});
  add("tool_cancel", now, {arg<Text>("jobId")});
  add("tool_pdf_info", task, {arg<Texts>("paths")});
  add("tool_blur_find", task, {arg<Text>("path")});
  add("pick_files", task, {arg<Text>("kind"), arg<Opt<Flag>>("multiple")});
  add("save_png", task, {arg<Text>("dataUrl"), arg<Text>("name")});

  // Search statistics, copied texts, the week, reopening and grabbed text.
  add("stats_search", now, {arg<Int>("results")});
  // `rank` and `ms` are both plain integers, so a body that lists its keys in the other order
  // would still compile and would swap the two values.
  add("stats_found", now,
      {arg<Opt<Int>>("searchId"), arg<Int>("rank"), arg<Int>("ms"), arg<Flag>("isFile")});
  add("stats_prompt_due", now);
  add("stats_feedback", now, {arg<Flag>("found")});
  add("stats_reset", now);
  add("copied_text_list", now, {arg<Opt<Int>>("days"), arg<Opt<Text>>("query")});
  add("week_recap", now);
  add("reopen_prepare", now, {arg<Int>("startMs"), arg<Int>("endMs")});
  add("reopen_do", task, {record_arg("plan", "ReopenPlan", true)});
  add("grab_text", task, {arg<Opt<Int>>("eventId"), arg<Opt<Text>>("path")});

  return t;
}

}  // namespace vellumark::app
