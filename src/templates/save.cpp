#include "templates/save.h"

#include "core/decimal.h"
#include "core/error.h"
#include "core/validation.h"
#include "core/uuid.h"
#include "templates/store.h"
#include "templates/wire.h"

namespace brevanto::templates {

std::string save_booking_template(const storage::SqliteStorage& storage, const BookingTemplate& body) {
  // Every run would be refused for it: the books keep cents.
  for (std::size_t i = 0; i < body.lines.size(); ++i) {
    const auto amount = body.lines[i].amount ? core::Decimal::try_parse(*body.lines[i].amount) : std::nullopt;
    if (amount) core::require_amount_decimals(*amount, "lines[" + std::to_string(i) + "].amount");
  }
  TemplateRow row{body.id ? *body.id : core::new_uuid(),
                  body.company_id,
                  body.name,
                  body.description,
                  body.journal_id,
                  lines_text(body.lines),
                  body.relation_id,
                  body.match_iban,
                  body.match_name_contains,
                  body.is_recurring.value_or(false),
                  body.recurrence_interval,
                  body.recurring_day,
                  body.next_run_date};
  if (!save_template(storage, row)) throw core::DomainError::already_exists("BookingTemplate", row.id);
  return row.id;
}

}  // namespace brevanto::templates
