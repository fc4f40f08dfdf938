#include "core/base/json_compact.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "core/base/json.h"

namespace vellumark {
namespace {

// Writes each value as the parser reads it. The value's writer lists an object's keys in
// sorted order, so the text can be followed only while its keys come sorted and each once;
// the first key out of order stops the reading, and the caller then builds the value.
class CompactWriter {
 public:
  explicit CompactWriter(std::string& out) : out_(out) {}

  bool unsorted() const { return unsorted_; }

  bool null() {
    value();
    out_ += "null";
    return true;
  }
  bool boolean(bool v) {
    value();
    out_ += v ? "true" : "false";
    return true;
  }
  bool number_integer(Json::number_integer_t v) { return integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return integer(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) {
    value();
    out_ += Json(v).dump();  // the value's own float writer (and "null" where not finite)
    return true;
  }
  bool string(Json::string_t& v) {
    value();
    append_json_string(out_, v);
    return true;
  }
  bool binary(Json::binary_t&) { return false; }  // never in a JSON text
  bool start_object(std::size_t) { return open('{', true); }
  bool end_object() { return close('}'); }
  bool start_array(std::size_t) { return open('[', false); }
  bool end_array() { return close(']'); }
  bool key(Json::string_t& k) {
    Open& o = open_.back();
    if (o.has_key && !(std::string_view(o.last_key) < std::string_view(k))) {
      unsorted_ = true;
      return false;
    }
    if (o.has_key) out_ += ',';
    o.has_key = true;
    o.last_key = k;
    append_json_string(out_, k);
    out_ += ':';
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  struct Open {
    bool object = false;
    bool has_key = false;    // objects: a key was written
    bool has_value = false;  // arrays: an element was written
    std::string last_key;
  };

  // Before each value: the comma between elements of an array.
  void value() {
    if (open_.empty() || open_.back().object) return;
    if (open_.back().has_value) out_ += ',';
    open_.back().has_value = true;
  }

  template <class T>
  bool integer(T v) {
    value();
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    out_.append(digits, end);
    return true;
  }

  bool open(char sign, bool object) {
    if (open_.size() >= kMaxJsonDepth) return false;  // as parse_json refuses it
    value();
    out_ += sign;
    open_.push_back(Open{object, false, false, {}});
    return true;
  }

  bool close(char sign) {
    out_ += sign;
    open_.pop_back();
    return true;
  }

  std::string& out_;
  std::vector<Open> open_;
  bool unsorted_ = false;
};

}  // namespace

bool append_compact_json(std::string& out, std::string_view text) {
  const std::size_t before = out.size();
  CompactWriter writer(out);
  bool read = false;
  try {
    read = Json::sax_parse(text.begin(), text.end(), &writer);
  } catch (const Json::exception&) {
    read = false;
  }
  if (read) return true;
  out.resize(before);
  if (!writer.unsorted()) return false;
  auto value = parse_json(text);
  if (!value) return false;
  try {
    out += value->dump();
  } catch (const Json::exception&) {
    out.resize(before);
    return false;
  }
  return true;
}

}  // namespace vellumark
