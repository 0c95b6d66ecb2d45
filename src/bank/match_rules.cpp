/*
 * Keeps each company's bank match rules in the SQLite table bank_match_rules and reads them back.
 * Creating and updating a rule both validate the payload before taking a connection, then bind its
 * values through one shared helper, so both statements depend on that helper's order. Reading goes
 * two ways: full rows for listing, and a narrower set of enabled rules with the confidence already
 * worked out. Each statement is limited to one company, and a change or deletion that touches no
 * row is reported as not found.
 */
#include "bank/match_rules.h"

#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "core/validation.h"

namespace brevanto::bank {
namespace {

using storage::Row;

// ?1 and ?2 are the new row's keys; ?3 to ?17 follow the order of bind_rule_values. created_at and
// updated_at are not listed, so the table's own defaults fill them.
constexpr std::string_view kInsertRule =
    "INSERT INTO bank_match_rules (id, company_id, name, enabled, priority, counterparty_iban_pattern, "
    "counterparty_name_pattern, description_pattern, amount_min, amount_max, direction, target_account_id, "
    "target_relation_id, target_vat_code, confidence_override, match_mode, note) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

// The same fifteen values as in the insert, here from ?1, which puts the keys at ?16 and ?17. A
// column added to the SET list moves both keys, and the numbers bound in update_bank_rule have to
// move with them.
constexpr std::string_view kUpdateRule =
    "UPDATE bank_match_rules SET name = ?1, enabled = ?2, priority = ?3, counterparty_iban_pattern = ?4, "
    "counterparty_name_pattern = ?5, description_pattern = ?6, amount_min = ?7, amount_max = ?8, direction = ?9, "
    "target_account_id = ?10, target_relation_id = ?11, target_vat_code = ?12, confidence_override = ?13, "
    "match_mode = ?14, note = ?15, updated_at = datetime('now') WHERE company_id = ?16 AND id = ?17";

constexpr std::string_view kDeleteRule = "DELETE FROM bank_match_rules WHERE company_id = ?1 AND id = ?2";

// One statement, so two toggles at once flip twice rather than both reading the old state.
constexpr std::string_view kToggleRule =
    "UPDATE bank_match_rules SET enabled = 1 - enabled, updated_at = datetime('now') "
    "WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kListRules =
    "SELECT id, name, enabled, priority, counterparty_iban_pattern, counterparty_name_pattern, description_pattern, "
    "amount_min, amount_max, direction, target_account_id, target_relation_id, target_vat_code, "
    "confidence_override, match_mode, note, created_at, updated_at "
    "FROM bank_match_rules WHERE company_id = ?1 ORDER BY priority ASC, name ASC";

// The columns are the ones load_enabled_rules reads, so a field added there needs its column here
// too. Lower priority numbers come first.
constexpr std::string_view kEnabledRules =
    "SELECT id, name, priority, counterparty_iban_pattern, counterparty_name_pattern, description_pattern, "
    "amount_min, amount_max, direction, target_account_id, target_relation_id, confidence_override, match_mode "
    "FROM bank_match_rules WHERE company_id = ?1 AND enabled = 1 ORDER BY priority ASC";

bool filled(const OptText& text) { return text && !text->empty(); }

// Absent and empty optional texts are both stored as NULL.
OptText stored(const OptText& text) { return filled(text) ? text : std::nullopt; }

// A bound is an amount, stored in cents.
std::optional<core::Decimal> stored_bound(const std::optional<core::Decimal>& amount, std::string_view field) {
  // An absent bound stays NULL and does not become zero, which would be a real limit.
  if (!amount) return std::nullopt;
  return core::book_amount(*amount, field);
}

// Binds fifteen consecutive parameters starting at `first`: 3 gives ?3 to ?17 for the insert, 1
// gives ?1 to ?15 for the update. The order here must match the column order of both statements,
// since a swap of two text values would still run.
void bind_rule_values(storage::Statement& st, int first, const RulePayload& rule) {
  int i = first;
  // Validation trims the name only to test it, so the surrounding spaces are taken off here, as
  // they are for the account below.
  st.bind(i++, std::string(core::trim(rule.name)));
  st.bind(i++, rule.enabled);
  st.bind(i++, rule.priority);
  st.bind(i++, stored(rule.counterparty_iban_pattern));
  st.bind(i++, stored(rule.counterparty_name_pattern));
  st.bind(i++, stored(rule.description_pattern));
  st.bind(i++, stored_bound(rule.amount_min, "amount_min"));
  st.bind(i++, stored_bound(rule.amount_max, "amount_max"));
  st.bind(i++, rule.direction);
  st.bind(i++, std::string(core::trim(rule.target_account_id)));
  st.bind(i++, stored(rule.target_relation_id));
  st.bind(i++, stored(rule.target_vat_code));
  st.bind(i++, rule.confidence_override);
  st.bind(i++, rule.match_mode);
  st.bind(i, stored(rule.note));
}

std::optional<core::Decimal> bound(const OptText& text) {
  return text ? core::Decimal::try_parse(core::trim(*text)) : std::nullopt;
}

// A NULL column falls back to a fixed value where the field is not optional: priority 100,
// direction "any", mode "like". Optional fields stay absent.
BankRule rule_of(const Row& row) {
  BankRule rule;
  rule.id = row.opt_text("id").value_or("");
  rule.name = row.opt_text("name").value_or("");
  // NULL reads as disabled, any number but 0 as enabled.
  rule.enabled = row.opt_integer("enabled").value_or(0) != 0;
  rule.priority = row.opt_integer("priority").value_or(100);
  rule.counterparty_iban_pattern = row.opt_text("counterparty_iban_pattern");
  rule.counterparty_name_pattern = row.opt_text("counterparty_name_pattern");
  rule.description_pattern = row.opt_text("description_pattern");
  rule.amount_min = bound(row.opt_text("amount_min"));
  rule.amount_max = bound(row.opt_text("amount_max"));
  rule.direction = row.opt_text("direction").value_or("any");
  rule.target_account_id = row.opt_text("target_account_id").value_or("");
  rule.target_relation_id = row.opt_text("target_relation_id");
  rule.target_vat_code = row.opt_text("target_vat_code");
  rule.confidence_override = row.opt_text("confidence_override").value_or("0.95");
  rule.match_mode = row.opt_text("match_mode").value_or("like");
  rule.note = row.opt_text("note");
  rule.created_at = row.opt_text("created_at").value_or("");
  rule.updated_at = row.opt_text("updated_at").value_or("");
  return rule;
}

}  // namespace

// Each failed check throws at once, so the order decides which key is reported: a blank name
// together with a bad regex gives "error.bank_rule.name_required".
void validate_bank_rule(const RulePayload& rule) {
  auto fail = [](const char* key) { throw core::DomainError::validation(std::string("error.bank_rule.") + key); };
  if (core::trim(rule.name).empty()) fail("name_required");
  if (core::trim(rule.target_account_id).empty()) fail("account_required");
  if (rule.direction != "any" && rule.direction != "credit" && rule.direction != "debit") fail("invalid_direction");
  if (rule.match_mode != "like" && rule.match_mode != "regex") fail("invalid_match_mode");
  const OptText* patterns[] = {&rule.counterparty_iban_pattern, &rule.counterparty_name_pattern,
                               &rule.description_pattern};
  // Patterns are compiled as regexes only in this mode; "like" patterns pass unchecked. Empty ones
  // are skipped because they are stored as NULL.
  if (rule.match_mode == "regex") {
    for (const OptText* pattern : patterns) {
      if (filled(*pattern) && !is_valid_rule_regex(**pattern)) fail("invalid_regex");
    }
  }
  // A bound counts by being present, whatever its value, so amount_min = 0 is a condition.
  const bool any_condition = filled(rule.counterparty_iban_pattern) || filled(rule.counterparty_name_pattern) ||
                             filled(rule.description_pattern) || rule.amount_min || rule.amount_max;
  // A direction of "credit" or "debit" is condition enough by itself; "any" with nothing else
  // would not narrow the entries at all.
  if (!any_condition && rule.direction == "any") fail("no_condition");
}

std::string create_bank_rule(const storage::SqliteStorage& storage, const std::string& company_id,
                             const RulePayload& rule) {
  validate_bank_rule(rule);
  // The id is made before the insert, so it can be returned without asking the database for it.
  const std::string id = "brule_" + core::new_uuid_simple();
  auto conn = storage.acquire();
  storage::Statement st = conn->prepare(kInsertRule);
  st.bind(1, id).bind(2, company_id);
  bind_rule_values(st, 3, rule);
  st.run();
  return id;
}

void update_bank_rule(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id,
                      const RulePayload& rule) {
  validate_bank_rule(rule);
  auto conn = storage.acquire();
  storage::Statement st = conn->prepare(kUpdateRule);
  bind_rule_values(st, 1, rule);
  st.bind(16, company_id).bind(17, id);
  st.run();
  // SQLite counts the rows an UPDATE matches even when their values stay the same, so saving an
  // unedited rule is no error. The count belongs to the connection, hence it is read from the one
  // that ran the statement.
  if (conn->changes() == 0) throw core::DomainError::not_found("BankMatchRule", id);
}

void delete_bank_rule(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  auto conn = storage.acquire();
  storage::execute(*conn, kDeleteRule, company_id, id);
  // Another company's rule id matches no row and gives the same error as an id that does not
  // exist.
  if (conn->changes() == 0) throw core::DomainError::not_found("BankMatchRule", id);
}

void toggle_bank_rule(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  auto conn = storage.acquire();
  storage::execute(*conn, kToggleRule, company_id, id);
  if (conn->changes() == 0) throw core::DomainError::not_found("BankMatchRule", id);
}

std::vector<BankRule> list_bank_rules(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<BankRule> rules;
  // The acquired connection is a temporary that lives until the end of this whole statement, so it
  // outlasts every row callback.
  storage::query(*storage.acquire(), kListRules, [&](const Row& row) { rules.push_back(rule_of(row)); }, company_id);
  return rules;
}

std::vector<BankMatchRule> load_enabled_rules(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<BankMatchRule> rules;
  storage::query(
      *storage.acquire(), kEnabledRules,
      [&](const Row& row) {
        BankMatchRule rule;
        rule.id = row.opt_text("id").value_or("");
        rule.name = row.opt_text("name").value_or("");
        rule.priority = row.opt_integer("priority").value_or(100);
        rule.counterparty_iban_pattern = row.opt_text("counterparty_iban_pattern");
        rule.counterparty_name_pattern = row.opt_text("counterparty_name_pattern");
        rule.description_pattern = row.opt_text("description_pattern");
        rule.amount_min = bound(row.opt_text("amount_min"));
        rule.amount_max = bound(row.opt_text("amount_max"));
        rule.direction = row.opt_text("direction").value_or("any");
        rule.target_account_id = row.opt_text("target_account_id").value_or("");
        rule.target_relation_id = row.opt_text("target_relation_id");
        // The stored text is turned into the confidence once per load. NULL goes in as empty text,
        // leaving the fallback to rule_confidence, unlike rule_of, which shows "0.95".
        rule.confidence = rule_confidence(row.opt_text("confidence_override").value_or(""));
        rule.match_mode = row.opt_text("match_mode").value_or("like");
        rules.push_back(std::move(rule));
      },
      company_id);
  return rules;
}

}  // namespace brevanto::bank
