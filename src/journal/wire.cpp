/*
 * Turns booking outcomes into JSON by driving a json::Writer through one object per reply, with a
 * key before each value. Nested warnings and approvals are left to the writers of their own
 * modules, called right after their key. Member names and order match the JsonRecord tables in
 * journal/wire.h, so a change on one side needs the same change on the other.
 */
#include "journal/wire.h"

#include <optional>
#include <string>
#include <string_view>

#include "checks/check.h"
#include "json/shared_records.h"

namespace brevanto::journal {
namespace {

void write_duplicate_candidate(json::Writer& w, const DuplicateCandidate& candidate) {
  w.begin_object();
  w.key("id");
  w.integer(candidate.id);
  w.key("date");
  w.string(candidate.date);
  w.key("description");
  w.string(candidate.description);
  w.key("journal_id");
  w.string(candidate.journal_id);
  w.key("amount");
  w.string(candidate.amount);
  w.end_object();
}

// The key goes out even when there is no text, so clients see null rather than a missing member;
// an empty string stays "".
void text_or_null(json::Writer& w, std::string_view key, const std::optional<std::string>& text) {
  w.key(key);
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

}  // namespace

void write_booked(json::Writer& w, const Booked& booked) {
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("id");
  w.integer(booked.id);
  w.key("warnings");
  checks::write_warnings(w, booked.warnings);
  w.key("approval");
  approvals::write_create_result(w, booked.approval);
  w.end_object();
}

void write_duplicate_warning(json::Writer& w, const DuplicateWarning& warning) {
  w.begin_object();
  w.key("status");
  w.string("duplicate_warning");
  w.key("candidates");
  w.begin_array();
  for (const DuplicateCandidate& candidate : warning.candidates) write_duplicate_candidate(w, candidate);
  w.end_array();
  w.key("message");
  w.string("Lijkt op een eerdere boeking \u2014 bevestig om toch op te slaan");
  w.end_object();
}

void write_changed(json::Writer& w, const approvals::CreateResult& approval) {
  w.begin_object();
  w.key("status");
  w.string("updated");
  w.key("approval");
  approvals::write_create_result(w, approval);
  w.end_object();
}

void write_reversal(json::Writer& w, const Reversal& reversal) {
  w.begin_object();
  w.key("status");
  w.string("reversed");
  w.key("original_id");
  w.integer(reversal.original_id);
  w.key("reversal_id");
  w.integer(reversal.reversal_id);
  w.key("date");
  w.date(reversal.date);
  w.key("reason");
  w.string(reversal.description);
  w.end_object();
}

void write_quick_booked(json::Writer& w, const QuickBooked& booked) {
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("id");
  w.integer(booked.id);
  w.key("vat_amount");
  w.decimal(booked.vat_amount);
  w.key("net_amount");
  w.decimal(booked.net_amount);
  text_or_null(w, "vat_account_used", booked.vat_account_used);
  w.end_object();
}

void write_booking_detail(json::Writer& w, const BookingDetail& detail) {
  w.begin_object();
  // Writes into the object already open, so the booking's members stay at the top level. The table
  // must belong to the type of the object pointed to, since member access goes through an untyped
  // pointer.
  json::write_members(w, json::JsonRecord<core::Transaction>::members, &detail.transaction);
  // Without a review all five members are left out; with one, a missing note or reviewer is
  // written as null.
  if (const auto& review = detail.review) {
    w.key("review_status");
    w.string(review->status);
    text_or_null(w, "review_note", review->note);
    text_or_null(w, "reviewed_at", review->reviewed_at);
    text_or_null(w, "reviewed_by", review->reviewed_by);
    text_or_null(w, "reviewed_by_name", review->reviewer_name);
  }
  w.end_object();
}

}  // namespace brevanto::journal
