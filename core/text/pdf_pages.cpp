#include "core/text/pdf_pages.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/base/work_meter.h"

namespace vellumark {
namespace {

// Poppler reports every oddity of a damaged file on standard error; those lines say nothing
// the caller can act on (the file simply gives no text), so they go to the debug log.
void quiet_poppler_errors() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(
        [](const std::string& message, void*) {
          logger("vellumark_core::extract")->debug("pdf reader: {}", message);
        },
        nullptr);
  });
}

// Appends text with white space collapsed, counting the other characters.
class Gatherer {
 public:
  explicit Gatherer(std::size_t enough) : enough_(enough) {}

  bool enough() const { return chars_ >= enough_; }

  void append(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size() && !enough();) {
      const std::size_t start = pos;
      if (is_white_space(decode_utf8(text, pos))) {
        space_pending_ = true;
        continue;
      }
      if (space_pending_ && !out_.empty()) out_ += ' ';
      space_pending_ = false;
      out_.append(text.substr(start, pos - start));
      ++chars_;
    }
  }
  void page_break() { space_pending_ = true; }

  std::string take() { return std::move(out_); }

 private:
  std::size_t enough_;
  std::size_t chars_ = 0;
  bool space_pending_ = false;
  std::string out_;
};

}  // namespace

std::optional<std::string> read_pdf_pages(const std::filesystem::path& path,
                                          std::size_t enough_chars) {
  quiet_poppler_errors();
  try {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
    // A document that needs a user password opens "locked" and has no readable pages.
    if (!doc || doc->is_locked()) return std::nullopt;
    Gatherer text(enough_chars);
    const int pages = doc->pages();
    for (int i = 0; i < pages && !text.enough(); ++i) {
      add_work(1);
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (!page) continue;
      poppler::byte_array utf8 =
          page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
      text.append(std::string_view(utf8.data(), utf8.size()));
      text.page_break();
    }
    return text.take();
  } catch (const std::bad_alloc&) {
    throw;  // the memory limit was reached: the reader was stopped, not given a bad file
  } catch (...) {
    return std::nullopt;
  }
}

bool pdf_page_text_lengths(std::string_view bytes, std::size_t cap,
                           const std::function<void(std::size_t length)>& on_page) {
  quiet_poppler_errors();
  try {
    if (bytes.size() > INT_MAX) return false;  // more than poppler can be given
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc || doc->is_locked()) return false;
    const int pages = doc->pages();
    for (int i = 0; i < pages; ++i) {
      add_work(1);
      std::size_t length = 0;
      if (std::unique_ptr<poppler::page> page(doc->create_page(i)); page) {
        const poppler::byte_array utf8 = page->text().to_utf8();
        length = std::min(cap, char_count(trim(std::string_view(utf8.data(), utf8.size()))));
      }
      on_page(length);
    }
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
}

}  // namespace vellumark
