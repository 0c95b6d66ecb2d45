#pragma once
// The compact JSON writer: no blanks or line breaks, members in the order written,
// commas placed by the writer. Writing never fails: invalid UTF-8 in a text becomes
// U+FFFD, a non-finite double becomes null.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/date.h"
#include "core/decimal.h"

namespace brevanto::json {

class Writer {
 public:
  void null();
  void boolean(bool v);
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void number(double v);                  // shortest round-trip form
  void string(std::string_view v);        // escaped UTF-8
  void decimal(const core::Decimal& v);   // a string keeping the scale: "1210.50"
  void date(const core::Date& v);         // a string "%Y-%m-%d"
  void free_value(const nlohmann::ordered_json& v);  // keys in their held order

  void begin_object();
  void key(std::string_view name);  // then exactly one value
  void end_object();
  void begin_array();
  void end_array();

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void quoted(std::string_view v);

  std::string out_;
  struct Open {
    bool object;
    bool any = false;  // a member or element was written
  };
  std::vector<Open> open_;
};

}  // namespace brevanto::json
