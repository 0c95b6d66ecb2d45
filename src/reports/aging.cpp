#include "reports/aging.h"

#include <map>
#include <string_view>

#include "ledger/relation_accounts.h"
#include "reports/relation_totals.h"

namespace brevanto::reports {
namespace {

// ?1 company, ?2 fiscal year, ?3 the accounts (a JSON array), ?4 the relation, ?5 the first
// booking date read (NULL: all), by the year, date and posted flag each line carries from its
// booking. A foreign-currency line counts in the base currency: adding its own amount would mix
// currencies in one bucket. Through the relation's index by date: the lines of other relations,
// and the relation's earlier ones, unread.
constexpr std::string_view kAgingLines =
    "SELECT tx_date, COALESCE(base_amount, amount), debit_credit FROM transaction_lines "
    "INDEXED BY idx_tl_relation_date WHERE company_id = ?1 AND relation_id = ?4 AND (?5 IS NULL OR tx_date >= ?5) "
    "AND tx_fiscal_year = ?2 AND tx_is_posted = 1 AND account_id IN (SELECT value FROM json_each(?3))";

core::Decimal& bucket_of(AgingItem& item, std::int64_t age) {
  if (age <= 30) return item.bucket_0_30;
  if (age <= 60) return item.bucket_31_60;
  if (age <= 90) return item.bucket_61_90;
  return item.bucket_90_plus;
}

void add_to(AgingTotals& sum, const AgingItem& b) {
  sum.bucket_0_30 += b.bucket_0_30;
  sum.bucket_31_60 += b.bucket_31_60;
  sum.bucket_61_90 += b.bucket_61_90;
  sum.bucket_90_plus += b.bucket_90_plus;
  sum.total += b.total;
}

}  // namespace

AgingReport aging_report(const storage::SqliteStorage& storage, const std::string& company_id,
                         std::int32_t fiscal_year, const std::string& type, core::Date today) {
  const bool creditors = type == "creditors";
  const ledger::RelationAccounts accounts = ledger::required_relation_accounts(
      storage, company_id, creditors ? ledger::RelationSide::Creditors : ledger::RelationSide::Debtors);
  const std::string_view positive = creditors ? "Credit" : "Debit";

  // Lines dated 90 days or more before the reference date are all in the last bucket: the
  // months before the one of that day are read as kept totals, the lines from that month on one
  // by one. A relation whose kept totals cannot give its figures exactly is read line by line.
  const std::string recent_from = today.add_days(-90).to_string().substr(0, 7);
  const std::string in_accounts = accounts.json();
  auto conn = storage.acquire();
  const storage::Savepoint snapshot(*conn);  // the kept totals and the lines in one state of the books
  std::map<std::string, AgingItem> by_relation;  // byte order of the id
  for (auto& [relation_id, kept] :
       kept_relation_totals(*conn, company_id, fiscal_year, in_accounts, positive, recent_from)) {
    const bool whole = kept.exact && kept.dated;
    const core::Decimal total =
        creditors ? kept.credit.decimal() - kept.debit.decimal() : kept.debit.decimal() - kept.credit.decimal();
    if (whole && total.is_zero()) continue;
    AgingItem item;
    item.relation_id = relation_id;
    item.relation_name = std::move(kept.name);
    if (whole) item.bucket_90_plus = kept.earlier.decimal();
    const std::optional<std::string> from = whole ? std::optional(recent_from + "-01") : std::nullopt;
    storage::query(
        *conn, kAgingLines,
        [&](const storage::Row& row) {
          // Exactly as stored: a text that does not read as a decimal counts as zero.
          const core::Decimal amount = core::Decimal::try_parse(row.view_at(1)).value_or(core::Decimal{});
          const core::Decimal signed_amount = row.view_at(2) == positive ? amount : -amount;
          // A date that does not read counts as the reference date.
          const std::optional<std::string> text = row.text_at(0);
          const std::optional<core::Date> date = text ? core::try_parse_date(*text) : std::nullopt;
          const std::int64_t age = today.days_since_epoch() - date.value_or(today).days_since_epoch();
          bucket_of(item, age) += signed_amount;
          if (!whole) item.total += signed_amount;
        },
        company_id, fiscal_year, in_accounts, relation_id, from);
    if (whole) item.total = total;
    by_relation.emplace(relation_id, std::move(item));
  }

  AgingReport report;
  report.type = type;
  report.fiscal_year = fiscal_year;
  report.date = today;
  for (auto& [id, item] : by_relation) {
    if (item.total.is_zero()) continue;
    add_to(report.totals, item);
    report.items.push_back(std::move(item));
  }
  return report;
}

}  // namespace brevanto::reports
