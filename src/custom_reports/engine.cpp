#include "custom_reports/engine.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/date.h"
#include "core/error.h"
#include "json/float_text.h"
#include "storage/sqlite_storage.h"

namespace brevanto::custom_reports {
namespace {

using core::Decimal;

// The largest decimal: 2^96 - 1, no decimal places.
Decimal largest_decimal() { return Decimal::from_parts((static_cast<__int128>(1) << 96) - 1, 0); }

// A line's amount in whole cents, from its text and in integers all the way (a floating-point
// number holds cents exactly only below 2^53, and the books take amounts up to 10^15). With two
// decimals, as the books keep amounts, the cents are its digits without the point; else the
// integer part times 100, then the first two decimals, and one cent more away from zero when
// the third is 5 or more (halves away from zero). The triggers that keep report_month_totals
// work out each line's cents in the same words.
constexpr std::string_view kLineCents =
    "(CASE WHEN substr(tl.amount, -3, 1) = '.' THEN CAST(replace(tl.amount, '.', '') AS INTEGER) "
    "ELSE CAST(CAST(tl.amount AS INTEGER) * 100 + (CASE WHEN substr(tl.amount, 1, 1) = '-' THEN -1 ELSE 1 END) "
    "* (CAST(substr(substr(tl.amount, instr(tl.amount || '.', '.') + 1, 2) || '00', 1, 2) AS INTEGER) "
    "+ (substr(tl.amount, instr(tl.amount || '.', '.') + 3, 1) >= '5')) AS INTEGER) END)";

// What a posted line adds to a cell, in cents.
std::string measure_sql(Measure m) {
  const std::string cents(kLineCents);
  switch (m) {
    case Measure::DebitMinusCredit:
      return "(CASE WHEN tl.debit_credit = 'Debit' THEN " + cents + " WHEN tl.debit_credit = 'Credit' THEN -" + cents +
             " ELSE 0 END)";
    case Measure::CreditMinusDebit:
      return "(CASE WHEN tl.debit_credit = 'Credit' THEN " + cents + " WHEN tl.debit_credit = 'Debit' THEN -" + cents +
             " ELSE 0 END)";
    case Measure::DebitTotal:
      return "(CASE WHEN tl.debit_credit = 'Debit' THEN " + cents + " ELSE 0 END)";
    case Measure::CreditTotal:
      return "(CASE WHEN tl.debit_credit = 'Credit' THEN " + cents + " ELSE 0 END)";
    case Measure::LineCount:
      return "100";
  }
  return "0";
}

// The same over the totals kept per account and month (report_month_totals), which hold each
// posted line's cents as kLineCents makes them.
std::string_view kept_measure_sql(Measure m) {
  switch (m) {
    case Measure::DebitMinusCredit:
      return "tl.debit_cents - tl.credit_cents";
    case Measure::CreditMinusDebit:
      return "tl.credit_cents - tl.debit_cents";
    case Measure::DebitTotal:
      return "tl.debit_cents";
    case Measure::CreditTotal:
      return "tl.credit_cents";
    case Measure::LineCount:
      return "tl.lines * 100";
  }
  return "0";
}

// The rows' code and label. The lines are summed per code (and label, where the label comes
// from the line itself) and month first; a label that is the name of the code is looked up
// afterwards, once per group instead of once per line.
struct RowExpression {
  std::string_view join;  // before the grouping
  std::optional<std::string> dimension_id;
  std::string_view code_sql;
  std::string_view label_sql;        // before the grouping
  std::string_view label_join;       // after it, over g; its one value is the company
  std::string_view grouped_label;    // after it
  bool needs_booking = false;        // the code is the booking's
};

RowExpression report_row_expression(const RowSpec& rows) {
  switch (rows.kind) {
    case RowKind::Account:
      return {"", std::nullopt, "tl.account_id", "''",
              "LEFT JOIN ledger_accounts la ON la.company_id = ? AND la.id = g.row_code",
              "COALESCE(la.description, g.row_code)", false};
    case RowKind::AccountGroup: {
      static constexpr std::string_view kPrefixes[] = {
          "SUBSTR(tl.account_id, 1, 1)", "SUBSTR(tl.account_id, 1, 2)", "SUBSTR(tl.account_id, 1, 3)",
          "SUBSTR(tl.account_id, 1, 4)", "SUBSTR(tl.account_id, 1, 5)"};
      const std::string_view sql = kPrefixes[std::clamp<int>(rows.level, 1, 5) - 1];
      return {"", std::nullopt, sql, "''", "", "g.row_code", false};
    }
    case RowKind::Dimension:
      return {"LEFT JOIN transaction_line_analysis tla_r ON tla_r.company_id = tl.company_id AND "
              "tla_r.transaction_id = tl.transaction_id AND tla_r.line_nr = tl.line_nr AND tla_r.dimension_id = ? "
              "LEFT JOIN analysis_values av_r ON av_r.company_id = tl.company_id AND av_r.id = tla_r.value_id",
              rows.dimension_id, "COALESCE(av_r.code, '(none)')", "COALESCE(av_r.name, '(geen tag)')", "",
              "g.row_label", false};
    case RowKind::Journal:
      return {"", std::nullopt, "t.journal_id", "''",
              "LEFT JOIN journals j ON j.company_id = ? AND j.id = g.row_code", "COALESCE(j.description, g.row_code)",
              true};
  }
  return {};
}

// The rows come grouped: the order asked for, then the other key, so that the dates of one row
// follow each other.
std::string_view order_clause(const SortSpec& sort) {
  if (sort.by == SortKey::Code) {
    return sort.direction == SortDirection::Asc ? "ORDER BY row_code ASC, row_label" : "ORDER BY row_code DESC, row_label";
  }
  if (sort.by == SortKey::Label && sort.direction == SortDirection::Desc) return "ORDER BY row_label DESC, row_code";
  return "ORDER BY row_label ASC, row_code";
}

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

bool has_items(const std::optional<std::vector<std::string>>& list) { return list && !list->empty(); }

// Where a report's cents come from: the posted lines of its dates, or the totals the database
// keeps per account and month of the booking date.
enum class Source { Lines, MonthTotals };

// The kept totals answer a report whose rows and filters are the lines' accounts and whose dates
// are whole months: rows by account or account group, no journal, relation or dimension asked
// for, and the first day of a month to the last day of one, both written as the stored dates are.
bool month_totals_answer(const ReportConfig& config, const DateBounds& bounds) {
  const ReportFilter& f = config.filter;
  if (config.rows.kind != RowKind::Account && config.rows.kind != RowKind::AccountGroup) return false;
  if (has_items(f.journal_ids) || has_items(f.relation_ids)) return false;
  if (std::any_of(f.dimension_filters.begin(), f.dimension_filters.end(),
                  [](const DimensionFilter& d) { return !d.value_ids.empty(); })) {
    return false;
  }
  if (!core::is_written_date(bounds.from) || !core::is_written_date(bounds.to)) return false;
  const core::Date to = *core::try_parse_date(bounds.to);
  return core::try_parse_date(bounds.from)->day() == 1 && to.day() == core::days_in_month(to.year(), to.month());
}

// Whether the company has a posted line whose booking date is no plain date: such a line is kept
// under no month, so its reports add up the lines.
constexpr std::string_view kHasUndatedLines =
    "SELECT EXISTS (SELECT 1 FROM report_month_totals WHERE company_id = ?1 AND month = '')";

bool has_undated_lines(storage::Connection& conn, const std::string& company_id) {
  try {
    return storage::query_int(conn, kHasUndatedLines, company_id) != 0;
  } catch (const core::DomainError& e) {
    throw ReportFailure("query: " + e.text());
  }
}

// The index that holds the report's lines as one range each: those of the relations asked
// for, else of the accounts asked for, else every posted line of the dates. Named, since a
// plan picked from the statistics of books that were still empty would walk the whole year.
std::string_view line_index(const ReportFilter& f) {
  if (has_items(f.relation_ids)) return "idx_tl_relation_date";
  if (has_items(f.account_ids)) return "idx_tl_account_posted_date";
  return "idx_tl_posted_date";
}

// A value bound with its own prefix on failure.
struct BoundValue {
  std::string_view prefix;
  std::string value;
};

struct Statement {
  std::string sql;
  std::vector<BoundValue> values;
};

Statement report_statement(const ReportConfig& config, const std::string& company_id, const DateBounds& bounds,
                           Source source) {
  const RowExpression row = report_row_expression(config.rows);
  const ReportFilter& f = config.filter;
  const bool kept = source == Source::MonthTotals;
  Statement st;
  std::string& sql = st.sql;
  // Each line is turned into cents on its own and summed per row and month of its booking date
  // (the date without its day); the columns, whole months each, are filled from the months
  // afterwards, so the work per line does not grow with the number of columns. The lines carry
  // their booking's date and posted flag, so the year's lines are one range of one index, read
  // without their bookings unless the booking's journal is asked for. The kept totals hold the
  // same cents per account and month already; the table takes the lines' alias, so that the
  // rows and the account filters read it alike. `exact` is 0 for a group whose kept total is
  // no exact integer.
  sql = "SELECT g.row_code AS row_code, ";
  sql.append(row.grouped_label).append(" AS row_label, g.row_month, g.cents, g.exact FROM (SELECT ");
  sql.append(row.code_sql).append(" AS row_code, ").append(row.label_sql).append(" AS row_label");
  if (kept) {
    const std::string_view measure = kept_measure_sql(config.measure);
    sql.append(", tl.month AS row_month, SUM(").append(measure).append(") AS cents, MIN(typeof(").append(measure);
    sql.append(") = 'integer') AS exact FROM report_month_totals tl");
    sql.append(" WHERE tl.company_id = ? AND tl.month >= ? AND tl.month <= ?");
  } else {
    sql.append(", SUBSTR(tl.tx_date, 1, LENGTH(tl.tx_date) - 3) AS row_month, SUM(")
        .append(measure_sql(config.measure))
        .append(") AS cents, 1 AS exact FROM transaction_lines tl INDEXED BY ")
        .append(line_index(f))
        .append(" ");
    if (row.needs_booking || has_items(f.journal_ids)) {
      sql.append("JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id ");
    }
    sql.append(row.join).append(" WHERE tl.company_id = ? AND tl.tx_is_posted = 1 AND tl.tx_date >= ? AND tl.tx_date <= ?");
    if (row.dimension_id) st.values.push_back({"bind dim_id: ", *row.dimension_id});
  }
  st.values.push_back({"bind company: ", company_id});
  // Whole months are their dates without the day.
  st.values.push_back({"bind from: ", kept ? bounds.from.substr(0, 7) : bounds.from});
  st.values.push_back({"bind to: ", kept ? bounds.to.substr(0, 7) : bounds.to});

  if (f.account_range) {
    sql.append(" AND tl.account_id >= ? AND tl.account_id <= ?");
    st.values.push_back({"bind range: ", f.account_range->first});
    st.values.push_back({"bind range: ", f.account_range->second});
  }
  const auto in_list = [&](const std::optional<std::vector<std::string>>& list, std::string_view column,
                           std::string_view prefix) {
    if (!has_items(list)) return;
    sql.append(" AND ").append(column).append(" IN (").append(placeholders(list->size())).append(")");
    for (const std::string& v : *list) st.values.push_back({prefix, v});
  };
  in_list(f.account_ids, "tl.account_id", "bind acct: ");
  in_list(f.journal_ids, "t.journal_id", "bind journal: ");
  in_list(f.relation_ids, "tl.relation_id", "bind rel: ");
  for (const DimensionFilter& d : f.dimension_filters) {
    if (d.value_ids.empty()) continue;
    sql.append(" AND EXISTS (SELECT 1 FROM transaction_line_analysis tla WHERE tla.company_id = tl.company_id AND "
               "tla.transaction_id = tl.transaction_id AND tla.line_nr = tl.line_nr AND tla.dimension_id = ? AND "
               "tla.value_id IN (")
        .append(placeholders(d.value_ids.size()))
        .append("))");
    st.values.push_back({"bind dim filter: ", d.dimension_id});
    for (const std::string& v : d.value_ids) st.values.push_back({"bind val: ", v});
  }
  sql.append(" GROUP BY row_code, row_label, row_month) g ").append(row.label_join).append(" ");
  if (!row.label_join.empty()) st.values.push_back({"bind company: ", company_id});
  sql.append(order_clause(config.sort));
  return st;
}

Decimal row_total(const ReportRow& row, const std::vector<ReportColumn>& columns) {
  Decimal total;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].kind == ColumnKind::Sum) total += row.cells[i];
  }
  return total;
}

// The computed cells of one list of values (a row's cells or the totals), in column order.
void fill_computed(std::vector<Decimal>& cells, const std::vector<ReportColumn>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const ReportColumn& c = columns[i];
    if (c.kind == ColumnKind::Difference) cells[i] = cells[c.current] - cells[c.previous];
    if (c.kind == ColumnKind::Percent) cells[i] = percent_change(cells[c.current], cells[c.previous]);
  }
}

Decimal threshold(double value) {
  if (!std::isfinite(value)) return Decimal();
  const std::optional<Decimal> parsed = Decimal::parse_wire_rounded(json::format_f64(value));
  return parsed.value_or(value < 0 ? -largest_decimal() : largest_decimal());
}

// Two decimal places (halves to even), a decimal comma.
std::string dutch_amount(const Decimal& value) {
  std::string text = value.round_dp(2).with_scale(2).to_string();
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

struct InsightPair {
  std::size_t current;
  std::size_t previous;
  std::string period_label;
};

std::vector<InsightPair> insight_pairs(const ColumnSpec& column_spec, const std::vector<ReportColumn>& columns) {
  std::vector<InsightPair> pairs;
  if (column_spec.kind == ColumnKindSpec::Comparison && columns.size() >= 2) {
    pairs.push_back({0, 1, "jaar"});
  } else if (column_spec.kind == ColumnKindSpec::PeriodComparison) {
    std::vector<std::string> labels;
    switch (column_spec.granularity) {
      case PeriodGranularity::Month:
        for (int m = 1; m <= 12; ++m) labels.push_back(month_abbreviation(m));
        break;
      case PeriodGranularity::Quarter:
        labels = {"Q1", "Q2", "Q3", "Q4"};
        break;
      case PeriodGranularity::Year:
        labels = {"jaar"};
        break;
    }
    std::size_t pos = 0;
    while (pos + 2 <= columns.size()) {
      pairs.push_back({pos, pos + 1, pairs.size() < labels.size() ? labels[pairs.size()] : "?"});
      pos += 2;
      while (pos < columns.size() && columns[pos].kind != ColumnKind::Sum) ++pos;
    }
  }
  return pairs;
}

// The rows of the statement in its order, each with its summed and then its computed cells;
// none when a group of kept totals is no exact integer, for the lines to answer instead.
std::optional<std::vector<ReportRow>> read_rows(storage::Connection& conn, const Statement& plan,
                                                const std::vector<ReportColumn>& columns) {
  std::optional<storage::Statement> st;
  try {
    st.emplace(conn.prepare(plan.sql));
  } catch (const core::DomainError& e) {
    throw ReportFailure("query: " + e.text());
  }
  for (std::size_t i = 0; i < plan.values.size(); ++i) {
    try {
      st->bind(static_cast<int>(i + 1), plan.values[i].value);
    } catch (const core::DomainError& e) {
      throw ReportFailure(std::string(plan.values[i].prefix) + e.text());
    }
  }
  std::vector<ReportRow> rows;
  // Cents per summed column of the row being read; a row is complete when the next one starts.
  std::vector<std::int64_t> cents(columns.size());
  std::optional<ReportRow> current;
  const auto complete = [&] {
    if (!current) return;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].kind == ColumnKind::Sum) current->cells[i] = Decimal::from_parts(cents[i], 2);
    }
    fill_computed(current->cells, columns);
    rows.push_back(std::move(*current));
    current.reset();
  };
  try {
    while (st->step()) {
      const storage::Row r = st->row();
      if (r.integer_at(4) == 0) return std::nullopt;
      std::string code = r.text_at(0).value_or("");
      std::string label = r.text_at(1).value_or("");
      if (!current || current->code != code || current->label != label) {
        complete();
        current = ReportRow{std::move(code), std::move(label), std::vector<Decimal>(columns.size())};
        std::fill(cents.begin(), cents.end(), 0);
      }
      const std::string_view month = r.view_at(2);
      const std::int64_t amount = r.integer_at(3);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const ReportColumn& c = columns[i];
        if (c.kind != ColumnKind::Sum) continue;
        if (!c.all_dates && (r.type_at(2) == storage::ColumnType::Null || month < c.first_month || month > c.last_month)) {
          continue;
        }
        // The same refusal as the database's own sum.
        if (__builtin_add_overflow(cents[i], amount, &cents[i])) throw ReportFailure("query: integer overflow");
      }
    }
    complete();
  } catch (const core::DomainError& e) {
    throw ReportFailure("query: " + e.text());
  }
  return rows;
}

}  // namespace

Decimal percent_change(const Decimal& current, const Decimal& previous) {
  if (previous.is_zero()) return largest_decimal();
  return (current - previous) / previous.abs() * Decimal(100);
}

std::vector<Insight> report_insights(const ColumnSpec& column_spec, const std::vector<ReportColumn>& columns,
                                     const std::vector<ReportRow>& rows, const InsightConfig& config) {
  const std::vector<InsightPair> pairs = insight_pairs(column_spec, columns);
  const Decimal pct_min = threshold(config.percent_threshold);
  const Decimal amount_min = threshold(config.amount_threshold);
  std::vector<Insight> out;
  for (const ReportRow& row : rows) {
    for (const InsightPair& p : pairs) {
      const Decimal current = p.current < row.cells.size() ? row.cells[p.current] : Decimal();
      const Decimal previous = p.previous < row.cells.size() ? row.cells[p.previous] : Decimal();
      const Decimal delta = current - previous;
      if (delta.abs() < amount_min) continue;
      std::optional<Decimal> pct;
      if (!previous.is_zero()) {
        pct = delta / previous.abs() * Decimal(100);
        if (pct->abs() < pct_min) continue;
      }
      const bool decrease = delta.is_negative();
      std::string sentence;
      if (pct) {
        sentence = row.label + " is in " + p.period_label + " €" + dutch_amount(delta.abs()) + " (" +
                   pct->abs().round_dp(0).to_string() + "%) " + (decrease ? "lager" : "hoger") +
                   " dan vorig jaar (nu €" + dutch_amount(current) + ", was €" + dutch_amount(previous) + ").";
      } else {
        sentence = row.label + " heeft in " + p.period_label + " een nieuwe post van €" + dutch_amount(current) +
                   " (vorig jaar nog €0).";
      }
      out.push_back({row.code, row.label, p.period_label, current, previous, delta, pct, std::move(sentence),
                     decrease ? "decrease" : "increase"});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Insight& a, const Insight& b) { return a.delta.abs() > b.delta.abs(); });
  if (out.size() > config.top_n) out.resize(config.top_n);
  return out;
}

ReportResult build_report_sql(const storage::SqliteStorage& storage, const std::string& company_id,
                              const ReportConfig& config) {
  if (const auto key = validate_report_config(config)) throw ReportFailure(std::string(*key));
  const DateBounds bounds = report_date_bounds(config);
  const std::vector<ReportColumn> columns = report_columns(config.columns, bounds.from, bounds.to);
  // The report keeps the width it had when every summed column was a column of the statement:
  // the code, the label and at most the database's 2000 result columns.
  constexpr std::size_t kMaxResultColumns = 2000;
  const auto summed = static_cast<std::size_t>(
      std::count_if(columns.begin(), columns.end(), [](const ReportColumn& c) { return c.kind == ColumnKind::Sum; }));
  if (summed + 2 > kMaxResultColumns) throw ReportFailure("query: too many columns in result set");

  ReportResult result;
  {
    auto conn = storage.acquire();
    const storage::Savepoint snapshot(*conn);  // the kept totals and their check in one state of the books
    std::optional<std::vector<ReportRow>> rows;
    if (month_totals_answer(config, bounds) && !has_undated_lines(*conn, company_id)) {
      rows = read_rows(*conn, report_statement(config, company_id, bounds, Source::MonthTotals), columns);
    }
    if (!rows) rows = read_rows(*conn, report_statement(config, company_id, bounds, Source::Lines), columns);
    result.rows = std::move(*rows);
  }
  std::vector<Decimal> totals(columns.size());
  for (const ReportRow& row : result.rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].kind == ColumnKind::Sum) totals[i] += row.cells[i];
    }
  }
  fill_computed(totals, columns);

  if (config.sort.by == SortKey::Total) {
    const bool desc = config.sort.direction == SortDirection::Desc;
    std::stable_sort(result.rows.begin(), result.rows.end(), [&](const ReportRow& a, const ReportRow& b) {
      const Decimal ta = row_total(a, columns);
      const Decimal tb = row_total(b, columns);
      return desc ? ta > tb : ta < tb;
    });
  }
  if (config.insights.enabled) result.insights = report_insights(config.columns, columns, result.rows, config.insights);
  for (const ReportColumn& c : columns) result.columns.push_back(c.label);
  result.totals = std::move(totals);
  return result;
}

}  // namespace brevanto::custom_reports
