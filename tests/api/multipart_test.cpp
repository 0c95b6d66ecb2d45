/*
 * Feeds the form-body parser bodies built in memory and checks which parts come out, in which
 * order, and which bodies are refused as a whole. The helper part() writes one part behind the
 * delimiter that kType announces, so the two must keep the same boundary. Parsed parts are
 * flattened by describe() into one string, which lets a case state its expected result as plain
 * text.
 */
#include "api/multipart.h"

#include <gtest/gtest.h>

namespace brevanto::api {
namespace {

// Parts as "name/filename/content-type=content;" for comparison.
std::string describe(const std::vector<FormPart>& parts) {
  std::string out;
  for (const FormPart& p : parts) out += p.name + "/" + p.filename + "/" + p.content_type + "=" + p.content + ";";
  return out;
}

const std::string kType = "multipart/form-data; boundary=XyZ";

// Writes no closing delimiter; the caller appends "--XyZ--" after the last part. Lines given in
// extra must each end in CRLF, because the blank line that ends the head follows directly.
std::string part(std::string_view disposition, std::string_view content, std::string_view extra = "") {
  return "--XyZ\r\nContent-Disposition: " + std::string(disposition) + "\r\n" + std::string(extra) + "\r\n" +
         std::string(content) + "\r\n";
}

TEST(Multipart, ReadsPartsInTheirOrder) {
  struct Case {
    std::string type;
    std::string body;
    std::string parts;
  };
  // The PDF content ends in "\r\n--Xy", one letter short of a delimiter, and must survive
  // unchanged. The last case has a closing delimiter alone: a valid form with no parts, not a
  // refusal.
  const Case cases[] = {
      {kType,
       part("form-data; name=\"b\"", "second-first") +
           part("form-data; name=\"file\"; filename=\"r.pdf\"", "%PDF\r\n--Xy",
                "Content-Type: application/pdf\r\n") +
           part("form-data; name=\"a\"", "") + "--XyZ--\r\n",
       "b//=second-first;file/r.pdf/application/pdf=%PDF\r\n--Xy;a//=;"},
      // Quoted boundary, parameter names in any case, unquoted values, escapes, preamble, epilogue.
      {"Multipart/Form-Data; charset=utf-8; BOUNDARY=\"XyZ\"",
       "preamble\r\n" + part("Form-Data; NAME=plain; filename=\"a\\\"b.txt\"", "x") + "--XyZ--epilogue",
       "plain/a\"b.txt/=x;"},
      {kType, "--XyZ--\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto parts = parse_multipart(c.type, c.body);
    ASSERT_TRUE(parts);
    EXPECT_EQ(describe(*parts), c.parts);
  }
}

TEST(Multipart, RefusesWhatIsNotAWholeFormBody) {
  std::string many;
  // Counts up to and including kMaxFormParts, which makes one part more than the limit.
  for (std::size_t i = 0; i <= kMaxFormParts; ++i) many += part("form-data; name=\"p\"", "v");
  many += "--XyZ--";
  struct Case {
    const char* name;
    std::string type;
    std::string body;
  };
  // The padding in "head too long" is as long as the whole limit, so the header's name and the
  // disposition line push the head over it.
  const Case cases[] = {
      {"no boundary", "multipart/form-data", part("form-data; name=\"a\"", "x") + "--XyZ--"},
      {"empty boundary", "multipart/form-data; boundary=", "----\r\n"},
      {"other boundary", kType, "--Other\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--Other--"},
      {"no closing delimiter", kType, part("form-data; name=\"a\"", "x")},
      {"content runs to the end", kType, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx"},
      {"no name", kType, part("form-data; filename=\"f\"", "x") + "--XyZ--"},
      {"not form-data", kType, part("attachment; name=\"a\"", "x") + "--XyZ--"},
      {"no disposition", kType, "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--"},
      {"head line without colon", kType, part("form-data; name=\"a\"", "x", "garbage\r\n") + "--XyZ--"},
      {"unclosed quote", kType, part("form-data; name=\"a", "x") + "--XyZ--"},
      {"head too long", kType,
       part("form-data; name=\"a\"", "x", "X-Pad: " + std::string(kMaxFormPartHead, 'p') + "\r\n") + "--XyZ--"},
      {"too many parts", kType, many},
      {"garbage after delimiter", kType, "--XyZ junk\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse_multipart(c.type, c.body));
  }
}

TEST(Multipart, RecognisesTheMediaType) {
  // Case, surrounding blanks and a missing boundary do not matter here; a missing boundary is
  // refused later, by the parser.
  for (const char* type : {"multipart/form-data; boundary=x", "Multipart/Form-Data", " multipart/form-data ;x=1"}) {
    EXPECT_TRUE(is_multipart_form_data(type)) << type;
  }
  // "multipart/form-datax" shows that a matching prefix is not enough.
  for (const char* type : {"", "multipart/mixed; boundary=x", "application/json", "multipart/form-datax"}) {
    EXPECT_FALSE(is_multipart_form_data(type)) << type;
  }
}

}  // namespace
}  // namespace brevanto::api
