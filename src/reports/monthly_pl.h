#pragma once
// The monthly profit-and-loss mail: one fiscal period's profit-and-loss accounts, each netted,
// in a fixed-width Dutch layout. Sent on request, and by the close of a period when the
// company's `email_on_period_close` is "true".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "reports/report_mail.h"
#include "storage/sqlite_storage.h"

namespace brevanto::reports {

struct MonthlyPlLine {
  std::string account_id;
  std::string description;
  core::Decimal amount;  // above zero
};

struct MonthlyPl {
  std::string company_id;
  std::vector<MonthlyPlLine> revenue;  // accounts whose credits exceed their debits, by id
  std::vector<MonthlyPlLine> costs;    // accounts whose debits exceed their credits, by id
  core::Decimal total_revenue;
  core::Decimal total_costs;
  core::Decimal result;  // total_revenue - total_costs
  std::int32_t year = 0;
  std::uint8_t month = 0;
};

MailText build_monthly_pl_mail(const std::string& company_name, const MonthlyPl& pl);

// Mails the period (`year`, period number `month`) of the company to `to` when given and not
// empty, else to `accountant_email` ("accountant_email is not configured" when empty). Only
// months 1 to 12 are served ("Validation error: error.invalid_month|month=N" after the
// recipient check). Every line in the period on a profit-and-loss account counts, pending or
// private ones too, except in an "Opening" journal. Never throws; writes nothing.
MailOutcome send_monthly_pl(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                            std::uint8_t month, const std::optional<std::string>& to);

}  // namespace brevanto::reports
