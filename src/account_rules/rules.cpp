/*
 * Keeps two kinds of account rules in two SQLite tables, one for suggestions and one for
 * exclusions, and lists, edits, exports, imports, promotes, copies and restores them. A rule is
 * either global, with no company, or belongs to one company, and the statements that change a
 * single rule test that ownership in their WHERE clause. Functions that run several statements
 * open a transaction and commit at the end, so an exception on the way leaves the tables as they
 * were. The import helpers and clear_company_rules take an open connection instead and join the
 * transaction of their caller.
 */
#include "account_rules/rules.h"

#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::account_rules {
namespace {

using storage::Connection;
using storage::Row;

// Read back by column name in suggestion_from and exclusion_from, so the order here is free but
// the names must match the ones used there.
constexpr std::string_view kSuggestionColumns = "id, scope, company_id, prefix, account_type, section_label, priority, notes";
constexpr std::string_view kExclusionColumns = "id, scope, company_id, match_type, pattern, target_scope, notes";

// The two rule tables by kind, with the columns a copy carries over.
struct RuleTable {
  std::string_view kind;
  std::string_view table;
  // Leaves out id, scope and company_id: a copy gets a new id, the scope 'company' and the target
  // company. A new column of the table must be added here too, or copies lose its value.
  std::string_view copied_columns;
};
constexpr RuleTable kSuggestionTable{"suggestion", "account_suggestion_rules",
                                     "prefix, account_type, section_label, priority, notes"};
constexpr RuleTable kExclusionTable{"exclusion", "account_exclusion_rules", "match_type, pattern, target_scope, notes"};

// Finds the table by the exact text of the kind and returns nullptr for any other, "both"
// included; callers must test for that. The result points at one of the two constants above, so
// its address also tells the kinds apart, which copy_rules_from_company uses. Table names cannot
// be SQL parameters, so taking them from here keeps a caller's text out of the statements.
const RuleTable* table_of(std::string_view kind) {
  if (kind == kSuggestionTable.kind) return &kSuggestionTable;
  if (kind == kExclusionTable.kind) return &kExclusionTable;
  return nullptr;
}

// Fills the record by position, so the values must stay in the order of the members of
// SuggestionRuleDto. Two text columns swapped by mistake would still compile.
SuggestionRuleDto suggestion_from(const Row& row) {
  return {row.opt_integer("id"),     row.text("scope"),         row.opt_text("company_id"), row.text("prefix"),
          row.text("account_type"), row.text("section_label"), row.integer("priority"),   row.opt_text("notes")};
}

ExclusionRuleDto exclusion_from(const Row& row) {
  return {row.opt_integer("id"),   row.text("scope"),        row.opt_text("company_id"), row.text("match_type"),
          row.text("pattern"),     row.text("target_scope"), row.opt_text("notes")};
}

// Runs one SELECT and turns each row into a record with the given function. bind_company must say
// whether the statement contains ?1: the list of global rules has no parameter, and then the
// company must not be bound. No rows give an empty vector.
template <class Dto>
std::vector<Dto> read_rules(const storage::SqliteStorage& storage, const std::string& sql, Dto (*from)(const Row&),
                            const std::string& company_id, bool bind_company) {
  std::vector<Dto> rules;
  auto conn = storage.acquire();
  // Declared after conn and therefore destroyed before it, so the statement is gone by the time
  // the connection is released.
  storage::Statement st = conn->prepare(sql);
  if (bind_company) st.bind(1, company_id);
  while (st.step()) rules.push_back(from(st.row()));
  return rules;
}

// The list statement of one table for the scope wanted; true when it takes the company.
std::pair<std::string, bool> list_sql(std::string_view columns, std::string_view table, std::string_view order,
                                      std::string_view scope) {
  // Columns, table and order are joined into the text and must come from constants. The scope is
  // just compared, not joined in, so it may be a caller's text.
  const std::string head = "SELECT " + std::string(columns) + " FROM " + std::string(table) + " WHERE ";
  if (scope == "global") return {head + "scope='global' ORDER BY " + std::string(order), false};
  if (scope == "company") return {head + "scope='company' AND company_id = ?1 ORDER BY " + std::string(order), true};
  // Any other scope, an empty one included, means the global rules plus those of the company.
  // Ordering by scope first puts the company's rules on top, as 'company' sorts before 'global'.
  return {head + "scope='global' OR company_id = ?1 ORDER BY scope, " + std::string(order), true};
}

// A list of ids as one JSON array, for "id IN (SELECT value FROM json_each(?N))": one
// parameter however long the list.
std::string id_array(const std::vector<std::int64_t>& ids) {
  // The ids 3 and 7 become "[3,7]", and an empty list becomes "[]", which json_each turns into no
  // rows, so the IN test matches nothing. Integers need no quoting or escaping.
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  return out + "]";
}

std::string trimmed(std::string_view text) { return std::string(core::trim(text)); }

// The company an imported rule is stored under: company rules take the body's company, else
// their own; other scopes none.
OptText import_company(const std::string& scope, const OptText& own, const OptText& body_company) {
  // With body company "b", a company rule that names "a" is stored under "b"; without a body
  // company it stays under "a". A global rule loses any company it names.
  if (scope != "company") return std::nullopt;
  return body_company ? body_company : own;
}

// Copies inside the database with one INSERT from a SELECT and returns the number of new rows. An
// empty rule_ids means all rules of the source company, not none. The company test stays in force
// when ids are given, so an id of another company or of a global rule is passed over, and an id
// listed twice is copied once.
std::int64_t copy_company_rules(Connection& conn, const RuleTable& t, const std::string& source,
                                const std::string& target, const std::vector<std::int64_t>& rule_ids) {
  const std::string columns(t.copied_columns);
  std::string sql = "INSERT INTO " + std::string(t.table) + " (scope, company_id, " + columns + ") SELECT 'company', ?2, " +
                    columns + " FROM " + std::string(t.table) + " WHERE scope='company' AND company_id = ?1";
  if (rule_ids.empty()) {
    storage::execute(conn, sql, source, target);
  } else {
    sql += " AND id IN (SELECT value FROM json_each(?3))";
    // The ids are bound as ?3, which exists only in this longer form of the statement; the source
    // is ?1 and the target ?2 in both.
    storage::execute(conn, sql, source, target, id_array(rule_ids));
  }
  // Counts the rows of the latest statement on this connection, so it must be read before another
  // one runs.
  return conn.changes();
}

// The built-in global rules that restore-defaults puts back. They equal the rules a new
// database is seeded with in every column but the notes, which are the short ones here.
struct DefaultSuggestion {
  std::string_view prefix, account_type, section_label;
  // Used to choose between rules of the same scope and the same prefix length, see
  // winning_suggestion_rule. The entry for "99" has 50, so another global rule for "99" with 100
  // wins over it.
  int priority;
  std::string_view notes;
};
// The prefixes are all two digits long and differ from each other, so at most one built-in rule
// applies to an account: "4301" gets "Huisvestingskosten" from "43". Restoring recognises a rule
// by prefix, account type and label. If a label is changed here, a database with the old label
// gets the new rule beside the old one, not in its place.
constexpr DefaultSuggestion kDefaultSuggestionRules[] = {
    {"00", "Balance", "Materiele vaste activa", 100, "Vaste activa"},
    {"06", "Balance", "Eigen vermogen", 100, "Kapitaalrekeningen"},
    {"07", "Balance", "Voorzieningen", 100, "Voorzieningen"},
    {"08", "Balance", "Langlopende schulden", 100, "Langlopende schulden"},
    {"10", "Balance", "Liquide middelen", 100, "Kas"},
    {"11", "Balance", "Liquide middelen", 100, "Bank"},
    {"12", "Balance", "Overlopende activa", 100, "Overlopende activa"},
    {"13", "Balance", "Handelsdebiteuren", 100, "Debiteuren"},
    {"14", "Balance", "Voorraden", 100, "Voorraden"},
    {"15", "Balance", "Te vorderen Omzetbelasting", 100, "OB-rekeningen"},
    {"16", "Balance", "Handelscrediteuren", 100, "Crediteuren"},
    {"17", "Balance", "Overige schulden en overlopende passiva", 100, "Kortlopende schulden"},
    {"18", "Balance", "Overige schulden en overlopende passiva", 100, "Overige"},
    {"19", "Balance", "Overige schulden en overlopende passiva", 100, "Overige"},
    {"30", "Balance", "Voorraden", 100, "Voorraad goederen"},
    {"40", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop"},
    {"41", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop diensten"},
    {"42", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop materialen"},
    {"50", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop"},
    {"51", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop"},
    {"52", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoop"},
    {"70", "ProfitLoss", "Kostprijs van de omzet", 100, "Inkoopwaarde"},
    {"43", "ProfitLoss", "Huisvestingskosten", 100, "Huur, energie"},
    {"44", "ProfitLoss", "Administratie- en advieskosten", 100, "Accountant"},
    {"45", "ProfitLoss", "Kantoorkosten", 100, "Kantoor"},
    {"46", "ProfitLoss", "Vervoerskosten", 100, "Auto"},
    {"47", "ProfitLoss", "Verkoopkosten", 100, "Marketing"},
    {"48", "ProfitLoss", "Algemene kosten", 100, "Algemeen"},
    {"49", "ProfitLoss", "Afschrijvingen", 100, "Afschrijvingen"},
    {"80", "ProfitLoss", "Netto-omzet", 100, "Omzet"},
    {"90", "ProfitLoss", "Financiele baten", 100, "Rentebaten"},
    {"92", "ProfitLoss", "Financiele baten", 100, "Overige baten"},
    {"94", "ProfitLoss", "Financiele lasten", 100, "Rentelasten"},
    {"95", "ProfitLoss", "Financiele lasten", 100, "Overige lasten"},
    {"99", "ProfitLoss", "Algemene kosten", 50, "Fallback"},
};

struct DefaultExclusion {
  std::string_view match_type, pattern, target_scope, notes;
};
// Patterns are compared in lower case by is_excluded. A keyword may stand anywhere in the
// description, so "Nog uitzoeken" is caught by "uitzoeken", but with "pl_all" just for a
// ProfitLoss account. The prefix "999" works on the id and covers accounts of both types.
constexpr DefaultExclusion kDefaultExclusionRules[] = {
    {"prefix", "999", "all", "Technische/afsluitrekeningen"},
    {"keyword", "resultaat huidig", "pl_all", "Resultaat huidig boekjaar"},
    {"keyword", "resultaat vorige", "pl_all", "Resultaat vorige boekjaren"},
    {"keyword", "winst huidig", "pl_all", "Winst huidig boekjaar"},
    {"keyword", "winst vorige", "pl_all", "Winst vorige boekjaren"},
    {"keyword", "verlies huidig", "pl_all", "Verlies huidig boekjaar"},
    {"keyword", "verlies vorige", "pl_all", "Verlies vorige boekjaren"},
    {"keyword", "uitzoeken", "pl_all", "Uitzoeken (suspense)"},
};

// A built-in rule counts as present when a global rule with its key columns exists, whatever
// its notes; only missing ones are inserted.
constexpr std::string_view kRestoreSuggestion =
    "INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, section_label, priority, notes) "
    "SELECT 'global', NULL, ?1, ?2, ?3, ?4, ?5 WHERE NOT EXISTS (SELECT 1 FROM account_suggestion_rules "
    "WHERE scope = 'global' AND prefix = ?1 AND account_type = ?2 AND section_label = ?3)";
// The key is match_type and pattern; the target scope ?3 is not part of it. A global "uitzoeken"
// rule that was changed to cover "all" therefore counts as present and keeps that setting.
constexpr std::string_view kRestoreExclusion =
    "INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, target_scope, notes) "
    "SELECT 'global', NULL, ?1, ?2, ?3, ?4 WHERE NOT EXISTS (SELECT 1 FROM account_exclusion_rules "
    "WHERE scope = 'global' AND match_type = ?1 AND pattern = ?2)";

}  // namespace

// Adds one rule and returns whether a row was stored. A global rule is skipped when one with the
// same prefix, account type and label exists, even if priority or notes differ, and the existing
// row is left as it is. Company rules are inserted without that test. The count also sees rows
// added earlier in the same transaction, so a global rule given twice in one import is stored
// once.
bool import_suggestion_rule(Connection& conn, const SuggestionRuleDto& rule, const OptText& company) {
  if (rule.scope == "global" &&
      storage::query_int(conn,
                         "SELECT COUNT(*) FROM account_suggestion_rules WHERE scope='global' AND prefix = ?1 "
                         "AND account_type = ?2 AND section_label = ?3",
                         rule.prefix, rule.account_type, rule.section_label) > 0) {
    return false;
  }
  // The company comes from the parameter and not from rule.company_id, because import_company has
  // already worked out which one applies.
  storage::execute(conn,
                   "INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, section_label, "
                   "priority, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                   rule.scope, company, rule.prefix, rule.account_type, rule.section_label, rule.priority, rule.notes);
  return true;
}

// Works like import_suggestion_rule, with match type and pattern as the key of a global rule: one
// that differs just in its target scope is taken as present and skipped.
bool import_exclusion_rule(Connection& conn, const ExclusionRuleDto& rule, const OptText& company) {
  if (rule.scope == "global" &&
      storage::query_int(conn,
                         "SELECT COUNT(*) FROM account_exclusion_rules WHERE scope='global' AND match_type = ?1 "
                         "AND pattern = ?2",
                         rule.match_type, rule.pattern) > 0) {
    return false;
  }
  storage::execute(conn,
                   "INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, target_scope, notes) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                   rule.scope, company, rule.match_type, rule.pattern, rule.target_scope, rule.notes);
  return true;
}

// Empties both tables for one company and leaves global rules alone. The two deletes belong
// together, so the caller should hold a transaction; import_rules does.
void clear_company_rules(Connection& conn, const std::string& company_id) {
  storage::execute(conn, "DELETE FROM account_suggestion_rules WHERE scope='company' AND company_id = ?1", company_id);
  storage::execute(conn, "DELETE FROM account_exclusion_rules WHERE scope='company' AND company_id = ?1", company_id);
}

// Accepts "global", with or without a company, and "company" with a company id that is not empty;
// throws a validation error otherwise. The create and update functions below do not call it, so a
// caller that needs the check has to run it before them.
void validate_rule_scope(std::string_view scope, const OptText& company_id) {
  if (scope == "company") {
    if (!company_id || company_id->empty()) throw core::DomainError::validation("scope='company' vereist company_id");
    // Needed so that a valid company rule does not reach the test below, which refuses all but
    // "global".
    return;
  }
  if (scope != "global") throw core::DomainError::validation("scope moet 'global' of 'company' zijn");
}

// An unknown scope is not an error: list_sql then returns global and company rules together. The
// company id has no effect when the scope is "global".
std::vector<SuggestionRuleDto> list_suggestion_rules(const storage::SqliteStorage& storage,
                                                     const std::string& company_id, std::string_view scope) {
  const auto [sql, takes_company] =
      list_sql(kSuggestionColumns, kSuggestionTable.table, "account_type, prefix", scope);
  return read_rules(storage, sql, &suggestion_from, company_id, takes_company);
}

std::vector<ExclusionRuleDto> list_exclusion_rules(const storage::SqliteStorage& storage,
                                                   const std::string& company_id, std::string_view scope) {
  // takes_company comes from the same call as the SQL text, so the binding cannot get out of step
  // with the statement.
  const auto [sql, takes_company] = list_sql(kExclusionColumns, kExclusionTable.table, "match_type, pattern", scope);
  return read_rules(storage, sql, &exclusion_from, company_id, takes_company);
}

// Stores a rule with prefix and label trimmed, and returns its new id. Both checks run before a
// connection is taken, so a refused rule costs no database work.
std::int64_t create_suggestion_rule(const storage::SqliteStorage& storage, const SuggestionRuleDto& rule) {
  const std::string prefix = trimmed(rule.prefix);
  const std::string label = trimmed(rule.section_label);
  // Tested after trimming, so "  " is refused as well. An empty prefix would start any account id,
  // and the rule would then apply to all accounts of its type.
  if (prefix.empty() || label.empty()) throw core::DomainError::validation("prefix en section_label zijn verplicht");
  auto conn = storage.acquire();
  // RETURNING makes the INSERT itself yield the new id as its single result, so no second query is
  // needed to find it.
  return storage::query_int(*conn,
                            "INSERT INTO account_suggestion_rules (scope, company_id, prefix, account_type, "
                            "section_label, priority, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id",
                            rule.scope, rule.company_id, prefix, rule.account_type, label, rule.priority, rule.notes);
}

std::int64_t create_exclusion_rule(const storage::SqliteStorage& storage, const ExclusionRuleDto& rule) {
  // Other texts are refused because is_excluded knows just these two and such a rule would have no
  // effect. The comparison is exact, so "Prefix" is refused too.
  if (rule.match_type != "keyword" && rule.match_type != "prefix") {
    throw core::DomainError::validation("error.account_rules.match_type_invalid");
  }
  const std::string pattern = trimmed(rule.pattern);
  // An empty pattern is a prefix of any id and is found in any description, so the rule would
  // exclude all accounts that its target scope covers.
  if (pattern.empty()) throw core::DomainError::validation("error.account_rules.pattern_required");
  auto conn = storage.acquire();
  return storage::query_int(*conn,
                            "INSERT INTO account_exclusion_rules (scope, company_id, match_type, pattern, "
                            "target_scope, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id",
                            rule.scope, rule.company_id, rule.match_type, pattern, rule.target_scope, rule.notes);
}

// Overwrites all columns of one rule, so the caller passes the complete rule and not just the
// changes. ?1 and ?2 are the new scope and company, while ?9 is tested against the company stored
// in the row before the change. A global rule is reached only with allow_global set.
void update_suggestion_rule(const storage::SqliteStorage& storage, std::int64_t id, const std::string& company_id,
                            bool allow_global, const SuggestionRuleDto& rule) {
  auto conn = storage.acquire();
  storage::execute(*conn,
                   "UPDATE account_suggestion_rules SET scope = ?1, company_id = ?2, prefix = ?3, account_type = ?4, "
                   "section_label = ?5, priority = ?6, notes = ?7 WHERE id = ?8 AND ((scope = 'company' AND "
                   "company_id = ?9) OR (scope = 'global' AND ?10 = 1))",
                   rule.scope, rule.company_id, trimmed(rule.prefix), rule.account_type, trimmed(rule.section_label),
                   rule.priority, rule.notes, id, company_id, allow_global);
  // An unknown id, a rule of another company and a global rule without permission all end here
  // with the same error. SQLite counts matched rows even when the values stay equal, so saving a
  // rule unchanged does not.
  if (conn->changes() == 0) throw core::DomainError::not_found("rule", std::to_string(id));
}

// Has the same ownership test as update_suggestion_rule, but other parameter numbers, since this
// table has one column fewer: the id is ?7, the company ?8 and the flag ?9.
void update_exclusion_rule(const storage::SqliteStorage& storage, std::int64_t id, const std::string& company_id,
                           bool allow_global, const ExclusionRuleDto& rule) {
  auto conn = storage.acquire();
  storage::execute(*conn,
                   "UPDATE account_exclusion_rules SET scope = ?1, company_id = ?2, match_type = ?3, pattern = ?4, "
                   "target_scope = ?5, notes = ?6 WHERE id = ?7 AND ((scope = 'company' AND company_id = ?8) OR "
                   "(scope = 'global' AND ?9 = 1))",
                   rule.scope, rule.company_id, rule.match_type, trimmed(rule.pattern), rule.target_scope, rule.notes,
                   id, company_id, allow_global);
  if (conn->changes() == 0) throw core::DomainError::not_found("rule", std::to_string(id));
}

// Deletes one rule from the table of its kind, under the same ownership test as the updates:
// company 'a' cannot delete a rule of 'b', and a global rule needs allow_global.
void delete_rule(const storage::SqliteStorage& storage, std::string_view kind, std::int64_t id,
                 const std::string& company_id, bool allow_global) {
  const RuleTable* t = table_of(kind);
  // A logic_error, where the promote and copy functions throw a validation error: the kind is
  // expected to be settled by the calling code here, not to be user input.
  if (t == nullptr) throw std::logic_error("unknown rule kind");
  auto conn = storage.acquire();
  storage::execute(*conn,
                   "DELETE FROM " + std::string(t->table) +
                       " WHERE id = ?1 AND ((scope = 'company' AND company_id = ?2) OR (scope = 'global' AND ?3 = 1))",
                   id, company_id, allow_global);
  // changes() is 0 when the id does not exist or the ownership test failed; the caller is not told
  // which.
  if (conn->changes() == 0) throw core::DomainError::not_found("rule", std::to_string(id));
}

// Collects the rules of a company, with the global ones on request, in the form that import_rules
// takes. A kind other than "both", "suggestion" or "exclusion" gives an empty result and no error.
ImportData export_rules(const storage::SqliteStorage& storage, const std::string& company_id, std::string_view kind,
                        bool include_global) {
  // Both forms contain ?1, so the reads below can pass true for binding the company in either
  // case.
  const std::string where =
      include_global ? " WHERE scope='global' OR company_id = ?1" : " WHERE scope='company' AND company_id = ?1";
  ImportData out;
  if (kind == "both" || kind == "suggestion") {
    // Selects no id: ids belong to the rows of this database, and an import gives new rows their
    // own.
    out.suggestions = read_rules(storage,
                                 "SELECT scope, company_id, prefix, account_type, section_label, priority, notes "
                                 "FROM account_suggestion_rules" + where,
                                 &suggestion_from, company_id, true);
  }
  if (kind == "both" || kind == "exclusion") {
    out.exclusions = read_rules(storage,
                                "SELECT scope, company_id, match_type, pattern, target_scope, notes "
                                "FROM account_exclusion_rules" + where,
                                &exclusion_from, company_id, true);
  }
  return out;
}

// Adds the given rules in one transaction and returns how many were stored; skipped global
// duplicates are not counted. With three suggestions, one of them a global rule that already
// exists, counts.suggestions is 2. A mode other than "replace" adds to what is there.
RuleCounts import_rules(const storage::SqliteStorage& storage, const ImportBody& body) {
  storage::DbTransaction tx = storage.begin();
  Connection& conn = tx.conn();
  if (body.mode == "replace") {
    if (!body.company_id) throw core::DomainError::validation("error.account_rules.replace_needs_company");
    // Clears both kinds before adding, even when the data holds just one: replacing with a list of
    // suggestions alone also removes the company's exclusions. Global rules stay. The delete must
    // come before the loops, or it would remove the rules just imported.
    clear_company_rules(conn, *body.company_id);
  }
  RuleCounts counts;
  for (const SuggestionRuleDto& rule : body.data.suggestions) {
    if (import_suggestion_rule(conn, rule, import_company(rule.scope, rule.company_id, body.company_id))) {
      ++counts.suggestions;
    }
  }
  for (const ExclusionRuleDto& rule : body.data.exclusions) {
    if (import_exclusion_rule(conn, rule, import_company(rule.scope, rule.company_id, body.company_id))) {
      ++counts.exclusions;
    }
  }
  // Without this the deletes and inserts above would be dropped together, so a failure halfway
  // through a replace leaves the company with its old rules.
  tx.commit();
  return counts;
}

// Turns rules of one company into global ones in place: they keep their ids and leave the company.
// Returns how many changed, which is less than the number of ids when some are unknown or belong
// elsewhere.
std::int64_t promote_rules_to_global(const storage::SqliteStorage& storage, std::string_view kind,
                                     const std::string& company_id, const std::vector<std::int64_t>& rule_ids) {
  // An empty list promotes nothing, whereas in copy_rules_from_company it means all rules. This
  // comes before the kind is looked at, so an unknown kind with no ids also returns 0.
  if (rule_ids.empty()) return 0;
  const RuleTable* t = table_of(kind);
  if (t == nullptr) throw core::DomainError::validation("onbekende rule-kind '" + std::string(kind) + "'");
  auto conn = storage.acquire();
  // The test on company_id keeps ids of other companies out. Rules that are global already have a
  // NULL company, which is not equal to anything, so they are not counted.
  storage::execute(*conn,
                   "UPDATE " + std::string(t->table) +
                       " SET scope='global', company_id=NULL WHERE company_id = ?1 AND id IN "
                       "(SELECT value FROM json_each(?2))",
                   company_id, id_array(rule_ids));
  return conn->changes();
}

// Copies the rules of each kind asked for and reports the numbers per kind; the source keeps its
// rules. The ids apply to each kind, but the two tables have their own ids, so passing ids makes
// most sense with a single kind.
RuleCounts copy_rules_from_company(const storage::SqliteStorage& storage, const std::string& source,
                                   const std::string& target, const std::vector<std::int64_t>& rule_ids,
                                   const std::vector<std::string>& kinds) {
  storage::DbTransaction tx = storage.begin();
  RuleCounts counts;
  for (const std::string& kind : kinds) {
    const RuleTable* t = table_of(kind);
    // May be thrown after an earlier kind was copied; the transaction is then not committed, so
    // that copy goes too.
    if (t == nullptr) throw core::DomainError::validation("onbekende kind '" + kind + "'");
    const std::int64_t copied = copy_company_rules(tx.conn(), *t, source, target, rule_ids);
    (t == &kSuggestionTable ? counts.suggestions : counts.exclusions) = copied;
  }
  tx.commit();
  return counts;
}

// Puts back the built-in global rules that are missing and returns how many of each kind were
// added. Existing rules are neither changed nor removed, so a second run right after the first
// returns 0 for both.
RuleCounts restore_default_rules(const storage::SqliteStorage& storage) {
  storage::DbTransaction tx = storage.begin();
  RuleCounts counts;
  Connection& conn = tx.conn();
  for (const DefaultSuggestion& rule : kDefaultSuggestionRules) {
    storage::execute(conn, kRestoreSuggestion, rule.prefix, rule.account_type, rule.section_label, rule.priority,
                     rule.notes);
    // 1 when the rule was missing and 0 when NOT EXISTS found it. It has to be added up after each
    // statement, because the next one resets the number.
    counts.suggestions += conn.changes();
  }
  for (const DefaultExclusion& rule : kDefaultExclusionRules) {
    storage::execute(conn, kRestoreExclusion, rule.match_type, rule.pattern, rule.target_scope, rule.notes);
    counts.exclusions += conn.changes();
  }
  // Both kinds are stored together, so a failure among the exclusions also takes back the
  // suggestions added before.
  tx.commit();
  return counts;
}

}  // namespace brevanto::account_rules
