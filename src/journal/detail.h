#pragma once
// One booking as its detail view shows it: the stored booking with its lines and, when it
// can be read, its review state.

#include <cstdint>
#include <optional>
#include <string>

#include "core/types.h"
#include "journal/store.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

struct BookingDetail {
  core::Transaction transaction;
  std::optional<ReviewState> review;  // nothing when it cannot be read
};

// Refused with NotFound ("Transaction") when the company has no booking id.
BookingDetail booking_detail(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id);

}  // namespace brevanto::journal
