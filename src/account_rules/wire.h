#pragma once
// The request bodies of the account-rule routes: a suggestion rule and an exclusion rule
// (each on its own and as the elements of an import), the copy between companies and the
// promotion to global rules; and the routes' replies. The values listed beside scope,
// account_type, match_type and target_scope are those the tables' checks admit; the readers
// take any text, and the texts are documented as enumerations.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/query.h"
#include "json/record.h"
#include "json/shared_bodies.h"
#include "json/shared_replies.h"

namespace brevanto::account_rules {

using OptText = std::optional<std::string>;

// The texts a rule's members take (documentation only: the members are read as text).
enum class RuleScope { Company, Global };
enum class SuggestionAccountType { Any, Balance, ProfitLoss };
enum class MatchType { Prefix, Keyword };
enum class TargetScope { PlAll, BalanceAll, All };
enum class RuleKind { Suggestion, Exclusion };
enum class ListedScope { All, Company, Global };          // GET /suggestions and /exclusions
enum class ExportedKind { Both, Suggestion, Exclusion };  // GET /export

// Maps an account-id prefix (optionally of one account type) to a section of the annual report.
struct SuggestionRuleDto {
  std::optional<std::int64_t> id;
  std::string scope;  // "global" or "company"
  OptText company_id;
  std::string prefix;
  std::string account_type = "any";  // "Balance", "ProfitLoss" or "any"
  std::string section_label;
  std::int64_t priority = 0;
  OptText notes;

  friend bool operator==(const SuggestionRuleDto&, const SuggestionRuleDto&) = default;
};

// Keeps accounts out of the annual report by an id prefix or a word of their description.
struct ExclusionRuleDto {
  std::optional<std::int64_t> id;
  std::string scope;  // "global" or "company"
  OptText company_id;
  std::string match_type;  // "prefix" or "keyword"
  std::string pattern;
  std::string target_scope = "pl_all";  // "pl_all", "balance_all" or "all"
  OptText notes;

  friend bool operator==(const ExclusionRuleDto&, const ExclusionRuleDto&) = default;
};

// POST /account-rules/copy-from-company: no rule_ids copies every rule of the chosen kinds.
struct CopyBody {
  std::string source_company_id;
  std::string target_company_id;
  std::vector<std::int64_t> rule_ids;
  std::vector<std::string> kinds = {"suggestion", "exclusion"};

  friend bool operator==(const CopyBody&, const CopyBody&) = default;
};

// POST /account-rules/promote-to-global.
struct PromoteBody {
  std::string kind;  // "suggestion" or "exclusion"
  std::vector<std::int64_t> rule_ids;
  OptText company_id;

  friend bool operator==(const PromoteBody&, const PromoteBody&) = default;
};

// The rules of an import. An export given whole as the data of an import reads too: its
// other members are passed over.
struct ImportData {
  std::vector<SuggestionRuleDto> suggestions;
  std::vector<ExclusionRuleDto> exclusions;

  friend bool operator==(const ImportData&, const ImportData&) = default;
};

struct ImportKind {  // POST /account-rules/import; mode "replace" replaces, anything else adds
  static constexpr std::string_view name = "ImportBody";
  using Data = ImportData;
};

using ImportBody = json::ModeDataBody<ImportKind>;

// GET /suggestions and /exclusions: scope "global" or "company" narrows the list, any other
// text lists both.
struct RuleScopeQuery {
  OptText company_id;
  std::string scope = "all";
};

// PUT and DELETE of one rule: only with allow_global may they reach a global rule.
struct AllowGlobalQuery {
  OptText company_id;
  bool allow_global = false;
};

// GET /export: kind "both", "suggestion" or "exclusion" (any other text exports no list).
struct RulesExportQuery {
  OptText company_id;
  std::string kind = "both";
  bool include_global = false;
};

// The replies.
using SuggestionRuleList = json::Items<SuggestionRuleDto, "SuggestionRuleList">;  // GET /suggestions
using ExclusionRuleList = json::Items<ExclusionRuleDto, "ExclusionRuleList">;     // GET /exclusions

struct RuleCreated {  // POST /suggestions and /exclusions, with status 201
  std::int64_t id = 0;
};

struct RuleUpdated {};  // PUT of one rule: {"updated":true}
struct RuleDeleted {};  // DELETE of one rule: {"deleted":true}

// GET /export: the rules beside where and when they were exported; an import reads it as its
// data.
struct RulesExport {
  std::int64_t version = 1;  // of the document's form
  std::string exported_at;
  std::string exported_from_company;
  bool include_global = false;
  ImportData rules;
};

struct RulesImported {  // POST /import
  std::int64_t imported_suggestions = 0;
  std::int64_t imported_exclusions = 0;
  std::string mode;  // as the body gave it
};

struct RulesPromoted {  // POST /promote-to-global
  std::int64_t promoted = 0;
};

struct RulesCopied {  // POST /copy-from-company
  std::int64_t copied_suggestions = 0;
  std::int64_t copied_exclusions = 0;
};

struct RulesRestored {  // POST /restore-defaults
  std::int64_t restored_suggestions = 0;
  std::int64_t restored_exclusions = 0;
};

}  // namespace brevanto::account_rules

namespace brevanto::json {

template <>
struct JsonEnum<account_rules::RuleScope> {
  static constexpr std::string_view texts[] = {"company", "global"};
};
template <>
struct JsonEnum<account_rules::SuggestionAccountType> {
  static constexpr std::string_view texts[] = {"any", "Balance", "ProfitLoss"};
};
template <>
struct JsonEnum<account_rules::MatchType> {
  static constexpr std::string_view texts[] = {"prefix", "keyword"};
};
template <>
struct JsonEnum<account_rules::TargetScope> {
  static constexpr std::string_view texts[] = {"pl_all", "balance_all", "all"};
};
template <>
struct JsonEnum<account_rules::RuleKind> {
  static constexpr std::string_view texts[] = {"suggestion", "exclusion"};
};
template <>
struct JsonEnum<account_rules::ListedScope> {
  static constexpr std::string_view texts[] = {"all", "company", "global"};
};
template <>
struct JsonEnum<account_rules::ExportedKind> {
  static constexpr std::string_view texts[] = {"both", "suggestion", "exclusion"};
};

template <>
struct JsonRecord<account_rules::SuggestionRuleDto> {
  using T = account_rules::SuggestionRuleDto;
  static constexpr std::string_view name = "SuggestionRuleDto";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      documented_as<account_rules::RuleScope>(field<&T::scope>("scope")),
      field<&T::company_id>("company_id", kOmitWhenAbsent),
      field<&T::prefix>("prefix"),
      documented_as<account_rules::SuggestionAccountType>(field<&T::account_type>("account_type", kDefaulted)),
      field<&T::section_label>("section_label"),
      field<&T::priority>("priority", kDefaulted),
      field<&T::notes>("notes", kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<account_rules::ExclusionRuleDto> {
  using T = account_rules::ExclusionRuleDto;
  static constexpr std::string_view name = "ExclusionRuleDto";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      documented_as<account_rules::RuleScope>(field<&T::scope>("scope")),
      field<&T::company_id>("company_id", kOmitWhenAbsent),
      documented_as<account_rules::MatchType>(field<&T::match_type>("match_type")),
      field<&T::pattern>("pattern"),
      documented_as<account_rules::TargetScope>(field<&T::target_scope>("target_scope", kDefaulted)),
      field<&T::notes>("notes", kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<account_rules::CopyBody> {
  using T = account_rules::CopyBody;
  static constexpr std::string_view name = "CopyBody";
  static constexpr MemberDesc members[] = {
      field<&T::source_company_id>("source_company_id"),
      field<&T::target_company_id>("target_company_id"),
      field<&T::rule_ids>("rule_ids", kDefaulted),
      documented_as<std::vector<account_rules::RuleKind>>(field<&T::kinds>("kinds", kDefaulted)),
  };
};

template <>
struct JsonRecord<account_rules::PromoteBody> {
  using T = account_rules::PromoteBody;
  static constexpr std::string_view name = "PromoteBody";
  static constexpr MemberDesc members[] = {
      documented_as<account_rules::RuleKind>(field<&T::kind>("kind")),
      field<&T::rule_ids>("rule_ids"),
      field<&T::company_id>("company_id"),
  };
};

template <>
struct JsonRecord<account_rules::ImportData> {
  using T = account_rules::ImportData;
  static constexpr std::string_view name = "ImportData";
  static constexpr MemberDesc members[] = {
      field<&T::suggestions>("suggestions", kDefaulted),
      field<&T::exclusions>("exclusions", kDefaulted),
  };
};

template <>
struct JsonRecord<account_rules::RuleCreated> {
  using T = account_rules::RuleCreated;
  static constexpr std::string_view name = "RuleCreated";
  static constexpr MemberDesc members[] = {written<&T::id>("id")};
};

template <>
struct JsonRecord<account_rules::RuleUpdated> {
  static constexpr std::string_view name = "RuleUpdated";
  static constexpr MemberDesc members[] = {constant_flag<true>("updated")};
};

template <>
struct JsonRecord<account_rules::RuleDeleted> {
  static constexpr std::string_view name = "RuleDeleted";
  static constexpr MemberDesc members[] = {constant_flag<true>("deleted")};
};

template <>
struct JsonRecord<account_rules::RulesExport> {
  using T = account_rules::RulesExport;
  static constexpr std::string_view name = "RulesExport";
  static constexpr MemberDesc members[] = {
      written<&T::version>("version"),
      written<&T::exported_at>("exported_at"),
      written<&T::exported_from_company>("exported_from_company"),
      written<&T::include_global>("include_global"),
      spread<&T::rules>(),
  };
};

template <>
struct JsonRecord<account_rules::RulesImported> {
  using T = account_rules::RulesImported;
  static constexpr std::string_view name = "RulesImported";
  static constexpr MemberDesc members[] = {
      written<&T::imported_suggestions>("imported_suggestions"),
      written<&T::imported_exclusions>("imported_exclusions"),
      written<&T::mode>("mode"),
  };
};

template <>
struct JsonRecord<account_rules::RulesPromoted> {
  using T = account_rules::RulesPromoted;
  static constexpr std::string_view name = "RulesPromoted";
  static constexpr MemberDesc members[] = {written<&T::promoted>("promoted")};
};

template <>
struct JsonRecord<account_rules::RulesCopied> {
  using T = account_rules::RulesCopied;
  static constexpr std::string_view name = "RulesCopied";
  static constexpr MemberDesc members[] = {
      written<&T::copied_suggestions>("copied_suggestions"),
      written<&T::copied_exclusions>("copied_exclusions"),
  };
};

template <>
struct JsonRecord<account_rules::RulesRestored> {
  using T = account_rules::RulesRestored;
  static constexpr std::string_view name = "RulesRestored";
  static constexpr MemberDesc members[] = {
      written<&T::restored_suggestions>("restored_suggestions"),
      written<&T::restored_exclusions>("restored_exclusions"),
  };
};

template <>
struct QueryRecord<account_rules::RuleScopeQuery> {
  using T = account_rules::RuleScopeQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      documented_as<account_rules::ListedScope>(query_field<&T::scope>("scope", kDefaulted)),
  };
};

template <>
struct QueryRecord<account_rules::AllowGlobalQuery> {
  using T = account_rules::AllowGlobalQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::allow_global>("allow_global", kDefaulted),
  };
};

template <>
struct QueryRecord<account_rules::RulesExportQuery> {
  using T = account_rules::RulesExportQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      documented_as<account_rules::ExportedKind>(query_field<&T::kind>("kind", kDefaulted)),
      query_field<&T::include_global>("include_global", kDefaulted),
  };
};

}  // namespace brevanto::json
