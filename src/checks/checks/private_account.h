#pragma once
// Warns when a booking looks like a private expense booked on the business: its
// description says so, one of its accounts is named private, or it names a typical
// consumer purchase.

#include "checks/check.h"

namespace brevanto::checks {

class PrivateAccountCheck : public Check {
 public:
  std::string_view name() const override { return "private_account"; }
  std::vector<Warning> run(const CheckContext& context) const override;
};

}  // namespace brevanto::checks
