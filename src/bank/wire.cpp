/*
 * Builds and orders the rows of the open-items summary, and writes a sent amount back as the JSON
 * kind it was read from.
 */
#include "bank/wire.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace brevanto::bank {

OpenItemsSummaryRow open_items_summary_row(std::string relation_id, OptText relation_name, std::int64_t count,
                                           const core::Decimal& total_open) {
  return OpenItemsSummaryRow{std::move(relation_id), std::move(relation_name), count, total_open.with_scale(2)};
}

void sort_by_total_open(std::vector<OpenItemsSummaryRow>& rows) {
  // The comparison must stay strict: with >=, equal totals would break the ordering
  // std::stable_sort requires.
  std::stable_sort(rows.begin(), rows.end(), [](const OpenItemsSummaryRow& a, const OpenItemsSummaryRow& b) {
    return a.total_open > b.total_open;
  });
}

}  // namespace brevanto::bank

namespace brevanto::json {

void JsonCustom<bank::SentAmount>::write(Writer& w, const bank::SentAmount& v) {
  if (v.number) {
    // Parsing throws on text that is no JSON, and drops the scale: "7.50" becomes the double 7.5.
    w.free_value(nlohmann::ordered_json::parse(v.text));
  } else {
    w.string(v.text);
  }
}

}  // namespace brevanto::json
