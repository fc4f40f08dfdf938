#include "desktop/commands/tools/tool_job.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellumark::app {
namespace {

Result<ToolJob> read(const char* text) {
  return tool_job_from_json(Json::parse(text));
}

TEST(ToolJobDecoding, ReadsEveryKindWithItsFields) {
  struct Case {
    const char* json;
    const char* kind;
  } cases[] = {
      {R"({"kind":"merge_pdfs","files":["/a.pdf","/b.pdf"]})", "merge_pdfs"},
      {R"({"kind":"pick_pages","file":"/a.pdf","choice":"1-2"})", "pick_pages"},
      {R"({"kind":"rearrange","file":"/a.pdf","order":[[2,90],[1,-90]]})", "rearrange"},
      {R"({"kind":"lock_pdf","file":"/a.pdf","password":" x "})", "lock_pdf"},
      {R"({"kind":"searchable","file":"/a.pdf"})", "searchable"},
      {R"({"kind":"images_to_pdf","files":[]})", "images_to_pdf"},
      {R"({"kind":"pdf_to_images","file":"/a.pdf"})", "pdf_to_images"},
      {R"({"kind":"shrink","files":["/a.jpg"],"max_side":0,"quality":255})", "shrink"},
      {R"({"kind":"convert","files":["/a.jpg"],"to":"tiff"})", "convert"},
      {R"({"kind":"blur","file":"/a.jpg","spots":[[0,0.5,1,1e40]]})", "blur"},
      {R"({"kind":"strip_location","files":["/a.jpg"],"extra":{"any":"thing"}})", "strip_location"},
  };
  for (const Case& c : cases) {
    auto job = read(c.json);
    ASSERT_TRUE(job) << c.json << ": " << job.error().message;
    EXPECT_EQ(tool_job_kind(*job), c.kind);
  }
  auto rearrange = std::get<RearrangeJob>(*read(cases[2].json));
  EXPECT_EQ(rearrange.order, (std::vector<PageTurn>{{2, 90}, {1, -90}}));
  EXPECT_EQ(std::get<LockPdfJob>(*read(cases[3].json)).password, " x ") << "kept as typed";
  EXPECT_EQ(std::get<ShrinkJob>(*read(cases[7].json)).quality, 255);
  EXPECT_EQ(std::get<ConvertJob>(*read(cases[8].json)).to, PictureKind::Tiff);
  const BlurArea spot = std::get<BlurJob>(*read(cases[9].json)).spots.at(0);
  EXPECT_EQ(spot.y, 0.5f);
  EXPECT_TRUE(std::isinf(spot.h)) << "a number past the 32-bit range";
}

TEST(ToolJobDecoding, RefusesWithTheReadersDescription) {
  struct Case {
    const char* json;
    const char* reason;
  } cases[] = {
      {R"("shrink")", "invalid type: string \"shrink\", expected internally tagged enum ToolJob"},
      {R"({"files":[]})", "missing field `kind`"},
      {R"({"kind":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"kind":"Shrink","files":[]})",
       "unknown variant `Shrink`, expected one of `merge_pdfs`, `pick_pages`, `rearrange`, "
       "`lock_pdf`, `searchable`, `images_to_pdf`, `pdf_to_images`, `shrink`, `convert`, `blur`, "
       "`strip_location`"},
      {R"({"kind":"shrink","files":["/a.jpg"],"max_side":10})", "missing field `quality`"},
      {R"({"kind":"shrink","files":["/a.jpg"],"max_side":10,"quality":300})",
       "invalid value: integer `300`, expected u8"},
      {R"({"kind":"shrink","files":["/a.jpg"],"max_side":-1,"quality":80})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"shrink","files":["/a.jpg"],"max_side":4294967296,"quality":80})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"shrink","files":["/a.jpg"],"max_side":1.0,"quality":80})",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"kind":"shrink","files":"/a.jpg","max_side":1,"quality":80})",
       "invalid type: string \"/a.jpg\", expected a sequence"},
      {R"({"kind":"merge_pdfs","files":["/a.pdf",null]})", "invalid type: null, expected a string"},
      {R"({"kind":"pick_pages","file":"/a.pdf","choice":2})",
       "invalid type: integer `2`, expected a string"},
      {R"({"kind":"rearrange","file":"/a.pdf","order":[[1,0,0]]})",
       "invalid length 3, expected a tuple of size 2"},
      {R"({"kind":"rearrange","file":"/a.pdf","order":[[1]]})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"kind":"rearrange","file":"/a.pdf","order":[{"page":1}]})",
       "invalid type: map, expected a tuple of size 2"},
      {R"({"kind":"rearrange","file":"/a.pdf","order":[[1,2147483648]]})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"kind":"rearrange","file":"/a.pdf","order":[[-1,0]]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"blur","file":"/a.jpg","spots":[[0,0,1]]})",
       "invalid length 3, expected a tuple of size 4"},
      {R"({"kind":"blur","file":"/a.jpg","spots":[[0,0,1,"1"]]})",
       "invalid type: string \"1\", expected f32"},
      {R"({"kind":"convert","files":[],"to":"gif"})",
       "unknown variant `gif`, expected one of `png`, `jpeg`, `bmp`, `tiff`"},
      {R"({"kind":"convert","files":[],"to":"JPEG"})",
       "unknown variant `JPEG`, expected one of `png`, `jpeg`, `bmp`, `tiff`"},
      {R"({"kind":"lock_pdf","password":"x"})", "missing field `file`"},
  };
  for (const Case& c : cases) {
    auto job = read(c.json);
    ASSERT_FALSE(job) << c.json;
    EXPECT_EQ(job.error().message, c.reason) << c.json;
  }
}

}  // namespace
}  // namespace vellumark::app
