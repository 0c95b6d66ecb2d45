#include "reports/open_items.h"

#include <map>

#include "ledger/relation_accounts.h"

namespace brevanto::reports {
namespace {

// Lines with a relation in posted transactions of the year, on the accounts (a JSON array),
// read by the year, posted flag and account the lines carry from their bookings, through the
// index of the year's balances: the lines of the accounts alone, no booking looked up.
// Foreign-currency lines count in the base currency, never as if their own amount were euros.
constexpr std::string_view kOpenItemLines =
    "SELECT tl.relation_id AS relation_id, r.name AS name, COALESCE(tl.base_amount, tl.amount) AS amount, "
    "tl.debit_credit AS debit_credit "
    "FROM transaction_lines tl INDEXED BY idx_tl_year_balance "
    "LEFT JOIN relations r ON r.company_id = tl.company_id AND r.id = tl.relation_id "
    "WHERE tl.company_id = ?1 AND tl.tx_fiscal_year = ?2 AND tl.tx_is_posted = 1 "
    "AND tl.account_id IN (SELECT value FROM json_each(?3)) AND tl.relation_id IS NOT NULL";

struct Totals {
  std::optional<std::string> name;
  core::Decimal debit;
  core::Decimal credit;
};

}  // namespace

OpenItemsReport open_items_report(const storage::SqliteStorage& storage, const std::string& company_id,
                                  std::int32_t fiscal_year, OpenItemsKind kind, bool required) {
  const bool debtors = kind == OpenItemsKind::Debtors;
  const ledger::RelationSide side = debtors ? ledger::RelationSide::Debtors : ledger::RelationSide::Creditors;
  const ledger::RelationAccounts accounts = required ? ledger::required_relation_accounts(storage, company_id, side)
                                                     : ledger::relation_accounts(storage, company_id, side);

  // Ordered by relation id, byte by byte.
  std::map<std::string, Totals> by_relation;
  storage::query(
      *storage.acquire(), kOpenItemLines,
      [&](const storage::Row& row) {
        const auto [entry, first] = by_relation.try_emplace(row.text("relation_id"));
        if (first) entry->second.name = row.opt_text("name");
        // Exactly as stored: a text that does not read as a decimal counts as zero.
        const core::Decimal amount =
            core::Decimal::try_parse(row.opt_text("amount").value_or("")).value_or(core::Decimal{});
        const std::string side = row.text("debit_credit");
        if (side == "Debit") {
          entry->second.debit += amount;
        } else if (side == "Credit") {
          entry->second.credit += amount;
        }
      },
      company_id, fiscal_year, accounts.json());

  OpenItemsReport report;
  report.type = debtors ? "debtors" : "creditors";
  report.fiscal_year = fiscal_year;
  for (auto& [relation_id, totals] : by_relation) {
    const core::Decimal net = debtors ? totals.debit - totals.credit : totals.credit - totals.debit;
    if (net.is_zero()) continue;
    report.total_open += net;
    report.items.push_back({relation_id, std::move(totals.name), totals.debit, totals.credit, net});
  }
  return report;
}

storage::NamedStatements open_items_statements() {
  return {{"kOpenItemLines", kOpenItemLines}};
}

}  // namespace brevanto::reports
