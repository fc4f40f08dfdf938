/*
 * Turns a JSON object into one typed job, or into the error for the first thing found wrong with
 * it. tool_job_from_json reads the kind, then asks a Fields view of the same object for that
 * kind's fields, and job_of joins the separate results into the job. The two name tables tie text
 * to positions, so their order must match the ToolJob alternatives and the PictureKind values.
 */
#include "desktop/commands/tools/tool_job.h"

#include <array>
#include <limits>

#include "core/base/path_text.h"
#include "desktop/commands/dispatcher/args.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

// Indexed by the variant index of ToolJob: a job holding alternative 3 is reported as "lock_pdf".
// A new or moved alternative needs its name at the same position, and tool_job_from_json must
// match that name too.
constexpr std::array<std::string_view, 11> kKinds = {
    "merge_pdfs",    "pick_pages", "rearrange", "lock_pdf", "searchable",     "images_to_pdf",
    "pdf_to_images", "shrink",     "convert",   "blur",     "strip_location",
};
// The position is the enum value: "jpeg" is found at 1 and becomes PictureKind 1, so swapping two
// names would silently select another format.
constexpr std::array<std::string_view, 4> kPictureKinds = {"png", "jpeg", "bmp", "tiff"};

std::unexpected<Error> invalid_type(const Json& value, std::string_view expected) {
  return fail(invalid_type_text(value, expected));
}

template <size_t N>
std::string one_of(const std::array<std::string_view, N>& names) {
  std::string out;
  for (std::string_view name : names) out += (out.empty() ? "`" : ", `") + std::string(name) + "`";
  return out;
}

// The fields of one job object.
class Fields {
 public:
  explicit Fields(const Json& object) : object_(object) {}

  // A key holding null counts as present, so it fails later as an invalid type, not as a missing
  // field. The pointer returned points into the job object.
  Result<const Json*> field(const char* key) const {
    auto it = object_.find(key);
    if (it == object_.end()) return fail(std::string("missing field `") + key + "`");
    return &*it;
  }

  Result<std::string> text(const char* key) const {
    auto value = field(key);
    if (!value) return fail(value.error());
    return read_text(**value);
  }
  Result<fs::path> path(const char* key) const {
    auto value = text(key);
    if (!value) return fail(value.error());
    return page_path(*value);
  }
  // One bad element fails the whole list; an empty array passes as an empty list. Order and
  // duplicates are kept.
  Result<Paths> paths(const char* key) const {
    auto value = field(key);
    if (!value) return fail(value.error());
    if (!(*value)->is_array()) return invalid_type(**value, "a sequence");
    Paths out;
    for (const Json& item : **value) {
      auto one = read_text(item);
      if (!one) return fail(one.error());
      auto path = page_path(*one);
      if (!path) return fail(path.error());
      out.push_back(std::move(*path));
    }
    return out;
  }
  template <class Int>
  Result<Int> integer(const char* key, std::string_view name) const {
    auto value = field(key);
    if (!value) return fail(value.error());
    return read_integer<Int>(**value, name);
  }

  static Result<std::string> read_text(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
  }

  // A JSON integer within the type's range; a fraction (1.5, and also 1.0) is no integer.
  template <class Int>
  static Result<Int> read_integer(const Json& value, std::string_view name) {
    if (!value.is_number_integer()) return invalid_type(value, name);
    // Unsigned values are compared as unsigned, because one above the int64 maximum would not
    // survive being read as int64. For a u8, 300 fails against 255; for a u32, -1 takes the signed
    // branch and fails against 0.
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <=
                                static_cast<std::uint64_t>(std::numeric_limits<Int>::max())
                          : value.get<std::int64_t>() >=
                                    static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
                                value.get<std::int64_t>() <=
                                    static_cast<std::int64_t>(std::numeric_limits<Int>::max());
    if (!fits)
      return fail("invalid value: integer `" + value.dump() + "`, expected " + std::string(name));
    return value.is_number_unsigned() ? static_cast<Int>(value.get<std::uint64_t>())
                                      : static_cast<Int>(value.get<std::int64_t>());
  }

  // Whole numbers pass too, so 1 reads as 1.0.
  static Result<float> read_f32(const Json& value) {
    if (!value.is_number()) return invalid_type(value, "f32");
    return static_cast<float>(value.get<double>());
  }

  // An array of exactly `size` elements.
  static Result<const Json*> tuple(const Json& value, size_t size) {
    const std::string expected = "a tuple of size " + std::to_string(size);
    if (!value.is_array()) return invalid_type(value, expected);
    // Callers index the elements without a further check, so the exact length has to be settled
    // here.
    if (value.size() != size)
      return fail("invalid length " + std::to_string(value.size()) + ", expected " + expected);
    return &value;
  }

  // [[3, 90], [1, 0]] becomes page 3 with turn 90, then page 1 with turn 0. The numbers are held
  // only to the u32 and i32 ranges here.
  Result<std::vector<PageTurn>> order(const char* key) const {
    auto value = field(key);
    if (!value) return fail(value.error());
    if (!(*value)->is_array()) return invalid_type(**value, "a sequence");
    std::vector<PageTurn> out;
    for (const Json& item : **value) {
      auto pair = tuple(item, 2);
      if (!pair) return fail(pair.error());
      auto page = read_integer<std::uint32_t>((**pair)[0], "u32");
      if (!page) return fail(page.error());
      auto turn = read_integer<std::int32_t>((**pair)[1], "i32");
      if (!turn) return fail(turn.error());
      out.push_back({*page, *turn});
    }
    return out;
  }

  Result<std::vector<BlurArea>> spots(const char* key) const {
    auto value = field(key);
    if (!value) return fail(value.error());
    if (!(*value)->is_array()) return invalid_type(**value, "a sequence");
    std::vector<BlurArea> out;
    for (const Json& item : **value) {
      auto four = tuple(item, 4);
      if (!four) return fail(four.error());
      std::array<float, 4> numbers{};
      for (size_t i = 0; i < 4; ++i) {
        auto number = read_f32((**four)[i]);
        if (!number) return fail(number.error());
        numbers[i] = *number;
      }
      // The numbers fill BlurArea in its member order, so reordering those members would change
      // what the JSON means.
      out.push_back({numbers[0], numbers[1], numbers[2], numbers[3]});
    }
    return out;
  }

  Result<PictureKind> picture_kind_of(const char* key) const {
    auto value = field(key);
    if (!value) return fail(value.error());
    if (!(*value)->is_string()) return invalid_type(**value, "variant identifier");
    const std::string name = (*value)->get<std::string>();
    // The match is exact, so "jpg" or "PNG" is refused with the list of accepted names.
    for (size_t i = 0; i < kPictureKinds.size(); ++i)
      if (name == kPictureKinds[i]) return static_cast<PictureKind>(i);
    return fail("unknown variant `" + name + "`, expected one of " + one_of(kPictureKinds));
  }

 private:
  // Borrowed, not copied: the object must outlive this view.
  const Json& object_;
};

// Builds a job from fields that each either read or fail; the first failure in the field
// order is the reason.
template <class Job, class... Reads>
Result<ToolJob> job_of(Reads&&... reads) {
  std::optional<Error> error;
  auto take = [&](auto&& read) {
    if (!read && !error) error = read.error();
    using V = std::remove_cvref_t<decltype(*read)>;
    // A failed read yields an empty value only so that the job can still be built; the error check
    // below then discards that job.
    return read ? std::move(*read) : V{};
  };
  // Braces evaluate their elements left to right, which function arguments do not promise, so the
  // field order decides the reported error: a shrink job with no "files" and a quality of 300
  // names the missing field.
  Job job{take(std::forward<Reads>(reads))...};
  if (error) return fail(*error);
  return ToolJob(std::move(job));
}

}  // namespace

std::string_view tool_job_kind(const ToolJob& job) {
  return kKinds[job.index()];
}

// PickPagesJob, RearrangeJob, LockPdfJob and BlurJob give false, and so does a new job type until
// it is listed here.
bool has_units(const ToolJob& job) {
  return std::holds_alternative<MergePdfsJob>(job) || std::holds_alternative<SearchableJob>(job) ||
         std::holds_alternative<ImagesToPdfJob>(job) ||
         std::holds_alternative<PdfToImagesJob>(job) || std::holds_alternative<ShrinkJob>(job) ||
         std::holds_alternative<ConvertJob>(job) || std::holds_alternative<StripLocationJob>(job);
}

Result<ToolJob> tool_job_from_json(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "internally tagged enum ToolJob");
  const Fields f(value);
  auto kind_value = f.field("kind");
  if (!kind_value) return fail(kind_value.error());
  if (!(*kind_value)->is_string()) return invalid_type(**kind_value, "variant identifier");
  const std::string kind = (*kind_value)->get<std::string>();
  // The reads in each call must follow the member order of the job, since job_of fills it by
  // position. Keys that a kind does not ask for are ignored.
  if (kind == "merge_pdfs") return job_of<MergePdfsJob>(f.paths("files"));
  if (kind == "pick_pages") return job_of<PickPagesJob>(f.path("file"), f.text("choice"));
  if (kind == "rearrange") return job_of<RearrangeJob>(f.path("file"), f.order("order"));
  if (kind == "lock_pdf") return job_of<LockPdfJob>(f.path("file"), f.text("password"));
  if (kind == "searchable") return job_of<SearchableJob>(f.path("file"));
  if (kind == "images_to_pdf") return job_of<ImagesToPdfJob>(f.paths("files"));
  if (kind == "pdf_to_images") return job_of<PdfToImagesJob>(f.path("file"));
  if (kind == "shrink")
    return job_of<ShrinkJob>(f.paths("files"), f.integer<std::uint32_t>("max_side", "u32"),
                             f.integer<std::uint8_t>("quality", "u8"));
  if (kind == "convert") return job_of<ConvertJob>(f.paths("files"), f.picture_kind_of("to"));
  if (kind == "blur") return job_of<BlurJob>(f.path("file"), f.spots("spots"));
  if (kind == "strip_location") return job_of<StripLocationJob>(f.paths("files"));
  return fail("unknown variant `" + kind + "`, expected one of " + one_of(kKinds));
}

}  // namespace vellumark::app
