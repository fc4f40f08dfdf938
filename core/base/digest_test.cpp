#include "core/base/digest.h"

#include <gtest/gtest.h>

namespace vellumark {
namespace {

TEST(DigestTest, Sha256OfKnownTexts) {
  // FIPS 180-2 examples.
  EXPECT_EQ(hex_lower(sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_lower(sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Fed in pieces, the same digest as in one.
  Sha256 pieces;
  pieces.update("ab");
  pieces.update("");
  pieces.update("c");
  EXPECT_EQ(pieces.finish(), sha256("abc"));
}

TEST(DigestTest, Base64WithPadding) {
  // RFC 4648, section 10, and bytes that use "+" and "/" and are not text.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf\x00", 4), "+/+/AA=="},
  };
  for (const auto& [bytes, encoded] : cases) EXPECT_EQ(base64(bytes), encoded) << encoded;
  EXPECT_EQ(data_url("image/jpeg", "\xff\xd8"), "data:image/jpeg;base64,/9g=");
}

}  // namespace
}  // namespace vellumark
