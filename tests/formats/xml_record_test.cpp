// The common reading rules, on small records of the test's own.

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "formats/xml/extent.h"
#include "formats/xml/record.h"

namespace brevanto::formats::xml {
namespace {

struct Item {
  std::string v;
};
// One field for each way of being present: vat_id is required, doc_ref and sub may be absent, desc
// falls back to an empty string, and item collects repeats, with none giving an empty list.
struct Probe {
  std::string vat_id;
  std::optional<std::string> doc_ref;
  std::string desc;
  std::vector<Item> item;
  std::optional<Item> sub;
};
// A record around a single integer, so the number rules can run for each width through the same
// read_document.
template <class N>
struct Number {
  N n{};
};

}  // namespace

// The specializations have to stand in the template's own namespace, which is why the unnamed
// namespace closes before them and opens again after. The name given here is what messages show,
// as in "expected struct Item".
template <>
struct XmlRecord<Item> {
  using T = Item;
  static constexpr std::string_view name = "Item";
  // Because v is defaulted, an empty <item/> is a valid Item and counts as a list entry.
  static constexpr FieldDesc fields[] = {field<&T::v>("v", kDefaulted)};
};
template <>
struct XmlRecord<Probe> {
  using T = Probe;
  static constexpr std::string_view name = "Probe";
  // Matching uses these XML names exactly, including case: <VatID> does not fill vatID and ends in
  // a missing field.
  static constexpr FieldDesc fields[] = {
      field<&T::vat_id>("vatID"),       field<&T::doc_ref>("docRef"), field<&T::desc>("desc", kDefaulted),
      field<&T::item>("item"),          field<&T::sub>("sub"),
  };
};
template <class N>
struct XmlRecord<Number<N>> {
  using T = Number<N>;
  static constexpr std::string_view name = "Number";
  static constexpr FieldDesc fields[] = {field<&T::n>("n")};
};

namespace {

// Brackets separate a present but empty value, "[]", from an absent one, "none". Plain strings
// convert to a filled optional, so vatID and desc print in brackets whatever they hold.
std::string shown(const std::optional<std::string>& text) { return text ? "[" + *text + "]" : "none"; }

// The read record in one line, or the read's message.
std::string outcome(const std::string& document) {
  // Only XmlError becomes text; another exception type would escape and fail the test.
  try {
    const Probe p = read_document<Probe>(document);
    return "vatID=" + shown(p.vat_id) + " docRef=" + shown(p.doc_ref) + " desc=" + shown(p.desc) +
           " items=" + std::to_string(p.item.size()) + " sub=" + shown(p.sub ? std::optional(p.sub->v) : std::nullopt);
  } catch (const XmlError& e) {
    return e.what();
  }
}

// The root's name is free: "r" is used here although the record is called Probe, and one case
// below has the root "other".
std::string in_root(const std::string& content) { return "<r>" + content + "</r>"; }

// Binds the prefix xsi to the schema instance namespace. The nil marker is recognized by that
// namespace and not by the prefix, so the cases also try it under "i" and try "i" bound elsewhere.
constexpr const char* kXsi = R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")";

TEST(XmlRecordRules, TextNamesNilListsAndRefusals) {
  const std::string plain = "docRef=none desc=[] items=0 sub=none";
  // Plain text is trimmed at its outer ends while CDATA is kept whole: "x ", " y " and " z" join
  // to "x  y  z". Nil makes an optional field absent even with content, but has no effect on the
  // root. List items must be adjacent, with only blanks or comments between, or the second run is
  // a duplicate field. Reading ends with the root, so what trails is ignored. Offsets count bytes:
  // 19 for <r> and the vatID element, 6 for <desc> and 2 for "a " put &euro; at 27..33.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // the text rule
      {in_root("<vatID>  A1  </vatID>"), "vatID=[A1] " + plain},
      {in_root("<vatID><![CDATA[  A1  ]]></vatID>"), "vatID=[  A1  ] " + plain},
      {in_root("<vatID>\n x <![CDATA[ y ]]> z\n</vatID>"), "vatID=[x  y  z] " + plain},
      {in_root("<vatID> a <!-- note --> b </vatID>"), "vatID=[a  b] " + plain},
      {in_root("<vatID>x</vatID><desc>a &amp; b &#65;&#x42;</desc>"), "vatID=[x] docRef=none desc=[a & b AB] items=0 sub=none"},
      {in_root("<vatID/>"), "vatID=[] " + plain},
      {in_root("<vatID></vatID>"), "vatID=[] " + plain},
      {in_root("<vatID> \n\t </vatID>"), "vatID=[] " + plain},
      {in_root("<vatID>text<b/></vatID>"), "unexpected element `b` inside a text value"},
      {in_root("<vatID><b/>text</vatID>"), "unexpected element `b` inside a text value"},
      // optional fields and the nil marker
      {in_root("<vatID>x</vatID><docRef/>"), "vatID=[x] docRef=[] desc=[] items=0 sub=none"},
      {in_root(std::string("<vatID>x</vatID><docRef ") + kXsi + R"( xsi:nil="true">d</docRef>)"), "vatID=[x] " + plain},
      {in_root(R"(<vatID>x</vatID><docRef xmlns:i="http://www.w3.org/2001/XMLSchema-instance" i:nil="1"/>)"),
       "vatID=[x] " + plain},
      {in_root(R"(<vatID>x</vatID><docRef xmlns:i="urn:other" i:nil="true"/>)"), "vatID=[x] docRef=[] desc=[] items=0 sub=none"},
      {std::string("<r ") + kXsi + R"( xsi:nil="true"><vatID>x</vatID><docRef>d</docRef></r>)", "vatID=[x] " + plain},
      {in_root("<vatID>x</vatID><sub/>"), "vatID=[x] docRef=none desc=[] items=0 sub=[]"},
      // names
      {in_root(R"(<x:vatID xmlns:x="urn:a">A</x:vatID>)"), "vatID=[A] " + plain},
      {in_root("<VatID>A</VatID>"), "missing field `vatID`"},
      {R"(<r vatID="z"><vatID>A</vatID></r>)", "vatID=[A] " + plain},
      {R"(<r vatID="z" other="1"/>)", "missing field `vatID`"},
      {in_root("<vatID>a</vatID><vatID>a</vatID>"), "duplicate field `vatID`"},
      {in_root("<vatID>x</vatID><skip><a><b x='1'><c>deep &amp; deeper</c></b></a></skip>"), "vatID=[x] " + plain},
      // lists
      {in_root("<vatID>x</vatID><item><v>1</v></item>\n<!-- c --><item/><desc/>"), "vatID=[x] docRef=none desc=[] items=2 sub=none"},
      {in_root("<item/><desc/><item/><vatID>x</vatID>"), "duplicate field `item`"},
      {in_root("<vatID>x</vatID><item/> text <item/>"), "invalid type: string \"text\", expected struct Item"},
      {in_root("<vatID>x</vatID><item/> \"q\" </r>"), "invalid type: string \"\\\"q\\\"\", expected struct Item"},
      // the document
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- c --><!DOCTYPE r [<!ENTITY e \"x\">]>\n" +
           in_root("<vatID>\xC3\xA9</vatID>"),
       "vatID=[\xC3\xA9] " + plain},
      {"junk <r/>", "invalid type: string \"junk\", expected struct Probe"},
      {in_root("<vatID>x</vatID>") + " trailing </x> <<< &euro;", "vatID=[x] " + plain},
      {R"(<other a="1>2"><vatID>x</vatID></other>)", "vatID=[x] " + plain},
      // references
      {in_root("<vatID>x</vatID><desc>a &euro; b</desc>"), "at 27..33: unrecognized entity `euro`"},
      {in_root("<vatID>a &amp b</vatID>"), "Error while escaping character at range 12..18: Cannot find ';' after '&'"},
      {in_root("<vatID>&#0;</vatID>"), "invalid character reference: 0x0 character is not permitted in XML"},
      {in_root("<vatID>&#xD800;</vatID>"), "invalid character reference: `D800` is not a valid codepoint"},
      {in_root("<vatID>&#12a;</vatID>"), "invalid character reference: invalid digit found in string"},
      {in_root("<vatID>&#;</vatID>"), "invalid character reference: cannot parse integer from empty string"},
      {in_root("<vatID>&#-1;</vatID>"), "invalid character reference: unexpected number sign"},
      {R"(<r a="&nbsp;"><vatID>x</vatID></r>)", "at 6..12: unrecognized entity `nbsp`"},
      // a missing field met before a bad reference is the first failure
      {in_root("<sub><v>1</v><v>2</v></sub><desc>&euro;</desc>"), "duplicate field `v`"},
  };
  for (const auto& [document, expected] : cases) EXPECT_EQ(outcome(document), expected) << document;
}

TEST(XmlRecordRules, MalformedAndCutDocumentsFailWithTheReadersMessage) {
  // Cut inside a closing tag, between elements and inside a comment: wherever the input stops, the
  // message is the same.
  for (const std::string& document : {std::string("<r><vatID>x</vat"), std::string("<r><vatID>x</vatID>"),
                                     std::string("<r><!-- open")}) {
    EXPECT_EQ(outcome(document), "unexpected end of input") << document;
  }
  // These two are complete but not well-formed, and the XML parser's own wording reaches the
  // caller unchanged.
  EXPECT_EQ(outcome("<r><vatID>x</desc></r>"), "Opening and ending tag mismatch: vatID line 1 and desc");
  EXPECT_EQ(outcome("<r><vatID a=1>x</vatID></r>"), "AttValue: \" or ' expected");
}

// Reads text as an N and prints it back, or gives the message. std::to_string prints a
// std::uint8_t as digits, since it is promoted to int.
template <class N>
std::string number_outcome(const std::string& text) {
  try {
    return std::to_string(read_document<Number<N>>("<r><n>" + text + "</n></r>").n);
  } catch (const XmlError& e) {
    return e.what();
  }
}

TEST(XmlRecordRules, WholeNumbersOfEachKind) {
  // Blanks around the number, a plus sign and leading zeros are accepted. Blanks within it, a
  // fraction or a lone sign are not, and an unsigned type refuses even "-0", which i32 below reads
  // as 0.
  const std::vector<std::pair<std::string, std::string>> u8 = {
      {"+7", "7"},  {"007", "7"}, {" 12 ", "12"}, {"0", "0"}, {"255", "255"},
      {"256", "invalid type: string \"256\", expected u8"}, {"-0", "invalid type: string \"-0\", expected u8"},
      {"1 2", "invalid type: string \"1 2\", expected u8"}, {"1.0", "invalid type: string \"1.0\", expected u8"},
      {"+", "invalid type: string \"+\", expected u8"},     {"", "invalid type: string \"\", expected u8"},
      {"13a", "invalid type: string \"13a\", expected u8"},
  };
  for (const auto& [text, expected] : u8) EXPECT_EQ(number_outcome<std::uint8_t>(text), expected) << text;
  // Both ends of the range are read and one step past either is refused, so an overflow never
  // wraps around.
  const std::vector<std::pair<std::string, std::string>> i32 = {
      {"-0", "0"}, {"+2024", "2024"}, {"-2147483648", "-2147483648"}, {"2147483647", "2147483647"},
      {"2147483648", "invalid type: string \"2147483648\", expected i32"},
      {"-2147483649", "invalid type: string \"-2147483649\", expected i32"},
      {"--1", "invalid type: string \"--1\", expected i32"},
  };
  for (const auto& [text, expected] : i32) EXPECT_EQ(number_outcome<std::int32_t>(text), expected) << text;
  // The long run of zeros shows that overflow is judged by the value and not by the count of
  // digits.
  const std::vector<std::pair<std::string, std::string>> i64 = {
      {"-9223372036854775808", "-9223372036854775808"}, {"9223372036854775807", "9223372036854775807"},
      {"00000000000000000000000001", "1"}, {"-3", "-3"},
      {"9223372036854775808", "invalid type: string \"9223372036854775808\", expected i64"},
      {"99999999999999999999", "invalid type: string \"99999999999999999999\", expected i64"},
  };
  for (const auto& [text, expected] : i64) EXPECT_EQ(number_outcome<std::int64_t>(text), expected) << text;
}

// Outside input: declared entities are never expanded and nesting is bounded, so neither
// document costs more than its own size.
TEST(XmlRecordRules, EntityBombsAndDeepNestingAreRefusedQuickly) {
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY lol \"lol\">\n";
  // Each level refers ten times to the one below, the first to the plain lol. Expanded, lol9 would
  // be 10^9 copies of "lol", some 3 GB from a document of about a kilobyte.
  for (int i = 1; i <= 9; ++i) {
    bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) bomb += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    bomb += "\">\n";
  }
  bomb += "]>\n<r><vatID>&lol9;</vatID></r>";
  std::string deep = "<r>";
  // The unknown element a would be skipped if it were shallow, and the valid vatID after it would
  // then make the read succeed. So a result starting with "vatID=" means the depth was not
  // refused.
  for (int i = 0; i < 10000; ++i) deep += "<a>";
  for (int i = 0; i < 10000; ++i) deep += "</a>";
  deep += "<vatID>x</vatID></r>";

  const auto start = std::chrono::steady_clock::now();
  const std::string bomb_message = outcome(bomb);
  // Only the end is compared, as the message begins with the position of the reference.
  EXPECT_TRUE(bomb_message.ends_with(": unrecognized entity `lol9`")) << bomb_message;
  const std::string deep_message = outcome(deep);
  EXPECT_FALSE(deep_message.starts_with("vatID=")) << deep_message;
  // Generous: either read is far below a second even on a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// The CPU time this thread spends in the fastest of three runs: what the work itself costs,
// however busy the machine is.
std::chrono::nanoseconds cpu_time_of(const std::function<void()>& work) {
  // Starts at the largest value so that the first run always replaces it.
  std::chrono::nanoseconds fastest = std::chrono::nanoseconds::max();
  for (int run = 0; run < 3; ++run) {
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    // The nanosecond difference may be negative and the sum still comes out right: from 1.9 s to
    // 2.1 s is 1 s minus 800 ms, which is 200 ms.
    fastest = std::min(fastest, std::chrono::seconds(end.tv_sec - start.tv_sec) +
                                    std::chrono::nanoseconds(end.tv_nsec - start.tv_nsec));
  }
  return fastest;
}

// The document is measured through a window of 64 KiB: what straddles the window's edge (a
// comment's end, a reference, a tag) is read as if the document were read whole.
TEST(XmlRecordRules, TheMeasureReadsAcrossTheWindowsEdges) {
  constexpr std::size_t kEdge = 64 * 1024;
  // Moves the six bytes of &euro; over the edge one byte at a time: wholly before it at kEdge -
  // 10, split by it from kEdge - 5 to kEdge - 1, and wholly after it from kEdge on.
  for (std::size_t at = kEdge - 10; at <= kEdge + 2; ++at) {
    const std::string filler(at - 3, 'a');  // "<r>" comes first
    const std::string reference = "<r>" + filler + "&euro;</r>";
    const DocumentExtent cut = measure_document(reference, "Probe");
    // The measured extent stops where the bad reference starts, and the message gives its offsets
    // in the whole document, not in the window.
    EXPECT_EQ(cut.end, at) << at;
    EXPECT_EQ(cut.cut_message, "at " + std::to_string(at) + ".." + std::to_string(at + 6) +
                                   ": unrecognized entity `euro`")
        << at;
    // "<r><!--" takes 7 bytes, so the filler of at - 7 puts the comment's closing mark exactly at
    // offset at. The tag and its attribute with a reference follow right behind and cross the edge
    // for the smaller offsets.
    const std::string comment = "<r><!--" + std::string(at - 7, 'c') + "--><vatID a='&amp;'>x</vatID></r> tail";
    const DocumentExtent whole = measure_document(comment, "Probe");
    EXPECT_TRUE(whole.root_closed) << at;
    EXPECT_FALSE(whole.cut_message) << at;
    // The 5 is the length of " tail": the extent ends just after the root's closing tag.
    EXPECT_EQ(whole.end, comment.size() - 5) << at;
    EXPECT_EQ(outcome(comment), "vatID=[x] docRef=none desc=[] items=0 sub=none") << at;
  }
}

// A message quotes a few KiB of the document at most, however long the stretch it is about:
// an unended reference, or text before the root.
TEST(XmlRecordRules, AMessageQuotesLittleOfALongStretch) {
  const std::string long_text(1024 * 1024, 'x');
  // A bad reference inside the root does not throw here; it is handed back as cut_message. Text
  // before the root, tried below, does throw.
  const DocumentExtent cut = measure_document("<r>&" + long_text + ";</r>", "Probe");
  ASSERT_TRUE(cut.cut_message);
  EXPECT_NE(cut.cut_message->find("unrecognized entity"), std::string::npos);
  EXPECT_LT(cut.cut_message->size(), 8192u);
  try {
    measure_document(long_text + "<r/>", "Probe");
    // Reached only if nothing was thrown; without it a measure that accepted the text would pass
    // unnoticed.
    ADD_FAILURE() << "text before the root was taken";
  } catch (const std::exception& e) {
    EXPECT_LT(std::string(e.what()).size(), 8192u);
  }
}

// Builds an empty element with count attributes, named a0, a1 and so on, because a repeated name
// would not be well-formed. Probe has no field skip, so a tag within the cap is passed over.
std::string tag_with_attributes(std::size_t count) {
  std::string tag = "<skip";
  for (std::size_t i = 0; i < count; ++i) tag += " a" + std::to_string(i) + "=\"x\"";
  return tag + "/>";
}

// The parser compares every attribute of a tag with every other one, so a tag's attributes
// are counted before it sees the tag: one of a hundred thousand attributes took minutes.
TEST(XmlRecordRules, ATagWithTooManyAttributesIsRefusedBeforeTheParserSeesIt) {
  const std::string read = "vatID=[x] docRef=none desc=[] items=0 sub=none";
  // The cap itself is still allowed and one more is refused. The offset 19 is where the tag
  // starts, after 3 bytes of <r> and 16 of the vatID element.
  EXPECT_EQ(outcome(in_root("<vatID>x</vatID>" + tag_with_attributes(kMaxAttributes))), read);
  EXPECT_EQ(outcome(in_root("<vatID>x</vatID>" + tag_with_attributes(kMaxAttributes + 1))),
            "at 19: element with more than 64 attributes");
  const std::string crowded = in_root("<vatID>x</vatID>" + tag_with_attributes(120000));
  EXPECT_EQ(outcome(crowded), "at 19: element with more than 64 attributes");
  std::string root = tag_with_attributes(kMaxAttributes + 1);
  // Swaps the closing "/>" for content and an end tag, which turns the crowded tag into the root
  // itself. The count must cover it too, now at offset 0.
  root.replace(root.size() - 2, 2, "><vatID>x</vatID></skip>");
  EXPECT_EQ(outcome(root), "at 0: element with more than 64 attributes");
  // An equals sign inside a value is no attribute of its own.
  EXPECT_EQ(outcome(in_root("<vatID>x</vatID><skip a=\"" + std::string(1000, '=') + "\"/>")), read);

  // What is left to a hostile document, tags at the cap one after the other, costs time in
  // proportion to its size: four times the tags, about four times the time (the square would
  // be sixteen).
  std::string tags;
  for (int i = 0; i < 160; ++i) tags += tag_with_attributes(kMaxAttributes);
  const std::string small = in_root("<vatID>x</vatID>" + tags);
  const std::string large = in_root("<vatID>x</vatID>" + tags + tags + tags + tags);
  const auto small_time = cpu_time_of([&] { EXPECT_EQ(outcome(small), read); });
  const auto large_time = cpu_time_of([&] { EXPECT_EQ(outcome(large), read); });
  // The factor 8 lies between the 4 of linear cost and the 16 of quadratic cost, leaving room for
  // noise on both sides.
  EXPECT_LT(large_time, 8 * small_time) << small_time.count() << " ns, " << large_time.count() << " ns";
  // The tag of 120000 attributes, which took minutes, costs less than those 160 tags.
  const auto crowded_time = cpu_time_of([&] { outcome(crowded); });
  // The crowded tag holds 120000 attributes against 160 times 64, or 10240, in the small document.
  // It can only be the cheaper one if it is refused before its attributes are compared.
  EXPECT_LT(crowded_time, small_time) << crowded_time.count() << " ns, " << small_time.count() << " ns";
}

}  // namespace
}  // namespace brevanto::formats::xml
