#include "anomalies/scan.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/clock.h"
#include "core/error.h"
#include "core/money.h"

namespace brevanto::anomalies {
namespace {

constexpr std::string_view kVatAccounts =
    "SELECT to_pay_account_id AS account_id FROM vat_codes WHERE company_id = ?1 AND to_pay_account_id IS NOT NULL "
    "UNION SELECT to_claim_account_id FROM vat_codes WHERE company_id = ?1 AND to_claim_account_id IS NOT NULL";
constexpr std::string_view kFiledQuarters =
    "SELECT fiscal_year, period_number FROM vat_return_status WHERE company_id = ?1 AND period_type = 'quarter'";
// Reversed transactions and their reversals cancel out; neither is a finding nor history.
constexpr std::string_view kLines =
    "SELECT tl.transaction_id, tl.account_id, tl.relation_id, tl.invoice_ref, "
    "COALESCE(tl.base_amount, tl.amount) AS amount, t.date, t.description, t.journal_id, t.fiscal_year, "
    "t.period_number, la.account_type, la.description AS account_description, r.name AS relation_name "
    "FROM transaction_lines tl "
    "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "LEFT JOIN ledger_accounts la ON la.company_id = tl.company_id AND la.id = tl.account_id "
    "LEFT JOIN relations r ON r.company_id = tl.company_id AND r.id = tl.relation_id "
    "WHERE tl.company_id = ?1 AND t.fiscal_year >= ?2 AND t.reverses_id IS NULL "
    "AND NOT EXISTS (SELECT 1 FROM transactions rv WHERE rv.company_id = t.company_id AND rv.reverses_id = t.id)";
constexpr std::string_view kDismissals =
    "SELECT transaction_id, anomaly_type FROM anomaly_dismissals WHERE company_id = ?1";
constexpr std::string_view kDismiss =
    "INSERT OR REPLACE INTO anomaly_dismissals (company_id, transaction_id, anomaly_type, dismissed_at, dismissed_by) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

struct TxHeader {
  std::string date;
  std::string description;
  std::string journal_id;
};

// Integer division toward zero: periods 1-3 quarter 1, ..., period 0 (opening) quarter 1,
// period 13 quarter 5.
std::int64_t quarter_of(std::int64_t period) { return (period - 1) / 3 + 1; }

std::string vat_label(const std::string& account, const std::unordered_map<std::string, std::string>& descriptions) {
  const auto found = descriptions.find(account);
  if (found == descriptions.end() || found->second.empty()) return account;
  return account + " \u2014 " + found->second;
}

}  // namespace

std::vector<AnomalyGroup> scan_anomalies(const storage::SqliteStorage& storage, const std::string& company_id) {
  const std::int64_t first_year = core::today_local().year() - 4;
  auto conn = storage.acquire();

  std::set<std::string> vat_accounts;
  storage::query(*conn, kVatAccounts, [&](const storage::Row& row) {
    if (auto id = row.text_at(0)) vat_accounts.insert(std::move(*id));
  }, company_id);

  std::set<std::pair<std::int64_t, std::int64_t>> filed;
  storage::query(*conn, kFiledQuarters, [&](const storage::Row& row) {
    filed.emplace(row.integer_at(0), row.integer_at(1));
  }, company_id);

  std::vector<AnomalyLine> lines;
  std::unordered_set<std::int64_t> targets;
  std::unordered_map<std::string, std::string> account_descriptions;
  std::unordered_map<std::string, std::string> relation_names;
  std::unordered_map<std::int64_t, TxHeader> headers;
  storage::query(*conn, kLines, [&](const storage::Row& row) {
    AnomalyLine line;
    line.transaction_id = row.integer("transaction_id");
    line.account_id = row.text("account_id");
    line.relation_id = row.opt_text("relation_id");
    line.invoice_ref = row.opt_text("invoice_ref");
    line.amount = core::parse_decimal_or_zero(row.opt_text("amount").value_or(""));
    const std::string date = row.text("date");
    line.date = core::try_parse_date(date).value_or(core::Date{});
    if (vat_accounts.contains(line.account_id)) {
      line.account_class = AccountClass::Vat;
    } else if (row.opt_text("account_type") == "ProfitLoss") {
      line.account_class = AccountClass::ProfitLoss;
    }
    if (!filed.contains({row.integer("fiscal_year"), quarter_of(row.integer("period_number"))})) {
      targets.insert(line.transaction_id);
    }
    if (auto description = row.opt_text("account_description")) {
      account_descriptions.try_emplace(line.account_id, std::move(*description));
    }
    if (line.relation_id) {
      if (auto name = row.opt_text("relation_name")) relation_names.try_emplace(*line.relation_id, std::move(*name));
    }
    headers.try_emplace(line.transaction_id, TxHeader{date, row.text("description"), row.text("journal_id")});
    lines.push_back(std::move(line));
  }, company_id, first_year);

  const std::vector<AnomalyFinding> findings = detect_journal_anomalies(lines, targets);

  std::set<std::pair<std::int64_t, std::string>> dismissed;
  storage::query(*conn, kDismissals, [&](const storage::Row& row) {
    dismissed.emplace(row.integer_at(0), row.text_at(1).value_or(""));
  }, company_id);

  auto name_of = [](const std::unordered_map<std::string, std::string>& names, const std::string& id) {
    const auto found = names.find(id);
    return found == names.end() ? std::string() : found->second;
  };
  std::vector<AnomalyGroup> groups;
  std::unordered_map<std::int64_t, std::size_t> group_of;
  for (const AnomalyFinding& finding : findings) {
    if (dismissed.contains({finding.transaction_id, std::string(finding.kind_name())})) continue;
    ShownAnomaly shown{finding, {}, {}};
    std::visit(
        [&](auto& detail) {
          using T = std::decay_t<decltype(detail)>;
          if constexpr (std::is_same_v<T, AmountOutlier> || std::is_same_v<T, AccountVatCombo>) {
            shown.account_description = name_of(account_descriptions, detail.account_id);
          } else {
            shown.relation_name = name_of(relation_names, detail.relation_id);
          }
          if constexpr (std::is_same_v<T, AccountVatCombo>) {
            for (auto* list : {&detail.vat_accounts, &detail.usual_vat_accounts}) {
              for (std::string& account : *list) account = vat_label(account, account_descriptions);
            }
          }
        },
        shown.finding.detail);
    const auto [it, added] = group_of.try_emplace(finding.transaction_id, groups.size());
    if (added) {
      const TxHeader& header = headers.at(finding.transaction_id);
      groups.push_back({finding.transaction_id, header.date, header.description, header.journal_id, {}});
    }
    groups[it->second].anomalies.push_back(std::move(shown));
  }
  std::sort(groups.begin(), groups.end(), [](const AnomalyGroup& a, const AnomalyGroup& b) {
    return std::tie(b.date, b.transaction_id) < std::tie(a.date, a.transaction_id);
  });
  return groups;
}

void require_anomaly_kind(std::string_view anomaly_type) {
  if (std::find(kAnomalyKindNames.begin(), kAnomalyKindNames.end(), anomaly_type) == kAnomalyKindNames.end()) {
    throw core::DomainError::validation("error.invalid_anomaly_type");
  }
}

void dismiss_anomaly(const storage::SqliteStorage& storage, const std::string& company_id,
                     std::int64_t transaction_id, const std::string& anomaly_type,
                     const std::optional<std::string>& dismissed_by) {
  require_anomaly_kind(anomaly_type);
  storage::execute(*storage.acquire(), kDismiss, company_id, transaction_id, anomaly_type,
                   core::format_sqlite_timestamp(core::now()), dismissed_by);
}

}  // namespace brevanto::anomalies
