#pragma once
// Request bodies of the anomaly routes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"

namespace brevanto::anomalies {

using OptText = std::optional<std::string>;

struct AnomalyDismissBody {  // POST /anomalies/dismiss
  OptText company_id;
  std::int64_t transaction_id = 0;
  std::string anomaly_type;

  friend bool operator==(const AnomalyDismissBody&, const AnomalyDismissBody&) = default;
};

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

}  // namespace brevanto::json
