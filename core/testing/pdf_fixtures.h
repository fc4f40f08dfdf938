#pragma once
// PDFs with structure made on the spot for the PDF tools' tests (written with qpdf): page
// trees with inherited attributes, rotations, pictures, bookmarks, form fields, stray
// objects and encryption. Plain text PDFs are in documents.h.
//
// The makers throw on failure (a test that cannot make its fixture cannot run).

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vellumark::testing {

struct FixtureImage {
  enum class Kind {
    jpeg,        // DCTDecode with `jpeg` as its data
    flate_rgb,   // 8-bit DeviceRGB, Flate-compressed, every pixel `rgb`
    flate_grey,  // 8-bit DeviceGray, Flate-compressed, every pixel rgb[0]
    one_bit,     // 1-bit DeviceGray
  };
  Kind kind = Kind::jpeg;
  int width = 0;
  int height = 0;
  std::string jpeg;
  std::array<unsigned char, 3> rgb = {200, 100, 50};
  bool short_data = false;  // Flate data one row short of Width × Height
};

struct FixturePage {
  std::string text;  // lines of Helvetica 12 pt
  std::optional<std::array<int, 4>> media_box;
  std::optional<int> rotate;          // an Integer Rotate of its own
  std::optional<double> rotate_real;  // a Real Rotate of its own
  std::vector<FixtureImage> images;   // image XObjects drawn on the page
  bool form_xobject = false;          // a Form XObject among its resources too
  bool no_resources = false;          // no Resources of its own (nor inherited)
};

struct FixturePdf {
  std::vector<FixturePage> pages;
  // When any of these is set, the pages hang under an intermediate page tree node that
  // holds them: the MediaBox, the Rotate, and (tree_resources) the font resources, which
  // the pages then lack.
  std::optional<std::array<int, 4>> tree_media_box;
  std::optional<int> tree_rotate;
  bool tree_resources = false;
  bool outline = false;  // a bookmark to the first page
  bool form = false;     // a text field whose widget sits on the first page
  std::string orphan;    // an object no other refers to, holding this text
  // Encryption: none when both passwords are empty.
  std::string user_password;
  std::string owner_password;
  int revision = 6;  // 4 (AES-128) or 6 (AES-256)
};

std::string build_pdf(const FixturePdf& pdf);

// A PDF written by hand: `objects` are the bodies of objects 1, 2, … (object 1 is the
// catalogue), with a cross-reference table and a trailer without an /ID.
std::string pdf_of_objects(const std::vector<std::string>& objects);
// A content stream object that shows `text` in the font /F1.
std::string text_stream(const std::string& text);
// A one-page PDF written by hand, without an /ID in its trailer.
std::string pdf_without_id(const std::string& text);

// Outside checkers run on PDF bytes (written to a temporary file first).
// `qpdf --check`: exit code 0 when the file is sound, 2 on errors, 3 on warnings.
int qpdf_check(const std::string& pdf, const std::string& password = "");
// `qpdf --show-encryption` with the password: what it reports, or its error.
std::string qpdf_show_encryption(const std::string& pdf, const std::string& password);
// `pdftotext -layout`: the text poppler reads, pages separated by form feeds; empty when it
// cannot read the file.
std::string pdftotext(const std::string& pdf, const std::string& password = "");

}  // namespace vellumark::testing
