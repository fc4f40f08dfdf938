#pragma once
// Scoring of the quick window's applications and settings panes against what is typed, and
// the picks it learns from what the user opens.
//
// Everything here is pure computation on values, safe on any thread, except `save_learned`,
// which writes one key of the store's key-value table (the caller holds the engine's mutex).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"

namespace vellumark {

class Store;

// One application or settings pane the quick window can open.
struct QuickItem {
  std::string id;                     // stable identity; an application's bundle path
  std::string kind;                   // "app" or "setting"
  std::string name;                   // display name
  std::vector<std::string> keywords;  // further names to match; empty for applications
  std::string target;                 // what opening it opens

  // An application: its path is both its id and its target.
  static QuickItem app(std::string path, std::string name);
};

// A scored item, as the quick reply lists it.
struct TopHit {
  std::string id;
  std::string kind;
  std::string name;
  std::vector<std::string> keywords;
  std::string target;
  double score = 0;
};

// {"id", "kind", "name", "keywords", "target", "score"} in that order.
OrderedJson to_json(const TopHit& hit);

// The normal form of queries and names: "-", ".", "_", U+2010 and U+2011 become spaces,
// the text is lower-cased and its words are joined by single spaces ("Photo-Booth",
// " photo_booth " and "Photo.Booth" are all "photo booth").
std::string normalize_query(std::string_view text);

// How well a name matches a normalised query, from 0 (not at all) to 1 (the same name):
// a prefix of the name, of a later word, of every word, the initials or capitals, or a
// substring of three bytes or more, in falling order.
double fuzzy_score(std::string_view name, std::string_view query);

// How often the user opened each item after typing each query prefix.
struct Learned {
  // Normalised prefix (1 to 24 code points) -> item id -> count.
  std::map<std::string, std::map<std::string, std::uint32_t, std::less<>>, std::less<>> picks;

  // Records that `id` was opened after typing `query`: every prefix of its first 24 code
  // points (normalised) counts the id once more, the longest of them twice. Past 4000
  // prefixes, those whose counts add up to 2 or less are dropped.
  void record_pick(std::string_view query, std::string_view id);

  // Compact JSON {"picks": {prefix: {id: count}}}, as stored under "quick_learned".
  std::string serialize() const;
  // The picks of a stored value; a missing, unreadable or malformed value (anything but an
  // object of objects of 32-bit unsigned integers under "picks") gives empty picks.
  static Learned deserialize(std::string_view text);
};

// The key-value key under which the picks are kept.
inline constexpr std::string_view kLearnedKey = "quick_learned";

// The item scored against a normalised query, with the learned boost for the whole query;
// nothing when neither its names match nor the user ever picked it for this query (and,
// for a settings pane without a boost, when the query is shorter than two code points).
std::optional<TopHit> score_item(std::string_view normalized_query, const Learned& learned,
                                 const QuickItem& item);

// Writes the picks under "quick_learned"; the store's failure is returned.
Result<void> save_learned(Store& store, const Learned& learned);

// How well a folder name matches the query: 1.0 for the joined query words, 0.8 when it
// begins with them, 0.6 when one of its words begins with the longest query word, else 0.4.
double score_folder(std::string_view name, std::string_view joined, std::string_view longest);

}  // namespace vellumark
