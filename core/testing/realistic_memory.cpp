/*
 * Builds a run of events from a seed: one generator inside Maker decides what each event is and
 * holds, while a second, seeded one higher, only shifts its start time. For each event,
 * Maker::make draws a kind and hands the event to one method that fills in its source, type, texts
 * and, for some kinds, its end. Titles, path names and texts take their words from one shared
 * vocabulary. Since every draw moves Maker's generator on, adding or removing one changes the
 * events made after it, though not their start times.
 */
#include "core/testing/realistic_memory.h"

#include <array>
#include <cctype>
#include <cmath>
#include <random>
#include <string_view>

#include "core/testing/corpus.h"

namespace vellumark::testing {
namespace {

using std::chrono::milliseconds;

// Sets the spacing of the events: 86,400,000 ms / 1400 gives a step of 61,714 ms after integer
// division.
constexpr std::int64_t kEventsPerDay = 1400;

// Words a person looks for, placed where real ones sit in the frequency list.
constexpr PlacedWord kPlaced[] = {{"report", 150},    {"meeting", 300},   {"budget", 500},
                                  {"invoice", 700},   {"planning", 900},  {"travel", 1100},
                                  {"contract", 1400}, {"hotel", 1800},    {"receipt", 2500},
                                  {"recipe", 3500},   {"passport", 6000}, {"kubernetes", 20000}};

// Built on the first call and kept for the life of the program, so later runs do not pay for the
// 40,000 words again.
const ZipfVocabulary& vocabulary() {
  static const ZipfVocabulary v(40'000, kPlaced, 29);
  return v;
}

struct Browser {
  std::string_view key;
  std::string_view name;
  std::string_view suffix;  // what the browser adds to a page's title
};
constexpr std::array<Browser, 4> kBrowsers = {{
    {"browser:chrome", "Google Chrome", " - Google Chrome"},
    {"browser:firefox", "Firefox", " — Mozilla Firefox"},
    {"browser:brave", "Brave", " - Brave"},
    {"browser:edge", "Microsoft Edge", " - Microsoft Edge"},
}};

struct App {
  std::string_view key;
  std::string_view name;
};
// The order matters: document() takes entries 2 and 3 by index, so the two LibreOffice programs
// must stay there.
constexpr std::array<App, 8> kApps = {{
    {"org.gnome.TextEditor", "Text Editor"},
    {"org.gnome.Terminal", "Terminal"},
    {"libreoffice-writer", "LibreOffice Writer"},
    {"libreoffice-calc", "LibreOffice Calc"},
    {"org.gnome.Nautilus", "Files"},
    {"code", "Visual Studio Code"},
    {"org.gnome.Evince", "Document Viewer"},
    {"thunderbird", "Thunderbird"},
}};

constexpr std::array<std::string_view, 6> kTlds = {"com", "org", "net", "io", "dev", "app"};
constexpr std::array<std::string_view, 3> kFolders = {"Documents", "Downloads", "Desktop"};
constexpr std::array<std::string_view, 9> kFileTypes = {"pdf", "docx", "xlsx", "odt", "md",
                                                        "png", "jpg",  "zip",  "txt"};
constexpr std::array<std::string_view, 6> kDownloadTypes = {"pdf", "zip", "deb",
                                                            "png", "mp4", "tar.gz"};

std::string capitalised(std::string text) {
  bool start = true;
  for (char& c : text) {
    // The casts keep bytes of 0x80 and up, as in UTF-8 text, from reaching islower as negative
    // values, which is undefined.
    if (start && std::islower(static_cast<unsigned char>(c)))
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    start = c == ' ';
  }
  return text;
}

template <typename T, std::size_t N>
const T& pick(std::mt19937_64& rng, const std::array<T, N>& from) {
  return from[rng() % N];
}

// Holds the options by reference, so they must outlive it. The generator carries on from one event
// to the next, so an event's content depends on the calls before it.
class Maker {
 public:
  Maker(const RealisticMemoryOptions& o) : o_(o), rng_(o.seed) {}

  Event make(DateTime at) {
    Event e;
    e.timestamp_start = at;
    e.platform = Platform::other;
    // One draw from 0 to 99 picks the kind, and the gap between neighbouring bounds is its share
    // in percent: 38 for pages, 8 for documents, 10 for files and so on. A draw of 50 is past 46
    // and under 56, so it makes a file.
    const int kind = static_cast<int>(rng_() % 100);
    if (kind < 38) {
      page(e);
    } else if (kind < 46) {
      document(e);
    } else if (kind < 56) {
      file(e);
    } else if (kind < 63) {
      download(e);
    } else if (kind < 72) {
      screenshot(e);
    } else if (kind < 82) {
      copied(e);
    } else if (kind < 84) {
      note(e);
    } else if (kind < 98) {
      app_switch(e);
    } else {
      system(e);
    }
    return e;
  }

 private:
  std::string words(std::size_t chars) { return vocabulary().text(rng_, chars); }
  std::string title(std::size_t chars) { return capitalised(words(chars)); }
  std::string text(double median) { return words(long_tail_length(rng_, median)); }
  std::string word() { return vocabulary().draw(rng_); }
  // Raising 400 to a uniform power makes the rank's logarithm uniform: a power of 0.25 gives rank
  // 4, 0.5 gives 20 and 0.75 gives 89, so about half the visits go to the first 20 sites.
  std::string site() {
    // A few hundred sites, the first few visited far more often than the rest.
    const std::size_t rank =
        static_cast<std::size_t>(std::pow(400.0, std::uniform_real_distribution<>(0, 1)(rng_)));
    // The ending follows from the rank, so a site keeps one address: 20 % 6 = 2 gives
    // site20.example.net.
    return "site" + std::to_string(rank) + ".example." + std::string(kTlds[rank % kTlds.size()]);
  }
  std::string home_path(std::string_view folder, std::string_view ext) {
    std::string path = o_.home + "/" + std::string(folder) + "/";
    if (rng_() % 3 == 0) path += capitalised(word()) + "/";
    return path + capitalised(words(12)) + "." + std::string(ext);
  }
  // Needs timestamp_start set and max_s greater than min_s, as their difference is the divisor.
  // The length is in whole seconds and max_s is left out: 10 and 600 give 10 to 599 s. That can
  // exceed the step between events, so their intervals may overlap.
  void ends_after(Event& e, int min_s, int max_s) {
    e.timestamp_end = e.timestamp_start +
                      milliseconds(1000 * (min_s + static_cast<int>(rng_() % (max_s - min_s))));
  }

  void page(Event& e) {
    const Browser& b = pick(rng_, kBrowsers);
    e.source_type = SourceType::browser;
    e.event_type = EventType::visited;
    e.application_key = std::string(b.key);
    e.application_name = std::string(b.name);
    const std::string t = title(36);
    e.window_title = t + std::string(b.suffix);
    e.url = "https://" + site() + "/" + word() + "/" + word();
    e.extracted_text = text(600);
    ends_after(e, 10, 600);
  }
  void document(Event& e) {
    const App& a = kApps[2 + rng_() % 2];
    e.source_type = SourceType::document;
    e.event_type = rng_() % 3 ? EventType::opened : EventType::modified;
    e.application_key = std::string(a.key);
    e.application_name = std::string(a.name);
    e.file_path = home_path("Documents", a.key == "libreoffice-calc" ? "xlsx" : "docx");
    e.window_title = e.file_name();
    e.extracted_text = text(900);
    ends_after(e, 60, 1800);
  }
  void file(Event& e) {
    e.source_type = SourceType::file;
    e.event_type = rng_() % 2 ? EventType::created : EventType::modified;
    e.file_path = home_path(pick(rng_, kFolders), pick(rng_, kFileTypes));
    if (rng_() % 2) e.extracted_text = text(500);
    e.metadata = Json{{"size", 2000 + rng_() % 4'000'000}};
  }
  void download(Event& e) {
    e.source_type = SourceType::download;
    e.event_type = EventType::downloaded;
    // Drawn once, so that the file's address and its referrer name the same site.
    const std::string from = "https://" + site();
    e.file_path = home_path("Downloads", pick(rng_, kDownloadTypes));
    e.metadata = Json{{"source_url", from + "/files/" + word()}, {"referrer", from + "/" + word()}};
    if (e.file_path->ends_with(".pdf")) e.extracted_text = text(700);
  }
  void screenshot(Event& e) {
    e.source_type = SourceType::screenshot;
    e.event_type = EventType::captured;
    // As GNOME names them: "Screenshot from 2026-06-10 10-00-00.png".
    std::string when = format_rfc3339(e.timestamp_start).substr(0, 19);
    // The 19 characters kept look like 2026-06-10T10:00:00, so position 10 holds the T and
    // positions 13 and 16 the colons.
    when[10] = ' ';
    when[13] = when[16] = '-';
    e.screenshot_reference = o_.home + "/Pictures/Screenshots/Screenshot from " + when + ".png";
    e.window_title = "Screenshot";
    Json lines = Json::array();
    std::string all;
    const int count = 2 + static_cast<int>(rng_() % 4);
    // With at most five lines, the last box starts at 0.1 + 0.16 × 4 = 0.74 and ends at 0.80, so
    // each stays below 1. The same string goes into the joined text and the line list, which keeps
    // the two in agreement.
    for (int i = 0; i < count; ++i) {
      const std::string line = capitalised(words(24));
      all += (i ? "\n" : "") + line;
      lines.push_back(
          Json{{"text", line}, {"x", 0.06}, {"y", 0.1 + 0.16 * i}, {"w", 0.5}, {"h", 0.06}});
    }
    e.extracted_text = all;
    Json meta{{"ocr_lines", lines}};
    if (rng_() % 2) {
      meta["context_url"] = "https://" + site() + "/" + word();
      meta["context_title"] = title(30);
    }
    e.metadata = meta;
  }
  void copied(Event& e) {
    const App& a = pick(rng_, kApps);
    e.source_type = SourceType::clipboard;
    e.event_type = EventType::copied;
    e.application_key = std::string(a.key);
    e.application_name = std::string(a.name);
    e.extracted_text = rng_() % 5 == 0 ? "https://" + site() + "/" + word() : text(120);
  }
  void note(Event& e) {
    e.source_type = SourceType::note;
    e.event_type = EventType::modified;
    e.application_key = "org.gnome.Notes";
    e.application_name = "Notes";
    e.window_title = title(20);
    e.extracted_text = text(400);
    // There are 300 possible ids, so a long run has several events for one note, each with a newly
    // drawn title and text.
    e.metadata = Json{{"note_id", "note-" + std::to_string(rng_() % 300)}};
  }
  void app_switch(Event& e) {
    const App& a = pick(rng_, kApps);
    e.source_type = SourceType::application;
    e.event_type = EventType::switched;
    e.application_key = std::string(a.key);
    e.application_name = std::string(a.name);
    e.window_title = title(30) + " — " + std::string(a.name);
    ends_after(e, 5, 900);
  }
  void system(Event& e) {
    constexpr std::array<EventType, 4> kinds = {EventType::idle, EventType::active,
                                                EventType::locked, EventType::unlocked};
    e.source_type = SourceType::system;
    // Each state is drawn on its own, so an unlocked event need not follow a locked one.
    e.event_type = pick(rng_, kinds);
  }

  const RealisticMemoryOptions& o_;
  std::mt19937_64 rng_;
};

}  // namespace

std::vector<Event> realistic_memory(const RealisticMemoryOptions& options) {
  Maker maker(options);
  const milliseconds step(86'400'000 / kEventsPerDay);
  std::vector<Event> events;
  events.reserve(options.count);
  std::mt19937_64 jitter(options.seed + 1);
  for (std::size_t i = 0; i < options.count; ++i) {
    // Counts back from the newest: three events have bases 2, 1 and 0 steps before it. With a
    // count of 0 the loop body does not run, so the subtraction cannot wrap.
    const auto back = step * static_cast<std::int64_t>(options.count - 1 - i);
    // Within a step of its own, so the events stay in order; the newest starts exactly then.
    const milliseconds shift(i + 1 == options.count ? 0 : jitter() % (step.count() / 2));
    // The shift is at most 30,856 ms, under half a step, so neighbouring starts stay at least
    // 30,858 ms apart.
    events.push_back(maker.make(options.newest - back + shift));
  }
  return events;
}

}  // namespace vellumark::testing
