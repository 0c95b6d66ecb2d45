#pragma once
// Request bodies and replies of the anomaly routes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "anomalies/scan.h"
#include "storage/account_totals.h"
#include "json/record.h"

namespace brevanto::anomalies {

using OptText = std::optional<std::string>;

struct AnomalyDismissBody {  // POST /anomalies/dismiss
  OptText company_id;
  std::int64_t transaction_id = 0;
  std::string anomaly_type;

  friend bool operator==(const AnomalyDismissBody&, const AnomalyDismissBody&) = default;
};

// {"items": [{transaction_id, date, description, journal_id, anomalies}], "total": n}; each
// anomaly is an object of its type and members, decimals as text keeping their scale; the
// relations named as the names say (empty for one they do not hold).
std::string anomaly_list_json(const std::vector<AnomalyGroup>& groups, const RelationNames& names);

}  // namespace brevanto::anomalies

namespace brevanto::json {

template <>
struct JsonRecord<anomalies::AnomalyDismissBody> {
  using T = anomalies::AnomalyDismissBody;
  static constexpr std::string_view name = "DismissBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::transaction_id>("transaction_id"),
      field<&T::anomaly_type>("anomaly_type"),
  };
};

// One difference the integrity check found between the kept account totals and the lines.
template <>
struct JsonRecord<storage::KeptTotalDifference> {
  using T = storage::KeptTotalDifference;
  static constexpr std::string_view name = "KeptTotalDifference";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),   field<&T::fiscal_year>("fiscal_year"),
      field<&T::period_number>("period_number"), field<&T::posted>("posted"),
      field<&T::kept>("kept"),               field<&T::lines>("lines"),
  };
};

}  // namespace brevanto::json
