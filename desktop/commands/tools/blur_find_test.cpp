/*
 * Checks the search on hand-made lines, without a picture or a recogniser: which kinds are found,
 * where their areas lie, and how they are written as JSON.
 */
#include "desktop/commands/tools/blur_find.h"

#include <gtest/gtest.h>

namespace vellumark::app {
namespace {

std::vector<std::string> kinds(const std::vector<BlurSpot>& spots) {
  std::vector<std::string> out;
  for (const BlurSpot& spot : spots) out.push_back(spot.kind);
  return out;
}

// Each text is one line, and the kinds must match in order as well as in number, so an extra or
// missing spot fails the case.
TEST(BlurSpots, FindsEachKindWithItsChecks) {
  using Kinds = std::vector<std::string>;
  struct Case {
    const char* text;
    Kinds kinds;
  } cases[] = {
      {"Card 4111 1111 1111 1111 ok", {"card"}},  // passes the Luhn check
      {"Card 4111 1111 1111 1112 ok", {"id"}},    // fails it: its first twelve are an id
      {"4111111111111111", {"card"}},             // a card in one run of digits
      {"ssn 123-45-6789", {"id"}},
      {"pan ABCDE1234F", {"id"}},
      {"call 0123456789 now", {"phone"}},  // 10 digits
      {"call 12345678 now", {}},           // 8 digits
      {"mail ann@example.com and bob@example.org", {"email", "email"}},
      {"nothing private here", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kinds(find_blur_spots({{c.text, 0, 0, 1, 0.1f}})), c.kinds) << c.text;
}

TEST(BlurSpots, ASpotIsItsCharactersShareOfTheLineWidenedByHalfACharacter) {
  // 20 characters; the address takes the first 15.
  const OcrLine twenty{"ann@example.com and!", 0.1f, 0.2f, 0.5f, 0.05f};
  const std::vector<BlurSpot> spots = find_blur_spots({twenty});
  ASSERT_EQ(spots.size(), 1u);
  EXPECT_FLOAT_EQ(spots[0].x, 0.1f) << "cut at the line's start";
  // Only the right side gains half a character, since the left is cut: 0.5 × 15.5 / 20 = 0.3875.
  EXPECT_FLOAT_EQ(spots[0].w, 0.5f * 15.5f / 20);
  EXPECT_FLOAT_EQ(spots[0].y, 0.2f);
  EXPECT_FLOAT_EQ(spots[0].h, 0.05f);
  // Offsets count characters, not bytes.
  const std::vector<BlurSpot> after_accents = find_blur_spots({{"éé 123-45-6789", 0, 0, 1, 1}});
  ASSERT_EQ(after_accents.size(), 1u);
  // The number starts at character 3 of 14, less the half. Counted in bytes it would start at 5.
  EXPECT_FLOAT_EQ(after_accents[0].x, 2.5f / 14);
}

TEST(BlurSpots, WriteTheirNumbersShortAndNonFiniteOnesAsNull) {
  const BlurSpot spot{"card", 0.1f, 0.85f, std::numeric_limits<float>::infinity(), 0.5f};
  // 0.1f widened to a double would print as 0.10000000149011612; the short form keeps 0.1.
  EXPECT_EQ(to_json(spot).dump(), R"({"kind":"card","x":0.1,"y":0.85,"w":null,"h":0.5})");
  EXPECT_TRUE(passes_luhn("4111-1111-1111-1111"));
  EXPECT_FALSE(passes_luhn("4111-1111-1111-1112"));
}

}  // namespace
}  // namespace vellumark::app
