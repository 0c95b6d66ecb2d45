#pragma once
// The CSV imports of master data, each over the text of one uploaded file (frame.h gives the
// row walk, the counts and the file-level refusals). The caller checks the rights first.

#include <string>
#include <string_view>

#include "imports/frame.h"
#include "storage/sqlite_storage.h"

namespace brevanto::imports {

// Relations of the company: columns id and naam (required), contact, telefoon, email, website,
// kvk, btw_land, btw_nummer, straat, postcode, plaats, land. No id: skipped; no name: refused
// "relatie <id>: naam is verplicht". Empty optional cells are NULL, empty btw_land and land "NL";
// straat, postcode and plaats are kept as written.
ImportResult import_relations_csv(const storage::SqliteStorage& storage, const std::string& company_id,
                                  std::string_view text, bool dry_run);

// VAT codes of the company: code, omschrijving, percentage (required), rekening_te_betalen,
// rekening_te_vorderen. No code: skipped; then "BTW-code <code>: omschrijving leeg",
// "...: percentage leeg" and "...: percentage ongeldig: <cell>" for a percentage that does not
// read as a decimal (decimal_cell; "21,0" is stored as "21.0"), since every later read of the
// company's codes would fail on it.
ImportResult import_vat_codes_csv(const storage::SqliteStorage& storage, const std::string& company_id,
                                  std::string_view text, bool dry_run);

// The installation's currencies: code and naam (required), symbool (as written), decimalen (a
// signed whole number, else 2), actief (1 unless it reads other than empty, "1", "ja", "yes" or
// "true" after lower-casing). Codes are stored as written. No code: skipped; no name: refused
// "valuta <code>: naam leeg".
ImportResult import_currencies_csv(const storage::SqliteStorage& storage, std::string_view text, bool dry_run);

// The installation's exchange rates: datum, van, naar, koers (all required). Datum and van both
// empty: skipped; any other empty: "datum/van/naar/koers leeg". A date must be written
// "%Y-%m-%d" ("datum ongeldig (JJJJ-MM-DD): <cell>"), since rates are found by comparing dates
// as text, and a rate must read as a decimal ("koers ongeldig: <cell>"; one decimal comma is
// stored as a point).
ImportResult import_exchange_rates_csv(const storage::SqliteStorage& storage, std::string_view text, bool dry_run);

}  // namespace brevanto::imports
