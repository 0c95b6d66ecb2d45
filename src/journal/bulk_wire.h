#pragma once
// The body of a review action on many transactions at once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/wire.h"
#include "json/record.h"

namespace brevanto::journal {

using OptText = std::optional<std::string>;

struct TransactionBulkBody {  // POST /transactions/bulk: one review action on many transactions
  OptText company_id;
  std::vector<std::int64_t> ids;
  std::string action;
  OptText note;

  friend bool operator==(const TransactionBulkBody&, const TransactionBulkBody&) = default;
};

}  // namespace brevanto::journal

namespace brevanto::json {

template <>
struct JsonRecord<journal::TransactionBulkBody> {
  using T = journal::TransactionBulkBody;
  static constexpr std::string_view name = "BulkBody";
  static constexpr std::string_view component = "BookingsBulkBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::ids>("ids"),
      documented_as<journal::BulkAction>(field<&T::action>("action")),
      field<&T::note>("note"),
  };
};

}  // namespace brevanto::json
