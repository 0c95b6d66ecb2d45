/*
 * Describes how the preview and the outcome of a revaluation are written as JSON. Two plain
 * structs hold the answers that the journal code has no type for, and the JsonRecord
 * specialisations tie the members of these and of the types in revaluation.h to their keys. The
 * journal types themselves thus need to know nothing of JSON.
 */
#pragma once
// The wire forms of the revaluation of open foreign-currency items: the preview with its items,
// and the booking's outcome.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "journal/revaluation.h"
#include "json/record.h"

namespace brevanto::journal {

// GET /currencies/revalue/preview.
struct RevaluationPreview {
  std::string as_of;
  std::int32_t year = 0;
  std::uint8_t period = 0;
  std::size_t count = 0;  // of the items
  // Nothing here derives the count or this total from the items; the code that fills the preview
  // has to keep the three in step.
  core::Decimal total_delta;
  std::vector<RevaluationItem> items;
};

// POST /currencies/revalue/apply without an item to book: {"status":"no_adjustments","count":0}.
struct NothingRevalued {
  std::size_t count = 0;
};

}  // namespace brevanto::journal

namespace brevanto::json {

template <>
struct JsonRecord<journal::RevaluationItem> {
  using T = journal::RevaluationItem;
  static constexpr std::string_view name = "RevaluationItem";
  // The keys are texts of their own, so renaming a C++ member leaves the wire form as it is, while
  // changing a text changes it for the clients.
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::relation_id>("relation_id"),
      field<&T::invoice_ref>("invoice_ref"),
      field<&T::currency>("currency"),
      field<&T::original_amount>("original_amount"),
      field<&T::historical_base>("historical_base"),
      field<&T::current_base>("current_base"),
      field<&T::delta>("delta"),
  };
};

template <>
struct JsonRecord<journal::RevaluationPreview> {
  using T = journal::RevaluationPreview;
  static constexpr std::string_view name = "RevaluationPreview";
  static constexpr MemberDesc members[] = {
      written<&T::as_of>("as_of"),
      written<&T::year>("year"),
      written<&T::period>("period"),
      written<&T::count>("count"),
      written<&T::total_delta>("total_delta"),
      written<&T::items>("items"),
  };
};

template <>
struct JsonRecord<journal::RevaluationPosted> {
  using T = journal::RevaluationPosted;
  static constexpr std::string_view name = "RevaluationPosted";
  // The status has no member behind it. Its fixed text lets a client tell a booking from the
  // "no_adjustments" answer.
  static constexpr MemberDesc members[] = {
      constant<"posted">("status"),
      written<&T::transaction_id>("transaction_id"),
      written<&T::count>("count"),
      written<&T::total_gain>("total_gain"),
      written<&T::total_loss>("total_loss"),
  };
};

template <>
struct JsonRecord<journal::NothingRevalued> {
  using T = journal::NothingRevalued;
  static constexpr std::string_view name = "NothingRevalued";
  static constexpr MemberDesc members[] = {constant<"no_adjustments">("status"), written<&T::count>("count")};
};

}  // namespace brevanto::json
