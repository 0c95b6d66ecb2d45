#pragma once
// Saving a booking template: a new one, or the whole replacement of the company's template
// with the same id. Values are stored as sent, but for the line amounts, which are kept in
// cents, and the next run date, which is read by core::book_date and kept as Date::to_string
// writes it; booking is where the rest is judged.

#include <string>

#include "storage/sqlite_storage.h"
#include "templates/model.h"

namespace brevanto::templates {

// Saves the template in its company_id (the caller has admitted that company); returns its
// id: the body's (even an empty text), else a new random UUID. Throws AlreadyExists
// {"BookingTemplate", id} when the id is another company's template, which stays unchanged;
// Storage when the company does not exist; before anything is written, a line amount that
// core::read_book_amount refuses (naming "lines[<i>].amount") and a next_run_date that
// core::book_date refuses.
std::string save_booking_template(const storage::SqliteStorage& storage, const BookingTemplate& body);

}  // namespace brevanto::templates
