// The messages between the page interface and the shell: what is read as a call, and what
// the scripts the shell runs in a page carry.
#include "desktop/platform/linux/page_bridge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/base/base64.h"

namespace vellumark::app {
namespace {

// Exactly 32 lower-case hexadecimal digits, so a refused case that uses it is refused for another
// reason.
const std::string kLoad = "0123456789abcdef0123456789abcdef";

// Goes through a table of messages first, then looks at the fields of one accepted message of each
// kind.
TEST(PageBridge, ReadsOnlyWellFormedCalls) {
  struct Case {
    std::string text;
    bool read;
  };
  // The ids sit on both sides of each limit: 0 is refused and 1 read, 9007199254740991 (2^53 - 1)
  // read and the next number refused. 18446744073709551615 fits only an unsigned 64-bit number, so
  // it exercises that branch of read_tag. The nested lists are no object, so they can yield no
  // tag.
  const Case cases[] = {
      {R"({"load":")" + kLoad + R"(","id":1,"cmd":"bootstrap","args":"{}"})", true},
      {R"({"load":")" + kLoad + R"(","id":9007199254740991,"cmd":"x","args":"{}"})", true},
      // No tag it could be answered by, or one the script never writes.
      {R"({"id":1,"cmd":"bootstrap","args":"{}"})", false},
      {R"({"load":")" + kLoad + R"(","cmd":"bootstrap","args":"{}"})", false},
      {R"({"load":"0123","id":1,"cmd":"bootstrap","args":"{}"})", false},
      {R"({"load":"\");alert(1);//0123456789abcdef012345","id":1,"cmd":"x","args":"{}"})", false},
      {R"({"load":"0123456789ABCDEF0123456789ABCDEF","id":1,"cmd":"x","args":"{}"})", false},
      {R"({"load":")" + kLoad + R"(","id":0,"cmd":"x","args":"{}"})", false},
      {R"({"load":")" + kLoad + R"(","id":-3,"cmd":"x","args":"{}"})", false},
      {R"({"load":")" + kLoad + R"(","id":1.5,"cmd":"x","args":"{}"})", false},
      {R"({"load":")" + kLoad + R"(","id":9007199254740992,"cmd":"x","args":"{}"})", false},
      {R"({"load":")" + kLoad + R"(","id":18446744073709551615,"cmd":"x","args":"{}"})", false},
      // The arguments travel as the page's own JSON text.
      {R"({"load":")" + kLoad + R"(","id":1,"cmd":"x","args":{}})", false},
      {R"({"load":")" + kLoad + R"(","id":1,"cmd":7,"args":"{}"})", false},
      {"", false},
      {"[]", false},
      {"{\"load\":", false},
      {std::string(300, '[') + std::string(300, ']'), false},
  };
  // The text is cut to 120 bytes to keep a failure readable; the nested lists alone are 600 bytes
  // long.
  for (const auto& c : cases)
    EXPECT_EQ(read_command_message(c.text).has_value(), c.read) << c.text.substr(0, 120);

  // The arguments are JSON inside JSON: reading the message removes one layer of escapes and
  // leaves an object text with the key "id" twice. Parsing and writing it again could drop one of
  // the two.
  auto m = read_command_message(R"({"load":")" + kLoad +
                                R"(","id":42,"cmd":"thread_detail","args":"{\"id\":1,\"id\":2}"})");
  // An ASSERT, because the lines below dereference the optional.
  ASSERT_TRUE(m);
  EXPECT_EQ(m->tag, (PageCallTag{kLoad, 42}));
  EXPECT_EQ(m->name, "thread_detail");
  EXPECT_EQ(m->args, R"({"id":1,"id":2})") << "handed on untouched, for the strict reading";

  // Unlike a command, a built-in call with unusable arguments is still read; it only loses them. A
  // missing command, as in the last check, refuses the message.
  auto b = read_builtin_message(R"({"load":")" + kLoad +
                                R"(","id":3,"facility":"window","command":"show","args":"x"})");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->facility, "window");
  EXPECT_EQ(b->command, "show");
  EXPECT_TRUE(b->args.is_object() && b->args.empty()) << "arguments that are no object: none";
  EXPECT_FALSE(read_builtin_message(R"({"load":")" + kLoad + R"(","id":3,"facility":"window"})"));
}

TEST(PageBridge, OnlyTheApplicationsOwnPages) {
  for (const char* uri : {"vellumark://app/index.html", "vellumark://app/quick.html?x=1"})
    EXPECT_TRUE(is_application_page(uri)) << uri;
  // The near misses cover a longer host, the prefix further inside the address, and texts shorter
  // than the prefix.
  for (const char* uri :
       {"vellumark://other/index.html", "vellumark://app.evil/index.html", "vellumark://appx/",
        "https://vellumark://app/", "about:blank", "file:///vellumark://app/", "", "vellumark:"})
    EXPECT_FALSE(is_application_page(uri)) << uri;
  EXPECT_EQ(origin_for_log("https://example.test/secret/path?q=private"), "https://example.test");
  EXPECT_EQ(origin_for_log("about:blank"), "about");
  // The line break inside the host becomes a question mark, and the path is cut off at the slash
  // after it.
  EXPECT_EQ(origin_for_log("https://a\nb.test/x"), "https://a?b.test");
  // 508 bytes with no slash after the host, so the cap of 64 is what ends the result.
  EXPECT_LE(origin_for_log("https://" + std::string(500, 'a')).size(), 64u);
}

TEST(PageBridge, EventNames) {
  for (const char* name : {"navigate", "quick-show", "a/b:c_d", "X9"})
    EXPECT_TRUE(valid_event_name(name)) << name;
  // The "é" fails because its UTF-8 bytes lie outside the ASCII ranges; the others each hold one
  // character that is not on the list, apart from the empty name.
  for (const char* name : {"", "a b", "a.b", "a\"b", "é", "a;b"})
    EXPECT_FALSE(valid_event_name(name)) << name;
}

TEST(PageBridge, ScriptsCarryTheTagAndTheValueAsJson) {
  // The reply's JSON must appear byte for byte, "</script>" included, since reply_script does no
  // escaping of its own.
  EXPECT_EQ(reply_script({kLoad, 7}, PageReply{true, R"({"a":[1,"</script>"]})"}),
            "window.__VELLUMARK_NATIVE__&&window.__VELLUMARK_NATIVE__.reply(\"" + kLoad +
                "\",7,true,{\"a\":[1,\"</script>\"]});");
  EXPECT_EQ(reply_script({kLoad, 8}, PageReply{false, R"("Command x not found")"}),
            "window.__VELLUMARK_NATIVE__&&window.__VELLUMARK_NATIVE__.reply(\"" + kLoad +
                "\",8,false,\"Command x not found\");");
  // Here the value is a Json rather than finished text, so the quotes inside it must come out
  // escaped.
  EXPECT_EQ(event_script("navigate", Json("search?q=\"x\"")),
            "window.__VELLUMARK_NATIVE__&&window.__VELLUMARK_NATIVE__.event(\"navigate\","
            "\"search?q=\\\"x\\\"\");");
  // The call's id, 2, does not appear in the script: the load and the channel number 5 are enough
  // to find the callback.
  EXPECT_EQ(channel_script({kLoad, 2}, 5, Json{{"event", "end"}}),
            "window.__VELLUMARK_NATIVE__&&window.__VELLUMARK_NATIVE__.channel(\"" + kLoad +
                "\",5,{\"event\":\"end\"});");
}

// The start of a PNG file: its signature and a header chunk of that size.
std::string png_start(std::uint32_t width, std::uint32_t height) {
  // The length is given because the text holds zero bytes; without it the string would end at the
  // first one.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // Most significant byte first, the order drag_picture reads: 256 becomes 00 00 01 00.
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(v >> shift));
  // These five bytes fill the header's 13, after four each for width and height. No checksum or
  // image data follows, which is enough here because drag_picture looks no further than the
  // height.
  return bytes + std::string("\x08\x06\0\0\0", 5);
}

TEST(PageBridge, TakesOnlyASmallPngAsTheDragPicture) {
  const std::string prefix = "data:image/png;base64,";
  struct Case {
    std::string address;
    bool taken;
  };
  // 256 is taken and 257 refused, and a height of 0 is refused. Cut to 20 bytes, the file still
  // has its width but not its height. The GIF case replaces the first six bytes and leaves the
  // size fields valid, so only the signature can refuse it. The padded picture is refused for the
  // length of its address, before any decoding.
  const Case cases[] = {
      {prefix + base64_encode(png_start(64, 64)), true},
      {prefix + base64_encode(png_start(1, 256)), true},
      {prefix + base64_encode(png_start(257, 64)), false},
      {prefix + base64_encode(png_start(64, 0)), false},
      {prefix + base64_encode(png_start(0x7fffffff, 0x7fffffff)), false},
      {prefix + base64_encode(png_start(64, 64).substr(0, 20)), false},
      {prefix + base64_encode("GIF89a" + png_start(64, 64).substr(6)), false},
      {"data:image/jpeg;base64," + base64_encode(png_start(64, 64)), false},
      {prefix + " " + base64_encode(png_start(64, 64)), false},
      {prefix + base64_encode(png_start(64, 64) + std::string(kLargestDragPictureAddress, 'x')),
       false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(drag_picture(c.address).has_value(), c.taken) << c.address.substr(0, 80);
  // Two different sides show that width and height are not swapped, and the bytes must come back
  // exactly as they were encoded.
  EXPECT_EQ(drag_picture(prefix + base64_encode(png_start(8, 9))),
            (DragPicture{png_start(8, 9), 8, 9}));
  // In the drag's arguments the picture may be left out, never given as something else.
  for (const Json& none : {Json::object(), Json{{"image", nullptr}}}) {
    auto read = read_drag_picture(none);
    // Two levels are checked: the Result must be a success, and the optional inside it empty.
    ASSERT_TRUE(read) << none.dump();
    EXPECT_FALSE(read->has_value()) << none.dump();
  }
  EXPECT_FALSE(read_drag_picture(Json{{"image", 7}}));
  // The prefix alone carries no picture bytes, so it is refused rather than taken as a picture
  // left out.
  EXPECT_FALSE(read_drag_picture(Json{{"image", "data:image/png;base64,"}}));
}

}  // namespace
}  // namespace vellumark::app
