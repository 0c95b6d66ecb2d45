#include "audit_files/gather.h"

#include "companies/store.h"
#include "core/clock.h"
#include "core/error.h"
#include "journal/store.h"
#include "ledger/journals.h"
#include "ledger/store.h"
#include "relations/store.h"
#include "vat/store.h"

namespace brevanto::audit_files {
namespace {

constexpr std::uint32_t kPageSize = 100000;

// Every row of a paged list: pages are read until one comes back short, so no row beyond the
// first page is ever dropped.
template <class T, class ReadPage>
std::vector<T> read_all(ReadPage read_page) {
  std::vector<T> rows;
  core::ListParams params;
  params.per_page = kPageSize;
  for (params.page = 1;; ++params.page) {
    core::PaginatedResult<T> page = read_page(params);
    const std::size_t got = page.items.size();
    rows.insert(rows.end(), std::make_move_iterator(page.items.begin()), std::make_move_iterator(page.items.end()));
    if (got < kPageSize) return rows;
  }
}

core::Date year_day(std::int32_t year, unsigned month, unsigned day) {
  if (auto date = core::calendar_day(year, month, day)) return *date;
  throw core::DomainError::validation("error.invalid_date|year=" + std::to_string(year) +
                                      "&month=" + std::to_string(month) + "&day=" + std::to_string(day));
}

}  // namespace

XafExport gather_xaf_export(const storage::SqliteStorage& storage, const std::string& company_id,
                            std::int32_t year) {
  XafExport data;
  data.relations = read_all<core::Relation>(
      [&](const core::ListParams& p) { return relations::list_relations(storage, company_id, std::nullopt, p); });
  data.ledger_accounts = read_all<core::LedgerAccount>(
      [&](const core::ListParams& p) { return ledger::list_accounts(storage, company_id, {}, p); });
  data.vat_codes = vat::list_codes(storage, company_id);
  data.periods = journal::list_fiscal_periods(storage, company_id, year);
  for (core::Journal& j : ledger::list_journals(storage, company_id)) {
    journal::TransactionFilter filter;
    filter.journal_id = j.id;
    filter.fiscal_year = year;
    filter.posted_only = true;
    std::vector<core::Transaction> transactions = read_all<core::Transaction>(
        [&](const core::ListParams& p) { return journal::list_transactions(storage, company_id, filter, p); });
    if (!transactions.empty()) data.journals.push_back({std::move(j), std::move(transactions)});
  }
  data.fiscal_year = year;
  data.start_date = year_day(year, 1, 1);
  data.end_date = year_day(year, 12, 31);
  data.currency_code = storage::get_setting(storage, company_id, "default_currency", "EUR");
  data.date_created = core::today_local();
  data.software_desc = "Brevanto";
  data.software_version = "0.95.24";
  data.company_ident = company_id;
  try {
    data.company_name = companies::company_name(storage, company_id).value_or(company_id);
  } catch (const core::DomainError&) {
    data.company_name = company_id;
  }
  data.tax_registration_country = "NL";
  data.address.country = "NL";
  return data;
}

}  // namespace brevanto::audit_files
