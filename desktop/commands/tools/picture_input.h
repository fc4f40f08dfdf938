#pragma once
// Pictures as the offline tools take them in: the bytes of a picture file in a kind the
// tools read (a HEIC or HEIF photo converted to JPEG on the way), and the words read from a
// picture held in memory.
//
// Thread-safe; nothing is kept between calls.

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/tools/picture.h"
#include "desktop/ocr/ocr_line.h"
#include "desktop/platform/text_recognizer.h"

namespace vellumark::app {

inline constexpr std::string_view kHeicFailedText =
    "That iPhone picture (HEIC) couldn't be opened.";

// A picture as a tool reads it: the bytes of a PNG, JPEG, BMP or TIFF picture and that kind.
struct InputPicture {
  std::string bytes;
  PictureKind kind = PictureKind::Png;
};

// Reads the picture file at `path` (read_input_file and its text). Bytes whose content is a
// PNG, JPEG, BMP or TIFF picture are taken as they are, whatever the name. Otherwise a name
// ending in ".heic" or ".heif" (any case) is decoded in memory by the HEIF decoder, turned
// upright as the file says and within the picture memory limit, and encoded as a JPEG of
// quality 92 without metadata; when that decoder refuses the bytes, kHeicFailedText. Any
// other file is "“name” isn't a picture Vellumark can open." with straight quotes.
Result<InputPicture> read_picture(const std::filesystem::path& path);

// Where ocr_picture puts its private copies of the picture: a new folder of mode 0700 in
// `runtime_dir` (the user's runtime folder) when that is given and usable, else in
// `data_dir`.
struct OcrScratch {
  std::filesystem::path runtime_dir;
  std::filesystem::path data_dir;
};

// The lines that `recognizer` reads in the picture `bytes`, which it reads from a file: the
// bytes go to a file of mode 0600 and a name of its own ("….jpg" for a JPEG, "….png"
// otherwise) in a new private folder, removed again with the folder whatever happens.
// Never fails: no recogniser, a picture it cannot read, or a copy that cannot be written
// give no lines.
std::vector<OcrLine> ocr_picture(const TextRecognizer* recognizer, std::string_view bytes,
                                 const OcrScratch& scratch);

// The scratch places of this process: $XDG_RUNTIME_DIR when it names an absolute folder,
// and the data folder.
OcrScratch ocr_scratch(const std::filesystem::path& data_dir);

}  // namespace vellumark::app
