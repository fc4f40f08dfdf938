#include "core/base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumark {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  // RFC 4648, section 10, and bytes that use the last two letters and every byte value.
  struct Case {
    std::string bytes;
    std::string text;
  };
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},
      {std::string("\0\0", 2), "AAA="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
  }
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

TEST(Base64, RefusesEveryTextThatIsNotACanonicalEncoding) {
  for (const char* text : {
           "Zg",        // no padding
           "Zg=",       // short padding
           "Z===",      // one letter cannot make a byte
           "Zg==Zg==",  // padding inside
           "Zm9v\n",    // white space
           "Zm 9",      //
           "Zm9-",      // the URL alphabet
           "Zm9_",      //
           "Zh==",      // unused bits set
           "Zm9=",      //
           "====",      //
           "Zm9v=",     // a length that is no multiple of four
       }) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace vellumark
