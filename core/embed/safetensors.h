#pragma once
// Reader of the safetensors format: an 8-byte little-endian header length, a JSON header
// naming each tensor's element type, shape and byte range, then the raw tensor bytes.
//
// A SafetensorsFile owns its bytes (memory-mapped or read into memory) and the tensor views
// that point into them; the views live as long as the file object. Every byte range and
// size in the header is checked against the data before a view is made, so a corrupt or
// hostile file gives a failure, never a read out of bounds.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace vellumark {

enum class Dtype { kBool, kU8, kI8, kU16, kI16, kF16, kBF16, kU32, kI32, kF32, kU64, kI64, kF64 };

// The header's name of a type ("F32", "U8", ...).
std::string_view dtype_name(Dtype dtype);

struct TensorView {
  std::string name;
  Dtype dtype = Dtype::kF32;
  std::vector<int64_t> shape;        // empty for a scalar
  std::span<const std::byte> bytes;  // exactly element_count() elements of dtype

  size_t element_count() const;
};

// The tensor's values as 32-bit floats, whatever its element type (integers and booleans
// are converted by value).
std::vector<float> to_f32(const TensorView& tensor);

class SafetensorsFile {
 public:
  // Memory-maps the file: the tensors are paged in only when read.
  static Result<SafetensorsFile> map(const std::filesystem::path& path);
  // Reads the whole file into memory.
  static Result<SafetensorsFile> read(const std::filesystem::path& path);
  // Parses bytes held in memory.
  static Result<SafetensorsFile> parse(std::vector<std::byte> bytes);

  SafetensorsFile(SafetensorsFile&&) noexcept;
  SafetensorsFile& operator=(SafetensorsFile&&) noexcept;
  ~SafetensorsFile();

  // The tensors in the order of their byte ranges in the file.
  const std::vector<TensorView>& tensors() const { return tensors_; }
  // The tensor of that name, or null.
  const TensorView* find(std::string_view name) const;

 private:
  struct Storage;
  SafetensorsFile(std::unique_ptr<Storage> storage);
  static Result<SafetensorsFile> from_storage(std::unique_ptr<Storage> storage);

  std::unique_ptr<Storage> storage_;
  std::vector<TensorView> tensors_;
};

}  // namespace vellumark
