/*
 * Gives the JSON layer a description of each settings type by specialising JsonRecord: a record
 * name and an ordered list of members, each tied to a JSON key. The reply types are plain structs
 * without logic, and fixed texts such as a status live in the descriptions, so a route fills in
 * only what varies.
 */
#pragma once
// The wire forms of the settings routes: a settings row in the settings list, and the replies.

#include <string>
#include <string_view>

#include "json/record.h"
#include "json/shared_replies.h"
#include "settings/store.h"

namespace brevanto::settings {

using SettingList = json::Items<SettingEntry, "SettingList">;

struct SettingValue {  // the value in force, empty for a secret
  std::string key;
  std::string value;
};

// The "saved" status is a constant of the JsonRecord below, so only the key has to be set.
struct SettingSaved {
  std::string key;
};

// Empty because both members of its JSON form are constants.
struct TestEmailSent {};

}  // namespace brevanto::settings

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

template <>
struct JsonRecord<settings::SettingValue> {
  using T = settings::SettingValue;
  static constexpr std::string_view name = "SettingValue";
  static constexpr MemberDesc members[] = {written<&T::key>("key"), written<&T::value>("value")};
};

template <>
struct JsonRecord<settings::SettingSaved> {
  using T = settings::SettingSaved;
  static constexpr std::string_view name = "SettingSaved";
  static constexpr MemberDesc members[] = {constant<"saved">("status"), written<&T::key>("key")};
};

template <>
struct JsonRecord<settings::TestEmailSent> {
  static constexpr std::string_view name = "TestEmailSent";
  static constexpr MemberDesc members[] = {constant<"ok">("status"),
                                           constant<"Test email sent successfully">("message")};
};

}  // namespace brevanto::json
