#pragma once
// The provider catalog: the fixed list of integration kinds the front-end offers, with the
// forms of their credentials and configuration. Pure data, built afresh on every call and
// never cached. It is independent of the registry: "twinfield" is announced here only, and
// creating an integration refuses a kind that is missing here or still "coming_soon".
// config_fields name every member of the configuration that a kind's syncs, consent flow and
// auto-confirm read, so that a form built from the catalog can fill all of them; only
// mock_base_url, a switch of test installations, is left out.

#include <optional>
#include <string>
#include <vector>

#include "integrations/registry.h"

namespace brevanto::integrations {

enum class CatalogCategory { Payment, Psd2Bank, Webshop, Payroll, Crm };
enum class CatalogStatus { Available, Beta, ComingSoon };

struct CatalogEntry {
  std::string kind;  // the provider id
  std::string label_key;
  std::string description_key;
  CatalogCategory category = CatalogCategory::Payment;
  CatalogStatus status = CatalogStatus::Available;
  bool supports_sandbox = false;
  std::vector<FieldSpec> credential_fields;
  std::vector<FieldSpec> config_fields;
  std::optional<std::string> docs_url;
};

// Required fields without help key or placeholder; the modifiers below add those.
FieldSpec text_field(std::string id, std::string label_key);
FieldSpec password_field(std::string id, std::string label_key);
FieldSpec account_field(std::string id, std::string label_key);
FieldSpec select_field(std::string id, std::string label_key, std::vector<SelectOption> options);
FieldSpec with_help(FieldSpec field, std::string help_key);
FieldSpec with_placeholder(FieldSpec field, std::string placeholder);
FieldSpec optional_field(FieldSpec field);

// The twelve entries, in the order the front-end shows them.
std::vector<CatalogEntry> build_catalog();
// The entry whose kind equals the id byte for byte; none when there is none.
std::optional<CatalogEntry> find_catalog_entry(const std::string& kind);

}  // namespace brevanto::integrations
