#pragma once
// The annual report of a fiscal year as a Dutch A4 PDF, laid out over the report's data set
// (report_data.h): cover, balance sheet, profit and loss, general notes, notes to the balance
// sheet, fixed-asset movements, capital per stakeholder, off-balance-sheet obligations, notes
// to the profit and loss and other information, the previous year beside the current one. A
// report that leaves accounts with a balance out, or whose balance sheet does not balance,
// says so on its cover and lists what is missing under the balance sheet.
//
//   const AnnualReportPdf pdf = render_annual_report_pdf(storage, "acme", 2024, true, false);
//   // pdf.file_name == "jaarrekening-2024-acme.pdf"
//
// Columns are fixed positions; every text is measured in its font and kept within its column
// (labels shortened with "…", amounts set smaller), paragraphs wrap at 95 bytes of UTF-8 or
// where the next word would pass the margin, and a page ends when the next line would fall
// below 25 mm.

#include <cstdint>
#include <string>

#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

struct AnnualReportPdf {
  std::string bytes;
  // "jaarrekening-<year>-<company>.pdf", the company id with every character other than an
  // ASCII letter, a digit, "-", "_" or "." as "_", so that it fits a header value as it is.
  std::string file_name;
};

// Builds the data set with the same arguments and lays it out; the data set's errors pass
// unchanged and no PDF is made.
AnnualReportPdf render_annual_report_pdf(const storage::SqliteStorage& storage, const std::string& company_id,
                                         std::int32_t fiscal_year, bool post_result_destination,
                                         bool exclude_result_accounts);

// An amount as the report prints it: 0 as "-", else cut (not rounded) to two decimals with
// "." between groups of three digits and "," before the decimals, a negative amount in
// parentheses: 1234.5 "1.234,50", -12.3 "(12,30)", 0.005 "0,00".
std::string format_amount_nl(const core::Decimal& amount);

}  // namespace brevanto::annual_report
