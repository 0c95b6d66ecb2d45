/*
 * Gathers the year's statements, the open debtors and creditors and the company's name into one
 * report. It calculates no figures itself: each part comes from its own report function and is
 * moved or assigned into place.
 */
#include "reports/annual_accounts.h"

#include "companies/store.h"
#include "core/clock.h"

namespace brevanto::reports {

AnnualAccounts annual_accounts(const storage::SqliteStorage& storage, const std::string& company_id,
                               std::int32_t fiscal_year, core::Date date, std::optional<core::Date> from,
                               std::optional<core::Date> to) {
  AnnualAccounts report;
  report.company_id = company_id;
  // A company without a name on record appears under its id.
  report.company_name = companies::company_name(storage, company_id).value_or(company_id);
  report.fiscal_year = fiscal_year;
  YearStatements statements = year_statements(storage, company_id, fiscal_year, date, from, to);
  report.trial_balance = std::move(statements.trial_balance);
  report.balance_sheet = std::move(statements.balance_sheet);
  report.profit_loss = std::move(statements.profit_loss);
  // The period from and to reaches only the statements above; open items are asked for by fiscal
  // year alone.
  report.debtors = open_items_report(storage, company_id, fiscal_year, OpenItemsKind::Debtors, /*required=*/false);
  report.creditors = open_items_report(storage, company_id, fiscal_year, OpenItemsKind::Creditors, /*required=*/false);
  // The moment of generation by the clock, independent of the date argument.
  report.generated_at = core::format_rfc3339_local(core::now());
  return report;
}

}  // namespace brevanto::reports
