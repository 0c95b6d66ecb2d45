/*
 * Records the review state of bookings and applies a review or a deletion to a list of them.
 * Request texts are parsed into enums, make_review builds the record to store, and write_review
 * puts it on a booking for both the single and the bulk road. The single road throws when the
 * booking is missing, while the bulk roads collect an outcome per id and carry on.
 */
#include "journal/review.h"

#include <utility>

#include "core/clock.h"
#include "journal/service.h"

namespace brevanto::journal {
namespace {

// The four review columns are replaced together, so a new review leaves nothing of the former one
// behind.
constexpr std::string_view kSetReview =
    "UPDATE transactions SET review_status = ?1, review_note = ?2, reviewed_at = ?3, reviewed_by = ?4 "
    "WHERE company_id = ?5 AND id = ?6";

// False when the company has no booking id.
bool write_review(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id,
                  const Review& review) {
  storage::PooledConnection conn = storage.acquire();
  storage::execute(*conn, kSetReview, to_string(review.status), review.note, review.reviewed_at, review.reviewed_by,
                   company_id, id);
  // Read on the connection that ran the update, as SQLite keeps this count per connection. A row
  // that matches counts even when its values stay the same, so repeating a review does not look
  // like a missing booking.
  return conn->changes() > 0;
}

}  // namespace

// Accepts exactly the texts that to_string writes; case and spaces matter.
ReviewStatus parse_review_status(std::string_view text) {
  if (text == "open") return ReviewStatus::Open;
  if (text == "question") return ReviewStatus::Question;
  if (text == "approved") return ReviewStatus::Approved;
  throw core::DomainError::validation("error.review.invalid_status");
}

std::string_view to_string(ReviewStatus status) {
  switch (status) {
    case ReviewStatus::Question:
      return "question";
    case ReviewStatus::Approved:
      return "approved";
    case ReviewStatus::Open:
      break;
  }
  return "open";
}

Review make_review(ReviewStatus status, std::optional<std::string> note, const std::string& reviewer) {
  Review review{status, std::move(note), std::nullopt, std::nullopt};
  // An open booking carries no time or reviewer, so setting it back to open clears both. The note
  // is kept for every status.
  if (status != ReviewStatus::Open) {
    review.reviewed_at = core::format_rfc3339_utc(core::now());
    review.reviewed_by = reviewer;
  }
  return review;
}

void set_review(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id,
                const Review& review) {
  if (!write_review(storage, company_id, id, review)) {
    throw core::DomainError::not_found("Transaction", std::to_string(id));
  }
}

void check_bulk_ids(const std::vector<std::int64_t>& ids) {
  if (ids.empty()) throw core::DomainError::validation("error.bulk.no_ids");
  // The limit itself is still allowed.
  if (ids.size() > kMaxBulkIds) {
    throw core::DomainError::validation("error.bulk.too_many|max=" + std::to_string(kMaxBulkIds));
  }
}

BulkAction parse_bulk_action(std::string_view text) {
  // The actions are verbs: "approve" here, against "approved" as a status.
  if (text == "open") return BulkAction::Open;
  if (text == "approve") return BulkAction::Approve;
  if (text == "question") return BulkAction::Question;
  if (text == "delete") return BulkAction::Delete;
  throw core::DomainError::validation("error.bulk.invalid_action");
}

std::optional<ReviewStatus> review_status_of(BulkAction action) {
  switch (action) {
    case BulkAction::Open:
      return ReviewStatus::Open;
    case BulkAction::Approve:
      return ReviewStatus::Approved;
    case BulkAction::Question:
      return ReviewStatus::Question;
    case BulkAction::Delete:
      break;
  }
  // Delete has no status to store; the empty result tells the caller that this action is no
  // review.
  return std::nullopt;
}

// Each id is written by itself, so a failure leaves the earlier ones in place. A failed entry
// without an error means that the company has no such booking.
BulkOutcome review_many(const storage::SqliteStorage& storage, const std::string& company_id,
                        const std::vector<std::int64_t>& ids, const Review& review) {
  BulkOutcome outcome;
  for (const std::int64_t id : ids) {
    try {
      if (write_review(storage, company_id, id, review)) {
        outcome.succeeded.push_back(id);
      } else {
        outcome.failed.push_back({id, std::nullopt});
      }
    } catch (const core::DomainError& error) {
      outcome.failed.push_back({id, error});
    }
  }
  return outcome;
}

// An unknown number counts as succeeded here, unlike in review_many, because delete_transaction
// does not complain about it. Errors other than DomainError end the run.
BulkOutcome delete_many(const storage::SqliteStorage& storage, const std::string& company_id,
                        const std::vector<std::int64_t>& ids) {
  const JournalService journal(storage);
  BulkOutcome outcome;
  for (const std::int64_t id : ids) {
    try {
      journal.delete_transaction(company_id, id);
      outcome.succeeded.push_back(id);
    } catch (const core::DomainError& error) {
      outcome.failed.push_back({id, error});
    }
  }
  return outcome;
}

}  // namespace brevanto::journal
