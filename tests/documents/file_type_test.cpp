// Accepted file types by their leading bytes, and the cleaned download names.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/file_type.h"

namespace brevanto::documents {
namespace {

using namespace std::string_literals;

// Runs two tables, one of file contents and one of raw file names, through the document helpers.
// Contents are judged by their bytes alone, and an empty type in a row means they are not
// supported. The s suffix on the literals keeps embedded zero bytes in the string, so "II*\0" has
// four bytes, not three.
TEST(DocumentFileType, LeadingBytesDecide) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%PDF-1.7 rest"s, "application/pdf"},
      {"%PDF1.7"s, ""},
      {"\xFF\xD8\xFF\x00"s, "image/jpeg"},
      {"\xFF\xD8\xFF"s, ""},  // fewer than four bytes
      {"\x89PNG\r\n\x1A\n...."s, "image/png"},
      {"\x89PNG\r\n\x1A"s, ""},
      {"GIF87a..."s, "image/gif"},
      {"GIF89a..."s, "image/gif"},
      {"GIF88a..."s, ""},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\0\0\0WAVEfmt "s, ""},
      {"RIFF\x10\0\0\0WEB"s, ""},
      {"II*\0"s, "image/tiff"},
      {"MM\0*rest"s, "image/tiff"},
      {"MM*\0"s, ""},
      {"<html>"s, ""},
      {""s, ""},
  };
  for (const auto& [bytes, type] : cases) {
    EXPECT_EQ(is_supported_document(bytes), !type.empty()) << bytes;
    EXPECT_EQ(content_type_of(bytes), type.empty() ? "application/octet-stream" : type) << bytes;
    // The type given must also be in the download list, and this includes the generic fallback for
    // unsupported contents.
    EXPECT_THAT(download_content_types(), ::testing::Contains(content_type_of(bytes))) << bytes;
  }
}

// Replacement works per character: the euro sign takes three bytes but becomes one underscore.
// Control characters are dropped, letters of other scripts stay, and a name of blanks alone
// becomes "document".
TEST(DocumentFileType, SanitizedNames) {
  const std::string letters130(130, 'a');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "document"},
      {"   ", "document"},
      {"\t\r\n", "document"},
      {"a/b\\c:d.pdf", "a_b_c_d.pdf"},
      {" bon 12-3_x.pdf ", " bon 12-3_x.pdf "},
      {"Caf\xC3\xA9 \xD0\xB4\xD0\xBE\xD0\xBA \xE6\x96\x87\xE6\x9B\xB8.pdf",
       "Caf\xC3\xA9 \xD0\xB4\xD0\xBE\xD0\xBA \xE6\x96\x87\xE6\x9B\xB8.pdf"},
      {"prijs \xE2\x82\xAC""5.pdf", "prijs _5.pdf"},
      {"tab\there\x7F.pdf", "tabhere.pdf"},
      {"\"quoted\";x=y", "_quoted__x_y"},
      {letters130, std::string(120, 'a')},
  };
  // Outer spaces survive when the name holds anything else.
  for (const auto& [name, expected] : cases) EXPECT_EQ(sanitize_filename(name), expected) << name;
}

}  // namespace
}  // namespace brevanto::documents
