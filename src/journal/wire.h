/*
 * Pairs plain reply structs with compile-time tables that give each JSON member its key and place.
 * A table entry takes its value from a struct member, writes a fixed text, or spreads another
 * record's members into the same object. The "status" texts are such constants, so they have no
 * field in the structs and the choice of reply type decides the status. Some tables describe types
 * from the other journal headers, and journal/wire.cpp writes several of those forms by hand, so
 * both must agree.
 */
#pragma once
// The wire forms of the journal and booking routes' replies: the booking road's outcomes, a
// booking with its review, the batch and import results, and the review actions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "approvals/wire.h"
#include "checks/wire.h"
#include "core/types.h"
#include "journal/booking.h"
#include "journal/detail.h"
#include "journal/quick_booking.h"
#include "journal/review.h"
#include "journal/reversal.h"
#include "json/record.h"
#include "json/shared_records.h"

namespace brevanto::journal {

// PUT /transactions/update: {"status":"updated","approval":{..}}
struct BookingChanged {
  approvals::CreateResult approval;
};

// POST /transactions/review: {"status":"ok","review_status":".."}
struct ReviewSet {
  // Sent as "review_status", because "status" is the constant "ok" in this reply.
  ReviewStatus review_status = ReviewStatus::Open;
};

// POST /transactions/bulk: the action as asked, the ids done and those that failed with why
// ("not_found" for a booking the company does not have).
struct BulkFailureReply {
  std::int64_t id = 0;
  std::string error;
};
// The counts are stored, not derived from the lists, so the code that fills the reply sets both.
// With ids 4 and 5 done and 9 not found, succeeded is [4,5], failed has one element, and the
// counts are 2 and 1.
struct BulkReply {
  BulkAction action = BulkAction::Open;
  std::vector<std::int64_t> succeeded;
  std::vector<BulkFailureReply> failed;
  std::size_t succeeded_count = 0;
  std::size_t failed_count = 0;
};

// POST /journals/book-batch: one item per row, in row order.
struct BatchRowPosted {
  std::size_t index = 0;
  std::int64_t id = 0;
  core::Date date;
};
// Carries the reason in place of the id and date of a posted row; the index ties it back to its
// row.
struct BatchRowFailed {
  std::size_t index = 0;
  std::string error;
};
// Here failed is a number, while in BulkReply the member of that name is the list of failures.
// Three rows of which one fails give total 3, success 2, failed 1 and three items.
struct BatchReply {
  std::size_t total = 0;
  std::size_t success = 0;
  std::size_t failed = 0;
  // Each item is exactly one of the two row types. Clients tell them apart by the "status"
  // constant of the row's table, "ok" or "failed". A default-made item counts as a posted row with
  // id 0, so a failed row has to be assigned explicitly.
  std::vector<std::variant<BatchRowPosted, BatchRowFailed>> items;
};

// POST /journals/import-entries: every entry posted, some refused while posting, or the batch
// refused whole by its test (nothing stored).
struct ImportErrorReply {
  std::size_t entry_index = 0;
  // When empty, the key is left out of the reply instead of being written as null; see
  // kOmitWhenAbsent in the table.
  std::optional<std::size_t> line_index;
  std::string message;
};
// The count is a field of its own, filled beside ids and not computed from them when written.
struct ImportCreated {
  std::size_t count = 0;
  std::vector<std::int64_t> ids;
};
// Holds both the ids that were posted and the errors of the rest, so a client can tell what is
// already stored before sending anything again.
struct ImportPartlyPosted {
  std::vector<std::int64_t> ids;
  std::vector<ImportErrorReply> errors;
};
struct ImportRefusedReply {
  std::vector<ImportErrorReply> errors;
};

}  // namespace brevanto::journal

namespace brevanto::json {

// The texts that parse_review_status, parse_bulk_action and parse_quick_kind take.
template <>
struct JsonEnum<journal::ReviewStatus> {
  // The state is spelled "approved", while the bulk action that asks for it is "approve"; the two
  // lists are not interchangeable.
  static constexpr std::string_view texts[] = {"open", "question", "approved"};
};
template <>
struct JsonEnum<journal::BulkAction> {
  static constexpr std::string_view texts[] = {"open", "approve", "question", "delete"};
};
template <>
struct JsonEnum<journal::QuickKind> {
  static constexpr std::string_view texts[] = {"income", "expense"};
};

// Has no "status" of its own, as it appears only as an element of the duplicate warning's
// candidates.
template <>
struct JsonRecord<journal::DuplicateCandidate> {
  using T = journal::DuplicateCandidate;
  static constexpr std::string_view name = "DuplicateCandidate";
  static constexpr MemberDesc members[] = {
      written<&T::id>("id"),
      written<&T::date>("date"),
      written<&T::description>("description"),
      written<&T::journal_id>("journal_id"),
      written<&T::amount>("amount"),
  };
};

template <>
struct JsonRecord<journal::Booked> {
  using T = journal::Booked;
  static constexpr std::string_view name = "Booked";
  static constexpr MemberDesc members[] = {
      constant<"created">("status"),
      written<&T::id>("id"),
      written<&T::warnings>("warnings"),
      written<&T::approval>("approval"),
  };
};

// The message is a constant here and is spelled out again in write_duplicate_warning; both texts
// have to be changed together.
template <>
struct JsonRecord<journal::DuplicateWarning> {
  using T = journal::DuplicateWarning;
  static constexpr std::string_view name = "DuplicateWarning";
  static constexpr MemberDesc members[] = {
      constant<"duplicate_warning">("status"),
      written<&T::candidates>("candidates"),
      constant<"Lijkt op een eerdere boeking \u2014 bevestig om toch op te slaan">("message"),
  };
};

template <>
struct JsonRecord<journal::BookingChanged> {
  using T = journal::BookingChanged;
  static constexpr std::string_view name = "BookingChanged";
  static constexpr MemberDesc members[] = {constant<"updated">("status"), written<&T::approval>("approval")};
};

// The description member goes out under the key "reason", so renaming the field does not alter the
// reply, but changing the key does.
template <>
struct JsonRecord<journal::Reversal> {
  using T = journal::Reversal;
  static constexpr std::string_view name = "Reversal";
  static constexpr MemberDesc members[] = {
      constant<"reversed">("status"),
      written<&T::original_id>("original_id"),
      written<&T::reversal_id>("reversal_id"),
      written<&T::date>("date"),
      written<&T::description>("reason"),
  };
};

template <>
struct JsonRecord<journal::QuickBooked> {
  using T = journal::QuickBooked;
  static constexpr std::string_view name = "QuickBooked";
  static constexpr MemberDesc members[] = {
      constant<"created">("status"),
      written<&T::id>("id"),
      written<&T::vat_amount>("vat_amount"),
      written<&T::net_amount>("net_amount"),
      written<&T::vat_account_used>("vat_account_used"),  // null when no VAT line was written
  };
};

// A booking's review state, written beside the booking's members.
template <>
struct JsonRecord<journal::ReviewState> {
  using T = journal::ReviewState;
  static constexpr std::string_view name = "ReviewState";
  // The keys carry a review prefix because they are spread into the same object as the booking's
  // own members. documented_as names the enum for the status, while the value itself comes from
  // the struct's status member.
  static constexpr MemberDesc members[] = {
      documented_as<journal::ReviewStatus>(written<&T::status>("review_status")),
      written<&T::note>("review_note"),
      written<&T::reviewed_at>("reviewed_at"),
      written<&T::reviewed_by>("reviewed_by"),
      written<&T::reviewer_name>("reviewed_by_name"),
  };
};

// The booking's members, then its review state when it was read.
template <>
struct JsonRecord<journal::BookingDetail> {
  using T = journal::BookingDetail;
  static constexpr std::string_view name = "BookingDetail";
  // Both parts are spread into one flat object, with no nested "transaction" or "review" member. A
  // key used by both would therefore occur twice, so new members need names that are free in the
  // other table.
  static constexpr MemberDesc members[] = {spread<&T::transaction>(), spread<&T::review>()};
};

template <>
struct JsonRecord<journal::ReviewSet> {
  using T = journal::ReviewSet;
  static constexpr std::string_view name = "ReviewSet";
  static constexpr MemberDesc members[] = {constant<"ok">("status"), written<&T::review_status>("review_status")};
};

template <>
struct JsonRecord<journal::BulkFailureReply> {
  using T = journal::BulkFailureReply;
  // The record name is independent of the C++ type name, here without "Reply"; ImportError and
  // ImportRefused below do the same.
  static constexpr std::string_view name = "BulkFailure";
  static constexpr MemberDesc members[] = {written<&T::id>("id"), written<&T::error>("error")};
};

template <>
struct JsonRecord<journal::BulkReply> {
  using T = journal::BulkReply;
  static constexpr std::string_view name = "BulkReply";
  // "status" is "ok" even when every id failed, so the outcome has to be read from failed or
  // failed_count.
  static constexpr MemberDesc members[] = {
      constant<"ok">("status"),
      written<&T::action>("action"),
      written<&T::succeeded>("succeeded"),
      written<&T::failed>("failed"),
      written<&T::succeeded_count>("succeeded_count"),
      written<&T::failed_count>("failed_count"),
  };
};

template <>
struct JsonRecord<journal::BatchRowPosted> {
  using T = journal::BatchRowPosted;
  static constexpr std::string_view name = "BatchRowPosted";
  static constexpr MemberDesc members[] = {written<&T::index>("index"), constant<"ok">("status"),
                                           written<&T::id>("id"), written<&T::date>("date")};
};

template <>
struct JsonRecord<journal::BatchRowFailed> {
  using T = journal::BatchRowFailed;
  static constexpr std::string_view name = "BatchRowFailed";
  static constexpr MemberDesc members[] = {written<&T::index>("index"), constant<"failed">("status"),
                                           written<&T::error>("error")};
};

template <>
struct JsonRecord<journal::BatchReply> {
  using T = journal::BatchReply;
  static constexpr std::string_view name = "BatchReply";
  // "done" says only that the batch was worked through. It stays the same when rows failed, which
  // shows in the failed count and in the items.
  static constexpr MemberDesc members[] = {
      constant<"done">("status"),    written<&T::total>("total"), written<&T::success>("success"),
      written<&T::failed>("failed"), written<&T::items>("items"),
  };
};

template <>
struct JsonRecord<journal::ImportErrorReply> {
  using T = journal::ImportErrorReply;
  static constexpr std::string_view name = "ImportError";
  static constexpr MemberDesc members[] = {
      written<&T::entry_index>("entry_index"),
      written<&T::line_index>("line_index", kOmitWhenAbsent),
      written<&T::message>("message"),
  };
};

// The three import replies are told apart by "status": "created" here, then "partial_success" and
// "validation_error" in the tables below.
template <>
struct JsonRecord<journal::ImportCreated> {
  using T = journal::ImportCreated;
  static constexpr std::string_view name = "ImportCreated";
  static constexpr MemberDesc members[] = {constant<"created">("status"), written<&T::count>("count"),
                                           written<&T::ids>("ids")};
};

template <>
struct JsonRecord<journal::ImportPartlyPosted> {
  using T = journal::ImportPartlyPosted;
  static constexpr std::string_view name = "ImportPartlyPosted";
  static constexpr MemberDesc members[] = {constant<"partial_success">("status"), written<&T::ids>("ids"),
                                           written<&T::errors>("errors")};
};

// Has no ids member, since a refused batch stores nothing that could be named.
template <>
struct JsonRecord<journal::ImportRefusedReply> {
  using T = journal::ImportRefusedReply;
  static constexpr std::string_view name = "ImportRefused";
  static constexpr MemberDesc members[] = {constant<"validation_error">("status"), written<&T::errors>("errors")};
};

}  // namespace brevanto::json
