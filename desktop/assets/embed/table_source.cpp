#include "desktop/assets/embed/table_source.h"

#include <brotli/encode.h>
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "core/base/digest.h"
#include "core/base/regular_file.h"
#include "desktop/assets/embed/perfect_hash.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

constexpr int kWindowBits = 22;
constexpr std::size_t kMaxFileBytes = 64u << 20;

struct File {
  std::string key;
  std::string bytes;
  std::string stream;
};

BrotliEncoderMode mode_for(std::string_view key) {
  for (std::string_view text : {".html", ".js", ".css", ".txt", ".json", ".svg"})
    if (key.ends_with(text)) return BROTLI_MODE_TEXT;
  if (key.ends_with(".woff2")) return BROTLI_MODE_FONT;
  return BROTLI_MODE_GENERIC;
}

Result<std::string> compress(std::string_view key, std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, kWindowBits, mode_for(key), bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return fail(fmt::format("could not compress {}", key));
  out.resize(size);
  return out;
}

// A string literal of any bytes: printable ASCII as it is, everything else as three-digit
// octal escapes (which, unlike hexadecimal ones, cannot swallow the characters after them).
void append_literal(std::string& out, std::string_view bytes) {
  constexpr std::size_t kLine = 96;
  out += '"';
  std::size_t line = 0;
  for (unsigned char c : bytes) {
    if (line >= kLine) {
      out += "\"\n    \"";
      line = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      ++line;
    } else {
      out += fmt::format("\\{:03o}", c);
      line += 4;
    }
  }
  out += '"';
}

std::string literal(std::string_view bytes) {
  std::string out;
  append_literal(out, bytes);
  return out;
}

}  // namespace

std::string script_hash(std::string_view bytes) {
  const auto digest = sha256(bytes);
  return "'sha256-" +
         base64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) +
         "'";
}

Result<std::string> asset_table_source(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return fail(fmt::format("{} is not a folder", folder.string()));
  std::vector<File> files;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    File f;
    f.key = "/" + it->path().lexically_relative(folder).generic_string();
    auto bytes = read_regular_file(it->path(), kMaxFileBytes);
    if (!bytes) return fail(fmt::format("could not read {}", it->path().string()));
    f.bytes = std::move(*bytes);
    files.push_back(std::move(f));
  }
  if (ec) return fail(fmt::format("could not list {}: {}", folder.string(), ec.message()));
  std::ranges::sort(files, {}, &File::key);
  for (File& f : files) {
    auto stream = compress(f.key, f.bytes);
    if (!stream) return fail(stream.error());
    f.stream = std::move(*stream);
  }
  std::vector<std::string> keys;
  for (const File& f : files) keys.push_back(f.key);
  auto index = build_perfect_hash(keys);
  if (!index) return fail(index.error());
  std::vector<std::string> hashes;
  for (const File& f : files)
    if (f.key.ends_with(".js")) hashes.push_back(script_hash(f.bytes));
  std::ranges::sort(hashes);

  std::string out =
      "// Written by vm-embed-pages from the assembled pages folder; do not edit.\n"
      "#include <cstdint>\n\n"
      "#include \"desktop/assets/embedded_pages.h\"\n\n"
      "namespace vellumark::app {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += fmt::format("// {}: {} bytes in {}\nconstexpr char kStream{}[] =\n    ", files[i].key,
                       files[i].bytes.size(), files[i].stream.size(), i);
    append_literal(out, files[i].stream);
    out += ";\n";
  }
  // A list becomes a constant array, or an empty span where it has no items (C++ has no
  // arrays of none).
  auto array = [&out](std::string_view type, std::string_view name,
                      const std::vector<std::string>& items) -> std::string {
    if (items.empty()) return fmt::format("std::span<const {}>{{}}", type);
    out += fmt::format("\nconstexpr {} {}[] = {{\n", type, name);
    for (const std::string& item : items) out += "    " + item + ",\n";
    out += "};\n";
    return std::string(name);
  };
  std::vector<std::string> entries, displacements, slots, script_hashes, pages;
  for (std::size_t i = 0; i < files.size(); ++i)
    entries.push_back(
        fmt::format("{{{}, {{kStream{}, sizeof kStream{} - 1}}}}", literal(files[i].key), i, i));
  for (std::uint32_t d : index->displacements) displacements.push_back(std::to_string(d));
  for (std::uint32_t s : index->slots) slots.push_back(std::to_string(s));
  for (const std::string& h : hashes)
    script_hashes.push_back(fmt::format("{{PolicyHash::Kind::script, {}}}", literal(h)));
  // No page has inline scripts: the policy refuses them, so every page's own list is empty.
  for (const File& f : files)
    if (f.key.ends_with(".html")) pages.push_back(fmt::format("{{{}, {{}}}}", literal(f.key)));
  const std::string entries_name = array("AssetEntry", "kEntries", entries);
  const std::string displacements_name = array("std::uint32_t", "kDisplacements", displacements);
  const std::string slots_name = array("std::uint32_t", "kSlots", slots);
  const std::string hashes_name = array("PolicyHash", "kScriptHashes", script_hashes);
  const std::string pages_name = array("PageHashes", "kPages", pages);
  out += fmt::format(
      "\n}}  // namespace\n\n"
      "const AssetTable& embedded_page_assets() {{\n"
      "  static const AssetTable table({}, PerfectHash{{{}, {}}}, {}, {});\n"
      "  return table;\n}}\n\n}}  // namespace vellumark::app\n",
      entries_name, displacements_name, slots_name, hashes_name, pages_name);
  return out;
}

}  // namespace vellumark::app
