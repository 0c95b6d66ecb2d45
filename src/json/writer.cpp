/*
 * Appends compact JSON to out_, with open_ as the stack of containers not yet closed. Callers must
 * nest calls properly: in an object, key() and then one value; each begin with its matching end.
 * Nothing here checks that order.
 */
#include "json/writer.h"

#include <cmath>

#include "core/unicode.h"
#include "json/float_text.h"
#include "json/utf8.h"

namespace brevanto::json {
// Array elements get their comma here, object members in key(). For [1,2], the first value only
// sets any and the second adds the comma.
void Writer::before_value() {
  if (open_.empty() || open_.back().object) return;  // top level, or after key()
  if (open_.back().any) out_ += ',';
  open_.back().any = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void Writer::integer(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::number(double v) {
  // Returns before before_value() because null() calls it too; calling it twice would turn [null]
  // into [,null].
  if (!std::isfinite(v)) return null();
  before_value();
  out_ += format_f64(v);
}

void Writer::string(std::string_view v) {
  before_value();
  quoted(v);
}

void Writer::decimal(const core::Decimal& v) {
  before_value();
  out_ += '"';
  out_ += v.to_string();
  out_ += '"';
}

void Writer::date(const core::Date& v) {
  before_value();
  out_ += '"';
  out_ += v.to_string();
  out_ += '"';
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  open_.push_back({true});
}

void Writer::key(std::string_view name) {
  // Needs an open object: back() on an empty stack is undefined.
  if (open_.back().any) out_ += ',';
  open_.back().any = true;
  quoted(name);
  out_ += ':';
}

void Writer::end_object() {
  open_.pop_back();
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  open_.push_back({false});
}

void Writer::end_array() {
  open_.pop_back();
  out_ += ']';
}

void Writer::quoted(std::string_view v) {
  // Declared outside the block because v points into it until the end.
  std::string repaired;
  if (!is_valid_utf8(v)) {
    repaired = core::sanitize_utf8(v);
    v = repaired;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(v.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\t': out_ += "\\t"; break;
      case '\n': out_ += "\\n"; break;
      case '\f': out_ += "\\f"; break;
      case '\r': out_ += "\\r"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xF];
    }
  }
  out_.append(v.data() + run, v.size() - run);
  out_ += '"';
}

}  // namespace brevanto::json
