#pragma once
// The patterns of private details that the blur finder looks for in the text lines read
// from a picture.

#include <string_view>
#include <vector>

#include "core/base/regex.h"

namespace vellumark {

struct BlurSpotPattern {
  std::string_view kind;  // "email", "card", "id" or "phone"
  Regex regex;
};

// The six patterns in the order the finder tests them: e-mail, card, the three identity
// number forms, phone. Compiled once on first use, then shared read-only between threads.
const std::vector<BlurSpotPattern>& blur_spot_patterns();

}  // namespace vellumark
