#pragma once
// The body of an account-rules import: suggestion and exclusion rules, free JSON values
// that the import reads itself.
//
// Includes the full JSON library: include this only where such a body is read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/free_value.h"
#include "json/record.h"
#include "json/shared_bodies.h"

namespace brevanto::account_rules {

using OptText = std::optional<std::string>;

using json::FreeValue;

// The rules of an account-rules import: suggestion and exclusion rules.
struct ImportData {
  std::vector<FreeValue> suggestions;
  std::vector<FreeValue> exclusions;

  friend bool operator==(const ImportData&, const ImportData&) = default;
};

struct ImportKind {  // POST /account-rules/import
  static constexpr std::string_view name = "ImportBody";
  using Data = ImportData;
};

using ImportBody = json::ModeDataBody<ImportKind>;

}  // namespace brevanto::account_rules

namespace brevanto::json {

template <>
struct JsonRecord<account_rules::ImportData> {
  using T = account_rules::ImportData;
  static constexpr std::string_view name = "ImportData";
  static constexpr MemberDesc members[] = {
      field<&T::suggestions>("suggestions", kDefaulted),
      field<&T::exclusions>("exclusions", kDefaulted),
  };
};

}  // namespace brevanto::json
