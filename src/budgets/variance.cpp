#include "budgets/variance.h"

#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/money.h"
#include "storage/account_totals.h"

namespace brevanto::budgets {
namespace {

// ?1 company, ?2 year, ?3 the one account or NULL for all.
constexpr std::string_view kBudgets =
    "SELECT account_id, month, amount FROM budgets WHERE company_id = ?1 AND fiscal_year = ?2 "
    "AND (?3 IS NULL OR account_id = ?3)";
// The posted lines of the year's twelve periods, where the kept totals do not hold them exactly:
// straight from the lines' covering balance index (in account order, without a visit to their
// booking); lines on ids outside the chart drop out below. A foreign-currency line counts with
// its base amount.
constexpr std::string_view kActuals =
    "SELECT account_id, tx_period_number, debit_credit, COALESCE(base_amount, amount) FROM transaction_lines "
    "WHERE company_id = ?1 AND tx_fiscal_year = ?2 AND tx_is_posted = 1 AND tx_period_number BETWEEN 1 AND 12 "
    "AND (?3 IS NULL OR account_id = ?3) ORDER BY account_id";
// ?1 company.
constexpr std::string_view kDescriptions = "SELECT id, description FROM ledger_accounts WHERE company_id = ?1";

using MonthTable = std::map<std::string, std::array<VarianceMonth, 12>>;  // std::string orders byte by byte

// The sign of a posted line: revenue accounts count credit as positive, all others debit.
core::Decimal signed_amount(std::string_view account_id, std::string_view side, const core::Decimal& amount) {
  const bool revenue = account_id.starts_with('8');
  if (side == "Debit") return revenue ? -amount : amount;
  if (side == "Credit") return revenue ? amount : -amount;
  return core::Decimal{};
}

bool is_month(std::int64_t month) { return month >= 1 && month <= 12; }

// The actuals added up from the lines themselves, for a year whose kept totals do not hold them
// exactly. The lines come account by account: each account is looked up once.
void add_posted_lines(storage::Connection& conn, const std::string& company_id, std::int32_t year,
                      const std::optional<std::string>& account_id,
                      const std::unordered_map<std::string, std::string>& descriptions, MonthTable& table) {
  std::optional<std::string> account;
  std::array<VarianceMonth, 12>* months = nullptr;  // none for an id outside the chart
  storage::query(
      conn, kActuals,
      [&](const storage::Row& row) {
        if (!account || row.view_at(0) != *account) {
          account = std::string(row.view_at(0));
          months = descriptions.contains(*account) ? &table[*account] : nullptr;
        }
        if (months == nullptr) return;
        const core::Decimal amount = core::parse_decimal_or_zero(row.view_at(3));
        (*months)[static_cast<std::size_t>(row.integer_at(1) - 1)].actual +=
            signed_amount(*account, row.view_at(2), amount);
      },
      company_id, year, account_id);
}

}  // namespace

BudgetVariance budget_variance(const storage::SqliteStorage& storage, const std::string& company_id,
                               std::int32_t year, const std::optional<std::string>& account_id) {
  MonthTable table;
  auto conn = storage.acquire();
  storage::query(
      *conn, kBudgets,
      [&](const storage::Row& row) {
        const std::int64_t month = row.integer_at(1);
        if (!is_month(month)) return;
        table[row.text_at(0).value_or("")][month - 1].budget =
            core::Decimal::try_parse(row.view_at(2)).value_or(core::Decimal{});
      },
      company_id, year, account_id);
  std::unordered_map<std::string, std::string> descriptions;
  storage::query(
      *conn, kDescriptions,
      [&](const storage::Row& row) { descriptions[row.text_at(0).value_or("")] = row.text_at(1).value_or(""); },
      company_id);
  storage::KeptTotalsQuery kept_query{{year}, 1, 12, std::nullopt};
  if (account_id) kept_query.accounts = std::vector<std::string>{*account_id};
  if (const auto kept = storage::kept_posted_totals(*conn, company_id, kept_query)) {
    for (const storage::KeptTotal& t : *kept) {
      if (!descriptions.contains(t.account_id)) continue;
      core::Decimal& actual = table[t.account_id][static_cast<std::size_t>(t.period_number - 1)].actual;
      actual += signed_amount(t.account_id, "Debit", t.debit);
      actual += signed_amount(t.account_id, "Credit", t.credit);
    }
  } else {
    add_posted_lines(*conn, company_id, year, account_id, descriptions, table);
  }

  BudgetVariance variance{year, {}};
  for (auto& [id, months] : table) {
    const auto found = descriptions.find(id);
    variance.items.push_back({id, found == descriptions.end() ? "" : found->second, months});
  }
  return variance;
}

storage::NamedStatements budget_variance_statements() {
  return {{"kActuals", kActuals}};
}

}  // namespace brevanto::budgets
