// The program's own asset table against the pages folder it was built from: every file
// served byte for byte, each stream read alike by the brotli program, the script hashes as
// openssl computes them, exact keys, damaged streams refused, and what the shell sends.
#include "desktop/assets/embedded_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/testing/command.h"
#include "core/testing/temp_dir.h"
#include "desktop/assets/page_serving.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

using vellumark::testing::read_file;
using vellumark::testing::run_command;
using vellumark::testing::TempDir;
using vellumark::testing::write_file;

// Every file of the assembled folder by its key.
std::map<std::string, fs::path> folder_files() {
  // Keys are formed by the same rule as in `asset_table_source`, so the two sides can be compared
  // as text. The map also puts them in key order, whatever order the directory is listed in.
  std::map<std::string, fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(VELLUMARK_PAGES_DIR))
    if (e.is_regular_file())
      files["/" + e.path().lexically_relative(VELLUMARK_PAGES_DIR).generic_string()] = e.path();
  return files;
}

// The window size that a stream's header declares (RFC 7932, 9.2).
int window_bits(std::string_view stream) {
  // `at` throws on an empty stream instead of reading past its end. The fields are taken from the
  // low bits upwards: a first byte whose low four bits are 1011 has bit 0 set and n = 5, which
  // gives 17 + 5 = 22.
  const auto b = static_cast<unsigned char>(stream.at(0));
  if ((b & 1) == 0) return 16;
  if (const int n = (b >> 1) & 7; n != 0) return 17 + n;
  // Reached only when the low four bits are 0001; the next three bits then choose 17 or a small
  // window, such as 8 + 2 = 10 for m = 2.
  const int m = (b >> 4) & 7;
  return m == 0 ? 17 : 8 + m;
}

TEST(EmbeddedPagesTest, EveryFileOfTheFolderIsServedByteForByte) {
  const AssetTable& table = embedded_page_assets();
  const auto files = folder_files();
  // Without a lower bound, an empty or wrong folder would let the loops below pass with nothing
  // compared.
  ASSERT_GE(files.size(), 30u);
  std::set<std::string> keys;
  for (const AssetEntry& e : table.entries()) keys.insert(std::string(e.key));
  // A set drops duplicates, so equal sizes mean that no key occurs twice in the table.
  EXPECT_EQ(keys.size(), table.entries().size());
  std::set<std::string> expected;
  for (const auto& [key, path] : files) expected.insert(key);
  // Comparing whole sets catches both a file the table lacks and an entry with no file behind it.
  EXPECT_EQ(keys, expected);
  TempDir tmp;
  for (const auto& [key, path] : files) {
    SCOPED_TRACE(key);
    const std::string bytes = read_file(path);
    auto got = table.get(key);
    ASSERT_TRUE(got);
    // Comparing inside EXPECT_TRUE keeps a failure from printing whole files, some of them binary.
    EXPECT_TRUE(*got == bytes) << "the served bytes differ from the file";
    const AssetEntry* entry = table.find(key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(window_bits(entry->stream), 22);
    // The brotli program, not our decoder, reads the stream back to the same bytes.
    const fs::path stream = tmp / "stream.br";
    write_file(stream, std::string(entry->stream));
    const fs::path decoded = tmp / "decoded";
    // Both paths are reused for each file, so -f is needed to overwrite the previous round's
    // output.
    auto r = run_command({"brotli", "-d", "-f", "-o", decoded.string(), stream.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(read_file(decoded) == bytes) << "brotli -d gives other bytes";
  }
}

TEST(EmbeddedPagesTest, TheScriptHashesAreThoseOfOpensslSortedForEveryPage) {
  std::vector<std::string> expected;
  for (const auto& [key, path] : folder_files()) {
    if (!key.ends_with(".js")) continue;
    // The path goes in as $0 and is expanded inside quotes, so spaces or shell characters in it
    // are not interpreted.
    auto r =
        run_command({"sh", "-c", "openssl dgst -sha256 -binary \"$0\" | base64", path.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // Cuts the newline that base64 prints after the digest. A SHA-256 digest is 32 bytes, or 44
    // base64 characters, which fit on one line.
    expected.push_back("'sha256-" + r.output.substr(0, r.output.find('\n')) + "'");
  }
  ASSERT_FALSE(expected.empty());
  // The files come in key order, while the table's list is ordered by the hash text.
  std::ranges::sort(expected);
  const AssetTable& table = embedded_page_assets();
  // Pages have no inline scripts of their own, and a key without a list gets the same.
  std::vector<std::string> pages = {"/js/app.js"};
  for (const auto& [key, path] : folder_files())
    if (key.ends_with(".html")) pages.push_back(key);
  for (const std::string& page : pages) {
    std::vector<std::string> got;
    for (const PolicyHash& h : table.hashes_for(page)) {
      EXPECT_EQ(h.kind, PolicyHash::Kind::script);
      // 8 characters of "'sha256-", 44 of base64 and the closing quote make 53.
      EXPECT_EQ(h.value.size(), 53u);
      got.emplace_back(h.value);
    }
    // Vector equality checks order and count too, so an additional hash for one page would fail
    // here.
    EXPECT_EQ(got, expected) << page;
  }
}

TEST(EmbeddedPagesTest, OnlyTheExactKeyFindsAnAsset) {
  const AssetTable& table = embedded_page_assets();
  const auto files = folder_files();
  ASSERT_TRUE(files.contains("/index.html"));
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& [key, path] : files) {
    EXPECT_NE(table.find(key), nullptr) << key;
    std::string capital = key;
    // Index 1 is the first character after the leading slash, so "/js/app.js" becomes
    // "/Js/app.js".
    capital[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[1])));
    for (const std::string& near : {key.substr(1), capital, upper(key), "/" + key, key + "/",
                                    key.substr(0, key.size() - 1), key + " "}) {
      // A variant can be a real key: `capital` equals the key itself when that character is
      // already upper case or not a letter.
      if (files.contains(near)) continue;
      EXPECT_EQ(table.find(near), nullptr) << near;
      EXPECT_FALSE(table.get(near)) << near;
    }
  }
  // Folders have no entries, and the empty key still gets a candidate slot, so these rely on the
  // key comparison in `find`.
  for (const char* key : {"/", "", "/js/", "/js/views"}) EXPECT_EQ(table.find(key), nullptr) << key;
}

// The design preview's sample data stays in the source tree: the program answers only from
// the user's memory.
TEST(EmbeddedPagesTest, NoSampleDataIsHeld) {
  const AssetTable& table = embedded_page_assets();
  // The prefix covers whatever the preview folder might hold; the names below also cover copies
  // placed under /js/.
  for (const AssetEntry& e : table.entries()) EXPECT_FALSE(e.key.starts_with("/preview/")) << e.key;
  for (const char* key : {"/js/mock-a.js", "/js/mock-b.js", "/preview/samples.js", "/preview/mock-a.js"})
    EXPECT_EQ(table.find(key), nullptr) << key;
}

TEST(EmbeddedPagesTest, ADamagedStreamGivesNothing) {
  const AssetEntry* entry = embedded_page_assets().find("/js/app.js");
  ASSERT_NE(entry, nullptr);
  const std::string stream(entry->stream);
  // The intact stream has to decode first, or the refusals below would prove nothing about the
  // damage.
  ASSERT_TRUE(decompress_asset(stream));
  const auto png = embedded_page_assets().get("/img/icon.png");
  ASSERT_TRUE(png);
  // The cases reach different exits of `decompress_asset`. The empty and shortened streams leave
  // the decoder asking for more input, while the two with something appended finish decoding with
  // input left over. The last one feeds in the decompressed image, which is not a brotli stream.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"empty", ""},
      {"one byte short", stream.substr(0, stream.size() - 1)},
      {"cut in the middle", stream.substr(0, stream.size() / 2)},
      {"the header alone", stream.substr(0, 1)},
      {"followed by more", stream + "x"},
      {"followed by itself", stream + stream},
      {"not brotli", *png},
  };
  for (const auto& [what, bytes] : damaged) EXPECT_FALSE(decompress_asset(bytes)) << what;
}

TEST(EmbeddedPagesTest, PagesGoOutWithTheHashesInTheirScriptSources) {
  const AssetTable& table = embedded_page_assets();
  // The script directive stands between two others, so the expected text also shows that the
  // hashes go at its end and leave its neighbours alone.
  const std::string policy = "default-src 'self'; script-src 'self'; connect-src 'self'";
  auto page = serve_asset(table, "/index.html", policy);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime, "text/html; charset=utf-8");
  std::string hashes;
  // The leading space on each hash matches how sources are separated, so the joined text can
  // follow 'self' directly.
  for (const PolicyHash& h : table.hashes_for("/index.html")) hashes += " " + std::string(h.value);
  EXPECT_EQ(page->policy,
            "default-src 'self'; script-src 'self'" + hashes + "; connect-src 'self'");
  struct Case {
    const char* key;
    const char* type;
  };
  // Only the HTML page above gets a widened policy; these assets are expected to carry the policy
  // exactly as passed in.
  for (const Case& c : {Case{"/js/app.js", "text/javascript; charset=utf-8"},
                        Case{"/css/app.css", "text/css; charset=utf-8"},
                        Case{"/fonts/Inter-Variable.woff2", "font/woff2"},
                        Case{"/fonts/Inter-LICENSE.txt", "text/plain; charset=utf-8"},
                        Case{"/img/icon.png", "image/png"}}) {
    auto asset = serve_asset(table, c.key, policy);
    ASSERT_TRUE(asset) << c.key;
    EXPECT_EQ(asset->mime, c.type) << c.key;
    EXPECT_EQ(asset->policy, policy) << c.key;
  }
  EXPECT_FALSE(serve_asset(table, "/missing.js", policy));
}

TEST(EmbeddedPagesTest, HashesWidenTheirOwnDirective) {
  const PolicyHash script{PolicyHash::Kind::script, "'sha256-a'"};
  const PolicyHash style{PolicyHash::Kind::style, "'sha256-b'"};
  struct Case {
    std::string policy;
    std::vector<PolicyHash> hashes;
    std::string expected;
  };
  // In order: hashes are appended to an existing directive; a missing script-src is added at the
  // end, starting from the sources of default-src; with no default-src either, it holds the hash
  // alone. The fourth case matches the directive name whatever its case, tidies the spacing, drops
  // the final semicolon and sends each kind to its own directive. The last leaves the policy as it
  // was.
  const std::vector<Case> cases = {
      {"script-src 'self'", {script}, "script-src 'self' 'sha256-a'"},
      {"default-src 'self' data:; img-src data:",
       {script},
       "default-src 'self' data:; img-src data:; script-src 'self' data: 'sha256-a'"},
      {"img-src data:", {script}, "img-src data:; script-src 'sha256-a'"},
      {"Script-Src 'self' ;style-src 'self';",
       {script, style},
       "Script-Src 'self' 'sha256-a'; style-src 'self' 'sha256-b'"},
      {"script-src 'self'", {}, "script-src 'self'"},
  };
  for (const Case& c : cases) EXPECT_EQ(policy_with_hashes(c.policy, c.hashes), c.expected);
}

}  // namespace
}  // namespace vellumark::app
