/*
 * Maps the cells of a relations file onto an ImportedRelation for the caller's company and gives
 * back its upsert as the row's writer. Because the upsert overwrites, a column the header lacks
 * reads as empty and still replaces the stored value, with NULL, an empty text or "NL" depending
 * on the field.
 */
#include "imports/master_data.h"
#include "imports/store.h"

namespace brevanto::imports {
namespace {
// The columns by name, kept apart from the other imports' columns of the same names.
namespace relation_csv {

// Indexes into the cells, in the order of kColumns. A column added to one must go in the same
// place in the other, or the later cells shift.
enum Column { kId, kName, kContact, kTelephone, kEmail, kWebsite, kCommerceNr, kTaxCountry, kTaxIdent, kStreet,
              kPostalCode, kCity, kCountry };
constexpr CsvColumn kColumns[] = {
    {"id", kRequired}, {"naam", kRequired}, {"contact"},   {"telefoon"},           {"email"},
    {"website"},       {"kvk"},             {"btw_land"},  {"btw_nummer"},         {"straat", kAsWritten},
    {"postcode", kAsWritten},               {"plaats", kAsWritten},                {"land"},
};

std::string or_nl(const std::string& cell) { return cell.empty() ? "NL" : cell; }

}  // namespace relation_csv
}  // namespace

ImportResult import_relations_csv(const storage::SqliteStorage& storage, const std::string& company_id,
                                  std::string_view text, bool dry_run) {
  using namespace relation_csv;
  // company_id is captured by reference, which holds because the judge is used only during the
  // call below; the relation takes its own copy for the writer.
  const auto judge = [&](const CsvCells& c) {
    if (c[kId].empty()) return RowVerdict::skip();
    if (c[kName].empty()) return RowVerdict::refuse("relatie " + c[kId] + ": naam is verplicht");
    // Filled by position, so the order must be that of ImportedRelation's fields. Neighbours often
    // share a type, and a swapped pair would still compile.
    ImportedRelation relation{company_id,
                              c[kId],
                              c[kName],
                              optional_cell(c[kContact]),
                              optional_cell(c[kTelephone]),
                              optional_cell(c[kEmail]),
                              optional_cell(c[kWebsite]),
                              optional_cell(c[kCommerceNr]),
                              or_nl(c[kTaxCountry]),
                              optional_cell(c[kTaxIdent]),
                              c[kStreet],
                              c[kPostalCode],
                              c[kCity],
                              or_nl(c[kCountry])};
    return RowVerdict::write(
        [relation = std::move(relation)](storage::Connection& conn) { upsert_relation(conn, relation); });
  };
  return run_csv_import(storage, text, {kColumns, judge}, dry_run);
}

}  // namespace brevanto::imports
