#pragma once
// Bank match rules: a company's standing instructions to the matcher ("a line from this
// counterparty goes to that account"). Kept in `bank_match_rules`; every call is scoped to one
// company and throws core::DomainError (Storage when a statement fails).

#include <cstdint>
#include <string>
#include <vector>

#include "bank/matcher.h"
#include "bank/model.h"
#include "bank/wire.h"
#include "storage/sqlite_storage.h"

namespace brevanto::bank {

// Validation with the key of the first failing check: "error.bank_rule.name_required",
// ".account_required", ".invalid_direction", ".invalid_match_mode", ".invalid_regex" (a
// present pattern in mode "regex" that does not compile or is too long), ".no_condition" (no
// pattern, no bound and direction "any"; empty texts count as absent).
void validate_bank_rule(const RulePayload& rule);

// Validates and writes the rule with a new id ("brule_" + 32 hexadecimal digits); name and
// account trimmed, empty optional texts stored as NULL, the amount bounds held by
// core::book_amount (naming "amount_min" and "amount_max") and stored in cents. Returns the id.
std::string create_bank_rule(const storage::SqliteStorage& storage, const std::string& company_id,
                             const RulePayload& rule);
// Validates and replaces the whole rule as create_bank_rule writes it (members left out take
// their defaults). Throws NotFound "BankMatchRule" when the company has no rule of that id, which
// changes nothing.
void update_bank_rule(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id,
                      const RulePayload& rule);
// Throws NotFound "BankMatchRule" when the company has no rule of that id (toggle the same).
void delete_bank_rule(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);
// Switches the rule on or off.
void toggle_bank_rule(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

// Every rule of the company, enabled or not, by priority and then name.
std::vector<BankRule> list_bank_rules(const storage::SqliteStorage& storage, const std::string& company_id);

// The enabled rules of the company in trial order (priority ascending), as the matcher reads
// them.
std::vector<BankMatchRule> load_enabled_rules(const storage::SqliteStorage& storage, const std::string& company_id);

}  // namespace brevanto::bank
