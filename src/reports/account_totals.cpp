#include "reports/account_totals.h"

#include <nlohmann/json.hpp>

#include <tuple>

#include "core/money.h"

namespace brevanto::reports {

namespace {

// The lists travel as one JSON array parameter each, so the SQL text stays constant
// whatever their length. ?3 NULL means every account.
constexpr std::string_view kLinesByYear =
    "SELECT tl.account_id AS account_id, t.fiscal_year AS fiscal_year, tl.debit_credit AS debit_credit, "
    "COALESCE(tl.base_amount, tl.amount) AS amt "
    "FROM transaction_lines tl "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "WHERE tl.company_id = ?1 AND t.is_posted = 1 "
    "AND t.fiscal_year IN (SELECT value FROM json_each(?2)) "
    "AND (?3 IS NULL OR tl.account_id IN (SELECT value FROM json_each(?3)))";

std::optional<std::string> json_list(const std::optional<std::vector<std::string>>& accounts) {
  if (!accounts) return std::nullopt;
  return nlohmann::json(*accounts).dump();
}

template <class OnLine>
void for_each_line(const storage::SqliteStorage& storage, const std::string& company_id,
                   const std::vector<std::int32_t>& years, const std::optional<std::vector<std::string>>& accounts,
                   OnLine&& on_line) {
  auto conn = storage.acquire();
  storage::query(
      *conn, kLinesByYear,
      [&](const storage::Row& row) {
        on_line(row.text("account_id"), static_cast<std::int32_t>(row.integer("fiscal_year")),
                row.opt_text("debit_credit").value_or(""), row.opt_text("amt").value_or(""));
      },
      company_id, nlohmann::json(years).dump(), json_list(accounts));
}

}  // namespace

std::map<AccountYear, core::Decimal> load_net_by_account_year(const storage::SqliteStorage& storage,
                                                              const std::string& company_id,
                                                              const std::vector<std::int32_t>& fiscal_years,
                                                              const std::optional<std::vector<std::string>>& accounts) {
  std::map<AccountYear, core::Decimal> net;
  if (accounts && accounts->empty()) return net;
  for_each_line(storage, company_id, fiscal_years, accounts,
                [&](std::string account, std::int32_t year, const std::string& side, const std::string& amount) {
                  const core::Decimal value = core::parse_decimal_or_zero(amount);
                  net[{std::move(account), year}] += side == "Debit" ? value : -value;
                });
  return net;
}

std::unordered_map<std::string, core::Decimal> load_net_by_account(
    const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t fiscal_year,
    const std::optional<std::vector<std::string>>& accounts) {
  if (accounts && accounts->empty()) return {};
  std::vector<std::tuple<std::string, std::string, std::string>> lines;
  for_each_line(storage, company_id, {fiscal_year}, accounts,
                [&](std::string account, std::int32_t, std::string side, std::string amount) {
                  lines.emplace_back(std::move(account), std::move(side), std::move(amount));
                });
  return core::net_by_account(lines);
}

std::vector<std::string> collect_text_column(const std::vector<nlohmann::ordered_json>& values) {
  std::vector<std::string> texts;
  for (const nlohmann::ordered_json& value : values) {
    if (!value.is_object()) continue;
    auto it = value.find("text");
    if (it != value.end() && it->is_string()) texts.push_back(it->get<std::string>());
  }
  return texts;
}

}  // namespace brevanto::reports
