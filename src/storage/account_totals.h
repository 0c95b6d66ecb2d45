#pragma once
// The account totals the database keeps beside the lines (table account_totals, kept by its
// triggers on every write of lines): debit and credit of the posted lines per account, fiscal
// year and period, in the base currency where a line has one. A report reads these instead of
// every line of its year, and reads the lines when the totals cannot give its figure exactly.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {

// One account's posted lines in one period. debit and credit have the scale a sum of the lines
// has (that of the most precise line, 0 when there is none on the side); lines_by_decimals
// counts the lines of both sides by the number of decimals they are written with.
struct KeptTotal {
  std::string account_id;
  std::int32_t fiscal_year = 0;
  std::int32_t period_number = 0;
  core::Decimal debit;
  core::Decimal credit;
  std::array<std::int64_t, 3> lines_by_decimals{};
};

struct KeptTotalsQuery {
  std::vector<std::int32_t> fiscal_years;
  std::int32_t first_period = std::numeric_limits<std::int32_t>::min();
  std::int32_t last_period = std::numeric_limits<std::int32_t>::max();
  std::optional<std::vector<std::string>> accounts;  // all accounts when absent
};

// The kept totals of the posted lines that the query selects, in (year, account, period) order,
// only where lines are; std::nullopt when one of them is not held exactly (a line whose amount
// is not a plain decimal of at most two places, or a total beyond 64 bits), and the caller adds
// up the lines then. Throws DomainError on a database failure.
std::optional<std::vector<KeptTotal>> kept_posted_totals(Connection& conn, const std::string& company_id,
                                                         const KeptTotalsQuery& query);

// Debit minus credit of kept totals, less lines they hold that a figure leaves out, with the
// scale that the sum of the remaining lines has (that of the most precise one).
class KeptNet {
 public:
  void add(const KeptTotal& total);
  // Takes out one line the added totals hold.
  void leave_out(std::string_view debit_credit, const core::Decimal& amount);
  core::Decimal value() const;

 private:
  core::Decimal net_;
  std::array<std::int64_t, 3> lines_by_decimals_{};
};

// One difference between the kept totals and the company's lines.
struct KeptTotalDifference {
  std::string account_id;
  std::int32_t fiscal_year = 0;
  std::int32_t period_number = 0;
  bool posted = true;
  std::string kept;   // "lines <n>, debit <d>, credit <c>", or "none"
  std::string lines;  // the same added up from the lines
};

// Adds up every line of the company with a booking (exactly, in the program) and compares the
// sums with the kept totals, per account, year, period and posted state: the line count always,
// debit and credit where the totals hold them exactly. Both are read in one read transaction, so
// a booking written meanwhile shows in neither or in both. Throws DomainError on a database
// failure.
std::vector<KeptTotalDifference> compare_kept_totals(const SqliteStorage& storage,
                                                     const std::string& company_id);

}  // namespace brevanto::storage
