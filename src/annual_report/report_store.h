#pragma once
// The SQL the annual report's data set reads besides the layout, the register and the partners.

#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// The heading of the report: the company's name (its id when it has no row) and city (empty
// when NULL, when it is not text, or without a row).
struct CompanyHeader {
  std::string name;
  std::string city;
};
CompanyHeader company_header(storage::Connection& conn, const std::string& company_id);

}  // namespace brevanto::annual_report
