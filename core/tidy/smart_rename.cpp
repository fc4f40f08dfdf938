/*
 * Proposes a readable name for an invoice, contract or screenshot whose present name says nothing,
 * using the text found in it. propose_document_name turns away unsuitable files, picks a date and
 * hands over to one of three builders. Counting works on a lower-cased copy of the text, while
 * patterns that pull out names run on the original, because capitals help to find them. Invoices
 * and contracts first try detect_document_family, which scores weighted phrases and gives no
 * answer when the lead is unclear. The builders end in finish, which cleans the name and attaches
 * the evidence and a confidence.
 */
#include "core/tidy/smart_rename.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>

#include "core/base/regex.h"
#include "core/base/unicode.h"
#include "core/record/redact.h"
#include "core/text/due.h"
#include "core/text/text.h"
#include "core/tidy/file_ops.h"
#include "core/tidy/names.h"

namespace vellumark {

namespace {

// The text must be lower case, because it is counted in a lower-cased document. A higher weight
// marks a phrase that says more about the family.
struct Phrase {
  std::string_view text;
  int weight;
};

// Overlapping phrases add up: "insurance policy" also counts as "insurance", so one mention past
// the head scores 6 + 2 = 8. A changed weight therefore has to be judged with the phrases it
// contains.
constexpr Phrase kInsurance[] = {{"insurance policy", 6},
                                 {"policy schedule", 6},
                                 {"certificate of insurance", 6},
                                 {"policy number", 4},
                                 {"policy no", 4},
                                 {"sum insured", 4},
                                 {"insured declared value", 5},
                                 {"idv", 3},
                                 {"premium", 2},
                                 {"policyholder", 4},
                                 {"policy holder", 4},
                                 {"insurer", 3},
                                 {"insured", 2},
                                 {"period of insurance", 4},
                                 {"policy period", 4},
                                 {"no claim bonus", 4},
                                 {"ncb", 2},
                                 {"insurance", 2}};
// The weaker entries, such as "security deposit", add to the score but cannot make a document a
// rent agreement without the extra test in detect_document_family.
constexpr Phrase kRent[] = {{"rent agreement", 8},
                            {"rental agreement", 8},
                            {"lease agreement", 8},
                            {"lease deed", 8},
                            {"tenancy agreement", 8},
                            {"leave and license", 8},
                            {"leave and licence", 8},
                            {"monthly rent", 4},
                            {"security deposit", 2},
                            {"landlord", 3},
                            {"tenant", 3},
                            {"lessor", 3},
                            {"lessee", 3},
                            {"licensor", 2},
                            {"licensee", 2}};
constexpr Phrase kEmployment[] = {{"employment agreement", 8},
                                  {"employment contract", 8},
                                  {"offer letter", 7},
                                  {"appointment letter", 7},
                                  {"letter of appointment", 7},
                                  {"letter of offer", 6},
                                  {"employee", 2},
                                  {"employer", 2},
                                  {"ctc", 2},
                                  {"date of joining", 4},
                                  {"probation", 2}};
constexpr Phrase kNda[] = {{"non-disclosure agreement", 9},
                           {"non disclosure agreement", 9},
                           {"confidentiality agreement", 8},
                           {"nda", 4},
                           {"confidential information", 3}};
constexpr Phrase kLoan[] = {
    {"loan agreement", 8},   {"sanction letter", 7}, {"borrower", 3}, {"lender", 3}, {"emi", 2},
    {"rate of interest", 2}, {"loan amount", 3}};

struct FamilyTable {
  DocumentFamily family;
  std::span<const Phrase> phrases;
};
// The order does not decide the family: two families with equal scores fail the lead test, so
// neither is returned.
constexpr FamilyTable kFamilies[] = {{DocumentFamily::insurance, kInsurance},
                                     {DocumentFamily::rent, kRent},
                                     {DocumentFamily::employment, kEmployment},
                                     {DocumentFamily::nda, kNda},
                                     {DocumentFamily::loan, kLoan}};

// These three lists hold the evidence that rent needs besides its score: a named agreement, or one
// party from the owners and one from the holders.
constexpr std::string_view kRentAgreements[] = {
    "rent agreement",    "rental agreement",  "lease agreement",  "lease deed",
    "tenancy agreement", "leave and license", "leave and licence"};
constexpr std::string_view kRentOwners[] = {"landlord", "lessor", "licensor"};
constexpr std::string_view kRentHolders[] = {"tenant", "lessee", "licensee"};

// The label begins the document name, as in "Car insurance policy". The phrases carry no weights
// and count one point per mention.
struct InsuranceCategory {
  std::string_view label;
  std::span<const std::string_view> phrases;
};
constexpr std::string_view kCar[] = {
    "private car",          "motor",           "car",     "four wheeler",
    "vehicle registration", "registration no", "chassis", "engine no"};
constexpr std::string_view kBike[] = {"two wheeler", "two-wheeler", "bike", "motorcycle",
                                      "scooter"};
constexpr std::string_view kHealth[] = {"health", "mediclaim", "hospitalisation", "hospitalization",
                                        "medical expenses"};
constexpr std::string_view kLife[] = {"life insurance", "term plan", "life assured",
                                      "death benefit", "maturity benefit"};
constexpr std::string_view kTravel[] = {"travel insurance", "trip", "baggage", "passport"};
constexpr std::string_view kHome[] = {"home insurance", "householder", "home structure",
                                      "home contents", "burglary"};
constexpr InsuranceCategory kInsuranceCategories[] = {{"Car", kCar},       {"Bike", kBike},
                                                      {"Health", kHealth}, {"Life", kLife},
                                                      {"Travel", kTravel}, {"Home", kHome}};

// Measured in characters by take_chars. Phrases this near the start count as part of a title and
// score extra.
constexpr size_t kHeadChars = 500;
constexpr std::string_view kDash = " \u2013 ";

// The patterns, compiled on first use and shared.
const Regex& generic_name() {
  // A stock word may be followed by several counters or suffixes: "Scan_001 (2)" is "scan", then
  // "_001", then " (2)". Any other word breaks the match, so "scan passport" is kept as a
  // meaningful name.
  static const Regex r(
      R"((?i)^(download|downloads|document|file|image|images|scan|scanned|untitled|img|dsc|photo|pic|new document|copy of document|attachment|unnamed|output|export|print)([ _\-]*(\(\d+\)|\d+|copy|final|new|v\d+))*$)");
  return r;
}
const Regex& camera_name() {
  // Needs at least three digits after the prefix and allows further digit groups, as in
  // "IMG_20240115_103000".
  static const Regex r(R"((?i)^(scan|img|dsc|dscn|pxl|mvimg|photo)[ _\-]?\d{3,}([ _\-]\d+)*$)");
  return r;
}
const Regex& screenshot_name() {
  // The prefix is not enough: a four-digit run or a pair such as "05-12" must follow, so
  // "Screenshot of login page" is not generic.
  static const Regex r(
      R"((?i)^(screenshot|screen shot|snip|capture|screen recording)\b.*(\d{4}|\d{2}[-._]\d{2}))");
  return r;
}
const Regex& uuid_name() {
  static const Regex r(R"((?i)^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$)");
  return r;
}
const Regex& hash_name() {
  // The second form also fits long ordinary names such as "quarterly_financial_overview", which is
  // why is_generic_name asks for a digit as well.
  static const Regex r(R"(^[0-9a-fA-F]{16,}$|^[A-Za-z0-9_\-]{22,}$)");
  return r;
}
const Regex& doc_date_label() {
  // Group 1 is the date alone, in the form "12 March 2024", "March 12, 2024" or "2024-03-12". An
  // all-digit date such as 12/03/2024 is not taken, since its day and month could be swapped.
  static const Regex r(
      R"((?i)\b(?:invoice date|date of issue|issued on|date|dated|bill date)\s*[:\-]?\s*(\d{1,2}[\s\-/]+[A-Za-z]{3,9}\.?,?[\s\-/]+\d{4}|[A-Za-z]{3,9}\.?\s+\d{1,2},?\s+\d{4}|\d{4}-\d{2}-\d{2}))");
  return r;
}
const Regex& vendor_label() {
  // Matches at the start of a line and stops at a comma, so "Sold by: Acme Traders, Pune" gives
  // "Acme Traders". Case is ignored for the whole pattern, so the captured name may begin with a
  // small letter.
  static const Regex r(
      R"((?im)^\s*(?:from|vendor|seller|billed by|sold by|issued by|merchant)\s*[:\-]\s*([A-Z][^\n,]{2,40}))");
  return r;
}
const Regex& company_line() {
  // Case matters here, as capitals are what mark the name. Group 1 leaves out the closing business
  // word: "Acme Widgets LLP" gives "Acme Widgets".
  static const Regex r(
      R"((?m)^\s*([A-Z][A-Za-z0-9&.'\-]*(?:\s+[A-Z&][A-Za-z0-9&.'\-]*){0,3})\s+(?:Pvt\.?\s*Ltd\.?|Private Limited|Ltd\.?|LLP|LLC|Inc\.?|Studio|Studios|Technologies|Solutions|Services|Agency|Co\.?|Corp\.?|GmbH)\b)");
  return r;
}
const Regex& error_line() {
  // The captured detail holds just letters and spaces, so it ends at the first digit, punctuation
  // mark or line break and stays short enough for a name.
  static const Regex r(
      R"((?i)\b(?:error|exception|fatal|failed)\b[:\s\-]+([A-Za-z][A-Za-z ]{3,40}))");
  return r;
}
const Regex& insurer_name() {
  // The repeat is lazy so that the optional line of business stays out of the name: "Acme General
  // Insurance Company" gives "Acme", where a greedy repeat would give "Acme General".
  static const Regex r(
      R"((?m)\b([A-Z][A-Za-z&]*(?:\s+[A-Z][A-Za-z&]*){0,2}?)\s+(?:General\s+|Health\s+|Life\s+)?Insurance\s+(?:Company|Co\.?|Ltd\.?|Limited))");
  return r;
}

// Tells whether the character that ends just before pos is a letter or digit. The start of the
// text counts as a word edge.
bool alphanumeric_before(std::string_view text, size_t pos) {
  if (pos == 0) return false;
  // The preceding byte may be the tail of a multi-byte character, so the loop steps back over
  // continuation bytes (10xxxxxx) to the lead byte before decoding.
  size_t start = pos - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return is_alphanumeric(decode_utf8(text, start));
}

// pos must be on a character boundary, which holds for the end of a matched phrase. The end of the
// text counts as a word edge.
bool alphanumeric_after(std::string_view text, size_t pos) {
  if (pos >= text.size()) return false;
  return is_alphanumeric(decode_utf8(text, pos));
}

size_t word_count(std::string_view text) {
  return split_white_space(text).size();
}

bool any_word(std::string_view lower, std::span<const std::string_view> phrases) {
  return std::ranges::any_of(phrases, [&](auto p) { return count_word(lower, p) > 0; });
}

std::string with_dash(std::string_view left, std::string_view right, std::string_view ext) {
  return std::string(left) + std::string(kDash) + std::string(right) + std::string(ext);
}

// Picks the category with the most mentions, but names it only with at least two points and a
// strict lead. One "private car" is enough, since it also counts as "car" and makes 2. Car 3
// against Health 3 gives the plain "Insurance policy".
std::string insurance_label(std::string_view lower) {
  size_t best = 0;
  // Starting below zero makes the first category the leader even with no points, without the -1
  // ever moving into second.
  int best_score = -1;
  int second = 0;
  for (size_t i = 0; i < std::size(kInsuranceCategories); ++i) {
    int score = 0;
    // A phrase is capped at five mentions, so one word repeated through the text cannot decide
    // alone.
    for (auto phrase : kInsuranceCategories[i].phrases)
      score += static_cast<int>(std::min<size_t>(count_word(lower, phrase), 5));
    if (best_score < 0) {
      best = i;
      best_score = score;
    } else if (score > best_score) {
      // The beaten leader becomes the runner-up; without this step the final lead test would
      // compare against an outdated score.
      second = best_score;
      best = i;
      best_score = score;
    } else {
      second = std::max(second, score);
    }
  }
  if (best_score >= 2 && best_score > second)
    return std::string(kInsuranceCategories[best].label) + " insurance policy";
  return "Insurance policy";
}

// Appends to found rather than replacing it, so the caller's earlier evidence stays. The year is
// supplied by the caller, and ext must already include its dot or be empty.
std::string name_from_match(const FamilyMatch& match, std::string_view text, std::string_view lower,
                            int year, std::string_view ext, std::vector<std::string>& found) {
  // The phrases come in table order, not by weight, and three at most are shown as evidence.
  for (size_t i = 0; i < match.phrases.size() && i < 3; ++i)
    found.push_back(capitalize(match.phrases[i]));
  const std::string year_text = std::to_string(year);
  switch (match.family) {
    case DocumentFamily::rent:
      return with_dash("Rent agreement", year_text, ext);
    case DocumentFamily::nda:
      return with_dash("NDA", year_text, ext);
    case DocumentFamily::loan:
      return with_dash("Loan agreement", year_text, ext);
    case DocumentFamily::employment: {
      // Both documents belong to the employment family; a mention of either offer phrase anywhere
      // in the text selects the other title.
      bool offer =
          count_word(lower, "offer letter") > 0 || count_word(lower, "letter of offer") > 0;
      return with_dash(offer ? "Offer letter" : "Employment agreement", year_text, ext);
    }
    case DocumentFamily::insurance: {
      const std::string label = insurance_label(lower);
      // Runs on the original text because the pattern depends on capitals. With "Acme" and the Car
      // label the name becomes "Acme car insurance policy – 2024.pdf".
      if (auto m = insurer_name().find(text)) {
        std::string insurer(trim(m->group(1)));
        if (word_count(insurer) < 4) {
          // The insurer goes ahead of the phrases so that it leads the evidence.
          found.insert(found.begin(), insurer);
          return with_dash(insurer + " " + lowercase_first(label), year_text, ext);
        }
      }
      return with_dash(label, year_text, ext);
    }
  }
  return {};
}

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A month outside 1 to 12 falls back to "Jan", so the table is not read out of bounds.
std::string_view month_name(Date date) {
  unsigned m = static_cast<unsigned>(date.month());
  return m >= 1 && m <= 12 ? kMonths[m - 1] : std::string_view("Jan");
}

// The UTC calendar date of a modification time; today for a time beyond the calendar.
Date file_date(const std::filesystem::path& path) {
  constexpr std::int64_t kFirst = -62'167'219'200;  // 0000-01-01
  constexpr std::int64_t kLast = 253'402'300'799;   // 9999-12-31 23:59:59
  std::int64_t secs = file_mtime_secs(path);
  using namespace std::chrono;
  // The range is tested before converting, which keeps the year between 0 and 9999 and so
  // printable in a file name.
  if (secs < kFirst || secs > kLast) return Date{floor<days>(system_now())};
  // floor rounds towards the past, so one second before 1970 falls on 31 December 1969; truncating
  // would put it on 1 January 1970.
  return Date{floor<days>(sys_seconds{seconds{secs}})};
}

int year_of(Date date) {
  return static_cast<int>(date.year());
}

// The three builders return through here, so text captured from a document passes through
// safe_file_name before it is proposed.
NameProposal finish(std::string name, std::vector<std::string> found, float confidence) {
  return NameProposal{safe_file_name(name), std::move(found), confidence};
}

// Returns nothing when no seller can be found, since "invoice" and a month alone would hardly tell
// files apart. date is the date from the text if one was read, otherwise the modification date.
std::optional<NameProposal> propose_invoice(std::string_view text, std::string_view lower,
                                            Date date, std::string_view ext) {
  std::vector<std::string> found;
  // An insurance document filed as an invoice gets its policy name. Other families are ignored
  // here, so a receipt for rent is still named after its seller.
  auto family = detect_document_family(lower);
  if (family && family->family == DocumentFamily::insurance) {
    // The name fills `found`: it is made before `found` is handed over.
    std::string name = name_from_match(*family, text, lower, year_of(date), ext, found);
    return finish(std::move(name), std::move(found), 0.8f);
  }

  // An invoice may mention a receipt, so "receipt" is chosen only when "invoice" does not occur at
  // all.
  const bool receipt = lower.find("receipt") != std::string_view::npos &&
                       lower.find("invoice") == std::string_view::npos;
  const std::string word = receipt ? "receipt" : "invoice";
  found.push_back(word);

  std::optional<std::string> seller;
  // An explicit label is trusted before a company-like line. Trailing dots are dropped, so "Acme
  // Co." becomes "Acme Co".
  if (auto m = vendor_label().find(text)) {
    std::string candidate(trim(m->group(1)));
    while (!candidate.empty() && candidate.back() == '.') candidate.pop_back();
    // Five words or more look like a sentence rather than a name; seller then stays unset and the
    // company line gets its turn.
    if (word_count(candidate) < 5) seller = std::move(candidate);
  }
  if (!seller)
    if (auto m = company_line().find(text)) seller = std::string(trim(m->group(1)));
  if (!seller) return std::nullopt;

  found.insert(found.begin(), *seller);
  if (lower.find("amount due") != std::string_view::npos) found.push_back("Amount due");
  // For example "Acme Traders invoice – Mar 2024.pdf".
  return finish(*seller + " " + word + std::string(kDash) + month_year(date) + std::string(ext),
                std::move(found), 0.82f);
}

std::optional<NameProposal> propose_contract(std::string_view text, std::string_view lower,
                                             Date date, std::string_view ext) {
  std::vector<std::string> found;
  // When no family is recognised, found is still empty here, because name_for_document returns
  // before adding to it.
  if (auto name = name_for_document(text, lower, year_of(date), ext, found))
    return finish(*name, std::move(found), 0.8f);
  // Just the head is searched, since a mention of some agreement further down says little about
  // what the document is. The vaguer title also gets a lower confidence, 0.7 instead of 0.8.
  const std::string_view head = take_chars(lower, kHeadChars);
  std::string word;
  if (count_word(head, "agreement") > 0)
    word = "Agreement";
  else if (count_word(head, "contract") > 0)
    word = "Contract";
  else
    return std::nullopt;
  found.push_back(word);
  return finish(with_dash(word, std::to_string(year_of(date)), ext), std::move(found), 0.7f);
}

// The tests run from error to payment to order and the first match wins, so a screen showing both
// an error and a payment is named for the error. The name carries a day and month without a year.
std::optional<NameProposal> propose_screenshot(std::string_view text, std::string_view lower,
                                               Date date, std::string_view ext) {
  std::vector<std::string> found;
  const std::string when = day_month(date);
  if (auto m = error_line().find(text)) {
    std::string detail(trim(m->group(1)));
    found.push_back("Error");
    found.push_back(detail);
    // For example "Error – connection timed out – 5 Mar.png".
    return finish("Error" + std::string(kDash) + with_dash(lowercase_first(detail), when, ext),
                  std::move(found), 0.8f);
  }
  // A plain substring test, unlike count_word, so these phrases also match inside longer words.
  auto contains = [&](std::string_view s) { return lower.find(s) != std::string_view::npos; };
  if (contains("payment successful") || contains("payment confirmation") ||
      contains("payment received")) {
    found.push_back("Payment");
    return finish(
        "Screenshot – payment confirmation" + std::string(kDash) + when + std::string(ext),
        std::move(found), 0.78f);
  }
  if (contains("order confirmed") || contains("order confirmation") || contains("order placed")) {
    found.push_back("Order");
    return finish("Screenshot – order confirmation" + std::string(kDash) + when + std::string(ext),
                  std::move(found), 0.75f);
  }
  return std::nullopt;
}

}  // namespace

// Judges the stem without its extension. A blank stem counts as generic, so such a file can still
// receive a name.
bool is_generic_name(std::string_view stem) {
  const std::string_view s = trim(stem);
  if (s.empty()) return true;
  if (generic_name().search(s) || camera_name().search(s) || screenshot_name().search(s) ||
      uuid_name().search(s))
    return true;
  // The digit separates identifiers from long names made of words, which fit the same pattern.
  return hash_name().search(s) && has_digit(s);
}

// Counts whole-word mentions that do not overlap: "car" occurs once in "car, cargo, scar". It
// compares exact bytes, so both arguments must be in the same case.
std::size_t count_word(std::string_view text, std::string_view phrase) {
  // An empty phrase would be found at the same position again and again, and the loop would not
  // end.
  if (phrase.empty()) return 0;
  std::size_t count = 0;
  for (size_t pos = text.find(phrase); pos != std::string_view::npos;
       pos = text.find(phrase, pos)) {
    const size_t end = pos + phrase.size();
    if (!alphanumeric_before(text, pos) && !alphanumeric_after(text, end)) ++count;
    // Continues after the match whether or not it was counted, so the search moves forward on each
    // round.
    pos = end;
  }
  return count;
}

// Expects lower-cased text. The phrases in the result are those that were found, in table order.
std::optional<FamilyMatch> detect_document_family(std::string_view lower) {
  const std::string_view head = take_chars(lower, kHeadChars);
  struct Scored {
    FamilyMatch match;
    int score = 0;
  };
  std::vector<Scored> scored;
  for (const auto& table : kFamilies) {
    Scored s{{table.family, {}}, 0};
    for (const auto& phrase : table.phrases) {
      const size_t c = count_word(lower, phrase.text);
      if (c == 0) continue;
      // Mentions are capped at three, so length alone does not win: "landlord" five times gives 3
      // × 3 = 9, and the next line adds 6 if one mention lies in the head.
      s.score += static_cast<int>(std::min<size_t>(c, 3)) * phrase.weight;
      if (count_word(head, phrase.text) > 0) s.score += 2 * phrase.weight;
      s.match.phrases.emplace_back(phrase.text);
    }
    // Words like "tenant" also occur in other papers. Without a named agreement or both parties,
    // rent is dropped before ranking, so it cannot act as a runner-up either.
    if (table.family == DocumentFamily::rent &&
        !(any_word(lower, kRentAgreements) ||
          (any_word(lower, kRentOwners) && any_word(lower, kRentHolders))))
      continue;
    if (s.score > 0) scored.push_back(std::move(s));
  }
  std::ranges::stable_sort(scored,
                           [](const Scored& a, const Scored& b) { return a.score > b.score; });
  if (scored.empty()) return std::nullopt;
  const int best = scored[0].score;
  const int second = scored.size() > 1 ? scored[1].score : 0;
  // The winner needs 10 points and a lead of half the second score plus 3. Against a second score
  // of 8 it must reach 8 + 4 + 3 = 15; with 14 the document stays undecided.
  if (best < 10 || best < second + second / 2 + 3) return std::nullopt;
  return std::move(scored[0].match);
}

// Returns the name as built, without safe_file_name, so a caller that uses it on disk must clean
// it as finish does. found is left untouched when no family matches.
std::optional<std::string> name_for_document(std::string_view text, std::string_view lower,
                                             int year, std::string_view extension,
                                             std::vector<std::string>& found) {
  auto match = detect_document_family(lower);
  if (!match) return std::nullopt;
  return name_from_match(*match, text, lower, year, extension, found);
}

std::optional<NameProposal> propose_document_name(FileCategory category,
                                                  const std::filesystem::path& path,
                                                  std::string_view name, std::string_view text) {
  if (category != FileCategory::invoices && category != FileCategory::contracts &&
      category != FileCategory::screenshots)
    return std::nullopt;
  const NameParts parts = split_extension(name);
  // A name that already says something is left alone, whatever the text contains.
  if (!is_generic_name(parts.stem)) return std::nullopt;
  if (trim(text).empty()) return std::nullopt;
  const std::string lower = to_lower(text);
  // The extension comes without its dot, so the dot is added here; a file without an extension
  // gets no stray one.
  const std::string ext = parts.extension.empty() ? std::string() : "." + parts.extension;

  const Date modified = file_date(path);
  // Screenshots keep the modification date, as a date shown on the screen need not be the day it
  // was taken.
  if (category == FileCategory::screenshots) return propose_screenshot(text, lower, modified, ext);

  Date document_date = modified;
  if (auto m = doc_date_label().find(text)) {
    // Reuses the due-date reader by putting "due " before the captured date. If it cannot read the
    // date, the modification date stays in place.
    auto dates = extract_due_dates("due " + std::string(m->group(1)));
    if (!dates.empty()) document_date = dates.front().date;
  }
  if (category == FileCategory::invoices) return propose_invoice(text, lower, document_date, ext);
  return propose_contract(text, lower, document_date, ext);
}

// Gives "Mar 2024", with the short month name.
std::string month_year(Date date) {
  return std::string(month_name(date)) + " " + std::to_string(static_cast<int>(date.year()));
}

// Gives "5 Mar", with no leading zero.
std::string day_month(Date date) {
  return std::to_string(static_cast<unsigned>(date.day())) + " " + std::string(month_name(date));
}

std::string lowercase_first(std::string_view text) {
  if (text.empty()) return {};
  // decode_utf8 moves pos past the first character, so the rest is copied from the right byte even
  // when that character takes several. "Car insurance policy" becomes "car insurance policy".
  size_t pos = 0;
  char32_t first = decode_utf8(text, pos);
  std::string head;
  append_utf8(head, first);
  return to_lower(head) + std::string(text.substr(pos));
}

}  // namespace vellumark
