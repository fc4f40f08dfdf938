#include "core/tools/blur_patterns.h"

namespace vellumark {

const std::vector<BlurSpotPattern>& blur_spot_patterns() {
  static const std::vector<BlurSpotPattern> patterns = [] {
    std::vector<BlurSpotPattern> list;
    list.push_back({"email", Regex(R"((?i)\b[a-z0-9._%+\-]+@[a-z0-9.\-]+\.[a-z]{2,}\b)")});
    // 13 to 19 digits, at most one space or hyphen between two of them: payment cards.
    list.push_back({"card", Regex(R"((?:\d[ \-]?){12,18}\d)")});
    // Three groups of four digits: a national identity number form.
    list.push_back({"id", Regex(R"(\b\d{4}\s\d{4}\s\d{4}\b)")});
    // Five capitals, four digits, one capital: a tax account number form.
    list.push_back({"id", Regex(R"(\b[A-Z]{5}\d{4}[A-Z]\b)")});
    // 3-2-4 digits with hyphens: a social security number form.
    list.push_back({"id", Regex(R"(\b\d{3}-\d{2}-\d{4}\b)")});
    list.push_back(
        {"phone", Regex(R"((?:\+\d{1,3}[\s\-]?)?(?:\(?\d{2,5}\)?[\s\-]?)?\d{3,5}[\s\-]?\d{4,5})")});
    return list;
  }();
  return patterns;
}

}  // namespace vellumark
