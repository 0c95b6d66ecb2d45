#pragma once
// Readers of single members of a service's JSON records that several providers share.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace brevanto::integrations::providers {

// A JSON integer within the signed 64-bit range, as decimal text; nothing for any other value
// (a fraction such as 1.5 or 1.0 included).
std::optional<std::string> int64_text(const nlohmann::ordered_json& value);

// The object's member when it is a text (an empty one included); nothing otherwise.
std::optional<std::string> text_member(const nlohmann::ordered_json& object, std::string_view member);

}  // namespace brevanto::integrations::providers
