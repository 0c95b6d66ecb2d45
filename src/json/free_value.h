#pragma once
// Free JSON values as members of records: any JSON value, read and written through the
// codec's reader and writer (see free_value.cpp).
//
// Includes the full JSON library: include this only where such a value is read.

#include <nlohmann/json.hpp>

namespace brevanto::json {

using FreeValue = nlohmann::ordered_json;

}  // namespace brevanto::json
