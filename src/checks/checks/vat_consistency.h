#pragma once
// Warns when the VAT share of a booking for a relation differs by five percentage points or
// more from that relation's bookings of the last six months: a sign of a wrong VAT code.

#include "checks/check.h"

namespace brevanto::checks {

class VatRateConsistencyCheck : public Check {
 public:
  std::string_view name() const override { return "vat_rate_consistency"; }
  std::vector<Warning> run(const CheckContext& context) const override;
};

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements vat_consistency_statements();

}  // namespace brevanto::checks
