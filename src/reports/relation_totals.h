#pragma once
// The posted debit and credit totals of a year per relation on some accounts, as the triggers
// keep them (relation_month_totals), for the reports that add up a relation's lines of a year:
// a few rows per relation instead of its lines. A relation whose rows cannot give its totals
// exactly is marked, and its reports add up its lines instead.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/decimal.h"
#include "storage/sqlite.h"

namespace brevanto::reports {

// An exact sum in cents with the decimals the sum of its lines is written with.
struct KeptSum {
  __int128 cents = 0;
  int scale = 0;  // the most decimals of one of its lines (0 to 2)

  void add(const KeptSum& other);
  core::Decimal decimal() const;
};

struct KeptRelation {
  std::optional<std::string> name;  // none when the company has no such relation
  KeptSum debit, credit;
  // Months before the `before_month` asked for, their lines signed as the side asked for says.
  KeptSum earlier;
  bool exact = true;  // false: a line the totals cannot hold, or a total past 64 bits
  bool dated = true;  // false: a line whose booking date is no plain date
};

// By relation id (byte order). `accounts` is a JSON array of account ids; `positive` the side
// ("Debit" or "Credit") that counts positive in `earlier`, of the months before `before_month`
// ("YYYY-MM"; empty: none). Read on the caller's connection, so that a caller that reads lines
// too can read both in one snapshot.
std::map<std::string, KeptRelation> kept_relation_totals(storage::Connection& conn, const std::string& company_id,
                                                         std::int32_t fiscal_year, const std::string& accounts,
                                                         std::string_view positive,
                                                         const std::string& before_month = "");

}  // namespace brevanto::reports
