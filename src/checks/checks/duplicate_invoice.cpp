#include "checks/checks/duplicate_invoice.h"

#include <algorithm>

#include "checks/checks/history.h"

namespace brevanto::checks {
namespace {

// DISTINCT: a booking carrying the pair on several lines counts once; the earliest five by date
// and number, never those that an index happens to offer first. From the lines of the pair to
// their bookings, in a fixed plan (INDEXED BY, CROSS JOIN for the order): a plan that walked the
// two years of bookings around the date would cost seconds on large books. The range read is the
// lines of the reference (the index of the referenced lines holds their relation), however many
// lines the relation has.
constexpr std::string_view kMatches =
    "SELECT DISTINCT t.id, t.date FROM transaction_lines l INDEXED BY idx_tl_invoice_ref "
    "CROSS JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "WHERE l.company_id = ?1 AND t.date BETWEEN ?2 AND ?3 AND l.relation_id = ?4 AND l.invoice_ref = ?5 "
    "ORDER BY t.date, t.id LIMIT 5";

struct Pair {
  std::string relation_id;
  std::string invoice_ref;
  friend bool operator==(const Pair&, const Pair&) = default;
};

// The (relation, invoice reference) pairs of the lines, without repeats, in first-seen order.
std::vector<Pair> invoice_pairs(const core::Transaction& tx) {
  std::vector<Pair> pairs;
  for (const core::TransactionLine& line : tx.lines) {
    if (!line.relation_id || line.relation_id->empty() || !line.invoice_ref || line.invoice_ref->empty()) continue;
    Pair pair{*line.relation_id, *line.invoice_ref};
    if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(std::move(pair));
  }
  return pairs;
}

}  // namespace

std::vector<Warning> DuplicateInvoiceCheck::run(const CheckContext& context) const {
  std::vector<Warning> warnings;
  const std::vector<Pair> pairs = invoice_pairs(context.transaction);
  if (pairs.empty()) return warnings;
  const std::string from = day_text(context.transaction.date, -365);
  const std::string to = day_text(context.transaction.date, 365);
  for (const Pair& pair : pairs) {
    const std::vector<std::int64_t> matches = read_rows<std::int64_t>(
        context.storage, kMatches,
        [&](const storage::Row& row) -> std::optional<std::int64_t> {
          if (row.type_at(0) != storage::ColumnType::Integer || row.type_at(1) != storage::ColumnType::Text) {
            return std::nullopt;
          }
          const std::int64_t id = row.integer_at(0);
          // The booking itself is stored already and always meets its own pair.
          if (context.transaction_id == id) return std::nullopt;
          return id;
        },
        context.company_id, from, to, pair.relation_id, pair.invoice_ref);
    if (matches.empty()) continue;
    warnings.push_back({std::string(name()), Severity::Warning, "check.duplicate_invoice.match",
                        {{"invoice_ref", pair.invoice_ref}, {"relation_id", pair.relation_id}, {"matches", matches}}});
  }
  return warnings;
}

storage::NamedStatements duplicate_invoice_statements() {
  return {{"kMatches", kMatches}};
}

}  // namespace brevanto::checks
