/*
 * Describes the import reply to the JSON record layer at compile time, pairing members with the
 * keys that import_result_json writes.
 */
#pragma once
// The reply of every CSV import: {"imported":n,"skipped":n,"errors":[{"row":n,"message":"..."}],
// "dry_run":b}.

#include <string_view>

#include "imports/frame.h"
#include "json/record.h"

namespace brevanto::json {

template <>
struct JsonRecord<imports::ImportRowError> {
  using T = imports::ImportRowError;
  static constexpr std::string_view name = "ImportRowError";
  static constexpr MemberDesc members[] = {written<&T::row>("row"), written<&T::message>("message")};
};

// Stands after the record of ImportRowError because errors holds those rows: a specialization has
// to be declared before the first use that would instantiate it.
template <>
struct JsonRecord<imports::ImportResult> {
  using T = imports::ImportResult;
  static constexpr std::string_view name = "ImportResult";
  static constexpr MemberDesc members[] = {
      written<&T::imported>("imported"),
      written<&T::skipped>("skipped"),
      written<&T::errors>("errors"),
      written<&T::dry_run>("dry_run"),
  };
};

}  // namespace brevanto::json
