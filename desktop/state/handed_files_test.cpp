/*
 * Checks exact matching, the skipping of empty paths and the dropping of the oldest path once the
 * limit is passed.
 */
#include "desktop/state/handed_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumark::app {
namespace {

TEST(HandedFiles, KeepsTheMostRecentPathsExactlyAsHanded) {
  HandedFiles handed;
  const std::vector<std::string> first = {"/home/a/one.png", "", "/home/a/two.png"};
  handed.add(first);
  EXPECT_TRUE(handed.contains("/home/a/one.png"));
  EXPECT_TRUE(handed.contains("/home/a/two.png"));
  EXPECT_FALSE(handed.contains(""));
  EXPECT_FALSE(handed.contains("/home/a/one.png/"));
  EXPECT_FALSE(handed.contains("/home/a/ONE.png"));

  // "one" handed again is the newest: the limit pushes "two" out first.
  const std::vector<std::string> again = {"/home/a/one.png"};
  handed.add(again);
  std::vector<std::string> many;
  // Makes kLimit - 1 = 999 paths. With "two" and "one" already held that is 1001, so exactly one
  // path, the oldest, has to go.
  for (std::size_t i = 0; i + 1 < HandedFiles::kLimit; ++i)
    many.push_back("/home/a/many/" + std::to_string(i) + ".png");
  handed.add(many);
  EXPECT_FALSE(handed.contains("/home/a/two.png"));
  EXPECT_TRUE(handed.contains("/home/a/one.png"));
  EXPECT_TRUE(handed.contains("/home/a/many/0.png"));
  // The record is full at 1000 and "one" is now its oldest path, so a single new path pushes it
  // out.
  const std::vector<std::string> one_more = {"/home/a/last.png"};
  handed.add(one_more);
  EXPECT_FALSE(handed.contains("/home/a/one.png"));
  EXPECT_TRUE(handed.contains("/home/a/last.png"));
}

}  // namespace
}  // namespace vellumark::app
