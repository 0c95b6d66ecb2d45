// The compact writer: escapes, number forms, repair of invalid UTF-8, free values.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/float_text.h"
#include "json/record.h"

namespace brevanto::json {
namespace {

TEST(Writer, EscapesOnlyWhatMustBeEscaped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"\"q\" \\", R"("\"q\" \\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"a/b", R"("a/b")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      // Invalid UTF-8 becomes U+FFFD, one per maximal invalid sequence.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [text, written] : cases) {
    EXPECT_EQ(to_json(text), written) << text;
  }
}

// The rows pin both switches of notation: 1e15 is written out but 1e16 takes an exponent, and
// 1.5e-5 becomes 0.000015 while 1.5e-6 keeps its exponent.
TEST(Writer, DoublesInTheirShortestForm) {
  const std::vector<std::pair<double, std::string>> cases = {
      {3.0, "3.0"},
      {12.5, "12.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {1.2345678901234567e20, "1.2345678901234567e20"},
      {0.0001, "0.0001"},
      {1.5e-5, "0.000015"},
      {1.5e-6, "1.5e-6"},
      {1e-7, "1e-7"},
      {-0.0, "-0.0"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(format_f64(value), text);
    EXPECT_EQ(to_json(value), text);
    // Reading back must give the same double. As -0.0 == 0.0, the sign of zero is checked by the
    // text comparisons above, not here.
    EXPECT_EQ(read_body<double>(text), value) << text;
  }
  // JSON has no token for NaN or infinity, so the writer puts null where the bare formatter still
  // gives "inf".
  EXPECT_EQ(to_json(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(to_json(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(format_f64(std::numeric_limits<double>::infinity()), "inf");
}

TEST(Writer, ComposesRepliesWithCommasInPlace) {
  Writer w;
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("id");
  w.integer(-7);
  w.key("warnings");
  w.begin_array();
  w.begin_object();
  w.end_object();
  // The largest 64-bit value does not fit a signed integer, hence a call separate from integer().
  w.unsigned_integer(18446744073709551615ull);
  w.boolean(false);
  w.null();
  w.end_array();
  w.key("amount");
  // Decimals go out as quoted text, which keeps the trailing zero of -0.50.
  w.decimal(core::Decimal::parse("-0.50"));
  w.key("date");
  w.date(core::Date::from_ymd(2024, 2, 29));
  w.end_object();
  EXPECT_EQ(w.text(),
            R"({"status":"created","id":-7,"warnings":[{},18446744073709551615,false,null],"amount":"-0.50",)"
            R"("date":"2024-02-29"})");
  EXPECT_EQ(to_json(std::vector<std::int32_t>{}), "[]");
  EXPECT_EQ(to_json(std::optional<std::string>{}), "null");
}

TEST(FreeValues, KeepKeyOrderAndNumberKinds) {
  const std::string text =
      R"({"zeta":1,"alpha":[true,null,-3,3.0,1e400000,18446744073709551615,-0],"mid":{"b":"x\u00e9","a":{}}})";
  try {
    read_body<nlohmann::ordered_json>(text);
    FAIL();
  } catch (const JsonError& e) {
    // The path counts from zero, and column 44 is the last character of 1e400000.
    EXPECT_EQ(e.message, "alpha[4]: number out of range at line 1 column 44");
  }
  const std::string ok =
      R"({"zeta":1,"alpha":[true,null,-3,3.0,1e-400,18446744073709551615,-0,2.5E+3],"mid":{"b":"x\u00e9","a":{}}})";
  const auto v = read_body<nlohmann::ordered_json>(ok);
  EXPECT_TRUE(v["alpha"][2].is_number_integer());
  EXPECT_TRUE(v["alpha"][5].is_number_unsigned());
  // An integer cannot hold negative zero, so -0 is read as a double and written as -0.0. Likewise
  // 1e-400 is no error but underflows to 0.0.
  EXPECT_TRUE(v["alpha"][6].is_number_float());
  EXPECT_EQ(to_json(v),
            R"({"zeta":1,"alpha":[true,null,-3,3.0,0.0,18446744073709551615,-0.0,2500.0],)"
            "\"mid\":{\"b\":\"x\xC3\xA9\",\"a\":{}}}");
}

TEST(FreeValues, RepeatedKeyKeepsItsPlaceAndTheLastValue) {
  EXPECT_EQ(to_json(read_body<nlohmann::ordered_json>(R"({"b":1,"a":2,"b":[3]})")), R"({"b":[3],"a":2})");
  // Past the linear lookup too.
  std::string big = "{";
  std::string expected = "{";
  for (int i = 0; i < 40; ++i) {
    big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    expected += "\"k" + std::to_string(i) + "\":" + (i == 3 ? std::string("99") : std::to_string(i)) + ",";
  }
  big += R"("k3":99})";
  // The loop leaves a trailing comma in both texts: big needs it before the repeated k3, expected
  // closes over it.
  expected.back() = '}';
  EXPECT_EQ(to_json(read_body<nlohmann::ordered_json>(big)), expected);
}

}  // namespace
}  // namespace brevanto::json
