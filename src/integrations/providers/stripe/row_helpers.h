#pragma once
// Orderings of rows that features sort in memory before they answer, and the rules by
// which rows are picked out of JSON lists of outside services. Every sort is stable: rows
// that compare equal keep the order in which the feature produced them. Texts compare
// byte-wise (upper case before lower case); dates are "%Y-%m-%d" texts.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/decimal.h"

namespace brevanto::stripe {

// Sorts rows stably by before(key_of(a), key_of(b)).
template <class Row, class KeyOf, class Before>
void stable_sort_rows(std::vector<Row>& rows, KeyOf key_of, Before before) {
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return before(key_of(a), key_of(b)); });
}

// Open items of the bank view (per account, relation and invoice reference): the latest
// effective date, newest first, items without a date after all others; then the invoice
// reference, ascending.
struct OpenItemKey {
  std::optional<std::string_view> latest_date;
  std::optional<std::string_view> invoice_ref;
};
bool open_item_before(const OpenItemKey& a, const OpenItemKey& b);

// Action items: severity "urgent" first, then "attention", then any other; within one
// rank the largest count first, an item without a count counting as 0.
struct ActionItemKey {
  std::string_view severity;
  std::optional<std::int64_t> count;
};
bool action_item_before(const ActionItemKey& a, const ActionItemKey& b);

// Anomaly findings grouped per transaction: the transaction date, newest first; then the
// transaction id, highest first.
struct AnomalyGroupKey {
  std::string_view date;
  std::int64_t transaction_id = 0;
};
bool anomaly_group_before(const AnomalyGroupKey& a, const AnomalyGroupKey& b);

// Insights of a custom report, by their delta (current minus previous): the largest
// change first, whatever its sign.
bool insight_before(const core::Decimal& delta_a, const core::Decimal& delta_b);

// The total of a custom report row: its cells summed over the data columns, leaving out
// the columns computed from two others (a difference or a percentage).
core::Decimal row_total(std::span<const core::Decimal> cells, const std::vector<bool>& computed_column);

// Custom report rows sorted by their total, ascending or descending.
template <class Row, class TotalOf>
void sort_by_total(std::vector<Row>& rows, TotalOf total_of, bool ascending) {
  std::vector<std::pair<core::Decimal, Row>> keyed;
  keyed.reserve(rows.size());
  for (auto& row : rows) keyed.emplace_back(total_of(row), std::move(row));
  std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
    return ascending ? a.first < b.first : b.first < a.first;
  });
  rows.clear();
  for (auto& [total, row] : keyed) rows.push_back(std::move(row));
}

// Backup files before the ones beyond the number to keep are deleted: the full path,
// ascending, component by component. The names carry their time, so the oldest come first.
void sort_backup_files(std::vector<std::filesystem::path>& files);

// The lines of a recognised text table: a word joins the first line whose first word lies
// within `tolerance` of its vertical position, else it opens a new line; the lines are
// ordered top to bottom by their first word. Words keep their order within a line.
template <class Word, class TopOf>
std::vector<std::vector<Word>> group_lines(const std::vector<Word>& words, TopOf top_of, double tolerance) {
  std::vector<std::vector<Word>> lines;
  for (const auto& word : words) {
    const double top = static_cast<double>(top_of(word));
    auto line = std::find_if(lines.begin(), lines.end(), [&](const std::vector<Word>& l) {
      return std::abs(static_cast<double>(top_of(l.front())) - top) <= tolerance;
    });
    if (line == lines.end()) {
      lines.push_back({word});
    } else {
      line->push_back(word);
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [&](const std::vector<Word>& a, const std::vector<Word>& b) {
    return static_cast<double>(top_of(a.front())) < static_cast<double>(top_of(b.front()));
  });
  return lines;
}

// A word as a token for the fuzzy matching of recognised names: lower-cased (full
// Unicode), letters and digits only; nothing when 2 bytes or fewer remain.
std::optional<std::string> name_token(std::string_view word);

// One element of a payment service's list (Mollie settlements, Stripe payouts).
struct ProviderRow {
  std::string id;
  std::string status;  // "unknown" when the element has no text status
  std::string json;    // the element written back as compact JSON

  friend bool operator==(const ProviderRow&, const ProviderRow&) = default;
};

// Nothing for an element without a text "id" (also for one that is no object).
std::optional<ProviderRow> provider_row(const nlohmann::ordered_json& element);
// The rows of a JSON array, in its order; an element without a text "id" is skipped. A
// value that is no array gives no rows.
std::vector<ProviderRow> provider_rows(const nlohmann::ordered_json& list);

}  // namespace brevanto::stripe
