/*
 * Builds a table of amounts per report section over consecutive fiscal years, grouped under six
 * fixed headings. Sections and mappings are read first, then the amounts of the mapped accounts in
 * one go, and the rest is adding up in memory. Each amounts vector lines up by index with
 * fiscal_years.
 */
#include "annual_report/multi_year.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "annual_report/layout_store.h"
#include "annual_report/mapping_store.h"
#include "core/clock.h"
#include "reports/account_totals.h"

namespace brevanto::annual_report {
namespace {

struct ParentColumn {
  std::string_view parent;
  std::string_view label;
  // True flips the sign of the stored net, so a revenue account with a net of -1000 is shown as
  // 1000.
  bool credit_minus_debit;
};

// Cost of sales is shown like revenue, so purchases come out negative there.
constexpr std::array<ParentColumn, 6> kParents = {{
    {"balance_assets", "Activa", false},
    {"balance_liabilities", "Passiva", true},
    {"pl_revenue", "Netto-omzet", true},
    {"pl_cost_of_sales", "Kostprijs van de omzet", true},
    {"pl_expenses", "Bedrijfskosten", false},
    {"pl_financial", "Financiele baten en lasten", true},
}};

// Years are counted in 64 bits because stepping back from a very low last year can pass the 32-bit
// minimum. Such a year keeps its column, with zeros, but is not queried.
bool fits_32_bits(std::int64_t year) {
  return year >= std::numeric_limits<std::int32_t>::min() && year <= std::numeric_limits<std::int32_t>::max();
}

std::vector<core::Decimal> rounded(const std::vector<core::Decimal>& values) {
  std::vector<core::Decimal> out;
  out.reserve(values.size());
  for (const core::Decimal& v : values) out.push_back(v.round_dp(2));
  return out;
}

}  // namespace

MultiYearReport multi_year_report(const storage::SqliteStorage& storage, const std::string& company_id,
                                  std::optional<std::int32_t> last_year, std::optional<std::int32_t> years) {
  const std::int64_t last = last_year ? *last_year : core::today_utc().year();
  // Asking for 1 year gives 2 and asking for 50 gives 10. With last year 2024 and the default of
  // 5, the columns run from 2020 to 2024.
  const std::int64_t count = years ? std::clamp<std::int64_t>(*years, 2, 10) : 5;
  MultiYearReport report;
  std::vector<std::int32_t> stored_years;
  for (std::int64_t year = last - count + 1; year <= last; ++year) {
    report.fiscal_years.push_back(year);
    if (fits_32_bits(year)) stored_years.push_back(static_cast<std::int32_t>(year));
  }

  std::vector<AnnualReportSection> sections;
  std::unordered_map<std::int64_t, std::vector<std::string>> accounts_of;
  std::vector<std::string> mapped;
  {
    auto conn = storage.acquire();
    sections = list_section_rows(*conn, company_id, std::nullopt);
    for (MappingPair& pair : list_mapping_pairs(*conn, company_id)) {
      // Copied before the next line moves the id away; the order of these two lines matters.
      mapped.push_back(pair.account_id);
      accounts_of[pair.section_id].push_back(std::move(pair.account_id));
    }
  }
  // An account mapped to several sections occurs more than once, and unique only drops neighbours,
  // hence the sort.
  std::sort(mapped.begin(), mapped.end());
  mapped.erase(std::unique(mapped.begin(), mapped.end()), mapped.end());
  // One query for every year and account; the sections below only look amounts up.
  const auto net = reports::load_net_by_account_year(storage, company_id, stored_years, mapped);

  for (const ParentColumn& column : kParents) {
    MultiYearParent parent{std::string(column.parent), std::string(column.label), {},
                           std::vector<core::Decimal>(report.fiscal_years.size())};
    for (const AnnualReportSection& section : sections) {
      // Calculated sections are left out of both the rows and the totals.
      if (section.parent != column.parent || section.calculated) continue;
      std::vector<core::Decimal> values(report.fiscal_years.size());
      // A section without mapped accounts gets an empty list here and still appears, as a row of
      // zeros.
      for (const std::string& account : accounts_of[section.id]) {
        for (std::size_t i = 0; i < values.size(); ++i) {
          if (!fits_32_bits(report.fiscal_years[i])) continue;
          auto it = net.find({account, static_cast<std::int32_t>(report.fiscal_years[i])});
          if (it != net.end()) values[i] += column.credit_minus_debit ? -it->second : it->second;
        }
      }
      // Totals add the unrounded values: two sections of 0.004 each show 0.00, while their total
      // of 0.008 shows 0.01.
      for (std::size_t i = 0; i < values.size(); ++i) parent.totals_per_year[i] += values[i];
      parent.sections.push_back(MultiYearSection{section.label, rounded(values)});
    }
    parent.totals_per_year = rounded(parent.totals_per_year);
    report.parents.push_back(std::move(parent));
  }
  return report;
}

}  // namespace brevanto::annual_report
