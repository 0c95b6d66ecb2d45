#pragma once
// The rows of booking_templates. Every statement is scoped to one company and throws
// core::DomainError::storage when it fails; a read of a missing template returns
// std::nullopt. Functions taking a Connection& run inside the caller's transaction.
//
// A template id is unique across all companies (the primary key is the id alone), so a save
// must never take over another company's row, and a run date is claimed only by the run that
// still finds it stored.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite_storage.h"
#include "templates/model.h"

namespace brevanto::templates {

// Names in byte order (a capital Z before a small a).
std::vector<StoredTemplate> list_templates(const storage::SqliteStorage& storage, const std::string& company_id);
std::optional<TemplateDetail> get_template(const storage::SqliteStorage& storage, const std::string& company_id,
                                           const std::string& id);
// The relation's templates, most recently used first (never used last), at most 5.
std::vector<TemplateShort> templates_for_relation(const storage::SqliteStorage& storage,
                                                  const std::string& company_id, const std::string& relation_id);

// The template whose match_iban is exactly the text.
std::optional<TemplateSuggestion> template_by_iban(const storage::SqliteStorage& storage,
                                                   const std::string& company_id, const std::string& iban);
struct NamePattern {
  TemplateSuggestion suggestion;
  std::string pattern;  // match_name_contains, never empty
};
std::vector<NamePattern> name_patterns(const storage::SqliteStorage& storage, const std::string& company_id);

// The row as a save writes it: every column but last_used, created_at and last_run_date,
// which return to their defaults.
struct TemplateRow {
  std::string id;
  std::string company_id;
  std::string name;
  OptText description;
  std::string journal_id;
  std::string lines;  // the stored text
  OptText relation_id;
  OptText match_iban;
  OptText match_name_contains;
  bool is_recurring = false;
  OptText recurrence_interval;
  std::optional<std::int32_t> recurring_day;
  OptText next_run_date;
};
// Inserts the row, or replaces the company's row with that id, in one statement. False, with
// nothing changed, when the id belongs to another company's template.
bool save_template(const storage::SqliteStorage& storage, const TemplateRow& row);
// False when the company has no template with that id.
bool delete_template(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

// What booking a template reads of it.
struct TemplateToBook {
  std::string journal_id;
  std::string lines;
};
std::optional<TemplateToBook> template_to_book(const storage::SqliteStorage& storage, const std::string& company_id,
                                               const std::string& id);

// ---- the schedule ----

// The companies that have recurring templates.
std::vector<std::string> recurring_companies(const storage::SqliteStorage& storage);

struct DueTemplate {
  std::string id;
  std::string name;
  std::string journal_id;
  std::string lines;
  std::string recurrence_interval;  // "monthly" when NULL
  std::optional<std::int32_t> recurring_day;
  std::string next_run_date;  // the stored text
};
// The company's recurring templates whose next_run_date sorts (as text) on or before today.
std::vector<DueTemplate> due_templates(const storage::SqliteStorage& storage, const std::string& company_id,
                                       const std::string& today);
// Every recurring template of the company that has a next_run_date, due or not.
std::vector<DueTemplate> scheduled_templates(const storage::SqliteStorage& storage, const std::string& company_id);

// Moves the template's next_run_date from `stored` to `next`, sets last_run_date to today and
// clears last_run_error, only while next_run_date is still `stored`. False when it is not: another run has taken
// that date (or the template was changed or deleted), and the caller books nothing for it.
bool claim_run_date(storage::Connection& conn, const std::string& company_id, const std::string& id,
                    const std::string& stored, const std::string& next, const std::string& today);

// Keeps why the template's date `stored` could not be booked, while that is still its
// next_run_date.
void record_run_error(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id,
                      const std::string& stored, const std::string& reason);

// The company's recurring templates that carry such a reason, by name.
struct FailedTemplate {
  std::string name;
  std::string reason;
};
std::vector<FailedTemplate> failed_templates(const storage::SqliteStorage& storage, const std::string& company_id);

}  // namespace brevanto::templates
