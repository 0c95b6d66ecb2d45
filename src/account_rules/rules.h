#pragma once
// Account suggestion and exclusion rules: the scope check and the statements of the rule
// routes. Access is the caller's business: every company passed in here has been admitted,
// and a global write has been allowed, before these run.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "account_rules/wire.h"
#include "storage/sqlite_storage.h"

namespace brevanto::account_rules {

// scope "company" needs a non-empty company_id; "global" takes anything; any other scope
// (compared exactly) is refused. Throws Validation.
void validate_rule_scope(std::string_view scope, const OptText& company_id);

// scope "global" or "company" narrows the list to that scope (company: of this company);
// any other text lists the company's rules and the global ones.
std::vector<SuggestionRuleDto> list_suggestion_rules(const storage::SqliteStorage& storage,
                                                     const std::string& company_id, std::string_view scope);
std::vector<ExclusionRuleDto> list_exclusion_rules(const storage::SqliteStorage& storage,
                                                   const std::string& company_id, std::string_view scope);

// Trims prefix and section label (or pattern) and checks them; the new id.
std::int64_t create_suggestion_rule(const storage::SqliteStorage& storage, const SuggestionRuleDto& rule);
std::int64_t create_exclusion_rule(const storage::SqliteStorage& storage, const ExclusionRuleDto& rule);

// Rewrites the rule with that id when it is a company rule of company_id or, with
// allow_global, a global rule; NotFound "rule" otherwise.
void update_suggestion_rule(const storage::SqliteStorage& storage, std::int64_t id, const std::string& company_id,
                            bool allow_global, const SuggestionRuleDto& rule);
void update_exclusion_rule(const storage::SqliteStorage& storage, std::int64_t id, const std::string& company_id,
                           bool allow_global, const ExclusionRuleDto& rule);
// kind "suggestion" or "exclusion"; reached as the update reaches a rule.
void delete_rule(const storage::SqliteStorage& storage, std::string_view kind, std::int64_t id,
                 const std::string& company_id, bool allow_global);

// The company's own rules (and the global ones with include_global), without ids. kind
// "both", "suggestion" or "exclusion"; any other kind exports nothing.
ImportData export_rules(const storage::SqliteStorage& storage, const std::string& company_id, std::string_view kind,
                        bool include_global);

struct RuleCounts {
  std::int64_t suggestions = 0;
  std::int64_t exclusions = 0;
};

// One transaction: in replace mode the body company's own rules go first; global elements
// equal to a stored global rule are skipped. Companies in the body are the admitted ones.
RuleCounts import_rules(const storage::SqliteStorage& storage, const ImportBody& body);

// The steps of an import, inside the caller's transaction. A rule is stored as given under
// company (none for a global rule); false when its scope is "global" and a global rule with
// the same prefix, account type and section label (for an exclusion: match type and pattern)
// is stored already. A scope or list value the table does not admit fails as Storage.
bool import_suggestion_rule(storage::Connection& conn, const SuggestionRuleDto& rule, const OptText& company);
bool import_exclusion_rule(storage::Connection& conn, const ExclusionRuleDto& rule, const OptText& company);
// Deletes the company's own rules of both kinds; global rules stay.
void clear_company_rules(storage::Connection& conn, const std::string& company_id);

// The listed rules of the company become global rules; the number changed.
std::int64_t promote_rules_to_global(const storage::SqliteStorage& storage, std::string_view kind,
                                     const std::string& company_id, const std::vector<std::int64_t>& rule_ids);

// Copies the source's company rules (only the listed ids when there are any) of each kind
// into the target, all kinds in one transaction.
RuleCounts copy_rules_from_company(const storage::SqliteStorage& storage, const std::string& source,
                                   const std::string& target, const std::vector<std::int64_t>& rule_ids,
                                   const std::vector<std::string>& kinds);

// Puts back the built-in global rules that are missing; the rows inserted.
RuleCounts restore_default_rules(const storage::SqliteStorage& storage);

}  // namespace brevanto::account_rules
