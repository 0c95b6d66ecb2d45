/*
 * Turns the body of a save into the row to store. The line amounts and next run date are
 * normalised first, so a value that does not read throws before the store is touched.
 */
#include "templates/save.h"

#include "core/error.h"
#include "core/validation.h"
#include "core/uuid.h"
#include "templates/store.h"
#include "templates/wire.h"

namespace brevanto::templates {

std::string save_booking_template(const storage::SqliteStorage& storage, const BookingTemplate& body) {
  // An amount is kept as the books would book it, so every run books what was saved.
  std::vector<TemplateLine> lines = body.lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::string>& amount = lines[i].amount;
    // The index goes into the field name, so a refusal of the second line's amount names
    // lines[1].amount. An absent amount stays absent.
    if (amount) amount = core::read_book_amount(*amount, "lines[" + std::to_string(i) + "].amount").to_string();
  }
  std::optional<std::string> next_run_date = body.next_run_date;
  if (next_run_date) next_run_date = core::book_date(*next_run_date, "next_run_date").to_string();
  // Only an absent id gets a new UUID; an empty text counts as given. The lines are written from
  // the normalised copy, not from the body.
  TemplateRow row{body.id ? *body.id : core::new_uuid(),
                  body.company_id,
                  body.name,
                  body.description,
                  body.journal_id,
                  lines_text(lines),
                  body.relation_id,
                  body.match_iban,
                  body.match_name_contains,
                  body.is_recurring.value_or(false),
                  body.recurrence_interval,
                  body.recurring_day,
                  next_run_date};
  // False means the id belongs to another company, whose template is left as it was.
  if (!save_template(storage, row)) throw core::DomainError::already_exists("BookingTemplate", row.id);
  return row.id;
}

}  // namespace brevanto::templates
