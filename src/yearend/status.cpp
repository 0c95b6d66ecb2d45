/*
 * Builds one row per fiscal year that has transactions, taking the years from the store and then
 * filling each row by separate queries for period counts, closed state and result. A year with
 * periods but no transactions gets no row.
 */
#include "yearend/status.h"

#include <tuple>

#include "companies/fiscal_year.h"
#include "journal/store.h"
#include "yearend/store.h"

namespace brevanto::yearend {

std::vector<YearStatus> year_end_status(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<YearStatus> out;
  for (const std::int32_t year : transaction_years(*storage.acquire(), company_id)) {
    YearStatus status;
    status.year = year;
    std::tie(status.open_periods, status.closed_periods) = journal::period_status_counts(storage, company_id, year);
    status.is_closed = companies::year_closed(*storage.acquire(), company_id, year);
    status.net_result = year_balances(*storage.acquire(), company_id, year).net_result;
    out.push_back(status);
  }
  return out;
}

}  // namespace brevanto::yearend
