/*
 * Checks each row of a VAT code file and turns it into an upsert for the given company. The tests
 * run from the code to the percentage and stop at the first that fails, so a row yields at most
 * one message here.
 */
#include "imports/master_data.h"
#include "imports/store.h"

namespace brevanto::imports {
namespace {
// The columns by name, kept apart from the other imports' columns of the same names.
namespace vat_code_csv {

// Must keep the order of kColumns, since the values index the cells.
enum Column { kCode, kDescription, kPercentage, kToPay, kToClaim };
constexpr CsvColumn kColumns[] = {
    {"code", kRequired}, {"omschrijving", kRequired}, {"percentage", kRequired}, {"rekening_te_betalen"},
    {"rekening_te_vorderen"},
};

}  // namespace vat_code_csv
}  // namespace

ImportResult import_vat_codes_csv(const storage::SqliteStorage& storage, const std::string& company_id,
                                  std::string_view text, bool dry_run) {
  using namespace vat_code_csv;
  const auto judge = [&](const CsvCells& c) {
    if (c[kCode].empty()) return RowVerdict::skip();
    const std::string label = "BTW-code " + c[kCode];
    if (c[kDescription].empty()) return RowVerdict::refuse(label + ": omschrijving leeg");
    if (c[kPercentage].empty()) return RowVerdict::refuse(label + ": percentage leeg");
    // The converted text is stored but the message quotes the cell: "6,5" is written as "6.5",
    // while "6,5,0" is refused and shown with its commas.
    auto rate = decimal_cell(c[kPercentage]);
    if (!rate) return RowVerdict::refuse(label + ": percentage ongeldig: " + c[kPercentage]);
    ImportedVatCode code{company_id,    c[kCode], c[kDescription], std::move(*rate), optional_cell(c[kToPay]),
                         optional_cell(c[kToClaim])};
    return RowVerdict::write([code = std::move(code)](storage::Connection& conn) { upsert_vat_code(conn, code); });
  };
  return run_csv_import(storage, text, {kColumns, judge}, dry_run);
}

}  // namespace brevanto::imports
