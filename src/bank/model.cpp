#include "bank/model.h"

#include <algorithm>

namespace brevanto::bank {

void set_statement_period(BankStatement& statement) {
  if (statement.entries.empty()) return;
  const auto [first, last] = std::minmax_element(statement.entries.begin(), statement.entries.end(),
                                                 [](const BankEntry& a, const BankEntry& b) { return a.date < b.date; });
  statement.from_date = first->date;
  statement.to_date = last->date;
}

}  // namespace brevanto::bank
