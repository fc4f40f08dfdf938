#include "core/text/doctype.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "core/base/regex.h"
#include "core/base/unicode.h"
#include "core/text/classify.h"
#include "core/text/sensitive.h"

namespace vellumark {

namespace {

constexpr size_t kTextChars = 6000;

const Regex& prescription_words() {
  static const Regex re(
      R"((?i)\b(rx|tab|tabs|cap|caps|syrup|mg|ml|dosage|dose|prescription|sos|bd|tid|od)\b)");
  return re;
}
const Regex& meeting_words() {
  static const Regex re(
      R"((?i)\b(agenda|action items?|minutes|attendees|notes|discussion|follow[- ]ups?)\b)");
  return re;
}
const Regex& payslip_words() {
  static const Regex re(
      R"((?i)\b(pay ?slip|salary slip|net pay|gross earnings|basic pay|deductions)\b)");
  return re;
}

constexpr std::array<std::string_view, 6> kNoteLikeExts{"md", "txt", "doc", "rtf", "docx", "pages"};

bool can_be_document(SourceType source) {
  switch (source) {
    case SourceType::file:
    case SourceType::screenshot:
    case SourceType::download:
    case SourceType::document:
    case SourceType::note:
      return true;
    default:
      return false;
  }
}

std::optional<FileCategory> category_of(const Event& event, std::string_view name,
                                        std::string_view ext, std::string_view text) {
  auto c = classify_file(name, ext, text, event.source_type == SourceType::screenshot);
  if (!c) return std::nullopt;
  return c->category;
}

bool has_prescription_words(std::string_view text) {
  std::set<std::string> found;
  for (const RegexMatch& m : prescription_words().find_all(text)) {
    found.insert(fold_case(m.group(1)));
    if (found.size() >= 3) return true;
  }
  return false;
}

bool is_meeting_notes(const Event& event, std::string_view name, std::string_view ext,
                      std::string_view text) {
  if (std::find(kNoteLikeExts.begin(), kNoteLikeExts.end(), ext) == kNoteLikeExts.end())
    return false;
  return meeting_words().search(text) || to_lower(name).find("notes") != std::string::npos ||
         event.source_type == SourceType::note;
}

bool is_payslip(std::string_view name, std::string_view text) {
  if (payslip_words().search(text)) return true;
  std::string spaced(name);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  return payslip_words().search(spaced);
}

}  // namespace

bool matches_doc_kind(const Event& event, DocKind kind) {
  if (!can_be_document(event.source_type)) return false;
  const std::string_view text =
      event.extracted_text ? take_chars(*event.extracted_text, kTextChars) : std::string_view();
  const std::string name = event.file_name().value_or("");
  const std::string ext = event.file_ext().value_or("");
  switch (kind) {
    case DocKind::invoice:
      return category_of(event, name, ext, text) == FileCategory::invoices;
    case DocKind::contract:
      return category_of(event, name, ext, text) == FileCategory::contracts;
    case DocKind::id_document: {
      auto found = detect_sensitive(text);
      return found && (found->kind == SensitiveKind::card || found->kind == SensitiveKind::id);
    }
    case DocKind::prescription:
      return has_prescription_words(text);
    case DocKind::meeting_notes:
      return is_meeting_notes(event, name, ext, text);
    case DocKind::payslip:
      return is_payslip(name, text);
  }
  return false;
}

}  // namespace vellumark
