/*
 * Turns picture files into bytes the tools can read, and has the words read from pictures held in
 * memory. read_picture goes by the content first and looks at the name only to let HEIF photos
 * through, which leave it as JPEG. ocr_picture lends the recogniser a file owned by a PrivateCopy,
 * made in one of the folders that ocr_scratch gives. Failed recognition ends in an empty list, a
 * failed read in a text for the user.
 */
#include "desktop/commands/tools/picture_input.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

#include "core/base/file_calls.h"
#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/tools/image_library.h"
#include "desktop/commands/tools/tool_files.h"
#include "desktop/ocr/recognize.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

bool has_heif_extension(const fs::path& path) {
  const std::string extension = ascii_lower(path.extension().native());
  return extension == ".heic" || extension == ".heif";
}

// A folder made for one recognition, with the copy of the picture in it; both are removed
// when this ends.
class PrivateCopy {
 public:
  // Each member is set as soon as its step succeeds, so the destructor removes just what was made,
  // however far this got.
  PrivateCopy(const OcrScratch& scratch, std::string_view bytes, bool jpeg) {
    for (const fs::path& parent : {scratch.runtime_dir, scratch.data_dir}) {
      if (parent.empty()) continue;
      std::string folder = (parent / "vellumark-ocr-XXXXXX").native();
      if (::mkdtemp(folder.data()) != nullptr) {
        folder_ = folder;
        break;
      }
    }
    if (folder_.empty()) return;
    std::string file = (folder_ / (jpeg ? "pictureXXXXXX.jpg" : "pictureXXXXXX.png")).native();
    // 4 is the length of ".jpg" and of ".png", the part after the X's that mkstemps must leave
    // alone; another extension needs its own length.
    const int fd = ::mkstemps(file.data(), 4);
    if (fd < 0) return;
    // Set before the writing, so that a half-written file is removed too.
    file_ = file;
    bool whole = true;
    // write may take only part of the bytes, so the rest is offered again. An interrupted call is
    // repeated with the same bytes; a result of 0 counts as failure, or the loop might never end.
    for (std::string_view left = bytes; whole && !left.empty();) {
      const ssize_t n = file_calls::write(fd, left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      whole = n > 0;
      if (whole) left.remove_prefix(static_cast<size_t>(n));
    }
    // close comes first in the condition so that it runs even after a failed write; its own
    // failure can be a late write error.
    whole = ::close(fd) == 0 && whole;
    written_ = whole;
  }
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;
  ~PrivateCopy() {
    // The file goes first because rmdir removes only an empty folder.
    if (!file_.empty()) ::unlink(file_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }

  // The copy's path when it was written whole.
  std::optional<fs::path> path() const {
    return written_ ? std::optional<fs::path>(file_) : std::nullopt;
  }

 private:
  fs::path folder_;
  fs::path file_;
  bool written_ = false;
};

}  // namespace

Result<InputPicture> read_picture(const fs::path& path) {
  auto bytes = read_input_file(path);
  if (!bytes) return fail(bytes.error());
  if (const std::optional<PictureKind> kind = picture_kind(*bytes))
    return InputPicture{std::move(*bytes), *kind};
  if (!has_heif_extension(path))
    return fail("\"" + file_name_or_empty(path) + "\" isn't a picture Vellumark can open.");
  // Only the HEIF decoder may read these bytes: a file named .heic that holds some other
  // format is no iPhone picture.
  if (trusted_loader(*bytes) != "VipsForeignLoadHeifBuffer")
    return fail(std::string(kHeicFailedText));
  auto picture = decode_picture(*bytes);
  if (!picture) return fail(std::string(kHeicFailedText));
  auto jpeg = encode_jpeg(*picture, 92);
  if (!jpeg) return fail(std::string(kHeicFailedText));
  return InputPicture{std::move(*jpeg), PictureKind::Jpeg};
}

std::vector<OcrLine> ocr_picture(const TextRecognizer* recognizer, std::string_view bytes,
                                 const OcrScratch& scratch) {
  if (recognizer == nullptr) return {};
  // The file exists until this object is destroyed on return, so the recogniser must be done with
  // it by then.
  const PrivateCopy copy(scratch, bytes, picture_kind(bytes) == PictureKind::Jpeg);
  const std::optional<fs::path> path = copy.path();
  if (!path) {
    logger("vellumark_app::tools")->warn("no private place for a picture's words; none read");
    return {};
  }
  auto lines = recognize_text(*recognizer, path->native());
  if (!lines) return {};
  return std::move(*lines);
}

OcrScratch ocr_scratch(const fs::path& data_dir) {
  OcrScratch scratch;
  scratch.data_dir = data_dir;
  // Read once by each job; nothing in this program sets the environment after start.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    scratch.runtime_dir = runtime;
  return scratch;
}

}  // namespace vellumark::app
