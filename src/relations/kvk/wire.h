#pragma once
// The wire form of the register lookup's answer: the members the register did not supply are
// left out.

#include <string_view>

#include "json/record.h"
#include "relations/kvk/answer.h"

namespace brevanto::json {

template <>
struct JsonRecord<kvk::KvkAnswer> {
  using T = kvk::KvkAnswer;
  static constexpr std::string_view name = "KvkAnswer";
  static constexpr MemberDesc members[] = {
      written<&T::kvk_nummer>("kvk_nummer"),
      written<&T::naam>("naam", kOmitWhenAbsent),
      written<&T::rechtsvorm>("rechtsvorm", kOmitWhenAbsent),
      written<&T::straat>("straat", kOmitWhenAbsent),
      written<&T::postcode>("postcode", kOmitWhenAbsent),
      written<&T::plaats>("plaats", kOmitWhenAbsent),
      written<&T::land>("land", kOmitWhenAbsent),
  };
};

}  // namespace brevanto::json
