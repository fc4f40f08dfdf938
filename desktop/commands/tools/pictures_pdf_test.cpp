// Pictures into a PDF and a PDF's pictures out of it, through tool_run: how each kind of
// picture is stored, read back from the written PDF, and which pages count as pictures.
#include "desktop/commands/tools/pictures_pdf.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "core/testing/pdf_fixtures.h"
#include "core/testing/pictures.h"
#include "core/tools/jpeg_segments.h"
#include "desktop/commands/tools/tool_commands_test.h"

namespace vellumark::app {
namespace {

using testing::Answer;
using testing::pdf_stream;
using testing::ToolCommands;
using vellumark::testing::encode;
using vellumark::testing::quadrant_picture;
using vellumark::testing::read_file;
using vellumark::testing::write_file;

// The picture on a page of a written PDF, as its image stream holds it.
struct StoredImage {
  std::string filter;
  long long width = 0;
  long long height = 0;
  std::string data;     // as stored
  std::string samples;  // decoded (Flate only): 8-bit RGB, row by row from the top

  std::string corner_colour(int corner) const {
    const vips::VImage image = vips::VImage::new_from_memory(
        const_cast<char*>(samples.data()), samples.size(), static_cast<int>(width),
        static_cast<int>(height), 3, VIPS_FORMAT_UCHAR);
    return vellumark::testing::corner_colour(image, corner);
  }
};

std::vector<StoredImage> stored_images(const std::string& pdf) {
  QPDF q;
  q.processMemoryFile("result.pdf", pdf.data(), pdf.size());
  std::vector<StoredImage> images;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
    for (auto& [name, stream] : page.getImages()) {
      QPDFObjectHandle dict = stream.getDict();
      StoredImage image{dict.getKey("/Filter").getName(), dict.getKey("/Width").getIntValue(),
                        dict.getKey("/Height").getIntValue()};
      const auto raw = stream.getRawStreamData();
      image.data.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
      if (image.filter == "/FlateDecode") {
        const auto decoded = stream.getStreamData(qpdf_dl_generalized);
        image.samples.assign(reinterpret_cast<const char*>(decoded->getBuffer()),
                             decoded->getSize());
      }
      images.push_back(std::move(image));
    }
  }
  return images;
}

// A JPEG without EXIF in colour is embedded as it is; one that EXIF turns is stored upright
// as samples; a grey one is written again in colour; a PNG, even of one pixel, is samples.
TEST_F(ToolCommands, EachPictureIsStoredAsAViewerShowsItUpright) {
  const vips::VImage picture = quadrant_picture(80, 60);
  const std::string photo = encode(picture, ".jpg");
  const std::string grey = encode(picture.colourspace(VIPS_INTERPRETATION_B_W), ".jpg");
  write_file(dir / "photo.jpg", photo);
  write_file(dir / "turned.jpg",
             vellumark::testing::jpeg_with_details(picture, {.orientation = 6}));
  write_file(dir / "grey.jpg", grey);
  write_file(dir / "dot.png", encode(quadrant_picture(1, 1), ".png"));
  const char* names[] = {"photo.jpg", "turned.jpg", "grey.jpg", "dot.png"};
  OrderedJson files = OrderedJson::array();
  for (const char* name : names) files.push_back(path(name));
  const Answer a = run({{"kind", "images_to_pdf"}, {"files", files}});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.value["message"], "Put 4 pictures into photo (pdf).pdf.");
  const std::string pdf = read_file(dir / "photo (pdf).pdf");
  EXPECT_EQ(vellumark::testing::qpdf_check(pdf), 0);

  const std::vector<StoredImage> images = stored_images(pdf);
  ASSERT_EQ(images.size(), std::size(names));
  const StoredImage& as_read = images[0];
  EXPECT_EQ(as_read.filter, "/DCTDecode");
  EXPECT_EQ(as_read.data, photo) << "byte for byte";
  EXPECT_EQ(as_read.width, 80);

  // Turned 90° clockwise: 60 wide, what was bottom left now top left.
  const StoredImage& upright = images[1];
  EXPECT_EQ(upright.filter, "/FlateDecode");
  EXPECT_EQ(upright.width, 60);
  EXPECT_EQ(upright.height, 80);
  ASSERT_EQ(upright.samples.size(), 60u * 80 * 3);
  EXPECT_EQ(upright.corner_colour(0), "blue");
  EXPECT_EQ(upright.corner_colour(1), "red");

  const StoredImage& coloured = images[2];
  EXPECT_EQ(coloured.filter, "/DCTDecode");
  EXPECT_NE(coloured.data, grey);
  EXPECT_EQ(jpeg_layout(coloured.data).components.size(), 3u) << "three components";
  EXPECT_EQ(jpeg_layout(grey).components.size(), 1u);

  const StoredImage& dot = images[3];
  EXPECT_EQ(dot.filter, "/FlateDecode");
  EXPECT_EQ(dot.width, 1);
  EXPECT_EQ(dot.height, 1);
  EXPECT_EQ(dot.samples, std::string("\xFF\x00\x00", 3)) << "one red pixel";
}

// A page whose one picture is stored in an encoding that is no picture file (a fax's, here)
// cannot be saved as it is, and counts as left out.
TEST_F(ToolCommands, AFaxEncodedPageIsLeftOut) {
  const std::string jpeg = encode(quadrant_picture(80, 60), ".jpg");
  // The page is judged by its picture's filter: the fax data is not decoded.
  const std::string fax(16, '\xFF');
  auto image = [](const std::string& entries, const std::string& data) {
    return pdf_stream("/Type /XObject /Subtype /Image /Width 80 /Height 60 " + entries, data);
  };
  write_file(dir / "scan.pdf",
             vellumark::testing::pdf_of_objects({
                 "<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 60 45] >>",
                 "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im0 5 0 R >> >> "
                 "/Contents 7 0 R >>",
                 "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im0 6 0 R >> >> "
                 "/Contents 7 0 R >>",
                 image("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg),
                 image("/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                       "/DecodeParms << /K -1 /Columns 80 /Rows 60 >>",
                       fax),
                 pdf_stream("", "q 60 0 0 45 0 0 cm /Im0 Do Q"),
             }));
  const Answer a = run({{"kind", "pdf_to_images"}, {"file", path("scan.pdf")}});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.value["outputs"], OrderedJson::array({path("scan (page 1).jpg")}));
  EXPECT_EQ(a.value["message"], "Saved 1 picture. 1 page made of text were left out.");
  EXPECT_EQ(read_file(dir / "scan (page 1).jpg"), jpeg);
}

}  // namespace
}  // namespace vellumark::app
