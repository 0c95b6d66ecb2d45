/*
 * Turns the outcome of a yearly depreciation posting into the reply type that belongs to its
 * status.
 */
#include "annual_report/asset_wire.h"

namespace brevanto::annual_report {

// The posting holds no year, so the caller passes it in for all three replies.
DepreciationPostingReply posting_reply(std::int32_t year, const DepreciationPosting& posting) {
  switch (posting.status) {
    case DepreciationPosting::Status::AlreadyPosted: return DepreciationAlreadyPosted{posting.transaction_id, year};
    case DepreciationPosting::Status::NoDepreciation: return NoDepreciation{year};
    case DepreciationPosting::Status::Posted: break;
  }
  return DepreciationPosted{posting.transaction_id, year, posting.total_depreciation, posting.asset_count,
                            posting.journal_id};
}

}  // namespace brevanto::annual_report
