#pragma once
// Saving a booking template: a new one, or the whole replacement of the company's template
// with the same id. Values are stored as sent; booking is where they are judged.

#include <string>

#include "storage/sqlite_storage.h"
#include "templates/model.h"

namespace brevanto::templates {

// Saves the template in its company_id (the caller has admitted that company); returns its
// id: the body's (even an empty text), else a new random UUID. Throws AlreadyExists
// {"BookingTemplate", id} when the id is another company's template, which stays unchanged;
// Storage when the company does not exist; Validation
// "error.amount.too_many_decimals|field=lines[<i>].amount&max=2" (422) for a line amount that
// reads as a decimal with more than two decimals, before anything is written.
std::string save_booking_template(const storage::SqliteStorage& storage, const BookingTemplate& body);

}  // namespace brevanto::templates
