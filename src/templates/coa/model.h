#pragma once
// Chart-of-accounts templates: the ledger accounts and journals with which a company of one
// industry starts its books, with display texts in up to four languages. Values are kept as
// the document gives them; only the database judges account and journal types, when a
// template is applied.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevanto::coa {

using OptText = std::optional<std::string>;

// A text in Dutch (required) and optionally English, German and French.
struct I18nString {
  std::string nl;
  OptText en;
  OptText de;
  OptText fr;

  friend bool operator==(const I18nString&, const I18nString&) = default;
};

struct TemplateAccount {
  std::string id;
  I18nString description;  // the Dutch text is what a company stores
  std::string account_type;
  OptText default_vat_code;  // the code proposed for its bookings; applying creates it
  OptText rgs_code;
  OptText category;

  friend bool operator==(const TemplateAccount&, const TemplateAccount&) = default;
};

struct TemplateJournal {
  std::string id;
  std::string description;
  std::string journal_type;

  friend bool operator==(const TemplateJournal&, const TemplateJournal&) = default;
};

struct Template {
  std::string schema_version;
  std::string id;
  I18nString name;
  I18nString description;
  OptText icon;
  std::string country;
  std::optional<std::int32_t> tax_year_min;  // passed on to the front-end; filters nothing
  std::vector<std::string> branches;
  std::vector<TemplateAccount> accounts;
  std::vector<TemplateJournal> journals;
  std::vector<std::string> default_widgets;
  OptText extends;  // carried along; no account or journal is taken from the named template

  friend bool operator==(const Template&, const Template&) = default;
};

// What an apply did: selected accounts and journals created, and those the company already had
// (or that the same apply had created just before, for an id given twice).
struct ApplyResult {
  std::uint64_t accounts_created = 0;
  std::uint64_t accounts_skipped_existing = 0;
  std::uint64_t journals_created = 0;
  std::uint64_t journals_skipped_existing = 0;
  std::vector<std::string> default_widgets;

  friend bool operator==(const ApplyResult&, const ApplyResult&) = default;
};

}  // namespace brevanto::coa
