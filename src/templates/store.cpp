/*
 * Runs the SQL on booking_templates: the constants in the anonymous namespace hold the statements,
 * and the functions below bind the parameters and turn rows into the model's types. Reads go
 * through a callback called per row, so a list stays empty and a single result stays absent when
 * nothing matches. Writes that report success take it from the change count of the connection that
 * ran them. A scheduled run reads due templates, then claims a date or records an error by handing
 * back the next_run_date text it read, which is how a template changed in between is noticed.
 */
#include "templates/store.h"

#include <algorithm>
#include <limits>

#include "storage/row_readers.h"

namespace brevanto::templates {
namespace {

using storage::Row;

// The callback in list_templates reads these columns by name, so the two change together.
// Templates of equal name have no second sort key and come in no fixed order.
constexpr std::string_view kList =
    "SELECT id, name, description, journal_id, lines, last_used, relation_id, match_iban, match_name_contains, "
    "is_recurring, recurrence_interval, recurring_day, next_run_date, last_run_date, last_run_error "
    "FROM booking_templates WHERE company_id = ?1 ORDER BY name";

// The id alone would find the row; the company condition makes another company's template read as
// missing.
constexpr std::string_view kGet =
    "SELECT id, name, description, journal_id, lines FROM booking_templates WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kForRelation =
    "SELECT id, name, journal_id, lines FROM booking_templates WHERE company_id = ?1 AND relation_id = ?2 "
    "ORDER BY last_used DESC NULLS LAST LIMIT 5";

// Several templates may carry the same IBAN; ordering by id makes the choice the same on each
// call. A NULL match_iban equals nothing and is passed over.
constexpr std::string_view kByIban =
    "SELECT id, name, journal_id, lines, relation_id FROM booking_templates WHERE company_id = ?1 "
    "AND match_iban = ?2 ORDER BY id LIMIT 1";

// An empty pattern occurs in any name and would match every named bank line, so it is left out
// along with NULL. The id order matters: template_for_bank_line takes the first pattern that fits.
constexpr std::string_view kNamePatterns =
    "SELECT id, name, journal_id, lines, relation_id, match_name_contains FROM booking_templates "
    "WHERE company_id = ?1 AND match_name_contains IS NOT NULL AND match_name_contains != '' ORDER BY id";

// One statement tests the owner and writes, so no concurrent save can come between: a row of
// another company with the same id is left alone (no change), and a replaced row takes the
// defaults of the columns a save does not write.
constexpr std::string_view kSave =
    "INSERT INTO booking_templates (id, company_id, name, description, journal_id, lines, relation_id, match_iban, "
    "match_name_contains, is_recurring, recurrence_interval, recurring_day, next_run_date) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, description = excluded.description, "
    "journal_id = excluded.journal_id, lines = excluded.lines, relation_id = excluded.relation_id, "
    "match_iban = excluded.match_iban, match_name_contains = excluded.match_name_contains, "
    "is_recurring = excluded.is_recurring, recurrence_interval = excluded.recurrence_interval, "
    "recurring_day = excluded.recurring_day, next_run_date = excluded.next_run_date, last_used = NULL, "
    "created_at = datetime('now'), last_run_date = NULL, last_run_error = NULL "
    "WHERE booking_templates.company_id = excluded.company_id";

constexpr std::string_view kDelete = "DELETE FROM booking_templates WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kToBook = "SELECT journal_id, lines FROM booking_templates WHERE company_id = ?1 AND id = ?2";

// Also returns companies whose recurring templates have no next_run_date; due_templates then gives
// an empty list for them.
constexpr std::string_view kRecurringCompanies =
    "SELECT DISTINCT company_id FROM booking_templates WHERE is_recurring = 1";

// The dates are compared as text, which agrees with the calendar only while both sides are
// zero-padded year, month, day: an unpadded month 9 would sort after month 10.
constexpr std::string_view kDue =
    "SELECT id, name, journal_id, lines, recurrence_interval, recurring_day, next_run_date FROM booking_templates "
    "WHERE company_id = ?1 AND is_recurring = 1 AND next_run_date IS NOT NULL AND next_run_date <= ?2";

// Selects the same columns as kDue, because due_template_of reads the rows of both.
constexpr std::string_view kScheduled =
    "SELECT id, name, journal_id, lines, recurrence_interval, recurring_day, next_run_date FROM booking_templates "
    "WHERE company_id = ?1 AND is_recurring = 1 AND next_run_date IS NOT NULL";

// A date booked clears the reason an earlier run left.
constexpr std::string_view kClaim =
    "UPDATE booking_templates SET next_run_date = ?4, last_run_date = ?5, last_run_error = NULL "
    "WHERE company_id = ?1 AND id = ?2 AND next_run_date = ?3";

// The date condition keeps a late error off a template whose date has moved on: the update then
// matches no row.
constexpr std::string_view kRecordRunError =
    "UPDATE booking_templates SET last_run_error = ?4 WHERE company_id = ?1 AND id = ?2 AND next_run_date = ?3";

// Switching recurrence off hides a reason without clearing it. The id settles the order of
// templates with equal names.
constexpr std::string_view kFailedTemplates =
    "SELECT name, last_run_error FROM booking_templates "
    "WHERE company_id = ?1 AND is_recurring = 1 AND last_run_error IS NOT NULL ORDER BY name, id";

// The value is clamped before the cast because narrowing would wrap: 4294967297 would turn into
// day 1, whereas clamped it becomes 2147483647, which next_run_date counts as 31. NULL stays
// absent, so the step keeps the day of the previous date.
std::optional<std::int32_t> day_of(const Row& row) {
  const std::optional<std::int64_t> day = row.opt_integer("recurring_day");
  if (!day) return std::nullopt;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(*day, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Only a NULL interval is replaced by "monthly"; an empty or unknown text passes through, and
// next_run_date steps it by one month as well.
DueTemplate due_template_of(const Row& row) {
  return {row.text("id"), row.text("name"), row.text("journal_id"), row.text("lines"),
          row.opt_text("recurrence_interval").value_or("monthly"), day_of(row), row.text("next_run_date")};
}

// Serves both kByIban and kNamePatterns, so both must select these five columns.
TemplateSuggestion suggestion_of(const Row& row) {
  return {row.text("id"), row.text("name"), row.text("journal_id"), {row.text("lines")}, row.opt_text("relation_id")};
}

}  // namespace

std::vector<StoredTemplate> list_templates(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<StoredTemplate> items;
  // The acquired connection is a temporary that lives to the end of the full expression, and so
  // through the whole query and its callbacks.
  storage::query(
      *storage.acquire(), kList,
      [&](const Row& row) {
        // The braces fill the struct by position: two neighbouring optional texts swapped here
        // would still compile. next_run_date is passed on as stored text, while last_run_date goes
        // through the date reader.
        items.push_back({row.text("id"), row.text("name"), row.opt_text("description"), row.text("journal_id"),
                         {row.text("lines")}, row.opt_text("last_used"), row.opt_text("relation_id"),
                         row.opt_text("match_iban"), row.opt_text("match_name_contains"),
                         row.integer("is_recurring") != 0, row.opt_text("recurrence_interval"),
                         row.opt_integer("recurring_day"), row.opt_text("next_run_date"),
                         storage::stored_opt_date(row, "last_run_date"), row.opt_text("last_run_error")});
      },
      company_id);
  return items;
}

std::optional<TemplateDetail> get_template(const storage::SqliteStorage& storage, const std::string& company_id,
                                           const std::string& id) {
  std::optional<TemplateDetail> found;
  // The id is the primary key, so the callback runs at most once and found is not overwritten.
  storage::query(
      *storage.acquire(), kGet,
      [&](const Row& row) {
        found = TemplateDetail{row.text("id"), row.text("name"), row.opt_text("description"), row.text("journal_id"),
                               {row.text("lines")}};
      },
      company_id, id);
  return found;
}

std::vector<TemplateShort> templates_for_relation(const storage::SqliteStorage& storage,
                                                  const std::string& company_id, const std::string& relation_id) {
  std::vector<TemplateShort> items;
  storage::query(
      *storage.acquire(), kForRelation,
      [&](const Row& row) {
        items.push_back({row.text("id"), row.text("name"), row.text("journal_id"), {row.text("lines")}});
      },
      company_id, relation_id);
  return items;
}

std::optional<TemplateSuggestion> template_by_iban(const storage::SqliteStorage& storage,
                                                   const std::string& company_id, const std::string& iban) {
  std::optional<TemplateSuggestion> found;
  storage::query(*storage.acquire(), kByIban, [&](const Row& row) { found = suggestion_of(row); }, company_id, iban);
  return found;
}

std::vector<NamePattern> name_patterns(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<NamePattern> patterns;
  storage::query(
      *storage.acquire(), kNamePatterns,
      [&](const Row& row) { patterns.push_back({suggestion_of(row), row.text("match_name_contains")}); }, company_id);
  return patterns;
}

bool save_template(const storage::SqliteStorage& storage, const TemplateRow& r) {
  // The connection is kept in a variable because the change count belongs to it; a second acquire
  // could hand out another one.
  auto conn = storage.acquire();
  // The arguments follow ?1 to ?13 by position, in the order of the statement's column list.
  storage::execute(*conn, kSave, r.id, r.company_id, r.name, r.description, r.journal_id, r.lines, r.relation_id,
                   r.match_iban, r.match_name_contains, r.is_recurring, r.recurrence_interval, r.recurring_day,
                   r.next_run_date);
  // An insert or a replacement counts 1; a conflict with another company's row fails the WHERE and
  // counts 0.
  return conn->changes() > 0;
}

bool delete_template(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  auto conn = storage.acquire();
  storage::execute(*conn, kDelete, company_id, id);
  return conn->changes() > 0;
}

std::optional<TemplateToBook> template_to_book(const storage::SqliteStorage& storage, const std::string& company_id,
                                               const std::string& id) {
  std::optional<TemplateToBook> found;
  storage::query(
      *storage.acquire(), kToBook, [&](const Row& row) { found = TemplateToBook{row.text("journal_id"), row.text("lines")}; },
      company_id, id);
  return found;
}

std::vector<std::string> recurring_companies(const storage::SqliteStorage& storage) {
  std::vector<std::string> companies;
  storage::query(*storage.acquire(), kRecurringCompanies,
                 [&](const Row& row) { companies.push_back(row.text("company_id")); });
  return companies;
}

std::vector<DueTemplate> due_templates(const storage::SqliteStorage& storage, const std::string& company_id,
                                       const std::string& today) {
  std::vector<DueTemplate> due;
  storage::query(
      *storage.acquire(), kDue, [&](const Row& row) { due.push_back(due_template_of(row)); }, company_id, today);
  return due;
}

std::vector<DueTemplate> scheduled_templates(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<DueTemplate> scheduled;
  storage::query(
      *storage.acquire(), kScheduled, [&](const Row& row) { scheduled.push_back(due_template_of(row)); },
      company_id);
  return scheduled;
}

// When two runs have read the same date, the first update moves it and counts 1, and the second
// finds no row and gets false. The update is made on the caller's connection, so rolling back its
// transaction also restores the old date.
bool claim_run_date(storage::Connection& conn, const std::string& company_id, const std::string& id,
                    const std::string& stored, const std::string& next, const std::string& today) {
  storage::execute(conn, kClaim, company_id, id, stored, next, today);
  return conn.changes() > 0;
}

// Takes a connection from the storage instead of the caller's, unlike claim_run_date. A date that
// has moved on is skipped without notice to the caller.
void record_run_error(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id,
                      const std::string& stored, const std::string& reason) {
  storage::execute(*storage.acquire(), kRecordRunError, company_id, id, stored, reason);
}

std::vector<FailedTemplate> failed_templates(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<FailedTemplate> failed;
  storage::query(
      *storage.acquire(), kFailedTemplates,
      [&](const Row& row) { failed.push_back({row.text("name"), row.text("last_run_error")}); }, company_id);
  return failed;
}

}  // namespace brevanto::templates
