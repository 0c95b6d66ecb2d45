#pragma once
// The six master-data lists as semicolon-separated files: relations, VAT codes, booking
// templates and fiscal periods of one company, and the installation's exchange rates and
// currencies. Each is read with one statement and built whole in memory. Texts are written as
// text cells (formats/csv/cell.h); counts, rates and percentages as numbers.

#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::exports {

struct CsvFile {
  std::string file_name;  // "relaties.csv", ...
  std::string body;       // UTF-8 byte-order mark, header line, one line per row, every line ended by LF
};

// A failing statement throws DomainError::storage "<list>: " + the database's text.
CsvFile relations_csv(const storage::SqliteStorage& storage, const std::string& company_id);
CsvFile vat_codes_csv(const storage::SqliteStorage& storage, const std::string& company_id);
CsvFile templates_csv(const storage::SqliteStorage& storage, const std::string& company_id);
CsvFile periods_csv(const storage::SqliteStorage& storage, const std::string& company_id);
CsvFile exchange_rates_csv(const storage::SqliteStorage& storage);
CsvFile currencies_csv(const storage::SqliteStorage& storage);

}  // namespace brevanto::exports
