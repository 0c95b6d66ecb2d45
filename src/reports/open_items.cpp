#include "reports/open_items.h"

#include "ledger/relation_accounts.h"
#include "reports/relation_totals.h"

namespace brevanto::reports {
namespace {

// The relation's lines with a relation in posted transactions of the year, on the accounts (a
// JSON array): those of a relation whose kept totals cannot give its figures exactly. Through
// the relation's index by date, the lines of other relations unread. Foreign-currency lines
// count in the base currency, never as if their own amount were euros.
constexpr std::string_view kRelationLines =
    "SELECT COALESCE(tl.base_amount, tl.amount) AS amount, tl.debit_credit AS debit_credit "
    "FROM transaction_lines tl INDEXED BY idx_tl_relation_date "
    "WHERE tl.company_id = ?1 AND tl.relation_id = ?4 AND tl.tx_fiscal_year = ?2 AND tl.tx_is_posted = 1 "
    "AND tl.account_id IN (SELECT value FROM json_each(?3))";

struct Totals {
  core::Decimal debit;
  core::Decimal credit;
};

Totals totals_of_lines(storage::Connection& conn, const std::string& company_id, std::int32_t fiscal_year,
                       const std::string& accounts, const std::string& relation_id) {
  Totals totals;
  storage::query(
      conn, kRelationLines,
      [&](const storage::Row& row) {
        // Exactly as stored: a text that does not read as a decimal counts as zero.
        const core::Decimal amount =
            core::Decimal::try_parse(row.opt_text("amount").value_or("")).value_or(core::Decimal{});
        const std::string side = row.text("debit_credit");
        if (side == "Debit") {
          totals.debit += amount;
        } else if (side == "Credit") {
          totals.credit += amount;
        }
      },
      company_id, fiscal_year, accounts, relation_id);
  return totals;
}

}  // namespace

OpenItemsReport open_items_report(const storage::SqliteStorage& storage, const std::string& company_id,
                                  std::int32_t fiscal_year, OpenItemsKind kind, bool required) {
  const bool debtors = kind == OpenItemsKind::Debtors;
  const ledger::RelationSide side = debtors ? ledger::RelationSide::Debtors : ledger::RelationSide::Creditors;
  const ledger::RelationAccounts accounts = required ? ledger::required_relation_accounts(storage, company_id, side)
                                                     : ledger::relation_accounts(storage, company_id, side);

  OpenItemsReport report;
  report.type = debtors ? "debtors" : "creditors";
  report.fiscal_year = fiscal_year;
  auto conn = storage.acquire();
  const storage::Savepoint snapshot(*conn);  // the kept totals and any lines in one state of the books
  const std::string in_accounts = accounts.json();
  for (auto& [relation_id, kept] : kept_relation_totals(*conn, company_id, fiscal_year, in_accounts, "Debit")) {
    const Totals totals = kept.exact ? Totals{kept.debit.decimal(), kept.credit.decimal()}
                                     : totals_of_lines(*conn, company_id, fiscal_year, in_accounts, relation_id);
    const core::Decimal net = debtors ? totals.debit - totals.credit : totals.credit - totals.debit;
    if (net.is_zero()) continue;
    report.total_open += net;
    report.items.push_back({relation_id, std::move(kept.name), totals.debit, totals.credit, net});
  }
  return report;
}

storage::NamedStatements open_items_statements() {
  return {{"kRelationLines", kRelationLines}};
}

}  // namespace brevanto::reports
