#pragma once
// The SQL the annual report's data set reads besides the layout, the register and the partners.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// The heading of the report: the company's name (its id when it has no row) and city (empty
// when NULL, when it is not text, or without a row).
struct CompanyHeader {
  std::string name;
  std::string city;
};
CompanyHeader company_header(storage::Connection& conn, const std::string& company_id);

// (account_id, debit_credit, amount) of the posted lines of the year close's result entries of
// the fiscal year: the memo journal's entries whose description starts "Year-end closing <year>".
std::vector<std::tuple<std::string, std::string, std::string>> closing_entry_lines(storage::Connection& conn,
                                                                                   const std::string& company_id,
                                                                                   std::int32_t fiscal_year,
                                                                                   const std::string& memo_journal);

}  // namespace brevanto::annual_report
