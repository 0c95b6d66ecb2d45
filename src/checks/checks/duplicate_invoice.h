#pragma once
// Warns when a relation's invoice reference on the booking already occurs on another
// booking dated within a year before or after it: the same invoice entered twice.

#include "checks/check.h"

namespace brevanto::checks {

class DuplicateInvoiceCheck : public Check {
 public:
  std::string_view name() const override { return "duplicate_invoice"; }
  std::vector<Warning> run(const CheckContext& context) const override;
};

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements duplicate_invoice_statements();

}  // namespace brevanto::checks
