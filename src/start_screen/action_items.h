#pragma once
// The open work of a company for the start screen, most urgent first: unbooked bank lines,
// pending mail, open review questions, flagged bookings, overdue open periods, an unclosed
// fiscal year, an unfiled VAT quarter, a bank journal that has been quiet too long and each
// recurring template whose due date could not be booked (named, with the reason). Only
// reads; a check whose statement fails reports nothing and the others still run.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/date.h"
#include "storage/sqlite_storage.h"

namespace brevanto::start_screen {

using TitleParam = std::pair<std::string, std::variant<std::int64_t, std::string>>;

struct ActionItem {
  std::string type;
  std::string severity;  // "urgent", "attention" or "info"
  std::optional<std::int64_t> count;
  std::vector<TitleParam> title_params;  // in their written order
  std::string action_url;
  bool expandable = false;
};

// Bank lines quiet for this many days or more raise an item.
inline constexpr std::int64_t kDormantBankDays = 46;

// The items in build order, then stably sorted by severity (urgent, attention, the rest) and
// by count, largest first (no count as 0). today is the local date of the request.
std::vector<ActionItem> list_action_items(const storage::SqliteStorage& storage, const std::string& company_id,
                                          core::Date today);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements action_items_statements();

}  // namespace brevanto::start_screen
