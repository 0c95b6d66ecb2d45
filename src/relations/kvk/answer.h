#pragma once
// The lookup answer that the front-end copies into a relation form, built from the register's
// search reply: {"kvk_nummer", "naam", "rechtsvorm", "straat", "postcode", "plaats", "land"},
// every member but kvk_nummer only when the reply supplied it (never null), as kvk/wire.h writes it.

#include <optional>
#include <string>
#include <string_view>

namespace brevanto::kvk {

struct KvkAnswer {
  std::string kvk_nummer;
  std::optional<std::string> naam;
  std::optional<std::string> rechtsvorm;
  std::optional<std::string> straat;  // the street with the house number
  std::optional<std::string> postcode;
  std::optional<std::string> plaats;
  std::optional<std::string> land;
};

// The number of a lookup request: nr without surrounding white space, when that is exactly
// eight ASCII digits; nothing otherwise.
std::optional<std::string> kvk_number(std::string_view nr);

// The answer. The results are the reply's "resultaten", else those under "_embedded"; only the
// first result counts, and of its "adressen" the first "bezoekadres" (else the first address).
// Throws DomainError::storage("kvk parse: " + cause) when the reply is not JSON.
KvkAnswer answer_from_reply(std::string_view reply_body, const std::string& number);

}  // namespace brevanto::kvk
