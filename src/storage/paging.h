#pragma once
// The shared tail of the paged lists: order, page size and offset.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/types.h"

namespace brevanto::storage {

// " ORDER BY <column> ASC|DESC LIMIT ?<n> OFFSET ?<n+1>"; the column comes from a list's
// own fixed column list, never from the request.
std::string page_clause(std::string_view column, bool descending, int limit_param);

// The first row of the page, capped so that a page beyond any table is simply empty.
std::int64_t page_offset(const core::ListParams& params);

}  // namespace brevanto::storage
