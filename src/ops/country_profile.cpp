/*
 * Answers what a country brings with it from a fixed table of six rows. A code is normalised,
 * matched against the table and copied out as strings the caller owns; a code without a row gets a
 * neutral profile and no error. The answer for a company reads its stored code once and joins the
 * profile to the list of choices.
 */
#include "ops/country_profile.h"

#include <array>

#include "core/unicode.h"

namespace brevanto::ops {
namespace {

// The views point at string literals, which live as long as the program. Rows are filled by
// position, and most columns share one type, so a swapped pair would still compile.
struct CountryRow {
  std::string_view code;
  std::string_view name;
  std::string_view currency;
  std::string_view locale;
  std::string_view tax_module;
  std::string_view tax_module_status;
  std::string_view audit_export;
  std::string_view audit_export_status;
  std::vector<std::string> legal_forms;
  std::string_view account_code_preset;
  std::string_view choice_status;  // in the list of selectable countries
};

const std::array<CountryRow, 6>& country_rows() {
  // Built once, on the first call, and safe under concurrent first calls by the rules for local
  // statics. The vectors inside keep the table from being a compile-time constant.
  static const std::array<CountryRow, 6> rows{{
      {"NL", "Nederland", "EUR", "nl-NL", "nl_ob", "production", "xaf_3_2", "production",
       {"eenmanszaak", "vof", "maatschap", "cv", "bv", "nv", "stichting", "vereniging", "cooperatie"},
       "nl_decimaalstelsel", "production"},
      {"BE", "Belgi\u00eb", "EUR", "nl-BE", "be_btw", "planned", "none", "planned",
       {"natuurlijk_persoon", "vof", "bvba", "nv", "vzw"}, "be_mar", "planned"},
      {"DE", "Deutschland", "EUR", "de-DE", "de_ustva", "planned", "gobd", "planned",
       {"einzelunternehmer", "gbr", "ohg", "kg", "gmbh", "ug", "ag", "ev"}, "de_skr03", "planned"},
      {"FR", "France", "EUR", "fr-FR", "fr_tva", "planned", "fec", "planned",
       {"ei", "eurl", "sarl", "sas", "sasu", "sa", "asso"}, "fr_pcg", "planned"},
      {"GB", "United Kingdom", "GBP", "en-GB", "uk_vat", "planned", "none", "planned",
       {"sole_trader", "partnership", "ltd", "plc", "cic"}, "uk_generic", "planned"},
      {"US", "United States", "USD", "en-US", "us_sales_tax", "planned", "none", "planned",
       {"sole_proprietor", "partnership", "llc", "s_corp", "c_corp", "non_profit"}, "us_gaap", "planned"},
  }};
  return rows;
}

// choice_status is left out, since it belongs to the list of choices and not to the profile.
CountryProfile profile_of(const CountryRow& row) {
  return {std::string(row.code),         std::string(row.name),         std::string(row.currency),
          std::string(row.locale),       std::string(row.tax_module),   std::string(row.tax_module_status),
          std::string(row.audit_export), std::string(row.audit_export_status), row.legal_forms,
          std::string(row.account_code_preset)};
}

}  // namespace

CountryProfile country_profile(std::string_view code) {
  const std::string normalised = core::to_upper(core::trim(code));
  // The view may point into normalised, which has to outlive the loop. " uk " becomes "UK" and
  // then selects "GB".
  const std::string_view wanted = normalised == "UK" ? "GB" : std::string_view(normalised);
  if (wanted.size() == 2) {
    for (const CountryRow& row : country_rows()) {
      if (row.code == wanted) return profile_of(row);
    }
  }
  // "zz" gives a profile with "ZZ" as both code and name; a blank code leaves both empty.
  return {normalised, normalised, "EUR", "en-GB", "none", "none", "none", "none", {}, "generic"};
}

std::vector<CountryChoice> selectable_countries() {
  std::vector<CountryChoice> choices;
  for (const CountryRow& row : country_rows()) {
    choices.push_back({std::string(row.code), std::string(row.name), std::string(row.choice_status)});
  }
  return choices;
}

CountryProfileAnswer company_country_profile(const storage::SqliteStorage& storage, const std::string& company_id,
                                             std::string shown_company_id) {
  const std::string stored = storage::get_setting(storage, company_id, "country_code", "NL");
  // The active code is the stored one, not the row's: a stored "uk" shows "UK" beside the profile
  // of "GB".
  return {std::move(shown_company_id), core::to_upper(stored), country_profile(stored), selectable_countries()};
}

}  // namespace brevanto::ops
