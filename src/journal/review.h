#pragma once
// The review of bookings: a reviewer marks a booking "open" (the default), "question" or
// "approved", with a note, one at a time or up to 500 at once; the bulk form can also delete.
// A review writes only the four review columns, so it needs no open period; leaving "open"
// stamps the time and the reviewer, going back to "open" clears both.
//
// Many bookings are handled one by one, each committed on its own: a failure is reported
// for its id and the next id follows; nothing done for earlier ids is undone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

enum class ReviewStatus { Open, Question, Approved };

// "open", "question" or "approved", exactly; else Validation "error.review.invalid_status".
ReviewStatus parse_review_status(std::string_view text);
std::string_view to_string(ReviewStatus status);

// The four review columns as they are written.
struct Review {
  ReviewStatus status = ReviewStatus::Open;
  std::optional<std::string> note;
  std::optional<std::string> reviewed_at;  // RFC 3339 UTC; none for "open"
  std::optional<std::string> reviewed_by;  // none for "open"
};

// The review to write: "open" without time or reviewer, the others stamped now by reviewer.
Review make_review(ReviewStatus status, std::optional<std::string> note, const std::string& reviewer);

// Writes the review on the company's booking id; NotFound ("Transaction", id) when the
// company has no such booking. Throws Storage.
void set_review(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id,
                const Review& review);

// ---- many bookings at once ----

enum class BulkAction { Open, Approve, Question, Delete };

inline constexpr std::size_t kMaxBulkIds = 500;

// Validation "error.bulk.no_ids" for an empty list, "error.bulk.too_many|max=500" for more
// than 500 ids.
void check_bulk_ids(const std::vector<std::int64_t>& ids);
// "open", "approve", "question" or "delete", exactly; else Validation "error.bulk.invalid_action".
BulkAction parse_bulk_action(std::string_view text);
// The review status a review action stores; nothing for "delete".
std::optional<ReviewStatus> review_status_of(BulkAction action);

struct BulkFailure {
  std::int64_t id = 0;
  std::optional<core::DomainError> error;  // none: the company has no such booking
};

struct BulkOutcome {
  std::vector<std::int64_t> succeeded;  // in the order handled
  std::vector<BulkFailure> failed;
};

// Writes the one review on every id in turn (an id given twice is written twice).
BulkOutcome review_many(const storage::SqliteStorage& storage, const std::string& company_id,
                        const std::vector<std::int64_t>& ids, const Review& review);
// Deletes every id in turn under JournalService's closed-period rule; an id the company does
// not have counts as deleted.
BulkOutcome delete_many(const storage::SqliteStorage& storage, const std::string& company_id,
                        const std::vector<std::int64_t>& ids);

}  // namespace brevanto::journal
