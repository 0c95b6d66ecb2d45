#pragma once
// The wire form of a settings row in the settings list.

#include <string_view>

#include "json/record.h"
#include "settings/store.h"

namespace brevanto::json {

template <>
struct JsonRecord<settings::SettingEntry> {
  using T = settings::SettingEntry;
  static constexpr std::string_view name = "SettingEntry";
  static constexpr MemberDesc members[] = {
      field<&T::key>("key"),
      field<&T::value>("value"),
      field<&T::description>("description"),
  };
};

}  // namespace brevanto::json
