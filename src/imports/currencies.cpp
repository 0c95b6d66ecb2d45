/*
 * Turns each data row of the two files into a verdict: skip, refuse with a message, or a writer
 * that holds the finished record. The judges look only at cells and leave the database to the
 * writers; run_csv_import calls the judges in a dry run too, the writers only in a real one. Each
 * enum indexes the cells, so it must keep the order of the column array below it.
 */
#include <charconv>
#include <cstdint>

#include "core/date.h"
#include "core/unicode.h"
#include "currency/rates.h"
#include "imports/master_data.h"
#include "imports/store.h"

namespace brevanto::imports {
namespace {
// The columns by name, kept apart from the other imports' columns of the same names.
namespace currency_csv {

enum CurrencyColumn { kCode, kName, kSymbol, kDecimals, kActive };
constexpr CsvColumn kCurrencyColumns[] = {
    {"code", kRequired}, {"naam", kRequired}, {"symbool", kAsWritten}, {"decimalen"}, {"actief"},
};

enum RateColumn { kDate, kFrom, kTo, kRate };
constexpr CsvColumn kRateColumns[] = {
    {"datum", kRequired}, {"van", kRequired}, {"naar", kRequired}, {"koers", kRequired},
};

// An optional sign and decimal digits that fit 64 bits; 2 for anything else.
std::int64_t decimals_of(std::string_view cell) {
  // from_chars takes a minus but no plus, so the plus is removed first. Without the second test
  // "+-3" would then read as -3.
  if (cell.starts_with('+')) {
    cell.remove_prefix(1);
    if (cell.starts_with('-')) return 2;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  // The whole cell must be consumed: "3x" stops at the x and gives the fallback 2, not 3.
  return error == std::errc() && end == cell.data() + cell.size() && !cell.empty() ? value : 2;
}

bool active_of(std::string_view cell) {
  const std::string word = core::to_lower(cell);
  // Any other word, "nee" as much as a typing error, makes the currency inactive.
  return word.empty() || word == "1" || word == "ja" || word == "yes" || word == "true";
}

}  // namespace currency_csv
}  // namespace

ImportResult import_currencies_csv(const storage::SqliteStorage& storage, std::string_view text, bool dry_run) {
  using namespace currency_csv;
  const auto judge = [](const CsvCells& c) {
    if (c[kCode].empty()) return RowVerdict::skip();
    if (c[kName].empty()) return RowVerdict::refuse("valuta " + c[kCode] + ": naam leeg");
    ImportedCurrency currency{c[kCode], c[kName], c[kSymbol], decimals_of(c[kDecimals]), active_of(c[kActive])};
    // The record moves into the closure because the writer runs after the judge has returned and
    // its locals are gone.
    return RowVerdict::write(
        [currency = std::move(currency)](storage::Connection& conn) { upsert_currency(conn, currency); });
  };
  return run_csv_import(storage, text, {kCurrencyColumns, judge}, dry_run);
}

ImportResult import_exchange_rates_csv(const storage::SqliteStorage& storage, std::string_view text, bool dry_run) {
  using namespace currency_csv;
  const auto judge = [](const CsvCells& c) {
    // A line of bare separators is passed over. With just one of these two cells filled, the row
    // goes on to the next test and is refused if anything is empty.
    if (c[kDate].empty() && c[kFrom].empty()) return RowVerdict::skip();
    if (c[kDate].empty() || c[kFrom].empty() || c[kTo].empty() || c[kRate].empty()) {
      return RowVerdict::refuse("datum/van/naar/koers leeg");
    }
    if (!core::is_written_date(c[kDate])) return RowVerdict::refuse("datum ongeldig (JJJJ-MM-DD): " + c[kDate]);
    auto rate = decimal_cell(c[kRate]);
    // Only a rate that values both ways: a lookup takes no other.
    const auto value = rate ? core::Decimal::try_parse(*rate) : std::nullopt;
    // The order matters: the value is read only once it is known to exist. "0" parses but is not
    // positive, so it is refused like unreadable text.
    if (!value || !value->is_positive() || !currency::reverse_holds(*value)) {
      return RowVerdict::refuse("koers ongeldig: " + c[kRate]);
    }
    ImportedRate row{c[kDate], c[kFrom], c[kTo], std::move(*rate)};
    return RowVerdict::write([row = std::move(row)](storage::Connection& conn) { upsert_exchange_rate(conn, row); });
  };
  return run_csv_import(storage, text, {kRateColumns, judge}, dry_run);
}

}  // namespace brevanto::imports
