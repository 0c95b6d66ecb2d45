#include "reports/aging.h"

#include <map>
#include <string_view>

#include "ledger/relation_accounts.h"

namespace brevanto::reports {
namespace {

// ?1 company, ?2 fiscal year, ?3 the accounts (a JSON array). A foreign-currency line counts in the base
// currency: adding its own amount would mix currencies in one bucket.
constexpr std::string_view kAgingLines =
    "SELECT tl.relation_id, r.name, t.date, COALESCE(tl.base_amount, tl.amount), tl.debit_credit "
    "FROM transaction_lines tl "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "LEFT JOIN relations r ON r.company_id = tl.company_id AND r.id = tl.relation_id "
    "WHERE tl.company_id = ?1 AND tl.relation_id IS NOT NULL AND t.fiscal_year = ?2 AND t.is_posted = 1 "
    "AND tl.account_id IN (SELECT value FROM json_each(?3)) "
    "ORDER BY tl.relation_id, t.date";

struct Line {
  std::string relation_id;
  std::optional<std::string> name;
  std::optional<std::string> date;
  core::Decimal signed_amount;
};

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

  std::vector<Line> lines;
  storage::query(
      *storage.acquire(), kAgingLines,
      [&](const storage::Row& row) {
        // Exactly as stored: a text that does not read as a decimal counts as zero.
        const core::Decimal amount = core::Decimal::try_parse(row.view_at(3)).value_or(core::Decimal{});
        lines.push_back({std::string(row.view_at(0)), row.text_at(1), row.text_at(2),
                         row.view_at(4) == positive ? amount : -amount});
      },
      company_id, fiscal_year, accounts.json());

  std::map<std::string, AgingItem> by_relation;  // byte order of the id
  for (Line& line : lines) {
    const auto [entry, first] = by_relation.try_emplace(line.relation_id);
    if (first) {
      entry->second.relation_id = line.relation_id;
      entry->second.relation_name = std::move(line.name);
    }
    // A date that does not read counts as the reference date.
    const std::optional<core::Date> date = line.date ? core::try_parse_date(*line.date) : std::nullopt;
    const std::int64_t age = today.days_since_epoch() - date.value_or(today).days_since_epoch();
    bucket_of(entry->second, age) += line.signed_amount;
    entry->second.total += line.signed_amount;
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
