#pragma once
// The lookup answer that the front-end copies into a relation form, built from the register's
// search reply: {"kvk_nummer", "naam", "rechtsvorm", "straat", "postcode", "plaats", "land"},
// every member but kvk_nummer only when the reply supplied it (never null).

#include <optional>
#include <string>
#include <string_view>

namespace brevanto::kvk {

// The number of a lookup request: nr without surrounding white space, when that is exactly
// eight ASCII digits; nothing otherwise.
std::optional<std::string> kvk_number(std::string_view nr);

// The answer as compact JSON text. The results are the reply's "resultaten", else those under
// "_embedded"; only the first result counts, and of its "adressen" the first "bezoekadres"
// (else the first address). Throws DomainError::storage("kvk parse: " + cause) when the reply
// is not JSON.
std::string answer_from_reply(std::string_view reply_body, const std::string& number);

}  // namespace brevanto::kvk
