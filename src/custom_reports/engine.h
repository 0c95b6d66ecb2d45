#pragma once
// The custom-report engine: one definition and a company become one grouped, read-only
// statement over the posted journal lines, with every text of the definition bound as a
// value; the cents it sums become the rows, the computed variance columns, the totals, the
// row order and the insight sentences. A report by account over whole months reads the same
// cents from the totals the database keeps per account and month instead of the lines.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "custom_reports/columns.h"
#include "custom_reports/definition.h"

namespace brevanto::storage {
class SqliteStorage;
}

namespace brevanto::custom_reports {

struct ReportRow {
  std::string code;
  std::string label;
  std::vector<core::Decimal> cells;
};

struct Insight {
  std::string row_code;
  std::string row_label;
  std::string period_label;
  core::Decimal current;
  core::Decimal previous;
  core::Decimal delta;
  std::optional<core::Decimal> pct;
  std::string sentence_nl;
  std::string direction;  // "increase" or "decrease"
};

// The answer of every evaluation; its JSON form (decimals as strings) is in wire.h.
struct ReportResult {
  std::vector<std::string> columns;
  std::vector<ReportRow> rows;
  std::vector<core::Decimal> totals;
  std::vector<Insight> insights;
};

// Why an evaluation gave no result: a validation key, "bind ...: " or "query: " and the
// database's message.
class ReportFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ReportFailure; reads only.
ReportResult build_report_sql(const storage::SqliteStorage& storage, const std::string& company_id,
                              const ReportConfig& config);

// (current - previous) / |previous| * 100, exact; the largest decimal when previous is zero.
core::Decimal percent_change(const core::Decimal& current, const core::Decimal& previous);

std::vector<Insight> report_insights(const ColumnSpec& column_spec, const std::vector<ReportColumn>& columns,
                                     const std::vector<ReportRow>& rows, const InsightConfig& config);

}  // namespace brevanto::custom_reports
