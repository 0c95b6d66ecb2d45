#pragma once
// The pull reader over a JSON text: typed records read straight from the text, no
// intermediate tree. Record readers (json/record.h) drive it; each primitive knows
// its own refusal texts. Failures unwind as ReadFailure, collecting the member path
// on the way out; the entry points of json/record.h turn that into JsonError.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/date.h"
#include "core/decimal.h"
#include "json/error.h"

namespace brevanto::json {

// One step of the path to a failing value: a member name or a list index.
struct PathSegment {
  std::string key;
  std::size_t index = 0;
  bool is_index = false;

  static PathSegment member(std::string_view name) { return {std::string(name), 0, false}; }
  static PathSegment at(std::size_t i) { return {{}, i, true}; }
};

struct ReadFailure {
  JsonError::Category category;
  std::string text;
  // Position: the byte at offset - 1 is where the reader stopped (offset 0: nothing read).
  std::size_t offset;
  std::vector<PathSegment> path{};  // innermost first
  // A date or amount member whose text the one reader refused (json/record.h date_field,
  // amount_field): read_document raises the road's refusal through it once the member's path,
  // which names it, is known.
  void (*refuse)(std::string_view value, std::string_view field, std::string road_refusal) = nullptr;
  std::string value{};
  std::string road_refusal{};
};

// "lines[1].amount": the member a failure's path leads to.
std::string path_text(const std::vector<PathSegment>& path);

// "lines[1].amount: <text> at line L column C" (no path part when with_path is false
// or the path is empty).
std::string format_failure(const ReadFailure& failure, std::string_view text, bool with_path);

class Reader {
 public:
  static constexpr int kMaxDepth = 128;  // arrays and objects nested this deep are refused

  explicit Reader(std::string_view text) : text_(text) {}

  // Scalars; each refuses other kinds of values with "invalid type: <found>, expected <e>".
  void read_string(std::string& out);
  bool read_bool();
  std::int64_t read_signed(std::int64_t min, std::int64_t max, std::string_view expect);
  std::uint64_t read_unsigned(std::uint64_t max, std::string_view expect);
  double read_f64();
  core::Decimal read_decimal();  // a JSON string in plain or scientific notation
  // The same, or a JSON number read from its digits as written ("21.0" keeps its scale),
  // never through a double.
  core::Decimal read_decimal_or_number();
  core::Date read_date();        // a JSON string "%Y-%m-%d"
  // A JSON string's text, or a JSON number's characters as written (true returned), for values
  // a handler judges itself; other kinds are refused as read_string refuses them.
  bool read_string_or_number(std::string& out);
  // A unit enumeration: a JSON string equal to one of the texts, or {"<text>":null}.
  std::size_t read_enum(std::span<const std::string_view> texts);
  // A JSON string equal to one of the texts; other kinds: "expected variant identifier".
  std::size_t read_variant_identifier(std::span<const std::string_view> texts);
  // Any JSON value, object keys in the order read.
  void read_free(nlohmann::ordered_json& out);
  void skip_value();
  // Consumes a `null` when one stands next; false (nothing consumed) otherwise.
  bool take_null();

  // Containers. begin_record accepts an object (true) or an array (false); other kinds
  // are refused with "invalid type: <found>, expected <expect_a><expect_b>".
  bool begin_record(std::string_view expect_a, std::string_view expect_b = {});
  void begin_array(std::string_view expect);
  // Next member name; false at the closing brace (left for end_object). The key views
  // the text, or `scratch` when it holds escapes.
  bool next_key(bool& first, std::string& scratch, std::string_view& key);
  void colon();
  void end_object();
  bool next_element(bool& first);  // false at the closing bracket
  void end_array();                // the closing bracket; anything else is refused
  void finish();                   // only whitespace may follow the value

  std::size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  // A member rule refusal at the current position.
  [[noreturn]] void fail_data(std::string text) const;

 private:
  struct Number {
    enum Kind { U64, I64, F64 } kind;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  int skip_ws();  // then peek()
  void enter();   // consumes '[' or '{' within the nesting limit
  void leave() { --depth_; }
  void ident(std::string_view rest);  // the remaining letters of true/false/null
  Number parse_number(bool positive, std::size_t start);
  void parse_str(std::string& out);  // after the opening quote
  void parse_escape(std::string& out);
  std::uint16_t hex4();
  [[noreturn]] void invalid_type(std::string_view expect_a, std::string_view expect_b = {});
  [[noreturn]] void fail_syntax(std::string_view text) const;       // at the last byte read
  [[noreturn]] void fail_syntax_peek(std::string_view text) const;  // at the next byte
  [[noreturn]] void fail_at(JsonError::Category c, std::string text, std::size_t offset) const;

  static std::string describe(const Number& n);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string scratch_;
};

}  // namespace brevanto::json
