/*
 * Nets posted lines per account and year, debit minus credit, preferring totals the storage layer
 * already keeps. load_net_by_account_year asks for those first and only when there are none lets
 * for_each_line read the lines one by one and adds them up itself. load_net_by_account is the same
 * calculation for one year with the year dropped from the key. collect_text_column stands apart
 * and touches no database.
 */
#include "reports/account_totals.h"

#include <nlohmann/json.hpp>

#include <string_view>

#include "core/money.h"
#include "storage/account_totals.h"

namespace brevanto::reports {

namespace {

// The lists travel as one JSON array parameter each, so the SQL text stays constant whatever
// their length. The lines carry their booking's year and posted flag (the balance index).
constexpr std::string_view kLinesByYear =
    "SELECT account_id, tx_fiscal_year, debit_credit, COALESCE(base_amount, amount) FROM transaction_lines "
    "WHERE company_id = ?1 AND tx_is_posted = 1 AND tx_fiscal_year IN (SELECT value FROM json_each(?2))";
// Extends the text above, so ?1 and ?2 keep their meaning and only ?3 is added. The two texts take
// different numbers of parameters, which is why for_each_line has two query calls.
const std::string kLinesByYearOfAccounts =
    std::string(kLinesByYear) + " AND account_id IN (SELECT value FROM json_each(?3))";

// on_line(account, year, side, amount) for every posted line of the years, of the accounts
// when a list is given; the texts are valid during the call only.
template <class OnLine>
void for_each_line(const storage::SqliteStorage& storage, const std::string& company_id,
                   const std::vector<std::int32_t>& years, const std::optional<std::vector<std::string>>& accounts,
                   OnLine&& on_line) {
  const auto on_row = [&](const storage::Row& row) {
    on_line(row.view_at(0), static_cast<std::int32_t>(row.integer_at(1)), row.view_at(2), row.view_at(3));
  };
  auto conn = storage.acquire();
  // The years 2023 and 2024 travel as "[2023,2024]". An empty list becomes "[]", which matches no
  // line.
  const std::string year_list = nlohmann::json(years).dump();
  if (accounts) {
    storage::query(*conn, kLinesByYearOfAccounts, on_row, company_id, year_list, nlohmann::json(*accounts).dump());
  } else {
    storage::query(*conn, kLinesByYear, on_row, company_id, year_list);
  }
}

}  // namespace

std::map<AccountYear, core::Decimal> load_net_by_account_year(const storage::SqliteStorage& storage,
                                                              const std::string& company_id,
                                                              const std::vector<std::int32_t>& fiscal_years,
                                                              const std::optional<std::vector<std::string>>& accounts) {
  std::map<AccountYear, core::Decimal> net;
  if (accounts && accounts->empty()) return net;
  storage::KeptTotalsQuery query;
  query.fiscal_years = fiscal_years;
  query.accounts = accounts;
  // An empty optional means there are no kept totals to use, and the lines are read instead; a
  // present but empty list is a final answer. The connection taken here is a temporary that ends
  // with this condition, before for_each_line acquires its own.
  if (auto kept = storage::kept_posted_totals(*storage.acquire(), company_id, query)) {
    for (const storage::KeptTotal& t : *kept) net[{t.account_id, t.fiscal_year}] += t.debit - t.credit;
    return net;
  }
  for_each_line(storage, company_id, fiscal_years, accounts,
                [&](std::string_view account, std::int32_t year, std::string_view side, std::string_view amount) {
                  const core::Decimal value = core::parse_decimal_or_zero(amount);
                  // A new key starts from a default Decimal. Any side other than "Debit" is
                  // subtracted: a debit of 100 and a credit of 30 leave 70, a lone credit of 30
                  // leaves -30.
                  net[{std::string(account), year}] += side == "Debit" ? value : -value;
                });
  return net;
}

std::unordered_map<std::string, core::Decimal> load_net_by_account(
    const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t fiscal_year,
    const std::optional<std::vector<std::string>>& accounts) {
  std::unordered_map<std::string, core::Decimal> net;
  for (auto& [key, value] : load_net_by_account_year(storage, company_id, {fiscal_year}, accounts)) {
    // With a single year asked for, each account occurs once in the map, so emplace, which would
    // drop a second value for the same name, loses nothing.
    net.emplace(key.first, value);
  }
  return net;
}

std::vector<std::string> collect_text_column(const std::vector<nlohmann::ordered_json>& values) {
  std::vector<std::string> texts;
  for (const nlohmann::ordered_json& value : values) {
    // Checked before find, which is meant for objects. Skipped elements leave no gap, so positions
    // in the result need not match those in the input.
    if (!value.is_object()) continue;
    auto it = value.find("text");
    if (it != value.end() && it->is_string()) texts.push_back(it->get<std::string>());
  }
  return texts;
}

}  // namespace brevanto::reports
