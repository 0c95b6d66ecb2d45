/*
 * Folds stored month totals into one record per relation, so that a report need not read the lines
 * themselves. The query may return several rows for a relation; the row callback finds or makes
 * its record, updates the two flags, and adds the row's cents only while the record is still
 * exact. A caller has to look at `exact` before it uses the sums, since they stop growing once it
 * is false.
 */
#include "reports/relation_totals.h"

#include <algorithm>

namespace brevanto::reports {
namespace {

constexpr std::string_view kKeptTotals =
    "SELECT k.relation_id, r.name, k.month, k.debit, k.credit, k.debit_1dp, k.debit_2dp, k.credit_1dp, "
    "k.credit_2dp, k.unkept, k.undated FROM relation_month_totals k "
    "LEFT JOIN relations r ON r.company_id = k.company_id AND r.id = k.relation_id "
    "WHERE k.company_id = ?1 AND k.fiscal_year = ?2 AND k.account_id IN (SELECT value FROM json_each(?3))";

int scale_of(std::int64_t one_decimal, std::int64_t two_decimals) {
  return two_decimals > 0 ? 2 : one_decimal > 0 ? 1 : 0;
}

}  // namespace

void KeptSum::add(const KeptSum& other) {
  cents += other.cents;
  // 12.5 plus 0.25 becomes 1275 cents at scale 2, written 12.75.
  scale = std::max(scale, other.scale);
}

// Scale 1 turns 1250 cents into 125 with one decimal, so 12.5; scale 0 turns 1200 cents into 12.
core::Decimal KeptSum::decimal() const {
  // Every line has at most `scale` decimals, so the cents divide exactly.
  return core::Decimal::from_parts(cents / (scale == 2 ? 1 : scale == 1 ? 10 : 100), scale);
}

std::map<std::string, KeptRelation> kept_relation_totals(storage::Connection& conn, const std::string& company_id,
                                                         std::int32_t fiscal_year, const std::string& accounts,
                                                         std::string_view positive,
                                                         const std::string& before_month) {
  std::map<std::string, KeptRelation> relations;
  storage::query(
      conn, kKeptTotals,
      [&](const storage::Row& row) {
        const auto [entry, first] = relations.try_emplace(row.text("relation_id"));
        KeptRelation& relation = entry->second;
        if (first) relation.name = row.opt_text("name");
        const bool integers = row.type("debit") == storage::ColumnType::Integer &&
                              row.type("credit") == storage::ColumnType::Integer;
        // Both flags only go from true to false, so one bad row marks the relation whatever rows
        // follow.
        relation.exact = relation.exact && integers && row.integer("unkept") == 0;
        relation.dated = relation.dated && row.integer("undated") == 0;
        if (!relation.exact) return;
        const KeptSum debit{row.integer("debit"), scale_of(row.integer("debit_1dp"), row.integer("debit_2dp"))};
        const KeptSum credit{row.integer("credit"), scale_of(row.integer("credit_1dp"), row.integer("credit_2dp"))};
        relation.debit.add(debit);
        relation.credit.add(credit);
        // Months compare as text, and nothing sorts before an empty `before_month`, so `earlier`
        // then stays zero.
        if (row.text("month") < before_month) {
          const bool debit_positive = positive == "Debit";
          relation.earlier.add({debit_positive ? debit.cents - credit.cents : credit.cents - debit.cents,
                                std::max(debit.scale, credit.scale)});
        }
      },
      company_id, fiscal_year, accounts);
  return relations;
}

}  // namespace brevanto::reports
