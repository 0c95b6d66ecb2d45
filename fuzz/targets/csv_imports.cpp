// The CSV imports of master data into a company and the installation: the first byte picks
// the import and whether it is a dry run.

#include <string>

#include "core/error.h"
#include "core/unicode.h"
#include "fuzz/fuzz.h"
#include "fuzz/support/database.h"
#include "imports/csv.h"
#include "imports/master_data.h"

using namespace brevanto;

BREVANTO_FUZZ_TARGET(csv_imports) {
  if (input.empty()) return;
  const auto choice = static_cast<unsigned char>(input.front());
  const std::string text = core::sanitize_utf8(input.substr(1));  // as the upload's road reads it
  const bool dry_run = choice & 0x80;
  imports::parse_semicolon_csv(text);
  const storage::SqliteStorage& storage = fuzz::database();
  try {
    switch (choice % 4) {
      case 0: imports::import_relations_csv(storage, fuzz::kCompany, text, dry_run); break;
      case 1: imports::import_vat_codes_csv(storage, fuzz::kCompany, text, dry_run); break;
      case 2: imports::import_currencies_csv(storage, text, dry_run); break;
      default: imports::import_exchange_rates_csv(storage, text, dry_run); break;
    }
  } catch (const core::DomainError&) {
  }
}
