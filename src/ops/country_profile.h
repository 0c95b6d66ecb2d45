#pragma once
// Country profiles: what a company's country (the setting `country_code`) brings with it, from
// a table built into the server. Nothing else in the server depends on the country.

#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::ops {

struct CountryProfile {
  std::string country_code;
  std::string country_name;
  std::string currency;
  std::string locale_default;
  std::string tax_module;
  std::string tax_module_status;  // "production", "planned" or "none"
  std::string audit_export;
  std::string audit_export_status;
  std::vector<std::string> legal_forms;
  std::string account_code_preset;
};

struct CountryChoice {
  std::string code;
  std::string name;
  std::string status;
};

struct CountryProfileAnswer {
  std::string company_id;
  std::string active_country_code;  // the stored code upper-cased, white space kept
  CountryProfile profile;
  std::vector<CountryChoice> available;
};

// The profile of a code: trimmed of Unicode white space and upper-cased, a code of exactly two
// bytes selects a row of "NL", "BE", "DE", "FR", "GB" (also as "UK") and "US"; any other code
// gets the fallback row named after the normalised code. Pure; never fails.
CountryProfile country_profile(std::string_view code);

// The countries a company can choose, the same for every company.
std::vector<CountryChoice> selectable_countries();

// The answer for the company: its `country_code` (else company "default"'s, else "NL"; a
// failed read counts as missing). `shown_company_id` is the company as the request named it.
CountryProfileAnswer company_country_profile(const storage::SqliteStorage& storage, const std::string& company_id,
                                             std::string shown_company_id);

}  // namespace brevanto::ops
