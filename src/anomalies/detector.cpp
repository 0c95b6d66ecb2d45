/*
 * Finds unusual journal transactions by comparing the ones to check, the targets, with the rest,
 * the history. Transactions are added one by one; ids and VAT account sets are turned into small
 * indexes, and amounts, usage counts and duplicate groups build up in the detector. findings()
 * then runs four rules over that state, so it belongs after the last add_transaction. History
 * alone shapes the ranges and usual VAT sets, while the duplicate groups hold both kinds. The
 * invoice rule has to run before the possible-duplicate rule, which skips what it reported.
 */
#include "anomalies/detector.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "core/unicode.h"

namespace brevanto::anomalies {
namespace {

// An account needs this many history amounts before its range means anything.
constexpr std::size_t kMinOutlierHistory = 12;
// ... and this many history transactions before its usual VAT accounts do.
constexpr int kMinComboHistory = 8;
// Inclusive: entries 10 days apart still count as a pair, 11 days do not.
constexpr std::int64_t kMaxDuplicateDays = 10;

bool is_ascii(std::string_view text) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
  // below 0x80.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The index's raw bytes come first at a fixed width, so no separator is needed and findings() can
// split the key again. The byte order is the machine's own, so such keys are for use in memory and
// do not sort by relation.
std::string invoice_key(std::uint32_t relation, const std::string& reference) {
  std::string key(sizeof relation, '\0');
  std::memcpy(key.data(), &relation, sizeof relation);
  return key + reference;
}

}  // namespace

std::uint32_t AnomalyDetector::account_index(const std::string& id) {
  // The size before the push is the index the new entry will get. accounts_ and history_amounts_
  // grow together, so one index fits both.
  const auto [it, added] = account_ids_.try_emplace(id, static_cast<std::uint32_t>(accounts_.size()));
  if (added) {
    accounts_.push_back(id);
    history_amounts_.emplace_back();
  }
  return it->second;
}

std::uint32_t AnomalyDetector::relation_index(const std::string& id) {
  const auto [it, added] = relation_ids_.try_emplace(id, static_cast<std::uint32_t>(relations_.size()));
  if (added) relations_.push_back(id);
  return it->second;
}

std::uint32_t AnomalyDetector::vat_set_index(std::vector<std::string> set) {
  // The set is passed as an lvalue and copied into the map, which leaves it intact for the move
  // below. An empty set is a normal entry: it stands for a transaction without VAT lines.
  const auto [it, added] = vat_set_ids_.try_emplace(set, static_cast<std::uint32_t>(vat_sets_.size()));
  if (added) vat_sets_.push_back(std::move(set));
  return it->second;
}

// Expects all lines of one transaction in a single call, as id and date are taken from the first
// line. Splitting a transaction over two calls would count its usage twice and break up its sums.
void AnomalyDetector::add_transaction(std::span<const AnomalyLine> lines, bool target) {
  if (lines.empty()) return;
  const std::int64_t tx = lines.front().transaction_id;
  any_target_ = any_target_ || target;

  std::vector<std::uint32_t> profit_loss;  // distinct, in first-line order
  std::set<std::string> vat;               // distinct, in byte order
  std::set<std::string> invoice_keys;      // each group counts the transaction once
  struct RelationSum {
    std::uint32_t relation;
    core::Decimal sum;
    bool has_reference = false;
  };
  std::vector<RelationSum> relation_sums;  // profit-and-loss lines per relation

  for (const AnomalyLine& line : lines) {
    std::optional<std::string> reference;
    if (line.relation_id) reference = normalised_invoice_ref(line.invoice_ref);
    // Done before the account class is looked at, so a reference on a VAT or other line counts as
    // well.
    if (line.relation_id && reference) invoice_keys.insert(invoice_key(relation_index(*line.relation_id), *reference));
    if (line.account_class == AccountClass::Vat) {
      vat.insert(line.account_id);
      continue;
    }
    if (line.account_class != AccountClass::ProfitLoss) continue;
    const std::uint32_t account = account_index(line.account_id);
    if (std::find(profit_loss.begin(), profit_loss.end(), account) == profit_loss.end()) profit_loss.push_back(account);
    // A target's amount stays out of the history, or an outlier would widen the very range it is
    // measured against.
    if (target) {
      target_lines_.push_back({tx, account, line.amount});
    } else {
      history_amounts_[account].push_back(line.amount);
    }
    if (line.relation_id) {
      const std::uint32_t relation = relation_index(*line.relation_id);
      auto it = std::find_if(relation_sums.begin(), relation_sums.end(),
                             [&](const RelationSum& r) { return r.relation == relation; });
      if (it == relation_sums.end()) it = relation_sums.insert(relation_sums.end(), {relation, {}, false});
      it->sum += line.amount;
      it->has_reference = it->has_reference || reference.has_value();
    }
  }

  // The std::set has already sorted the accounts and dropped repeats, so the same VAT accounts in
  // another line order give the same index.
  const std::uint32_t set = vat_set_index(std::vector<std::string>(vat.begin(), vat.end()));
  if (target) {
    if (!profit_loss.empty()) target_accounts_.push_back({tx, std::move(profit_loss), set});
  } else {
    for (const std::uint32_t account : profit_loss) {
      AccountUsage& u = usage_[account];
      ++u.transactions;
      ++u.sets[set];
    }
  }

  for (const std::string& key : invoice_keys) {
    InvoiceGroup& group = invoices_[key];
    // Keeps the two lowest distinct ids whatever the order of arrival. For 7, 3, 5: lowest is 7;
    // then 3 takes its place and 7 becomes second; then 5 replaces 7 as second.
    if (!group.any) {
      group.any = true;
      group.lowest = tx;
    } else if (tx < group.lowest) {
      group.second = group.lowest;
      group.lowest = tx;
    } else if (tx != group.lowest && (!group.second || tx < *group.second)) {
      group.second = tx;
    }
    if (target) group.targets.push_back(tx);
  }

  const core::Date date = lines.front().date;
  for (const RelationSum& r : relation_sums) {
    // Lines that cancel out say nothing about a duplicate, and a shared zero would group unrelated
    // transactions.
    if (r.sum.is_zero()) continue;
    // Normalized so that 100.0 and 100.00 meet under one key. The sign stays, so an invoice and
    // its credit note do not match.
    sums_[{r.relation, r.sum.normalized().to_string()}].push_back({tx, r.sum, date, r.has_reference, target});
  }
}

std::vector<AnomalyFinding> AnomalyDetector::findings() {
  std::vector<AnomalyFinding> out;
  if (!any_target_) return out;

  // Amount outliers.
  static const core::Decimal kNormalScale = core::Decimal::parse("1.4826");
  std::unordered_map<std::uint32_t, std::pair<core::Decimal, core::Decimal>> bounds;
  for (std::uint32_t account = 0; account < history_amounts_.size(); ++account) {
    std::vector<core::Decimal>& amounts = history_amounts_[account];
    if (amounts.size() < kMinOutlierHistory) continue;
    // Sorts the stored history in place, which later steps allow because they do not use its
    // order.
    std::sort(amounts.begin(), amounts.end());
    const core::Decimal median = median_decimal(amounts);
    std::vector<core::Decimal> deviations = absolute_deviations(amounts, median);
    std::sort(deviations.begin(), deviations.end());
    const core::Decimal mad = median_decimal(deviations);
    if (mad.is_zero()) continue;  // more than half of the amounts are equal
    // With a median of 100 and a median deviation of 5, the spread is 5 * 1.4826 * 4 = 29.652, so
    // the range runs from 70.348 to 129.652.
    const core::Decimal spread = (mad * kNormalScale) * 4;
    bounds.emplace(account, std::pair{median - spread, median + spread});
  }
  std::set<std::pair<std::int64_t, std::uint32_t>> reported;
  for (const TargetLine& line : target_lines_) {
    const auto found = bounds.find(line.account);
    if (found == bounds.end()) continue;
    const auto& [low, high] = found->second;
    if (line.amount >= low && line.amount <= high) continue;
    // One finding per transaction and account: the first line outside the range stands for the
    // others.
    if (!reported.emplace(line.transaction_id, line.account).second) continue;
    out.push_back({line.transaction_id, AmountOutlier{accounts_[line.account], line.amount, low, high}});
  }

  // Unusual account and VAT combinations.
  for (const TargetAccounts& tx : target_accounts_) {
    for (const std::uint32_t account : tx.profit_loss) {
      const auto found = usage_.find(account);
      if (found == usage_.end() || found->second.transactions < kMinComboHistory) continue;
      const auto& sets = found->second.sets;
      // A single earlier use of the same set is enough to make it known.
      if (sets.contains(tx.vat_set)) continue;
      // Of equally frequent sets, the first in set order stands for them.
      std::uint32_t usual = 0;
      // Below any real count, so the first set is taken at once and the placeholder index 0 is not
      // compared with it.
      int most = -1;
      for (const auto& [set, count] : sets) {
        if (count > most || (count == most && vat_sets_[set] < vat_sets_[usual])) {
          usual = set;
          most = count;
        }
      }
      out.push_back({tx.transaction_id, AccountVatCombo{accounts_[account], vat_sets_[tx.vat_set], vat_sets_[usual]}});
    }
  }

  // Duplicate invoices: the groups in (relation, reference) order, each target once.
  using InvoiceEntry = std::pair<std::pair<std::string, std::string>, const InvoiceGroup*>;
  std::vector<InvoiceEntry> groups;
  for (const auto& [key, group] : invoices_) {
    // Without a second id the group has one transaction and no duplicate; this check also makes
    // the dereference of second below valid.
    if (!group.second || group.targets.empty()) continue;
    std::uint32_t relation;
    std::memcpy(&relation, key.data(), sizeof relation);
    // Points into invoices_, which must not change while groups is in use.
    groups.push_back({{relations_[relation], key.substr(sizeof relation)}, &group});
  }
  std::sort(groups.begin(), groups.end(), [](const InvoiceEntry& a, const InvoiceEntry& b) { return a.first < b.first; });
  std::unordered_set<std::int64_t> duplicate_invoices;
  for (const auto& [key, group] : groups) {
    std::vector<std::int64_t> ids = group->targets;
    std::sort(ids.begin(), ids.end());
    for (const std::int64_t id : ids) {
      // A transaction with references in several groups is reported for the first group only.
      if (!duplicate_invoices.insert(id).second) continue;
      // Names the lowest other id. With 3 and 5 as the two lowest, target 3 is paired with 5 and
      // target 8 with 3.
      const std::int64_t other = group->lowest != id ? group->lowest : *group->second;
      out.push_back({id, DuplicateInvoice{key.first, key.second, other}});
    }
  }

  // Possible duplicates: the groups in (relation, sum) order, each target once.
  using SumEntry = std::pair<std::pair<std::string, std::string>, std::vector<DuplicateEntry>*>;
  std::vector<SumEntry> sum_groups;
  for (auto& [key, entries] : sums_) {
    if (entries.size() < 2) continue;
    sum_groups.push_back({{relations_[key.first], key.second}, &entries});
  }
  // The sum is compared as text, so "100" comes before "20"; the aim is a repeatable order, not a
  // numeric one.
  std::sort(sum_groups.begin(), sum_groups.end(), [](const SumEntry& a, const SumEntry& b) { return a.first < b.first; });
  std::unordered_set<std::int64_t> possible;
  auto report = [&](const std::string& relation, const DuplicateEntry& self, const DuplicateEntry& other,
                    std::int64_t days) {
    // The insert has to come last: it marks the transaction as reported, which must not happen
    // when an earlier condition already rules it out.
    if (!self.target || duplicate_invoices.contains(self.transaction_id) || !possible.insert(self.transaction_id).second) {
      return;
    }
    out.push_back({self.transaction_id, PossibleDuplicate{relation, self.sum, other.transaction_id, days}});
  };
  for (auto& [key, entries] : sum_groups) {
    std::vector<DuplicateEntry>& group = *entries;
    std::sort(group.begin(), group.end(), [](const DuplicateEntry& a, const DuplicateEntry& b) {
      // The id settles equal dates, so the partner that gets named does not depend on the order of
      // adding.
      return std::pair{a.date, a.transaction_id} < std::pair{b.date, b.transaction_id};
    });
    for (std::size_t i = 0; i < group.size(); ++i) {
      for (std::size_t j = i + 1; j < group.size(); ++j) {
        const std::int64_t days = group[j].date.days_since_epoch() - group[i].date.days_since_epoch();
        if (days > kMaxDuplicateDays) break;  // sorted by date: the rest lie further off
        if (group[i].has_reference && group[j].has_reference) continue;  // the invoice rule's case
        // Tried both ways, since either side may be a target; if both are, each gets a finding
        // that names the other.
        report(key.first, group[i], group[j], days);
        report(key.first, group[j], group[i], days);
      }
    }
  }
  return out;
}

std::vector<AnomalyFinding> detect_journal_anomalies(const std::vector<AnomalyLine>& lines,
                                                     const std::unordered_set<std::int64_t>& to_check) {
  if (to_check.empty()) return {};
  // The lines of each transaction together, transactions in the order of their first line.
  std::vector<std::int64_t> order;
  // Lines of different transactions may be mixed in the input, so they are gathered first to meet
  // add_transaction's need for whole transactions.
  std::unordered_map<std::int64_t, std::vector<AnomalyLine>> by_tx;
  for (const AnomalyLine& line : lines) {
    auto [it, added] = by_tx.try_emplace(line.transaction_id);
    if (added) order.push_back(line.transaction_id);
    it->second.push_back(line);
  }
  AnomalyDetector detector;
  for (const std::int64_t id : order) detector.add_transaction(by_tx.at(id), to_check.contains(id));
  return detector.findings();
}

// The input must be sorted already. 1, 3, 10 gives 3; 1, 3, 10, 20 gives (3 + 10) / 2 = 6.5; an
// empty list gives a default Decimal.
core::Decimal median_decimal(const std::vector<core::Decimal>& sorted) {
  if (sorted.empty()) return {};
  const std::size_t mid = sorted.size() / 2;
  if (sorted.size() % 2 == 1) return sorted[mid];
  return (sorted[mid - 1] + sorted[mid]) / 2;
}

// Results follow the order of the values, not their size, so they need sorting before a median is
// taken.
std::vector<core::Decimal> absolute_deviations(const std::vector<core::Decimal>& values, const core::Decimal& median) {
  std::vector<core::Decimal> deviations;
  deviations.reserve(values.size());
  for (const core::Decimal& value : values) deviations.push_back((value - median).abs());
  return deviations;
}

// Makes references comparable: " INV-7 " and "inv-7" become the same text. Blank text counts as no
// reference, or else all blank ones would form one group.
std::optional<std::string> normalised_invoice_ref(const std::optional<std::string>& ref) {
  if (!ref) return std::nullopt;
  // ASCII text needs neither table: its white space is tab to carriage return and space, and
  // its full lower-casing is the ASCII one.
  if (is_ascii(*ref)) {
    const std::string_view trimmed = core::trim_ascii(*ref);
    if (trimmed.empty()) return std::nullopt;
    return core::ascii_lower(trimmed);
  }
  const std::string_view trimmed = core::trim(*ref);
  if (trimmed.empty()) return std::nullopt;
  return core::to_lower(trimmed);
}

}  // namespace brevanto::anomalies
