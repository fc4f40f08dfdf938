// The dispatcher's rules, through the real invoke_handler and run time on a real store:
// names, the order in which parameters are obtained, argument errors, replies, background
// tasks, and the declared table itself.
#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <map>
#include <set>
#include <thread>

#include "desktop/commands/command_harness_test.h"
#include "desktop/commands/declared_commands.h"

namespace vellumark::app {
namespace {

using testing::Answer;
using testing::CommandHarness;

// The buffer starts zeroed, so a failed lookup yields an empty name instead of stray bytes.
// Sixteen bytes hold both pool names with their terminator: "vm-blocking" is eleven characters.
std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Test commands: one argument of each kind, echoed back in a record.
OrderedJson echo(AppState&, const Call& call, std::int64_t id, std::optional<std::uint64_t> limit,
                 std::optional<std::string> query, std::optional<std::vector<std::string>> list) {
  // The tests compare the reply's exact text, so the order of these assignments is part of what
  // they expect. An absent optional is written as null, not left out, so the reply has the same
  // six keys whatever the arguments.
  OrderedJson out;
  out["id"] = id;
  out["limit"] = limit ? OrderedJson(*limit) : OrderedJson(nullptr);
  out["query"] = query ? OrderedJson(*query) : OrderedJson(nullptr);
  out["list"] = list ? OrderedJson(*list) : OrderedJson(nullptr);
  out["window"] = call.window;
  // Records where the body ran: the caller's own thread for an immediate command, "vm-task" for a
  // background one.
  out["thread"] = thread_name();
  return out;
}

// Both names share one function and one list of keys, so any difference between their answers
// comes from the mode alone. The keys stand in the order of the function's parameters after the
// state and the call.
void add_probes(CommandHarness& h) {
  h.add(command("probe", Mode::immediate, &echo, {"id", "limit", "query", "list"}));
  h.add(command("probe_task", Mode::background, &echo, {"id", "limit", "query", "list"}));
}

// `ok` also decides how `expected` is read: as the whole reply when true, as the rejection's text
// when false.
struct Case {
  std::string name;
  std::string args;
  bool ok;
  std::string expected;  // the reply's JSON text, or the rejection's text
};

// Runs the cases in order on one harness. A failed ASSERT leaves only this function: the remaining
// cases are skipped, but the calling test goes on.
void check(CommandHarness& h, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Answer a = h.call(c.name, c.args);
    ASSERT_TRUE(a.answered) << c.name << " " << c.args;
    EXPECT_EQ(a.ok, c.ok) << c.name << " " << c.args << " -> " << a.json;
    // The side to compare is picked by the expected outcome, not the actual one, so a call that
    // ends the wrong way is still held against the text the case asked for.
    EXPECT_EQ(c.ok ? a.json : a.text(), c.expected) << c.name << " " << c.args;
  }
}

TEST(DispatcherTest, NamesMatchWholeAndCaseSensitive) {
  CommandHarness h;
  add_probes(h);
  // The refusal quotes the name untouched: "probe " and the empty name both leave two spaces
  // before "not found". The last case expects this test's own thread name, which shows that an
  // immediate command runs on the thread that calls it.
  check(h, {
               {"Probe", R"({"id": 1})", false, "Command Probe not found"},
               {"probe ", R"({"id": 1})", false, "Command probe  not found"},
               {"", "{}", false, "Command  not found"},
               {"pro", "{}", false, "Command pro not found"},
               {"probe", R"({"id": 1})", true,
                R"({"id":1,"limit":null,"query":null,"list":null,"window":"main","thread":")" +
                    thread_name() + R"("})"},
           });
}

TEST(DispatcherTest, ArgumentsDecodeByTheRulesForImmediateAndBackgroundAlike) {
  CommandHarness h;
  add_probes(h);
  for (const std::string name : {"probe", "probe_task"}) {
    // The text for a missing key names the command twice and the key twice, so it is built once
    // here and reused. `{"ID": 1}` gives it too, since keys are matched by case.
    const auto missing = "invalid args `id` for command `" + name + "`: command " + name +
                         " missing required key id";
    check(h, {
                 {name, "{}", false, missing},
                 {name, R"({"ID": 1, "limit": 5})", false, missing},
                 {name, R"({"id": 1.5})", false,
                  "invalid args `id` for command `" + name +
                      "`: invalid type: floating point `1.5`, expected i64"},
                 {name, R"({"id": 1, "limit": -3})", false,
                  "invalid args `limit` for command `" + name +
                      "`: invalid value: integer `-3`, expected u64"},
                 // The first argument that cannot be had is the one named.
                 {name, R"({"limit": -3})", false, missing},
                 {name, R"({"id": 1, "id": 2})", false,
                  "invalid args `id` for command `" + name + "`: duplicate field `id`"},
                 {name, R"({"id": 1, "list": ["a", 2]})", false,
                  "invalid args `list` for command `" + name +
                      "`: invalid type: integer `2`, expected a string"},
             });
    // Null is absence, and keys a command does not read change nothing.
    const Answer plain = h.call(name, R"({"id": 3})");
    // The repeated "a" sits inside a key the command does not read, so it is no error; the
    // repeated `id` above is one because `id` is read.
    const Answer extra = h.call(
        name, R"({"id": 3, "limit": null, "query": null, "list": null, "x": {"a": 1, "a": 2}})");
    ASSERT_TRUE(plain.ok && extra.ok);
    // The texts include the "thread" field. They still match for probe_task, whichever pool thread
    // served each call, because all the task threads carry the same name.
    EXPECT_EQ(plain.json, extra.json);
    // The keys come in a different order from the parameters, which must not matter. Zero is the
    // lowest value `limit` takes, and must not be mistaken for absence; `id` is signed, so -4 is
    // valid.
    const Answer full = h.call(name, R"({"query": "q", "list": ["a"], "limit": 0, "id": -4})");
    ASSERT_TRUE(full.ok) << full.json;
    EXPECT_EQ(full.value["limit"], 0);
    EXPECT_EQ(full.value["query"], "q");
    EXPECT_EQ(full.value["list"], OrderedJson::array({"a"}));
    EXPECT_EQ(full.value["id"], -4);
  }
}

TEST(DispatcherTest, BackgroundCommandsAnswerFromTheirTaskAndImmediateOnesAtOnce) {
  CommandHarness h;
  add_probes(h);
  // An immediate command has answered before the dispatcher returned.
  EXPECT_TRUE(h.start("probe", R"({"id": 1})").ready());
  // A background command's argument error arrives from its task, like its reply.
  std::promise<void> gate;
  // A shared_future can be copied into the command's body and waited on by more than one call,
  // which a plain future does not allow.
  std::shared_future<void> open = gate.get_future().share();
  h.add(command("held", Mode::background,
                [open](std::int64_t id) {
                  open.wait();
                  return OrderedJson(id);
                },
                {"id"}));
  // Neither call depends on the other. The bad one fails while its arguments are decoded, so it
  // never reaches the closed gate and can answer while the good one is still held.
  auto bad = h.start("held", "{}");
  auto good = h.start("held", R"({"id": 9})");
  EXPECT_EQ(bad.wait().text(),
            "invalid args `id` for command `held`: command held missing required key id");
  // This does not depend on timing: the body cannot return before the gate opens. The gate must
  // then be opened before the wait on `good`, or the two would block each other.
  EXPECT_FALSE(good.ready());
  gate.set_value();
  EXPECT_EQ(good.wait().json, "9");
  EXPECT_EQ(h.call("probe_task", R"({"id": 1})").value["thread"], "vm-task");
}

// The page-call queue hands on at once what returns at once: background commands and names
// no command has; immediate commands wait for the commands' thread.
TEST(DispatcherTest, OnlyImmediateCommandsNeedTheCommandsThread) {
  CommandHarness h;
  add_probes(h);
  // The dispatcher gets its own table object, made from the harness's table at this point, so the
  // probes have to be added first. The run time is only pointed to and must outlive the
  // dispatcher.
  const Dispatcher dispatcher{std::make_shared<const CommandTable>(h.table()), &h.runtime};
  EXPECT_FALSE(hands_work_on(dispatcher, "probe"));
  EXPECT_TRUE(hands_work_on(dispatcher, "probe_task"));
  EXPECT_TRUE(hands_work_on(dispatcher, "no_such_command"));
  for (const auto& c : h.table().commands())
    EXPECT_EQ(hands_work_on(dispatcher, c.name), c.mode == Mode::background) << c.name;
}

TEST(DispatcherTest, TwoBackgroundCommandsAnswerInTheOrderTheyFinish) {
  CommandHarness h;
  std::promise<void> first_may_end;
  std::shared_future<void> gate = first_may_end.get_future().share();
  // Holds one task thread until the test lets go. The fast command can finish meanwhile only
  // because the pool has another thread to run it.
  h.add(command("slow", Mode::background, [gate]() {
    gate.wait();
    return std::string("slow");
  }));
  h.add(command("fast", Mode::background, []() { return std::string("fast"); }));
  auto slow = h.start("slow");
  auto fast = h.start("fast");
  EXPECT_EQ(fast.wait().json, "\"fast\"");
  first_may_end.set_value();
  EXPECT_EQ(slow.wait().json, "\"slow\"");
  // Orders count answers, not starts: slow was started first but is answered second, after the
  // gate opened.
  EXPECT_EQ(fast.order(), 1);
  EXPECT_EQ(slow.order(), 2);
}

// A broken promise of a command's own is a fault like any other, answered with its text;
// only blocking work dropped by a stopping run time leaves the call to end with the program.
TEST(DispatcherTest, AFutureErrorIsAnsweredUnlessTheRunTimeIsStopping) {
  CommandHarness h;
  const auto broken = []() -> int {
    // The temporary promise dies at the end of this statement without a value, so the future is
    // already broken and get() throws std::future_error at once instead of waiting.
    std::future<int> never = std::promise<int>().get_future();
    return never.get();
  };
  h.add(command("broken", Mode::immediate, broken));
  h.add(command("broken_task", Mode::background, broken));
  // The wording belongs to the standard library in use, so it is taken from a fresh exception and
  // not written out.
  const std::string text = std::future_error(std::future_errc::broken_promise).what();
  for (const char* name : {"broken", "broken_task"}) {
    const Answer a = h.call(name);
    ASSERT_TRUE(a.answered) << name;
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.text(), text) << name;
  }

  std::promise<void> entered;
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  // Asks for blocking work only after the stop has begun. By then the pools have been taken away,
  // so the work is dropped unrun, its promise breaks, and the wait inside blocking() ends with
  // std::future_error.
  h.add(command("late_work", Mode::background, [&entered, open](const Call& call) {
    entered.set_value();
    open.wait();
    return call.blocking([] { return 1; });
  }));
  auto late = h.start("late_work");
  // The body must be running before the stop begins; a task still in the queue would be dropped,
  // and the path under test would never be reached.
  entered.get_future().wait();
  // stop() waits for the task thread, which waits for the gate, which this thread opens. Called
  // here directly, it would sit out its whole deadline, so it gets a thread of its own. True means
  // that every pool thread ended in time.
  std::thread stopper([&] { EXPECT_TRUE(h.runtime.stop(std::chrono::seconds(30))); });
  while (!h.runtime.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Opened only once stopping() is true. That flag is set under the mutex that also guards the
  // pools, so work posted from here on finds no pool.
  gate.set_value();
  // After the join the task thread has ended, so the check below is final: no late answer can
  // still arrive.
  stopper.join();
  EXPECT_FALSE(late.ready());
}

TEST(DispatcherTest, StatesComeFirstAndAMissingOneNamesItself) {
  CommandHarness h;
  add_probes(h);
  // The first case also lacks its `id`, yet the state is what gets reported, which shows that
  // states are obtained before arguments are decoded.
  h.unregister_state();
  check(h, {
               {"probe", "{}", false, "state not managed: AppState for command probe"},
               {"probe_task", R"({"id": 1})", false,
                "state not managed: AppState for command probe_task"},
           });
}

TEST(DispatcherTest, RepliesAreWrittenOrRejectedByTheWritersRules) {
  CommandHarness h;
  h.add(command("nothing", Mode::immediate, []() -> Result<void> { return {}; }));
  // "zeta" is set before "alpha" so that a writer which sorted its keys would fail the case below.
  h.add(command("ordered", Mode::immediate, []() {
    OrderedJson out;
    out["zeta"] = 1;
    out["alpha"] = 2;
    return Result<OrderedJson>(out);
  }));
  // "/home/a" fills indexes 0 to 6, so the stray byte is at index 7, as the expected text says.
  // The value is built without trouble; it is the writing of the reply that fails, and this turns
  // into a rejection.
  h.add(command("bad_path", Mode::immediate, []() {
    return OrderedJson{{"path", std::string("/home/a\xff.pdf")}};
  }));
  // Only the outer sentence is answered; the cause chained under it stays out of the reply.
  h.add(command("chained", Mode::immediate,
                []() -> Result<int> { return fail("Couldn't read that file.", Error("EACCES")); }));
  h.add(command("throws", Mode::immediate, []() -> int { throw std::runtime_error("boom"); }));
  // Passes its argument straight back: an empty optional is written as null, a filled one as a
  // quoted string.
  h.add(command("nameless", Mode::immediate,
                [](std::optional<std::string> name) { return std::optional<std::string>(name); },
                {"name"}));
  check(h, {
               {"nothing", "{}", true, "null"},
               {"ordered", "{}", true, R"({"zeta":1,"alpha":2})"},
               {"bad_path", "{}", false,
                "[json.exception.type_error.316] invalid UTF-8 byte at index 7: 0xFF"},
               {"chained", "{}", false, "Couldn't read that file."},
               {"throws", "{}", false, "boom"},
               {"nameless", "{}", true, "null"},
               {"nameless", R"({"name": "x"})", true, "\"x\""},
           });
}

TEST(DispatcherTest, ACommandThatNeverAnswersLeavesTheCallOpen) {
  CommandHarness h;
  h.add(command("gone", Mode::immediate, []() { return NoAnswer{}; }));
  // The command is immediate, so an answer would have been there when start() returned; not being
  // ready is therefore no matter of timing.
  EXPECT_FALSE(h.start("gone").ready());
}

// Every command of the pages is declared, with how it runs and its arguments.
TEST(CommandTableTest, DeclaresEveryCommandOfThePages) {
  const CommandTable table = declared_commands();
  std::size_t immediate = 0;
  // A set drops repeats, so its size equals the table's only when no name is declared twice.
  std::set<std::string> names;
  for (const auto& c : table.commands()) {
    names.insert(c.name);
    if (c.mode == Mode::immediate) ++immediate;
  }
  EXPECT_EQ(table.size(), 102u);
  EXPECT_EQ(names.size(), 102u);
  EXPECT_EQ(immediate, 80u);
  // Each sample is the mode, then key:type for each argument in declared order, with "?" after an
  // optional one. For open_event the line grows from "immediate" to "immediate id:integer" and
  // then "immediate id:integer reveal:boolean?". A changed key, type, order or mode breaks the
  // match.
  const std::map<std::string, std::string> samples = {
      {"search", "background query:text limit:non-negative integer? options:SearchOptions?"},
      {"open_event", "immediate id:integer reveal:boolean?"},
      {"tidy_rename", "background items:list of text pairs"},
      {"stats_found", "immediate searchId:integer? rank:integer ms:integer isFile:boolean"},
      {"quick_resize", "immediate height:number"},
      {"reopen_do", "background plan:ReopenPlan"},
      {"grab_text", "background eventId:integer? path:text?"},
      {"tool_run", "background job:ToolJob jobId:text?"},
      {"tool_cancel", "immediate jobId:text"},
  };
  for (const auto& [name, declared] : samples) {
    const Command* c = table.find(name);
    // Has to stop the test here, as the pointer is dereferenced next.
    ASSERT_NE(c, nullptr) << name;
    std::string line(mode_name(c->mode));
    for (const auto& a : c->args) line += " " + a.key + ":" + a.type + (a.required ? "" : "?");
    EXPECT_EQ(line, declared);
  }
}

// Every command of the pages has its body. A declaration alone (as a family's commands
// start) decodes its arguments like the real command, then says that it is not built yet.
TEST(CommandTableTest, EveryCommandIsBuiltAndADeclarationAloneSaysSo) {
  const auto table = command_table();
  for (const auto& c : table.commands()) EXPECT_TRUE(c.built) << c.name;
  // This harness holds the declarations without their bodies, unlike the table just checked.
  CommandHarness h(declared_commands());
  for (const auto& c : h.table().commands()) {
    EXPECT_FALSE(c.built) << c.name;
    // Arguments that every placeholder accepts: the required ones of the right kind.
    OrderedJson args = OrderedJson::object();
    // Optional arguments are left out, so each call carries just what its declaration requires.
    // Types not named in the chain get an empty object; a new required type that is not an object
    // needs a branch of its own.
    for (const auto& a : c.args) {
      if (!a.required) continue;
      if (a.type == "text")
        args[a.key] = "x";
      else if (a.type == "boolean")
        args[a.key] = true;
      else if (a.type == "integer" || a.type == "non-negative integer")
        args[a.key] = 1;
      else if (a.type == "number")
        args[a.key] = 1.5;
      else if (a.type == "list of texts")
        args[a.key] = OrderedJson::array({"x"});
      else if (a.type == "list of text pairs")
        args[a.key] = OrderedJson::array({{"x", "y"}});
      else
        args[a.key] = OrderedJson::object();
    }
    const Answer a = h.call(c.name, args.dump());
    EXPECT_EQ(a.text(), "`" + c.name + "` is not built yet") << c.name << " " << args.dump();
  }
  // Not built, but its arguments are still checked first (twice each: key and command).
  EXPECT_EQ(h.call("quick_preview", "{}").text(),
            "invalid args `path` for command `quick_preview`: command quick_preview missing "
            "required key path");
}

TEST(CommandTableTest, ABodyMustMatchItsDeclaration) {
  CommandTable table = declared_commands();
  // The three bodies differ from the declaration in one respect at a time. `wrong_mode` has the
  // same signature as `open_event`; only the mode passed with it below is wrong.
  auto open_event = [](std::int64_t, std::optional<bool>) { return OrderedJson(nullptr); };
  auto wrong_type = [](std::string, std::optional<bool>) { return OrderedJson(nullptr); };
  auto wrong_mode = [](std::int64_t, std::optional<bool>) { return OrderedJson(nullptr); };
  EXPECT_THROW(table.add(command("open_event", Mode::immediate, wrong_type, {"id", "reveal"})),
               std::logic_error);
  EXPECT_THROW(table.add(command("open_event", Mode::background, wrong_mode, {"id", "reveal"})),
               std::logic_error);
  // Here the types and the mode fit and only the first key differs: "eventId" where the
  // declaration says "id".
  EXPECT_THROW(table.add(command("open_event", Mode::immediate, open_event, {"eventId", "reveal"})),
               std::logic_error);
  // The same name is still accepted after three refusals, so a refused body leaves the declaration
  // open for the right one.
  table.add(command("open_event", Mode::immediate, open_event, {"id", "reveal"}));
  EXPECT_TRUE(table.find("open_event")->built);
  // A command that has its body takes no second one, even an identical one.
  EXPECT_THROW(table.add(command("open_event", Mode::immediate, open_event, {"id", "reveal"})),
               std::logic_error);
  // A body fills the declared entry and adds no new one, so the count stays as it was.
  EXPECT_EQ(table.size(), 102u);
}

}  // namespace
}  // namespace vellumark::app
