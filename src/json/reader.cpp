/*
 * Turns a JSON text straight into C++ values with a single position, pos_, that moves forward, and
 * throws a ReadFailure at the first byte or value that does not fit. A scalar reader skips
 * whitespace, picks its path from the next byte and hands over to parse_number or parse_str, which
 * expect the minus sign or the opening quote to be consumed already. Containers are walked by the
 * caller: a begin call, then next_key and colon, or next_element, before each value, then the end
 * call that takes the nesting depth back down. The string-based readers share scratch_, so its
 * text lasts only until the next of them runs. path_text and format_failure turn a caught failure
 * into a message with member path, line and column.
 */
#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/percent_encoding.h"
#include "json/float_text.h"
#include "json/utf8.h"

namespace brevanto::json {
namespace {

using Category = JsonError::Category;

constexpr std::string_view kDecimalExpect = "a Decimal type representing a fixed-point number";

// What a decimal that does not fit was expected to be: a number the books hold exactly, or any.
std::string decimal_expectation(std::string_view text) {
  // Called once the exact parse has failed: a text the rounding parse still takes is a number, so
  // the refusal names the digit limit and not the type.
  if (core::Decimal::parse_wire_rounded(text)) return "at most 28 digits after the point";
  return std::string(kDecimalExpect);
}

// Takes an int so that the -1 peek() gives at the end of the text can be passed in and is simply
// no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Encodes one code point as UTF-8 in one to four bytes: U+20AC takes the third branch and gives E2
// 82 AC. It does not check for surrogates or values above U+10FFFF; parse_escape joins or refuses
// surrogates before it calls this.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A found string in a refusal: double quotes, with quotes, backslashes and control
// characters escaped so the message stays on one line.
std::string quote_found(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "string \"";
  auto hex_escape = [&](unsigned v) {
    out += "\\u{";
    if (v >= 0x10) out += kHex[v >> 4];
    out += kHex[v & 0xF];
    out += '}';
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          hex_escape(c);
        } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
          hex_escape(static_cast<unsigned char>(s[++i]));  // C1 controls U+0080..U+009F
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string list_texts(std::span<const std::string_view> texts) {
  std::string out = texts.size() > 2 ? "one of " : "";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += texts.size() == 2 ? " or " : ", ";
    out += '`';
    out.append(texts[i].data(), texts[i].size());
    out += '`';
  }
  return out;
}

}  // namespace

std::string path_text(const std::vector<PathSegment>& path) {
  std::string out;
  bool first = true;
  // Segments are added while the failure unwinds, innermost first, so they are walked backwards. A
  // dot goes only before a key that is not the first segment; an index attaches directly to what
  // precedes it.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (it->is_index) {
      out += '[' + std::to_string(it->index) + ']';
    } else {
      if (!first) out += '.';
      out += it->key;
    }
    first = false;
  }
  return out;
}

std::string format_failure(const ReadFailure& f, std::string_view text, bool with_path) {
  std::string out;
  if (with_path && !f.path.empty()) out += path_text(f.path) + ": ";
  out += f.text;
  const std::size_t end = std::min(f.offset, text.size());
  // The search starts at the last byte read, so a newline just consumed puts the position at
  // column 0 of the next line. Without the test for zero, end - 1 would wrap around and the search
  // would cover the whole text.
  const std::size_t nl = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < line_start; ++i) line += text[i] == '\n';
  out += " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
  return out;
}

// ---- failures -------------------------------------------------------------

void Reader::fail_at(Category c, std::string text, std::size_t offset) const {
  // Thrown as a ReadFailure object that the container loops catch by reference, extend with their
  // path segment and rethrow.
  ReadFailure failure{c, std::move(text), offset};
  throw failure;
}
void Reader::fail_syntax(std::string_view text) const { fail_at(Category::Syntax, std::string(text), pos_); }
void Reader::fail_syntax_peek(std::string_view text) const {
  // Counts the byte that was looked at but not consumed as read, so the position points at the
  // offending byte; at the end of the text there is no such byte and the offset stays at the size.
  fail_at(Category::Syntax, std::string(text), std::min(pos_ + 1, text_.size()));
}
void Reader::fail_data(std::string text) const { fail_at(Category::Data, std::move(text), pos_); }

std::string Reader::describe(const Number& n) {
  switch (n.kind) {
    case Number::U64: return "integer `" + std::to_string(n.u) + "`";
    case Number::I64: return "integer `" + std::to_string(n.i) + "`";
    case Number::F64: break;
  }
  return "floating point `" + format_f64(n.f) + "`";
}

// Expects whitespace to be skipped already. A scalar of the wrong kind is read to its end before
// it is refused, so a malformed one fails as a syntax error instead, and the position lies behind
// the value. Arrays and objects are only named, not read. A string found here overwrites scratch_.
void Reader::invalid_type(std::string_view expect_a, std::string_view expect_b) {
  std::string found;
  switch (peek()) {
    case 'n': ++pos_; ident("ull"); found = "null"; break;
    case 't': ++pos_; ident("rue"); found = "boolean `true`"; break;
    case 'f': ++pos_; ident("alse"); found = "boolean `false`"; break;
    case '-': ++pos_; found = describe(parse_number(false, pos_ - 1)); break;
    case '"': ++pos_; parse_str(scratch_); found = quote_found(scratch_); break;
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (!is_digit(peek())) fail_syntax_peek("expected value");
      found = describe(parse_number(true, pos_));
  }
  fail_data("invalid type: " + found + ", expected " + std::string(expect_a) + std::string(expect_b));
}

// ---- lexical pieces ---------------------------------------------------------

int Reader::skip_ws() {
  // Only the four whitespace characters of JSON are skipped; a form feed or a no-break space is
  // left for the caller to refuse.
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++pos_;
  }
  return peek();
}

void Reader::enter() {
  // The count is raised before the test, so 127 containers may be open at once and the 128th is
  // refused. This also bounds the recursion of skip_value. Each successful enter needs a leave,
  // which end_object, end_array and read_enum make.
  if (++depth_ >= kMaxDepth) fail_syntax_peek("recursion limit exceeded");
  ++pos_;
}

// Stops at the last expected letter without looking further: in truex the x is left for whichever
// call reads next.
void Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) fail_syntax("EOF while parsing a value");
    if (text_[pos_++] != expected) fail_syntax("expected ident");
  }
}

// Expects pos_ at the first digit, with a minus sign already consumed, and start at the sign if
// there is one. An unsigned integer that fits 64 bits comes back as U64, a negative one that fits
// as I64, everything else as F64. A whole number written with a point or exponent, such as 1.0 or
// 1e3, is F64 too, which is why the integer readers refuse it.
Reader::Number Reader::parse_number(bool positive, std::size_t start) {
  if (pos_ >= text_.size()) fail_syntax("EOF while parsing a value");
  const int first = static_cast<unsigned char>(text_[pos_++]);
  std::uint64_t significand = 0;
  bool is_float = false;  // fraction, exponent, or too many digits for 64 bits
  if (first == '0') {
    // JSON allows no leading zeros: 0 and 0.5 pass, 01 is refused at the 1.
    if (is_digit(peek())) fail_syntax_peek("invalid number");
  } else if (is_digit(first)) {
    significand = static_cast<std::uint64_t>(first - '0');
    while (is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests before multiplying, since unsigned overflow would wrap silently. With
      // 1844674407370955161 so far, a next digit 5 gives exactly the 64-bit maximum and passes,
      // while a 6 switches to floating point. The remaining digits are still consumed, as
      // from_chars reads the whole literal later.
      if (!is_float && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) is_float = true;
      if (!is_float) significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    fail_syntax("invalid number");
  }
  bool negative_power = false;  // the value is below 1 unless integer digits say otherwise
  if (peek() == '.') {
    ++pos_;
    if (!is_digit(peek())) fail_syntax_peek(peek() < 0 ? "EOF while parsing a value" : "invalid number");
    while (is_digit(peek())) ++pos_;
    is_float = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    if (peek() == '+' || peek() == '-') negative_power = text_[pos_++] == '-';
    if (pos_ >= text_.size()) fail_syntax("EOF while parsing a value");
    if (!is_digit(static_cast<unsigned char>(text_[pos_++]))) fail_syntax("invalid number");
    while (is_digit(peek())) ++pos_;
    is_float = true;
  }

  Number n{Number::F64};
  if (!is_float) {
    if (positive) return Number{Number::U64, significand};
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (significand != 0 && significand <= kMinMagnitude) {
      n.kind = Number::I64;
      // The magnitude 2^63 has no positive int64 counterpart to negate, so the minimum is returned
      // directly; smaller magnitudes are converted and negated.
      n.i = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(significand);
      return n;
    }
    // -0 and integers below the 64-bit range read as floating point.
  }
  // Parses from start, sign included, which is how -0 keeps its sign. The loops above have already
  // checked the grammar, and from_chars does not depend on the locale.
  const auto res = std::from_chars(text_.data() + start, text_.data() + pos_, n.f);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large is refused; too small is zero.
    const bool below_one = first == '0' || negative_power;
    if (!below_one) fail_syntax("number out of range");
    // from_chars leaves n.f unmodified when it reports a range error, so the zero is set here with
    // the sign the caller consumed: -1e-400 becomes -0.0.
    n.f = positive ? 0.0 : -0.0;
  }
  return n;
}

std::uint16_t Reader::hex4() {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    fail_syntax("EOF while parsing a string");
  }
  unsigned v = 0;
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    const int h = core::hex_digit_value(text_[pos_ + static_cast<std::size_t>(i)]);
    ok = ok && h >= 0;
    v = v * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
  }
  pos_ += 4;
  if (!ok) fail_syntax("invalid escape");
  return static_cast<std::uint16_t>(v);
}

// Starts behind the backslash and appends the decoded character to out, which keeps what parse_str
// has gathered so far.
void Reader::parse_escape(std::string& out) {
  if (pos_ >= text_.size()) fail_syntax("EOF while parsing a string");
  switch (text_[pos_++]) {
    case '"': out += '"'; return;
    case '\\': out += '\\'; return;
    case '/': out += '/'; return;
    case 'b': out += '\b'; return;
    case 'f': out += '\f'; return;
    case 'n': out += '\n'; return;
    case 'r': out += '\r'; return;
    case 't': out += '\t'; return;
    case 'u': break;
    default: fail_syntax("invalid escape");
  }
  const std::uint16_t n = hex4();
  if (n >= 0xDC00 && n <= 0xDFFF) fail_syntax("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    append_code_point(out, n);
    return;
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (char expected : {'\\', 'u'}) {
    if (pos_ >= text_.size()) fail_syntax("EOF while parsing a string");
    if (text_[pos_++] != expected) fail_syntax("unexpected end of hex escape");
  }
  const std::uint16_t n2 = hex4();
  if (n2 < 0xDC00 || n2 > 0xDFFF) fail_syntax("lone leading surrogate in hex escape");
  append_code_point(out, 0x10000 + ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)));
}

// Copies runs of plain bytes in one append and stops only at a quote, a backslash or a control
// character. On return pos_ is behind the closing quote.
void Reader::parse_str(std::string& out) {
  out.clear();
  std::size_t start = pos_;
  for (;;) {
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ >= text_.size()) fail_syntax("EOF while parsing a string");
    out.append(text_.data() + start, pos_ - start);
    const char c = text_[pos_++];
    if (c == '"') break;
    if (c != '\\') fail_syntax("control character (\\u0000-\\u001F) found while parsing a string");
    parse_escape(out);
    // The next run begins behind the escape; its raw characters must not be copied, as
    // parse_escape has already added the decoded one.
    start = pos_;
  }
  // Checked once over the finished text. Decoded escapes are valid UTF-8, so a failure here comes
  // from raw bytes, and it is reported at the closing quote and not at the bad byte.
  if (!is_valid_utf8(out)) fail_syntax("invalid unicode code point");
}

// ---- scalars ----------------------------------------------------------------

void Reader::read_string(std::string& out) {
  const int c = skip_ws();
  if (c < 0) fail_syntax_peek("EOF while parsing a value");
  if (c != '"') invalid_type("a string");
  ++pos_;
  parse_str(out);
}

bool Reader::read_bool() {
  const int c = skip_ws();
  if (c < 0) fail_syntax_peek("EOF while parsing a value");
  if (c == 't' || c == 'f') {
    ++pos_;
    ident(c == 't' ? "rue" : "alse");
    return c == 't';
  }
  // invalid_type does not return, so no value is needed after it; other readers end in fail_data
  // for the same reason.
  invalid_type("a boolean");
}

std::int64_t Reader::read_signed(std::int64_t min, std::int64_t max, std::string_view expect) {
  const int c = skip_ws();
  if (c < 0) fail_syntax_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) invalid_type(expect);
  if (c == '-') ++pos_;
  const Number n = parse_number(c != '-', c == '-' ? pos_ - 1 : pos_);
  // Refuses 1.0, 1e3 and -0 alike, since parse_number gives all of them as floating point, as it
  // does integers beyond 64 bits.
  if (n.kind == Number::F64) fail_data("invalid type: " + describe(n) + ", expected " + std::string(expect));
  // U64 is compared unsigned, before any cast, so a value above the int64 range cannot turn
  // negative; this needs max to be zero or more. For a range of -128 to 127, 200 fails on the
  // first test and -129 on the second.
  if (n.kind == Number::U64 ? n.u > static_cast<std::uint64_t>(max) : n.i < min || n.i > max) {
    fail_data("invalid value: " + describe(n) + ", expected " + std::string(expect));
  }
  return n.kind == Number::U64 ? static_cast<std::int64_t>(n.u) : n.i;
}

std::uint64_t Reader::read_unsigned(std::uint64_t max, std::string_view expect) {
  const int c = skip_ws();
  if (c < 0) fail_syntax_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) invalid_type(expect);
  if (c == '-') ++pos_;
  const Number n = parse_number(c != '-', c == '-' ? pos_ - 1 : pos_);
  if (n.kind == Number::F64) fail_data("invalid type: " + describe(n) + ", expected " + std::string(expect));
  // I64 is made only for values below zero, so that kind alone is enough to refuse -5 as out of
  // range.
  if (n.kind == Number::I64 || n.u > max) {
    fail_data("invalid value: " + describe(n) + ", expected " + std::string(expect));
  }
  return n.u;
}

double Reader::read_f64() {
  const int c = skip_ws();
  if (c < 0) fail_syntax_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) invalid_type("f64");
  if (c == '-') ++pos_;
  const Number n = parse_number(c != '-', c == '-' ? pos_ - 1 : pos_);
  switch (n.kind) {
    // Integers above 2^53 may be rounded to the nearest double here.
    case Number::U64: return static_cast<double>(n.u);
    case Number::I64: return static_cast<double>(n.i);
    case Number::F64: break;
  }
  return n.f;
}

core::Decimal Reader::read_decimal() {
  const int c = skip_ws();
  if (c < 0) fail_syntax_peek("EOF while parsing a value");
  if (c != '"') invalid_type(kDecimalExpect);
  ++pos_;
  parse_str(scratch_);
  auto value = core::Decimal::parse_wire(scratch_);
  if (!value) fail_data("invalid value: " + quote_found(scratch_) + ", expected " + decimal_expectation(scratch_));
  return *value;
}

core::Decimal Reader::read_decimal_or_number() {
  const int c = skip_ws();
  // The end of the text and all other kinds go to read_decimal, which refuses them with its own
  // texts.
  if (c != '-' && !is_digit(c)) return read_decimal();
  const std::size_t start = pos_;
  if (c == '-') ++pos_;
  // Checks the JSON number grammar; the double it also makes is not used.
  const Number n = parse_number(c != '-', start);
  // Cut from the sign to the last digit, so the decimal reader sees the number exactly as written.
  const std::string_view text = text_.substr(start, pos_ - start);
  auto value = core::Decimal::parse_wire(text);
  if (!value) fail_data("invalid value: " + describe(n) + ", expected " + decimal_expectation(text));
  return *value;
}

bool Reader::read_string_or_number(std::string& out) {
  const int c = skip_ws();
  if (c != '-' && !is_digit(c)) {
    read_string(out);
    return false;
  }
  const std::size_t start = pos_;
  if (c == '-') ++pos_;
  parse_number(c != '-', start);  // checks the grammar; the value itself is not wanted
  // Keeps the spelling: 1.50 stays 1.50 and 1e3 is not expanded. The true that follows lets a
  // caller tell the number 12 from the string "12", which leave the same text in out.
  out.assign(text_.substr(start, pos_ - start));
  return true;
}

core::Date Reader::read_date() {
  const int c = skip_ws();
  if (c < 0) fail_syntax_peek("EOF while parsing a value");
  if (c != '"') invalid_type("a formatted date string");
  ++pos_;
  parse_str(scratch_);
  auto parsed = core::parse_date(scratch_);
  // The date parser supplies the whole message, so no "invalid value" prefix is added. The
  // position is behind the closing quote.
  if (!parsed.date) fail_data(std::move(parsed.error));
  return *parsed.date;
}

std::size_t Reader::read_variant_identifier(std::span<const std::string_view> texts) {
  const int c = skip_ws();
  if (c < 0) fail_syntax_peek("EOF while parsing a value");
  if (c != '"') invalid_type("variant identifier");
  ++pos_;
  parse_str(scratch_);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The match is exact and case-sensitive, and the index is the result. read_value casts it to
    // the enumeration, so the texts must stand in the order of enumerators numbered from zero.
    if (scratch_ == texts[i]) return i;
  }
  if (texts.empty()) fail_data("unknown variant `" + scratch_ + "`, there are no variants");
  fail_data("unknown variant `" + scratch_ + "`, expected " + list_texts(texts));
}

std::size_t Reader::read_enum(std::span<const std::string_view> texts) {
  const int c = skip_ws();
  if (c == '"') return read_variant_identifier(texts);
  if (c != '{') fail_syntax_peek(c < 0 ? "EOF while parsing a value" : "expected value");
  // {"Debit":null}: the object form of a unit value.
  enter();
  const std::size_t value = read_variant_identifier(texts);
  colon();
  const int v = skip_ws();
  if (v < 0) fail_syntax_peek("EOF while parsing a value");
  if (v != 'n') invalid_type("unit");
  ++pos_;
  ident("ull");
  const int close = skip_ws();
  // Exactly one member is allowed: a comma after the null is refused here as well.
  if (close != '}') fail_syntax(close < 0 ? "EOF while parsing an object" : "expected value");
  ++pos_;
  leave();
  return value;
}

bool Reader::take_null() {
  if (skip_ws() != 'n') return false;
  ++pos_;
  // An n commits to null: a text such as nul is refused as a syntax error and does not come back
  // as false.
  ident("ull");
  return true;
}

// Checks the grammar, escapes and UTF-8 of a value as strictly as the typed readers do, though it
// keeps nothing. It calls itself for nested values, and any string in them overwrites scratch_.
void Reader::skip_value() {
  const int c = skip_ws();
  switch (c) {
    case -1: fail_syntax_peek("EOF while parsing a value");
    case 'n': ++pos_; ident("ull"); return;
    case 't': ++pos_; ident("rue"); return;
    case 'f': ++pos_; ident("alse"); return;
    case '"': ++pos_; parse_str(scratch_); return;
    case '-': ++pos_; parse_number(false, pos_ - 1); return;
    case '[': {
      enter();
      bool first = true;
      for (std::size_t i = 0; next_element(first); ++i) {
        try {
          skip_value();
        } catch (ReadFailure& f) {
          f.path.push_back(PathSegment::at(i));
          throw;
        }
      }
      end_array();
      return;
    }
    case '{': {
      enter();
      bool first = true;
      // Each object level has its own buffer. key may view it, and the catch below still needs
      // that key after the nested value has been read; scratch_ would have been overwritten by
      // then.
      std::string key_scratch;
      std::string_view key;
      while (next_key(first, key_scratch, key)) {
        colon();
        try {
          skip_value();
        } catch (ReadFailure& f) {
          f.path.push_back(PathSegment::member(key));
          throw;
        }
      }
      end_object();
      return;
    }
    default:
      if (!is_digit(c)) fail_syntax_peek("expected value");
      parse_number(true, pos_);
  }
}

// ---- containers -----------------------------------------------------------------

bool Reader::begin_record(std::string_view expect_a, std::string_view expect_b) {
  const int c = skip_ws();
  if (c < 0) fail_syntax_peek("EOF while parsing a value");
  if (c != '{' && c != '[') invalid_type(expect_a, expect_b);
  enter();
  // Tells the caller which form to read: members by name from an object, or by position from an
  // array.
  return c == '{';
}

void Reader::begin_array(std::string_view expect) {
  const int c = skip_ws();
  if (c < 0) fail_syntax_peek("EOF while parsing a value");
  if (c != '[') invalid_type(expect);
  enter();
}

// The caller sets first to true before the first call and passes the same variable to each later
// one; it decides whether a comma must come before the key. On success pos_ is behind the key's
// closing quote, ready for colon.
bool Reader::next_key(bool& first, std::string& scratch, std::string_view& key) {
  int c = skip_ws();
  if (c < 0) fail_syntax_peek("EOF while parsing an object");
  if (c == '}') return false;
  if (first) {
    first = false;
    if (c != '"') fail_syntax_peek("key must be a string");
  } else if (c == ',') {
    ++pos_;
    c = skip_ws();
    if (c == '}') fail_syntax_peek("trailing comma");
    if (c < 0) fail_syntax_peek("EOF while parsing a value");
    if (c != '"') fail_syntax_peek("key must be a string");
  } else {
    fail_syntax_peek("expected `,` or `}`");
  }
  ++pos_;
  // Most keys hold no escape: view them in place.
  const std::size_t start = pos_;
  // Scans with a position of its own, so that parse_str can start again from the first byte of the
  // key if the quick path does not apply.
  std::size_t end = start;
  while (end < text_.size()) {
    const auto b = static_cast<unsigned char>(text_[end]);
    if (b == '"' || b == '\\' || b < 0x20) break;
    ++end;
  }
  // An escape, a control character, bad UTF-8 or a missing closing quote all fall through to
  // parse_str, which decodes the key or raises the fitting refusal.
  if (end < text_.size() && text_[end] == '"' && is_valid_utf8(text_.substr(start, end - start))) {
    pos_ = end + 1;
    key = text_.substr(start, end - start);
  } else {
    parse_str(scratch);
    // This view is good only until scratch changes, so a caller that keeps the key past the next
    // call needs a copy.
    key = scratch;
  }
  return true;
}

void Reader::colon() {
  const int c = skip_ws();
  if (c == ':') {
    ++pos_;
    return;
  }
  fail_syntax_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
}

// Once next_key has returned false the brace stands next and this succeeds; the refusals below
// apply when it is called at any other point.
void Reader::end_object() {
  const int c = skip_ws();
  if (c == '}') {
    ++pos_;
    leave();
    return;
  }
  if (c < 0) fail_syntax_peek("EOF while parsing an object");
  fail_syntax_peek(c == ',' ? "trailing comma" : "trailing characters");
}

bool Reader::next_element(bool& first) {
  int c = skip_ws();
  if (c < 0) fail_syntax_peek("EOF while parsing a list");
  if (c == ']') return false;
  if (first) {
    first = false;
    // Only the closing bracket has been ruled out: in [,1] the comma is refused by whatever reads
    // the element.
    return true;
  }
  if (c != ',') fail_syntax_peek("expected `,` or `]`");
  ++pos_;
  c = skip_ws();
  if (c == ']') fail_syntax_peek("trailing comma");
  if (c < 0) fail_syntax_peek("EOF while parsing a value");
  return true;
}

void Reader::end_array() {
  int c = skip_ws();
  if (c == ']') {
    ++pos_;
    leave();
    return;
  }
  if (c < 0) fail_syntax_peek("EOF while parsing a list");
  if (c == ',') {
    // Looks behind the comma to choose the message. After the two elements of a pair, [1,2,] is a
    // trailing comma, while [1,2,3] has trailing characters.
    ++pos_;
    if (skip_ws() == ']') fail_syntax_peek("trailing comma");
  }
  fail_syntax_peek("trailing characters");
}

void Reader::finish() {
  if (skip_ws() >= 0) fail_syntax_peek("trailing characters");
}

}  // namespace brevanto::json
