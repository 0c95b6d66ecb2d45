#pragma once
// Warns when a line's amount is ten times the relation's usual amount on that account and
// side during the past year, or a tenth of it: the trace of a misplaced decimal separator.
// Proposes the amount shifted by one decimal place.

#include "checks/check.h"

namespace brevanto::checks {

class OutlierAmountCheck : public Check {
 public:
  std::string_view name() const override { return "outlier_amount"; }
  std::vector<Warning> run(const CheckContext& context) const override;
};

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements outlier_amount_statements();

}  // namespace brevanto::checks
