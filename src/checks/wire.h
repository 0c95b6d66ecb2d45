#pragma once
// The wire form of the booking checks' warnings, as the booking replies carry them:
// {"check_name":..,"severity":..,"message_key":..,"params":{..}}.

#include <string_view>

#include "checks/check.h"
#include "json/record.h"

namespace brevanto::json {

template <>
struct JsonEnum<checks::Severity> {
  static constexpr std::string_view texts[] = {"info", "warning", "critical"};
};

// The named values in insertion order: a text, an integer or a list of integers each.
template <>
struct JsonCustom<checks::Params> {
  static constexpr std::string_view schema = R"({"type":"object","additionalProperties":{"oneOf":[)"
                                             R"({"type":"string"},{"type":"integer"},)"
                                             R"({"type":"array","items":{"type":"integer"}}]}})";
  static void write(Writer& w, const checks::Params& params);
};

template <>
struct JsonRecord<checks::Warning> {
  using T = checks::Warning;
  static constexpr std::string_view name = "CheckWarning";
  static constexpr MemberDesc members[] = {
      written<&T::check_name>("check_name"),
      written<&T::severity>("severity"),
      written<&T::message_key>("message_key"),
      written<&T::params>("params"),
  };
};

}  // namespace brevanto::json
