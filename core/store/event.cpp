/*
 * Carries one event between three forms: the Event struct, a database row and JSON. A row is read
 * by column number into EventParts, whose texts only view it; Event::from_row copies them into an
 * owning Event, while append_event_row_json passes them straight to append_parts, the writer that
 * append_event_json also uses. The name tables, text_members, kTextKeys and kEventColumns agree by
 * position alone, and append_parts has to stay in step with to_json. Rows are read leniently, with
 * unknown names taking a default, whereas event_from_json rejects them. The file name, extension
 * and host derived here feed is_coding.
 */
#include "core/store/event.h"

#include <array>

#include "core/base/json_compact.h"
#include "core/base/unicode.h"
#include "core/base/url.h"

namespace vellumark {
namespace {

// Indexed by the enumerator's value: SourceType::file is 2 and kSourceNames[2] is "file". Rows and
// JSON hold these texts, so renaming one would make events already stored read as the fallback.
constexpr std::array<std::string_view, 9> kSourceNames = {"browser",    "application", "file",
                                                          "screenshot", "download",    "document",
                                                          "clipboard",  "note",        "system"};
// Same rule against EventType, up to `copied` at index 18; a new enumerator needs its name at the
// same position.
constexpr std::array<std::string_view, 19> kEventNames = {
    "opened",  "closed",     "visited",  "created",  "modified", "renamed", "moved",
    "deleted", "downloaded", "captured", "searched", "switched", "idle",    "active",
    "locked",  "unlocked",   "sleep",    "wake",     "copied"};
constexpr std::array<std::string_view, 3> kPlatformNames = {"macos", "windows", "other"};

// Returns the index of the matching name as the enumerator: "windows" is found at 1 in
// kPlatformNames and becomes Platform::windows. An unlisted text yields `fallback`, which a caller
// can't tell from a real match by the result alone.
template <typename Enum, size_t N>
Enum parse_name(const std::array<std::string_view, N>& names, std::string_view name,
                Enum fallback) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<Enum>(i);
  return fallback;
}

// Host names matched as plain suffixes of an event's host.
constexpr std::array<std::string_view, 8> kDeveloperSites = {
    "github.com", "gitlab.com", "stackoverflow.com", "docs.rs", "developer.mozilla.org",
    "npmjs.com",  "pypi.org",   "crates.io"};

// is_editor_app looks for each entry anywhere inside the lower-cased key, so entries have to be
// lower case. A partial one covers a family: "com.jetbrains" is found in "com.jetbrains.goland"
// and in any other key containing it.
constexpr std::array<std::string_view, 44> kEditorApps = {"com.microsoft.vscode",
                                                          "code.exe",
                                                          "code - insiders",
                                                          "com.todesktop.230313mzl4w4u92",
                                                          "cursor",
                                                          "windsurf",
                                                          "com.jetbrains",
                                                          "idea",
                                                          "pycharm",
                                                          "webstorm",
                                                          "goland",
                                                          "rider",
                                                          "clion",
                                                          "rustrover",
                                                          "phpstorm",
                                                          "com.apple.dt.xcode",
                                                          "sublime",
                                                          "zed",
                                                          "dev.zed",
                                                          "nvim",
                                                          "vim",
                                                          "emacs",
                                                          "android studio",
                                                          "studio64.exe",
                                                          "com.apple.terminal",
                                                          "com.googlecode.iterm2",
                                                          "windowsterminal.exe",
                                                          "wt.exe",
                                                          "wezterm",
                                                          "dev.warp",
                                                          "warp",
                                                          "alacritty",
                                                          "kitty",
                                                          "powershell.exe",
                                                          "pwsh.exe",
                                                          "cmd.exe",
                                                          "github desktop",
                                                          "com.github.githubclient",
                                                          "sourcetree",
                                                          "fork",
                                                          "tower",
                                                          "postman",
                                                          "insomnia",
                                                          "docker desktop"};

constexpr std::array<std::string_view, 14> kCodeExtensions = {
    "c", "rs", "ts", "js", "py", "go", "kt", "cs", "rb", "tsx", "cpp", "php", "java", "swift"};

}  // namespace

std::string_view to_string(SourceType t) {
  return kSourceNames[static_cast<size_t>(t)];
}
std::string_view to_string(EventType t) {
  return kEventNames[static_cast<size_t>(t)];
}
std::string_view to_string(Platform p) {
  return kPlatformNames[static_cast<size_t>(p)];
}

SourceType parse_source_type(std::string_view name) {
  return parse_name(kSourceNames, name, SourceType::system);
}
EventType parse_event_type(std::string_view name) {
  return parse_name(kEventNames, name, EventType::opened);
}
Platform parse_platform(std::string_view name) {
  return parse_name(kPlatformNames, name, Platform::other);
}

// Cuts kEventColumns at each ", " and puts the alias before every piece: with "e", "ts_start"
// becomes "e.ts_start". The order stays the same, which the row readers' column numbers rely on.
std::string event_columns(std::string_view alias) {
  std::string out;
  std::string_view rest = kEventColumns;
  while (!rest.empty()) {
    size_t comma = rest.find(", ");
    std::string_view column = rest.substr(0, comma);
    if (!out.empty()) out += ", ";
    out.append(alias).append(".").append(column);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
  }
  return out;
}

namespace {

// One event's members as the pages get them, from an Event or straight from its row.
struct EventParts {
  // Because `texts` holds views, use a value of this type up before the row is stepped or the
  // viewed Event changes.
  std::int64_t id = 0;
  DateTime start{};
  std::optional<DateTime> end;
  SourceType source = SourceType::system;
  EventType type = EventType::opened;
  Platform platform = Platform::other;
  // application_key, application_name, window_title, url, file_path, extracted_text,
  // screenshot_reference
  std::array<std::optional<std::string_view>, 7> texts;
  std::uint32_t flags = 0;
};

// The text members of an event, in the order of EventParts::texts.
template <class E>
auto text_members(E& e) {
  // Pointers into `e`, so from_row can write through them and append_members can read through them
  // with one list. Position i here is column 6 + i of a row and kTextKeys[i] in the output; all
  // three have to change together.
  return std::array{&e.application_key, &e.application_name, &e.window_title,        &e.url,
                    &e.file_path,       &e.extracted_text,   &e.screenshot_reference};
}

// Every column of the row but the metadata, its texts viewing the row. A column of the
// wrong storage class is a failure.
Result<EventParts> read_parts(const Statement& row) {
  // The column numbers are positions in kEventColumns; 13, the metadata, is left to the callers
  // because they treat it differently. The first unreadable column ends the reading.
  EventParts p;
  auto id = row.checked_int64(0);
  if (!id) return fail(id.error());
  p.id = *id;
  auto start = row.checked_int64(1);
  if (!start) return fail(start.error());
  p.start = datetime_from_ms(*start);
  auto end = row.checked_optional_int64(2);
  if (!end) return fail(end.error());
  if (*end) p.end = datetime_from_ms(**end);
  // A name outside the table is no failure in a row: the parsers fall back, so the event still
  // reads, as `system`, `opened` or `other`.
  auto source = row.checked_optional_text_view(3);
  if (!source) return fail(source.error());
  p.source = parse_source_type(source->value_or(""));
  auto kind = row.checked_optional_text_view(4);
  if (!kind) return fail(kind.error());
  p.type = parse_event_type(kind->value_or(""));
  auto platform = row.checked_optional_text_view(5);
  if (!platform) return fail(platform.error());
  p.platform = parse_platform(platform->value_or(""));
  // Columns 6 to 12 in order: i = 3 reads column 9, the url, into texts[3].
  for (int i = 0; i < 7; ++i) {
    auto text = row.checked_optional_text_view(6 + i);
    if (!text) return fail(text.error());
    p.texts[static_cast<std::size_t>(i)] = *text;
  }
  auto flags = row.checked_int64(14);
  if (!flags) return fail(flags.error());
  p.flags = static_cast<std::uint32_t>(*flags);
  return p;
}

}  // namespace

Result<Event> Event::from_row(const Statement& row) {
  Event e;
  // Metadata first: unreadable JSON is not a failure, just no metadata.
  auto meta = row.checked_optional_text_view(13);
  if (!meta) return fail(meta.error());
  if (*meta) {
    if (auto parsed = parse_json(**meta)) e.metadata = std::move(*parsed);
  }
  // Column 13 was checked before these, an order append_event_row_json repeats, so a row with
  // several bad columns fails with the same error through either function.
  auto p = read_parts(row);
  if (!p) return fail(p.error());
  e.id = p->id;
  e.timestamp_start = p->start;
  e.timestamp_end = p->end;
  e.source_type = p->source;
  e.event_type = p->type;
  e.platform = p->platform;
  // The views in `p` become strings here, which lets the Event outlive the current row.
  const auto texts = text_members(e);
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (p->texts[i]) *texts[i] = std::string(*p->texts[i]);
  e.sensitivity_flags = p->flags;
  return e;
}

// A present file_path wins even when it yields no name; the screenshot is looked at only when
// there is no file_path at all. "C:\work\a.txt" is cut at index 7 and gives "a.txt", while "/tmp/"
// leaves an empty piece and so none.
std::optional<std::string> Event::file_name() const {
  const std::optional<std::string>& path = file_path ? file_path : screenshot_reference;
  if (!path) return std::nullopt;
  size_t cut = path->find_last_of("/\\");
  std::string piece = cut == std::string::npos ? *path : path->substr(cut + 1);
  if (piece.empty()) return std::nullopt;
  return piece;
}

// Built on file_name(), so dots in directories don't count: "/v1.2/README" has no extension.
// "notes.tar.GZ" gives "gz", and ".env" gives "env", since a leading dot is treated like any
// other.
std::optional<std::string> Event::file_ext() const {
  auto name = file_name();
  if (!name) return std::nullopt;
  size_t dot = name->rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  return to_lower(std::string_view(*name).substr(dot + 1));
}

std::optional<std::string> Event::host() const {
  if (!url) return std::nullopt;
  auto parsed = parse_url(*url);
  if (!parsed || !parsed->has_host()) return std::nullopt;
  std::string host = to_lower(parsed->host());
  if (host.size() > 3 && host.starts_with("www.")) host.erase(0, 4);
  return host;
}

// Any one of three signs suffices, so an event without an application key can still pass by its
// file "main.rs" or by the host "gist.github.com", which ends with a listed site.
bool Event::is_coding() const {
  if (application_key && is_editor_app(*application_key)) return true;
  if (auto ext = file_ext()) {
    for (std::string_view code : kCodeExtensions)
      if (*ext == code) return true;
  }
  if (auto h = host()) {
    for (std::string_view site : kDeveloperSites)
      if (h->ends_with(site)) return true;
  }
  return false;
}

// Insertion order is output order, so these assignments fix the member order that append_parts
// spells out by hand. A member added, renamed or moved here has to be changed there too, or the
// two outputs stop being identical.
OrderedJson to_json(const Event& e) {
  OrderedJson j = OrderedJson::object();
  j["id"] = e.id;
  j["timestamp_start"] = format_rfc3339(e.timestamp_start);
  j["timestamp_end"] = e.timestamp_end ? OrderedJson(format_rfc3339(*e.timestamp_end)) : nullptr;
  j["source_type"] = to_string(e.source_type);
  j["event_type"] = to_string(e.event_type);
  j["platform"] = to_string(e.platform);
  j["application_key"] = optional_text(e.application_key);
  j["application_name"] = optional_text(e.application_name);
  j["window_title"] = optional_text(e.window_title);
  j["url"] = optional_text(e.url);
  j["file_path"] = optional_text(e.file_path);
  j["extracted_text"] = optional_text(e.extracted_text);
  j["screenshot_reference"] = optional_text(e.screenshot_reference);
  j["metadata"] = e.metadata ? OrderedJson(*e.metadata) : OrderedJson(nullptr);
  j["sensitivity_flags"] = e.sensitivity_flags;
  return j;
}

namespace {

bool append_text(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  append_json_string(out, text);
  return true;
}

constexpr std::array<const char*, 7> kTextKeys = {
    ",\"application_key\":", ",\"application_name\":", ",\"window_title\":",        ",\"url\":",
    ",\"file_path\":",       ",\"extracted_text\":",   ",\"screenshot_reference\":"};

// `metadata(out)` writes the metadata's value and says whether it could.
template <class Metadata>
bool append_parts(std::string& out, const EventParts& p, Metadata&& metadata) {
  // Writes as it goes, so a false return leaves an unfinished object at the end of `out`;
  // append_event_json and append_event_row_json cut it off again.
  out += "{\"id\":";
  out += std::to_string(p.id);
  out += ",\"timestamp_start\":";
  append_json_string(out, format_rfc3339(p.start));
  out += ",\"timestamp_end\":";
  if (p.end)
    append_json_string(out, format_rfc3339(*p.end));
  else
    out += "null";
  out += ",\"source_type\":";
  append_json_string(out, to_string(p.source));
  out += ",\"event_type\":";
  append_json_string(out, to_string(p.type));
  out += ",\"platform\":";
  append_json_string(out, to_string(p.platform));
  for (std::size_t i = 0; i < p.texts.size(); ++i) {
    out += kTextKeys[i];
    if (!p.texts[i])
      out += "null";
    else if (!append_text(out, *p.texts[i]))
      return false;
  }
  out += ",\"metadata\":";
  if (!metadata(out)) return false;
  out += ",\"sensitivity_flags\":";
  out += std::to_string(p.flags);
  out += '}';
  return true;
}

bool append_members(std::string& out, const Event& e) {
  // Filled by position, with {} standing for `texts`, so the order of EventParts' fields matters
  // here. The views set below point into `e`, which outlives this call.
  EventParts p{e.id, e.timestamp_start,  e.timestamp_end, e.source_type, e.event_type, e.platform,
               {},   e.sensitivity_flags};
  const auto texts = text_members(e);
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (*texts[i]) p.texts[i] = **texts[i];
  return append_parts(out, p, [&e](std::string& o) {
    if (!e.metadata) {
      o += "null";
      return true;
    }
    // Its keys come sorted, as in the ordered copy to_json makes of it.
    try {
      // dump() throws on a string that is not valid UTF-8; caught, it becomes the same false that
      // append_text gives for the other members.
      o += e.metadata->dump();
    } catch (const Json::exception&) {
      return false;
    }
    return true;
  });
}

Result<std::optional<std::string>> optional_member_text(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(std::string("`") + key + "` is not a text");
  return std::optional<std::string>(it->get<std::string>());
}

// Anything but a string, null included, counts as missing here, so a caller with an optional time
// has to rule out null first.
Result<DateTime> member_time(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return fail(std::string("`") + key + "` is missing");
  auto t = parse_rfc3339(it->get<std::string>());
  if (!t) return fail(std::string("`") + key + "` is not a date-time");
  return *t;
}

template <class T>
Result<T> member_name(const Json& j, const char* key, T (*parse)(std::string_view),
                      std::string_view (*name)(T)) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return fail(std::string("`") + key + "` is missing");
  const std::string text = it->get<std::string>();
  const T value = parse(text);
  // The parsers never fail, so the value is turned back into its name and compared. "flie" parses
  // as `system`, whose name differs, and is refused; "system" itself comes back equal and is
  // accepted.
  if (name(value) != text) return fail(std::string("`") + key + "` is no known name: " + text);
  return value;
}

}  // namespace

bool append_event_json(std::string& out, const Event& e) {
  const size_t before = out.size();
  if (append_members(out, e)) return true;
  out.resize(before);
  return false;
}

Result<bool> append_event_row_json(std::string& out, const Statement& row) {
  // The metadata first, as in Event::from_row.
  auto meta = row.checked_optional_text_view(13);
  if (!meta) return fail(meta.error());
  auto p = read_parts(row);
  if (!p) return fail(p.error());
  // Reading is finished before anything is appended, so a failed column leaves `out` untouched;
  // only a text found invalid while writing needs the cut below.
  const size_t before = out.size();
  // `meta` is tested before it is dereferenced, and "null" is appended right behind `o`, which
  // requires append_compact_json to leave `o` unchanged when it returns false.
  const bool written = append_parts(out, *p, [&meta](std::string& o) {
    // Metadata that is not JSON reads as none, as in Event::from_row.
    if (!*meta || !append_compact_json(o, **meta)) o += "null";
    return true;
  });
  if (!written) out.resize(before);
  return written;
}

Result<Event> event_from_json(const Json& j) {
  if (!j.is_object()) return fail("an event is a JSON object");
  Event e;
  if (auto id = j.find("id"); id != j.end() && !id->is_null()) {
    if (!id->is_number_integer()) return fail("`id` is not an integer");
    e.id = id->get<std::int64_t>();
  }
  auto start = member_time(j, "timestamp_start");
  if (!start) return fail(start.error());
  e.timestamp_start = *start;
  if (auto end = j.find("timestamp_end"); end != j.end() && !end->is_null()) {
    auto t = member_time(j, "timestamp_end");
    if (!t) return fail(t.error());
    e.timestamp_end = *t;
  }
  auto source = member_name<SourceType>(j, "source_type", parse_source_type, to_string);
  if (!source) return fail(source.error());
  e.source_type = *source;
  auto type = member_name<EventType>(j, "event_type", parse_event_type, to_string);
  if (!type) return fail(type.error());
  e.event_type = *type;
  if (auto p = j.find("platform"); p != j.end() && !p->is_null()) {
    auto platform = member_name<Platform>(j, "platform", parse_platform, to_string);
    if (!platform) return fail(platform.error());
    e.platform = *platform;
  }
  struct TextMember {
    const char* key;
    std::optional<std::string> Event::*field;
  };
  for (auto [key, field] :
       {TextMember{"application_key", &Event::application_key},
        TextMember{"application_name", &Event::application_name},
        TextMember{"window_title", &Event::window_title}, TextMember{"url", &Event::url},
        TextMember{"file_path", &Event::file_path},
        TextMember{"extracted_text", &Event::extracted_text},
        TextMember{"screenshot_reference", &Event::screenshot_reference}}) {
    auto text = optional_member_text(j, key);
    if (!text) return fail(text.error());
    e.*field = std::move(*text);
  }
  if (auto m = j.find("metadata"); m != j.end() && !m->is_null()) {
    if (!m->is_object()) return fail("`metadata` is not an object");
    e.metadata = *m;
  }
  if (auto f = j.find("sensitivity_flags"); f != j.end() && !f->is_null()) {
    // A value may be held as signed or unsigned. The unsigned test comes first so that a number
    // above the int64 range is not read as signed and taken for negative.
    if (!f->is_number_unsigned() && !(f->is_number_integer() && f->get<std::int64_t>() >= 0))
      return fail("`sensitivity_flags` is not a non-negative integer");
    const auto flags = f->get<std::uint64_t>();
    // Checked before narrowing: 4294967296 would otherwise become 0 and lose the flags unnoticed.
    if (flags > 0xFFFFFFFFu) return fail("`sensitivity_flags` is out of range");
    e.sensitivity_flags = static_cast<std::uint32_t>(flags);
  }
  return e;
}

bool is_editor_app(std::string_view application_key) {
  std::string key = to_lower(application_key);
  for (std::string_view editor : kEditorApps)
    if (key.find(editor) != std::string::npos) return true;
  return false;
}

// Exact comparison, in the form Event::file_ext() delivers: "pdf" passes, "PDF" and ".pdf" do not.
bool can_extract_text(std::string_view ext) {
  for (std::string_view e : {"pdf", "txt", "rtf", "csv", "md", "docx", "markdown"})
    if (ext == e) return true;
  return false;
}

}  // namespace vellumark
