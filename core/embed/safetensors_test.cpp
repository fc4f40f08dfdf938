/*
 * Checks the safetensors reader from two sides. Hand-made byte strings with one thing wrong each
 * must be refused by parse with a telling message. A file with one tensor per listed element type
 * must give the expected floats through find and to_f32, both mapped and read.
 */
#include "core/embed/safetensors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/testing/temp_dir.h"
#include "core/testing/tiny_model.h"

namespace vellumark {
namespace {

using ::testing::HasSubstr;

// A file of the given header text followed by `data_bytes` bytes of data.
std::vector<std::byte> file_bytes(const std::string& header, size_t data_bytes,
                                  std::optional<uint64_t> claimed_length = std::nullopt) {
  // A claimed length lets the prefix disagree with the real header size.
  uint64_t length = claimed_length.value_or(header.size());
  std::vector<std::byte> bytes(8 + header.size() + data_bytes, std::byte{0});
  std::memcpy(bytes.data(), &length, 8);
  std::memcpy(bytes.data() + 8, header.data(), header.size());
  return bytes;
}

TEST(SafetensorsTest, HostileHeadersAreRefusedBeforeAnyRead) {
  struct Case {
    std::string name;
    std::vector<std::byte> bytes;
    std::string message;
  };
  // Two F32 elements take 8 bytes, so this header is valid with exactly 8 bytes of data. Several
  // cases below reuse it with a wrong length or too little data.
  const std::string good = R"({"t":{"dtype":"F32","shape":[2],"data_offsets":[0,8]}})";
  // Two cases aim at wrap-around. UINT64_MAX - 4 plus the 8 prefix bytes would wrap to 3 and look
  // small. The shape 2^32 * 2^32 * 4 would wrap to 0 and seem to match the empty range [0,0].
  const Case cases[] = {
      {"too short", std::vector<std::byte>(5), "too short"},
      {"length past the end", file_bytes(good, 8, 1u << 20), "exceeds the file"},
      {"length near 2^64", file_bytes(good, 8, UINT64_MAX - 4), "exceeds the file"},
      {"not JSON", file_bytes("{\"t\":", 0), "invalid safetensors header"},
      {"not an object", file_bytes("[1,2]", 0), "not an object"},
      {"duplicate names",
       file_bytes(R"({"t":{"dtype":"U8","shape":[1],"data_offsets":[0,1]},)"
                  R"("t":{"dtype":"U8","shape":[1],"data_offsets":[0,1]}})",
                  1),
       "duplicate"},
      {"data past the end", file_bytes(good, 4), "outside the data"},
      {"offsets reversed",
       file_bytes(R"({"t":{"dtype":"U8","shape":[0],"data_offsets":[4,0]}})", 4),
       "outside the data"},
      {"size not the shape's",
       file_bytes(R"({"t":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", 8),
       "do not match the shape"},
      {"shape overflowing",
       file_bytes(R"({"t":{"dtype":"F32","shape":[4294967296,4294967296,4],"data_offsets":[0,0]}})",
                  0),
       "bad shape"},
      {"negative dimension",
       file_bytes(R"({"t":{"dtype":"F32","shape":[-1],"data_offsets":[0,0]}})", 0), "bad shape"},
      {"unknown type",
       file_bytes(R"({"t":{"dtype":"F8_E4M3","shape":[1],"data_offsets":[0,1]}})", 1),
       "unsupported dtype F8_E4M3"},
      {"no offsets", file_bytes(R"({"t":{"dtype":"F32","shape":[1]}})", 4), "no data_offsets"},
  };
  for (const auto& c : cases) {
    auto file = SafetensorsFile::parse(c.bytes);
    ASSERT_FALSE(file) << c.name;
    EXPECT_THAT(to_string(file.error()), HasSubstr(c.message)) << c.name;
  }
  // The control: the shared header is accepted once its data is complete, so the cases built on it
  // fail for their own change alone.
  EXPECT_TRUE(SafetensorsFile::parse(file_bytes(good, 8)));
}

TEST(SafetensorsTest, EveryElementTypeConvertsToFloat) {
  struct Case {
    std::string dtype;
    std::vector<uint8_t> bytes;  // little-endian
    std::vector<float> values;
  };
  // The bytes are lowest first: 00 00 C0 3F is 0x3FC00000, which is 1.5, and the BF16 pair 40 C0
  // is 0xC040, the top half of -3.0. The I8 byte 0x80 is -128, which shows that the sign is kept.
  const Case cases[] = {
      {"F32", {0x00, 0x00, 0xC0, 0x3F}, {1.5f}},
      {"F64", {0, 0, 0, 0, 0, 0, 0x04, 0xC0}, {-2.5f}},
      // 1.0, -2.0, the smallest subnormal (2^-24), infinity.
      {"F16",
       {0x00, 0x3C, 0x00, 0xC0, 0x01, 0x00, 0x00, 0x7C},
       {1.0f, -2.0f, 5.9604645e-8f, INFINITY}},
      {"BF16", {0x80, 0x3F, 0x40, 0xC0}, {1.0f, -3.0f}},
      {"U8", {0, 128, 255}, {0.0f, 128.0f, 255.0f}},
      {"I8", {0xFF, 0x80}, {-1.0f, -128.0f}},
      {"I64", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {-2.0f}},
      {"BOOL", {1, 0}, {1.0f, 0.0f}},
  };
  testing::TempDir dir;
  // The dtype string also serves as the tensor's name, so each case can look up its own tensor
  // below. This needs the dtypes in the table to be distinct.
  std::vector<testing::TensorBytes> tensors;
  for (const auto& c : cases)
    tensors.push_back({c.dtype,
                       c.dtype,
                       {static_cast<int64_t>(c.values.size())},
                       std::string(c.bytes.begin(), c.bytes.end())});
  testing::write_safetensors(dir / "t.safetensors", tensors);
  // The same answers whether the file is mapped or read.
  for (auto open : {&SafetensorsFile::map, &SafetensorsFile::read}) {
    auto file = open(dir / "t.safetensors");
    ASSERT_TRUE(file) << to_string(file.error());
    for (const auto& c : cases) {
      const TensorView* t = file->find(c.dtype);
      ASSERT_NE(t, nullptr) << c.dtype;
      // Exact comparison works because each expected value is representable as a float.
      EXPECT_EQ(to_f32(*t), c.values) << c.dtype;
    }
    EXPECT_EQ(file->find("missing"), nullptr);
  }
  // A missing file must come back as a failed result rather than an exception.
  auto absent = SafetensorsFile::map(dir / "absent.safetensors");
  ASSERT_FALSE(absent);
  EXPECT_THAT(absent.error().message, HasSubstr("could not open"));
}

}  // namespace
}  // namespace vellumark
