#pragma once
// Pieces of the details text of audit rows.

#include <optional>
#include <string>

namespace brevanto::audit {

// An optional value as the details write it: None, or Some("<value>") with the value escaped
// as a string literal (\" \\ \n \r \t \0, other control characters as \u{1b}).
std::string optional_detail(const std::optional<std::string>& value);

}  // namespace brevanto::audit
