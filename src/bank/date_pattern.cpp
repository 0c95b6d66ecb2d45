#include "bank/date_pattern.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/unicode.h"

namespace brevanto::bank {
namespace {

core::DateParse failure(const char* reason) { return core::DateParse{std::nullopt, reason}; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The numbers a pattern reads, each with the most digits it takes and the range it must lie in.
enum Field : std::size_t { kYear, kMonth, kDay, kHour, kHour12, kMinute, kSecond, kFieldCount };

struct FieldRule {
  char directive;
  std::size_t width;
  std::int64_t min, max;  // the day is held to its month afterwards
};

constexpr std::array<FieldRule, kFieldCount> kFields{{
    {'Y', 4, 0, 9999},
    {'m', 2, 1, 12},
    {'d', 2, 1, 31},
    {'H', 2, 0, 23},
    {'I', 2, 1, 12},
    {'M', 2, 0, 59},
    {'S', 2, 0, 60},  // 60: a leap second
}};

std::optional<Field> field_of(char directive) {
  for (std::size_t f = 0; f < kFields.size(); ++f) {
    if (kFields[f].directive == directive) return static_cast<Field>(f);
  }
  return std::nullopt;
}

// The directives that stand for others, as strftime writes them.
std::optional<std::string_view> expansion_of(char directive) {
  if (directive == 'T') return "%H:%M:%S";
  if (directive == 'R') return "%H:%M";
  return std::nullopt;
}

// One text read along a pattern that date_pattern_fault takes.
class PatternReader {
 public:
  explicit PatternReader(std::string_view text) : text_(text) {}

  // The reason the text does not follow the pattern, none when it does (ranges not yet held).
  const char* read(std::string_view pattern) {
    for (std::size_t p = 0; p < pattern.size(); ++p) {
      // Such a pattern has a character after every "%": a directive, or "%" for a percent sign.
      const bool literal = pattern[p] != '%' || pattern[++p] == '%';
      if (literal) {
        if (at_ >= text_.size()) return "premature end of input";
        if (text_[at_] != pattern[p]) return "input contains invalid characters";
        ++at_;
        continue;
      }
      const char directive = pattern[p];
      const char* why = nullptr;
      if (const auto expansion = expansion_of(directive)) {
        why = read(*expansion);
      } else if (directive == 'p') {
        why = read_am_pm();
      } else {
        why = read_number(*field_of(directive));
      }
      if (why != nullptr) return why;
    }
    return nullptr;
  }

  bool consumed() const { return at_ == text_.size(); }
  const std::optional<std::int64_t>& value(Field f) const { return values_[f]; }

 private:
  const char* read_number(Field f) {
    if (at_ >= text_.size()) return "premature end of input";
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (digits < kFields[f].width && at_ < text_.size() && is_ascii_digit(text_[at_])) {
      value = value * 10 + (text_[at_++] - '0');
      ++digits;
    }
    if (digits == 0) return "input contains invalid characters";
    values_[f] = value;
    return nullptr;
  }

  // "AM" or "PM" in any case; only the date is kept, so the half of the day is not.
  const char* read_am_pm() {
    if (at_ + 2 > text_.size()) return "premature end of input";
    const char first = ascii_upper(text_[at_]);
    if ((first != 'A' && first != 'P') || ascii_upper(text_[at_ + 1]) != 'M') return "input contains invalid characters";
    at_ += 2;
    return nullptr;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::array<std::optional<std::int64_t>, kFieldCount> values_;
};

}  // namespace

std::optional<std::string> date_pattern_fault(std::string_view pattern) {
  bool year = false, month = false, day = false;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] != '%') continue;
    if (++p == pattern.size()) return std::string("a % at the end of the pattern names no directive");
    const char directive = pattern[p];
    if (directive == '%' || directive == 'p' || expansion_of(directive)) continue;
    const std::optional<Field> field = field_of(directive);
    if (!field) {
      return "%" + std::string(core::first_chars(pattern.substr(p), 1)) + " is not a directive the reader takes (" +
             std::string(kDatePatternDirectives) + ")";
    }
    year = year || *field == kYear;
    month = month || *field == kMonth;
    day = day || *field == kDay;
  }
  if (!year || !month || !day) return std::string("a date pattern needs %Y, %m and %d");
  return std::nullopt;
}

core::DateParse parse_date_pattern(std::string_view text, std::string_view pattern) {
  if (date_pattern_fault(pattern)) return failure("unsupported date pattern");
  PatternReader reader(text);
  if (const char* why = reader.read(pattern)) return failure(why);
  if (!reader.consumed()) return failure("trailing input");
  for (std::size_t f = 0; f < kFields.size(); ++f) {
    const std::optional<std::int64_t>& value = reader.value(static_cast<Field>(f));
    if (value && (*value < kFields[f].min || *value > kFields[f].max)) return failure("input is out of range");
  }
  const auto date = core::Date::try_from_ymd(*reader.value(kYear), static_cast<unsigned>(*reader.value(kMonth)),
                                             static_cast<unsigned>(*reader.value(kDay)));
  if (!date) return failure("input is out of range");
  return core::DateParse{date, {}};
}

}  // namespace brevanto::bank
