#pragma once
// The wire forms of the booking road's outcomes, written as the replies carry them.

#include "approvals/engine.h"
#include "journal/booking.h"
#include "journal/detail.h"
#include "journal/quick_booking.h"
#include "journal/reversal.h"
#include "json/writer.h"

namespace brevanto::journal {

// {"status":"created","id":..,"warnings":[..],"approval":{"count":..,"hard_locked":..}}
void write_booked(json::Writer& w, const Booked& booked);

// {"status":"duplicate_warning","candidates":[{"id","date","description","journal_id","amount"}..],
//  "message":".."}
void write_duplicate_warning(json::Writer& w, const DuplicateWarning& warning);

// {"status":"updated","approval":{"count":..,"hard_locked":..}}
void write_changed(json::Writer& w, const approvals::CreateResult& approval);

// {"status":"reversed","original_id":..,"reversal_id":..,"date":"..","reason":".."}
void write_reversal(json::Writer& w, const Reversal& reversal);

// {"status":"created","id":..,"vat_amount":"..","net_amount":"..","vat_account_used":".." or null}
void write_quick_booked(json::Writer& w, const QuickBooked& booked);

// The booking's members, then, when its review state was read, "review_status",
// "review_note", "reviewed_at", "reviewed_by" and "reviewed_by_name" (null when unknown).
void write_booking_detail(json::Writer& w, const BookingDetail& detail);

}  // namespace brevanto::journal
