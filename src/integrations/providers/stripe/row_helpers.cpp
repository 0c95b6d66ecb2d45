/*
 * Decides the order of rows sorted in memory and turns elements of a service's JSON list into
 * plain rows. The comparison functions return true when the first argument must come first and
 * false for equal keys, which std::stable_sort needs to keep ties in place. The list reader hands
 * each element to the single-row reader and keeps what comes back, so an unusable element costs
 * only itself.
 */
#include "integrations/providers/stripe/row_helpers.h"

#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "json/writer.h"

namespace brevanto::stripe {

namespace {

int severity_rank(std::string_view severity) {
  if (severity == "urgent") return 0;
  if (severity == "attention") return 1;
  return 2;
}

}  // namespace

bool open_item_before(const OpenItemKey& a, const OpenItemKey& b) {
  if (a.latest_date != b.latest_date) {
    // Reached only when the dates differ, so at most one is missing here and the dated item wins.
    // Without this check the next line would read an empty optional.
    if (!a.latest_date || !b.latest_date) return a.latest_date.has_value();
    return *a.latest_date > *b.latest_date;
  }
  return a.invoice_ref < b.invoice_ref;  // an item without a reference before those with one
}

bool action_item_before(const ActionItemKey& a, const ActionItemKey& b) {
  const int rank_a = severity_rank(a.severity);
  const int rank_b = severity_rank(b.severity);
  if (rank_a != rank_b) return rank_a < rank_b;
  return a.count.value_or(0) > b.count.value_or(0);
}

bool anomaly_group_before(const AnomalyGroupKey& a, const AnomalyGroupKey& b) {
  if (a.date != b.date) return a.date > b.date;
  return a.transaction_id > b.transaction_id;
}

bool insight_before(const core::Decimal& delta_a, const core::Decimal& delta_b) {
  return delta_a.abs() > delta_b.abs();
}

core::Decimal row_total(std::span<const core::Decimal> cells, const std::vector<bool>& computed_column) {
  core::Decimal total;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // A flag list shorter than the row leaves the remaining cells counted: cells 10, 4, 6 with
    // flags false, false, true total 14, but with only the first two flags 20.
    if (i < computed_column.size() && computed_column[i]) continue;
    total += cells[i];
  }
  return total;
}

void sort_backup_files(std::vector<std::filesystem::path>& files) { std::stable_sort(files.begin(), files.end()); }

std::optional<std::string> name_token(std::string_view word) {
  std::string token;
  for (char32_t c : core::decode_utf8(core::to_lower(word))) {
    if (core::is_alphanumeric(c)) core::append_utf8(token, c);
  }
  // The size is in UTF-8 bytes, not letters: "Jo" is dropped, while "Né" takes 3 bytes and stays.
  if (token.size() <= 2) return std::nullopt;
  return token;
}

std::optional<ProviderRow> provider_row(const nlohmann::ordered_json& element) {
  if (!element.is_object()) return std::nullopt;
  auto id = element.find("id");
  if (id == element.end() || !id->is_string()) return std::nullopt;
  auto status = element.find("status");
  json::Writer writer;
  writer.free_value(element);
  return ProviderRow{
      id->get<std::string>(),
      status != element.end() && status->is_string() ? status->get<std::string>() : std::string("unknown"),
      writer.take(),
  };
}

std::vector<ProviderRow> provider_rows(const nlohmann::ordered_json& list) {
  std::vector<ProviderRow> rows;
  if (!list.is_array()) return rows;
  for (const auto& element : list) {
    if (auto row = provider_row(element)) rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace brevanto::stripe
