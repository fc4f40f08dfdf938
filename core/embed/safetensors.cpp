/*
 * Turns safetensors bytes into checked tensor views and converts their elements to floats. Mapping
 * a file, reading it and parsing a buffer all end in from_storage, which validates the header and
 * builds the views. The bytes stay in a heap-allocated Storage, so the spans inside the views
 * remain valid when the SafetensorsFile is moved. The name index holds positions in the sorted
 * tensor vector, so it is filled only after the sort. find and to_f32 rely on the checks made
 * there and do not repeat them.
 */
#include "core/embed/safetensors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/base/json.h"

namespace vellumark {

// The header length and the elements are copied straight into native integers and floats with no
// byte swapping.
static_assert(std::endian::native == std::endian::little,
              "safetensors data is little-endian and is read in place");

namespace {

// A header this large is not a model's: refuse it rather than parse megabytes of JSON.
constexpr uint64_t kMaxHeaderBytes = 100'000'000;

struct DtypeInfo {
  std::string_view name;
  Dtype dtype;
  size_t size;
};

// The sizes here decide how many bytes a shape must cover. Each Dtype enumerator needs a row, or
// info_of falls back to the first one.
constexpr DtypeInfo kDtypes[] = {
    {"BOOL", Dtype::kBool, 1}, {"U8", Dtype::kU8, 1},   {"I8", Dtype::kI8, 1},
    {"U16", Dtype::kU16, 2},   {"I16", Dtype::kI16, 2}, {"F16", Dtype::kF16, 2},
    {"BF16", Dtype::kBF16, 2}, {"U32", Dtype::kU32, 4}, {"I32", Dtype::kI32, 4},
    {"F32", Dtype::kF32, 4},   {"U64", Dtype::kU64, 8}, {"I64", Dtype::kI64, 8},
    {"F64", Dtype::kF64, 8},
};

const DtypeInfo& info_of(Dtype dtype) {
  for (const auto& info : kDtypes)
    if (info.dtype == dtype) return info;
  return kDtypes[0];
}

// The match is exact and case-sensitive. An empty result makes from_storage refuse the whole file.
std::optional<Dtype> dtype_from_name(std::string_view name) {
  for (const auto& info : kDtypes)
    if (info.name == name) return info.dtype;
  return std::nullopt;
}

std::string errno_text(int error) {
  return std::strerror(error);
}

// IEEE half precision to single precision, subnormals and infinities included.
float half_to_float(uint16_t h) {
  // Moves the sign from bit 15 to bit 31.
  uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
  uint32_t exponent = (h >> 10) & 0x1F;
  uint32_t mantissa = h & 0x3FF;
  uint32_t bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {
      // Subnormal: normalise the mantissa.
      int shift = 0;
      // Ends because the mantissa is not zero. For 0x0001 it shifts 10 times to reach 0x400, so
      // the exponent below is 127 - 15 - 10 + 1 = 103 and the value is 2^(103 - 127) = 2^-24.
      while ((mantissa & 0x400) == 0) {
        mantissa <<= 1;
        ++shift;
      }
      mantissa &= 0x3FF;
      bits = sign | static_cast<uint32_t>(127 - 15 - shift + 1) << 23 | mantissa << 13;
    }
  } else if (exponent == 0x1F) {
    // A zero mantissa gives infinity. Any other mantissa gives a NaN that keeps its payload bits.
    bits = sign | 0x7F800000u | mantissa << 13;
  } else {
    // Changes the exponent bias from 15 to 127: 0x3C00 has exponent 15, which becomes 127, giving
    // 1.0.
    bits = sign | (exponent + 127 - 15) << 23 | mantissa << 13;
  }
  return std::bit_cast<float>(bits);
}

// Copies each element out with memcpy because a tensor may start at an offset that is not aligned
// for T. Integers too wide for a float's 24-bit precision are rounded.
template <typename T>
void convert(std::span<const std::byte> bytes, std::vector<float>& out) {
  size_t n = bytes.size() / sizeof(T);
  out.resize(n);
  for (size_t i = 0; i < n; ++i) {
    T value;
    std::memcpy(&value, bytes.data() + i * sizeof(T), sizeof(T));
    out[i] = static_cast<float>(value);
  }
}

}  // namespace

std::string_view dtype_name(Dtype dtype) {
  return info_of(dtype).name;
}

// An empty shape gives 1, the single element of a scalar, and a zero dimension gives 0. The
// product is not checked here, since from_storage refuses shapes that overflow.
size_t TensorView::element_count() const {
  size_t n = 1;
  for (int64_t d : shape) n *= static_cast<size_t>(d);
  return n;
}

std::vector<float> to_f32(const TensorView& tensor) {
  std::vector<float> out;
  const auto bytes = tensor.bytes;
  switch (tensor.dtype) {
    case Dtype::kF32:
      out.resize(bytes.size() / 4);
      // An empty tensor is skipped because memcpy must not be given a null pointer, even for zero
      // bytes.
      if (!out.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
      break;
    case Dtype::kF16:
    case Dtype::kBF16: {
      out.resize(bytes.size() / 2);
      for (size_t i = 0; i < out.size(); ++i) {
        uint16_t h;
        std::memcpy(&h, bytes.data() + 2 * i, 2);
        // BF16 is the upper half of a 32-bit float, so a shift is enough: 0x3F80 becomes
        // 0x3F800000, which is 1.0.
        out[i] = tensor.dtype == Dtype::kF16 ? half_to_float(h)
                                             : std::bit_cast<float>(static_cast<uint32_t>(h) << 16);
      }
      break;
    }
    case Dtype::kF64:
      convert<double>(bytes, out);
      break;
    case Dtype::kBool:
    case Dtype::kU8:
      convert<uint8_t>(bytes, out);
      break;
    case Dtype::kI8:
      convert<int8_t>(bytes, out);
      break;
    case Dtype::kU16:
      convert<uint16_t>(bytes, out);
      break;
    case Dtype::kI16:
      convert<int16_t>(bytes, out);
      break;
    case Dtype::kU32:
      convert<uint32_t>(bytes, out);
      break;
    case Dtype::kI32:
      convert<int32_t>(bytes, out);
      break;
    case Dtype::kU64:
      convert<uint64_t>(bytes, out);
      break;
    case Dtype::kI64:
      convert<int64_t>(bytes, out);
      break;
  }
  return out;
}

// The bytes behind a file: a read-only mapping or a buffer.
struct SafetensorsFile::Storage {
  std::vector<std::byte> buffer;
  // Null when the bytes are in buffer, and also for an empty file, which is not mapped at all.
  void* mapping = nullptr;
  size_t mapping_size = 0;
  // Tensor name to position in the file's sorted tensors_.
  std::unordered_map<std::string, size_t> index;

  ~Storage() {
    if (mapping != nullptr) munmap(mapping, mapping_size);
  }
  std::span<const std::byte> bytes() const {
    if (mapping != nullptr) return {static_cast<const std::byte*>(mapping), mapping_size};
    return buffer;
  }
};

// These members are defined here because destroying the unique_ptr needs the complete Storage
// type, which the header only declares.
SafetensorsFile::SafetensorsFile(std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}
SafetensorsFile::SafetensorsFile(SafetensorsFile&&) noexcept = default;
SafetensorsFile& SafetensorsFile::operator=(SafetensorsFile&&) noexcept = default;
SafetensorsFile::~SafetensorsFile() = default;

// The result points into tensors_, so it must not outlive the file object's tensors.
const TensorView* SafetensorsFile::find(std::string_view name) const {
  auto it = storage_->index.find(std::string(name));
  return it == storage_->index.end() ? nullptr : &tensors_[it->second];
}

Result<SafetensorsFile> SafetensorsFile::map(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("could not open " + path.string() + ": " + errno_text(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // Saved before close, which may overwrite errno.
    int error = errno;
    ::close(fd);
    return fail("could not read " + path.string() + ": " + errno_text(error));
  }
  auto storage = std::make_unique<Storage>();
  size_t size = static_cast<size_t>(st.st_size);
  // mmap rejects a zero length, so an empty file goes on without a mapping and is reported by
  // from_storage as too short.
  if (size > 0) {
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) {
      int error = errno;
      ::close(fd);
      return fail("could not map " + path.string() + ": " + errno_text(error));
    }
    storage->mapping = mapping;
    storage->mapping_size = size;
  }
  ::close(fd);  // the mapping keeps the file's pages reachable
  // The storage owns the mapping from here on, so a failed parse also unmaps it.
  auto file = from_storage(std::move(storage));
  if (!file) return fail(path.string(), file.error());
  return file;
}

Result<SafetensorsFile> SafetensorsFile::read(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("could not open " + path.string() + ": " + errno_text(errno));
  std::vector<std::byte> bytes;
  std::byte chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal interrupted the read before any data arrived, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return fail("could not read " + path.string() + ": " + errno_text(error));
    }
    // Zero means end of file. A short count does not, which is why the loop goes on until then.
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  auto file = parse(std::move(bytes));
  if (!file) return fail(path.string(), file.error());
  return file;
}

Result<SafetensorsFile> SafetensorsFile::parse(std::vector<std::byte> bytes) {
  auto storage = std::make_unique<Storage>();
  storage->buffer = std::move(bytes);
  return from_storage(std::move(storage));
}

Result<SafetensorsFile> SafetensorsFile::from_storage(std::unique_ptr<Storage> storage) {
  const auto bytes = storage->bytes();
  // Must come first: it covers the 8-byte copy and keeps the subtraction of 8 below from wrapping.
  if (bytes.size() < 8) return fail("invalid safetensors data: the file is too short");
  uint64_t header_size;
  std::memcpy(&header_size, bytes.data(), 8);
  // The 8 is subtracted from the file size rather than added to the claimed length, because a
  // length near 2^64 would wrap in the sum and pass.
  if (header_size > kMaxHeaderBytes || header_size > bytes.size() - 8)
    return fail("invalid safetensors data: header length " + std::to_string(header_size) +
                " exceeds the file");
  std::string_view header(reinterpret_cast<const char*>(bytes.data()) + 8, header_size);
  auto json = parse_json_strict(header);
  if (!json) return fail("invalid safetensors header", json.error());
  if (!json->is_object()) return fail("invalid safetensors header: not an object");

  // Offsets in the header count from the end of the header, not from the start of the file.
  const auto data = bytes.subspan(8 + header_size);
  // Only the pointer to the storage moves, so the spans taken above still point at the same bytes.
  SafetensorsFile file(std::move(storage));
  for (const auto& [name, entry] : json->items()) {
    if (name == "__metadata__") continue;
    auto bad = [&name](const std::string& why) {
      return fail("invalid safetensors header: tensor " + name + ": " + why);
    };
    if (!entry.is_object()) return bad("not an object");
    auto dtype_it = entry.find("dtype");
    auto shape_it = entry.find("shape");
    auto offsets_it = entry.find("data_offsets");
    if (dtype_it == entry.end() || !dtype_it->is_string()) return bad("no dtype");
    auto dtype = dtype_from_name(dtype_it->get_ref<const std::string&>());
    if (!dtype) return bad("unsupported dtype " + dtype_it->get<std::string>());
    if (shape_it == entry.end() || !shape_it->is_array()) return bad("no shape");
    if (offsets_it == entry.end() || !offsets_it->is_array() || offsets_it->size() != 2 ||
        !(*offsets_it)[0].is_number_unsigned() || !(*offsets_it)[1].is_number_unsigned())
      return bad("no data_offsets");

    TensorView view;
    view.name = name;
    view.dtype = *dtype;
    // The element count is multiplied with overflow checks: a header may claim anything.
    uint64_t count = 1;
    for (const auto& dim : *shape_it) {
      if (!dim.is_number_unsigned()) return bad("bad shape");
      uint64_t d = dim.get<uint64_t>();
      // Tests by division so that the product never wraps: with count and d both 2^32, the limit
      // is 2^32 - 1 and the shape is refused. The zero test prevents a division by zero.
      if (d != 0 && count > std::numeric_limits<uint64_t>::max() / d) return bad("bad shape");
      count *= d;
      view.shape.push_back(static_cast<int64_t>(d));
    }
    uint64_t begin = (*offsets_it)[0].get<uint64_t>();
    uint64_t end = (*offsets_it)[1].get<uint64_t>();
    uint64_t element_size = info_of(*dtype).size;
    // With begin <= end <= data.size() established, end - begin cannot wrap and the subspan stays
    // inside the data.
    if (begin > end || end > data.size()) return bad("data_offsets outside the data");
    // The range must fit exactly: F32 with shape [2] needs 2 * 4 = 8 bytes, neither more nor less.
    if (count > std::numeric_limits<uint64_t>::max() / element_size ||
        end - begin != count * element_size)
      return bad("data_offsets do not match the shape");
    view.bytes = data.subspan(begin, end - begin);
    file.tensors_.push_back(std::move(view));
  }
  // All views point into one block, so address order is file order. Tensors that start at the same
  // byte, such as empty ones, have no fixed order between them.
  std::sort(file.tensors_.begin(), file.tensors_.end(),
            [&](const auto& a, const auto& b) { return a.bytes.data() < b.bytes.data(); });
  // Positions are final only after the sort.
  for (size_t i = 0; i < file.tensors_.size(); ++i)
    file.storage_->index.emplace(file.tensors_[i].name, i);
  return file;
}

}  // namespace vellumark
