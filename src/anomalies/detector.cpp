#include "anomalies/detector.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/unicode.h"

namespace brevanto::anomalies {
namespace {

// An account needs this many history amounts before its range means anything.
constexpr std::size_t kMinOutlierHistory = 12;
// ... and this many history transactions before its usual VAT accounts do.
constexpr int kMinComboHistory = 8;
constexpr std::int64_t kMaxDuplicateDays = 10;

using VatSet = std::vector<std::string>;

struct TxAccounts {
  std::vector<std::string> profit_loss;  // distinct, in the order of their first line
  std::set<std::string> vat;             // distinct, in byte order
};

void find_amount_outliers(const std::vector<AnomalyLine>& lines, const std::unordered_set<std::int64_t>& targets,
                          std::vector<AnomalyFinding>& out) {
  std::unordered_map<std::string, std::vector<core::Decimal>> history;
  for (const AnomalyLine& line : lines) {
    if (line.account_class == AccountClass::ProfitLoss && !targets.contains(line.transaction_id)) {
      history[line.account_id].push_back(line.amount);
    }
  }
  static const core::Decimal kNormalScale = core::Decimal::parse("1.4826");
  std::unordered_map<std::string, std::pair<core::Decimal, core::Decimal>> bounds;
  for (auto& [account, amounts] : history) {
    if (amounts.size() < kMinOutlierHistory) continue;
    std::sort(amounts.begin(), amounts.end());
    const core::Decimal median = median_decimal(amounts);
    std::vector<core::Decimal> deviations = absolute_deviations(amounts, median);
    std::sort(deviations.begin(), deviations.end());
    const core::Decimal mad = median_decimal(deviations);
    if (mad.is_zero()) continue;  // more than half of the amounts are equal
    const core::Decimal spread = (mad * kNormalScale) * 4;
    bounds.emplace(account, std::pair{median - spread, median + spread});
  }
  std::set<std::pair<std::int64_t, std::string>> reported;
  for (const AnomalyLine& line : lines) {
    if (line.account_class != AccountClass::ProfitLoss || !targets.contains(line.transaction_id)) continue;
    const auto found = bounds.find(line.account_id);
    if (found == bounds.end()) continue;
    const auto& [low, high] = found->second;
    if (line.amount >= low && line.amount <= high) continue;
    if (!reported.emplace(line.transaction_id, line.account_id).second) continue;
    out.push_back({line.transaction_id, AmountOutlier{line.account_id, line.amount, low, high}});
  }
}

void find_account_vat_combos(const std::vector<AnomalyLine>& lines, const std::unordered_set<std::int64_t>& targets,
                             std::vector<AnomalyFinding>& out) {
  std::vector<std::int64_t> order;
  std::unordered_map<std::int64_t, TxAccounts> by_tx;
  for (const AnomalyLine& line : lines) {
    auto [it, added] = by_tx.try_emplace(line.transaction_id);
    if (added) order.push_back(line.transaction_id);
    TxAccounts& tx = it->second;
    if (line.account_class == AccountClass::ProfitLoss) {
      if (std::find(tx.profit_loss.begin(), tx.profit_loss.end(), line.account_id) == tx.profit_loss.end()) {
        tx.profit_loss.push_back(line.account_id);
      }
    } else if (line.account_class == AccountClass::Vat) {
      tx.vat.insert(line.account_id);
    }
  }
  struct Usage {
    int transactions = 0;
    std::map<VatSet, int> sets;
  };
  std::unordered_map<std::string, Usage> usage;
  for (const auto& [id, tx] : by_tx) {
    if (targets.contains(id)) continue;
    const VatSet set(tx.vat.begin(), tx.vat.end());
    for (const std::string& account : tx.profit_loss) {
      Usage& u = usage[account];
      ++u.transactions;
      ++u.sets[set];
    }
  }
  for (const std::int64_t id : order) {
    if (!targets.contains(id)) continue;
    const TxAccounts& tx = by_tx.at(id);
    const VatSet set(tx.vat.begin(), tx.vat.end());
    for (const std::string& account : tx.profit_loss) {
      const auto found = usage.find(account);
      if (found == usage.end() || found->second.transactions < kMinComboHistory) continue;
      const std::map<VatSet, int>& sets = found->second.sets;
      if (sets.contains(set)) continue;
      // The first of equally frequent sets (in set order) stands for them.
      const auto usual = std::max_element(sets.begin(), sets.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
      out.push_back({id, AccountVatCombo{account, set, usual->first}});
    }
  }
}

// Returns the transactions that got a finding.
std::unordered_set<std::int64_t> find_duplicate_invoices(const std::vector<AnomalyLine>& lines,
                                                         const std::unordered_set<std::int64_t>& targets,
                                                         std::vector<AnomalyFinding>& out) {
  std::map<std::pair<std::string, std::string>, std::set<std::int64_t>> groups;
  for (const AnomalyLine& line : lines) {
    if (!line.relation_id) continue;
    if (auto ref = normalised_invoice_ref(line.invoice_ref)) {
      groups[{*line.relation_id, std::move(*ref)}].insert(line.transaction_id);
    }
  }
  std::unordered_set<std::int64_t> found;
  for (const auto& [key, ids] : groups) {
    if (ids.size() < 2) continue;
    for (const std::int64_t id : ids) {
      if (!targets.contains(id) || found.contains(id)) continue;
      const std::int64_t other = *ids.begin() != id ? *ids.begin() : *std::next(ids.begin());
      found.insert(id);
      out.push_back({id, DuplicateInvoice{key.first, key.second, other}});
    }
  }
  return found;
}

void find_possible_duplicates(const std::vector<AnomalyLine>& lines, const std::unordered_set<std::int64_t>& targets,
                              const std::unordered_set<std::int64_t>& duplicate_invoices,
                              std::vector<AnomalyFinding>& out) {
  struct Entry {
    std::int64_t transaction_id;
    std::string relation_id;
    core::Decimal sum;
    core::Date date;
    std::optional<std::string> invoice_ref;
  };
  std::vector<Entry> entries;
  std::map<std::pair<std::int64_t, std::string>, std::size_t> index;
  for (const AnomalyLine& line : lines) {
    if (line.account_class != AccountClass::ProfitLoss || !line.relation_id) continue;
    const auto [it, added] = index.try_emplace({line.transaction_id, *line.relation_id}, entries.size());
    if (added) entries.push_back({line.transaction_id, *line.relation_id, {}, line.date, std::nullopt});
    Entry& entry = entries[it->second];
    entry.sum += line.amount;
    if (!entry.invoice_ref) entry.invoice_ref = normalised_invoice_ref(line.invoice_ref);
  }
  // Sums are compared as numbers: 100.0 and 100.00 meet in one group.
  std::map<std::pair<std::string, std::string>, std::vector<const Entry*>> groups;
  for (const Entry& entry : entries) {
    if (!entry.sum.is_zero()) groups[{entry.relation_id, entry.sum.normalized().to_string()}].push_back(&entry);
  }
  std::unordered_set<std::int64_t> reported;
  auto report = [&](const Entry& self, const Entry& other, std::int64_t days) {
    if (!targets.contains(self.transaction_id) || duplicate_invoices.contains(self.transaction_id) ||
        !reported.insert(self.transaction_id).second) {
      return;
    }
    out.push_back({self.transaction_id, PossibleDuplicate{self.relation_id, self.sum, other.transaction_id, days}});
  };
  for (auto& [key, group] : groups) {
    std::sort(group.begin(), group.end(), [](const Entry* a, const Entry* b) {
      return std::pair{a->date, a->transaction_id} < std::pair{b->date, b->transaction_id};
    });
    for (std::size_t i = 0; i < group.size(); ++i) {
      for (std::size_t j = i + 1; j < group.size(); ++j) {
        const std::int64_t days = group[j]->date.days_since_epoch() - group[i]->date.days_since_epoch();
        if (days > kMaxDuplicateDays) break;  // sorted by date: the rest lie further off
        if (group[i]->invoice_ref && group[j]->invoice_ref) continue;  // the invoice rule's case
        report(*group[i], *group[j], days);
        report(*group[j], *group[i], days);
      }
    }
  }
}

}  // namespace

std::vector<AnomalyFinding> detect_journal_anomalies(const std::vector<AnomalyLine>& lines,
                                                     const std::unordered_set<std::int64_t>& to_check) {
  std::vector<AnomalyFinding> findings;
  if (to_check.empty()) return findings;
  find_amount_outliers(lines, to_check, findings);
  find_account_vat_combos(lines, to_check, findings);
  const std::unordered_set<std::int64_t> duplicate_invoices = find_duplicate_invoices(lines, to_check, findings);
  find_possible_duplicates(lines, to_check, duplicate_invoices, findings);
  return findings;
}

core::Decimal median_decimal(const std::vector<core::Decimal>& sorted) {
  if (sorted.empty()) return {};
  const std::size_t mid = sorted.size() / 2;
  if (sorted.size() % 2 == 1) return sorted[mid];
  return (sorted[mid - 1] + sorted[mid]) / 2;
}

std::vector<core::Decimal> absolute_deviations(const std::vector<core::Decimal>& values, const core::Decimal& median) {
  std::vector<core::Decimal> deviations;
  deviations.reserve(values.size());
  for (const core::Decimal& value : values) deviations.push_back((value - median).abs());
  return deviations;
}

std::optional<std::string> normalised_invoice_ref(const std::optional<std::string>& ref) {
  if (!ref) return std::nullopt;
  const std::string_view trimmed = core::trim(*ref);
  if (trimmed.empty()) return std::nullopt;
  return core::to_lower(trimmed);
}

}  // namespace brevanto::anomalies
