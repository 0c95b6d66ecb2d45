#include "annual_report/report_store.h"

#include <string_view>

namespace brevanto::annual_report {
namespace {

constexpr std::string_view kCompanyHeader = "SELECT name, city FROM companies WHERE id = ?1";

}  // namespace

CompanyHeader company_header(storage::Connection& conn, const std::string& company_id) {
  CompanyHeader header{company_id, ""};
  storage::query(
      conn, kCompanyHeader,
      [&](const storage::Row& row) {
        header.name = row.text("name");
        if (row.type("city") == storage::ColumnType::Text) header.city = row.text("city");
      },
      company_id);
  return header;
}

}  // namespace brevanto::annual_report
