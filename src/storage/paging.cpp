#include "storage/paging.h"

#include <algorithm>
#include <limits>

namespace brevanto::storage {

std::string page_clause(std::string_view column, bool descending, int limit_param) {
  return " ORDER BY " + std::string(column) + (descending ? " DESC" : " ASC") + " LIMIT ?" +
         std::to_string(limit_param) + " OFFSET ?" + std::to_string(limit_param + 1);
}

std::int64_t page_offset(const core::ListParams& params) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(params.offset(), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

}  // namespace brevanto::storage
