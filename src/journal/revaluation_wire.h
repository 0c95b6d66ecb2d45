#pragma once
// The wire form of a revaluation item, as the preview lists it.

#include <string_view>

#include "journal/revaluation.h"
#include "json/record.h"

namespace brevanto::json {

template <>
struct JsonRecord<journal::RevaluationItem> {
  using T = journal::RevaluationItem;
  static constexpr std::string_view name = "RevaluationItem";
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

}  // namespace brevanto::json
