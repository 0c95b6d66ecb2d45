/*
 * Checks that xml_escape turns any bytes into text that may stand in an XML element or attribute.
 * Exact pairs come first, then a string of forbidden characters goes through a well-formedness
 * check, escaped and raw.
 */
#include "formats/xml/escape.h"

#include <gtest/gtest.h>

#include "support/schema_check.h"
#include "support/temp_dir.h"

namespace brevanto::formats::xml {
namespace {

TEST(XmlEscape, ReplacesTheFiveCharactersAndDropsWhatXmlForbids) {
  // Forbidden characters vanish, but malformed UTF-8 becomes one replacement character per bad
  // byte, so the three bytes of a surrogate give three.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Kas & Bank <hoog> 'a' \"b\"", "Kas &amp; Bank &lt;hoog&gt; &apos;a&apos; &quot;b&quot;"},
      {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
      {"bell\x07" "nul" + std::string(1, '\0') + "esc\x1B", "bellnulesc"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF" "end", "end"},
      {"\xEF\xBF\xBD \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\x85", "\xEF\xBF\xBD \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\x85"},
      {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte"},
      {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xml_escape(in), out) << in;

  const std::string text = testing::text_xml_forbids();
  const std::string kept = xml_escape(text);
  EXPECT_TRUE(kept.starts_with("a") && kept.ends_with("z")) << kept;
  testing::TempDir dir;
  EXPECT_EQ(testing::well_formed_faults({"<r a=\"" + kept + "\">" + kept + "</r>"}, dir.path()), "");
  // The raw text must be faulted, or the clean result above would prove nothing.
  EXPECT_NE(testing::well_formed_faults({"<r>" + text + "</r>"}, dir.path()), "");
}

}  // namespace
}  // namespace brevanto::formats::xml
