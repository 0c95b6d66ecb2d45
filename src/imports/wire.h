#pragma once
// The reply of every CSV import.

#include <string>

#include "imports/frame.h"

namespace brevanto::imports {

// {"imported":n,"skipped":n,"errors":[{"row":n,"message":"..."}],"dry_run":b}
std::string import_result_json(const ImportResult& result);

}  // namespace brevanto::imports
