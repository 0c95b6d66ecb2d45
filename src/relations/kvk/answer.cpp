/*
 * Reads a company's name, legal form and address from a JSON reply into a KvkAnswer. Only the
 * first result counts, and of it one address. A member that is missing or of another type leaves
 * its field empty, so only a body that is not JSON is an error. The number in the answer is the
 * caller's, not one read from the reply.
 */
#include "relations/kvk/answer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::kvk {
namespace {

using Json = nlohmann::json;

// The pointer leads into the object and lasts only as long as it does. Null for anything but an
// object lets lookups be chained without type checks.
const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Callers take front() of the result, which needs at least one element.
const Json* non_empty_array(const Json* value) {
  return value != nullptr && value->is_array() && !value->empty() ? value : nullptr;
}

// An empty "resultaten" at the top counts as missing, so the one under "_embedded" is still tried.
const Json* results_of(const Json& reply) {
  if (const Json* top = non_empty_array(member(reply, "resultaten"))) return top;
  if (const Json* embedded = member(reply, "_embedded")) return non_empty_array(member(*embedded, "resultaten"));
  return nullptr;
}

// The visiting address, else the first address; nothing without addresses.
const Json* address_of(const Json& result) {
  const Json* addresses = non_empty_array(member(result, "adressen"));
  if (addresses == nullptr) return nullptr;
  const auto visiting = std::find_if(addresses->begin(), addresses->end(), [](const Json& address) {
    return text_member(address, "type") == "bezoekadres";
  });
  return visiting != addresses->end() ? &*visiting : &addresses->front();
}

// A whole number that fits 64 signed bits, written in decimal, or a text as it stands.
std::optional<std::string> house_number(const Json& address) {
  const Json* value = member(address, "huisnummer");
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  // Must come before the signed case: is_number_integer is true for unsigned values too, and one
  // above the signed maximum would come out wrong there. A fraction such as 12.5 matches neither
  // and gives nothing.
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::to_string(n);
  }
  if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
  return std::nullopt;
}

KvkAnswer build_kvk_answer(const Json& reply, const std::string& number) {
  KvkAnswer answer;
  answer.kvk_nummer = number;
  if (const Json* results = results_of(reply)) {
    const Json& first = results->front();
    answer.naam = text_member(first, "handelsnaam");
    // Used only when "handelsnaam" is missing or no text; an empty text there is kept.
    if (!answer.naam) answer.naam = text_member(first, "naam");
    answer.rechtsvorm = text_member(first, "rechtsvorm");
    if (const Json* address = address_of(first)) {
      // The house number is joined only to a street: "Dam" and 1 give "Dam 1", a street alone
      // stays "Dam", and a number without a street is dropped.
      if (auto street = text_member(*address, "straatnaam")) {
        const std::optional<std::string> nr = house_number(*address);
        answer.straat = nr && !nr->empty() ? *street + " " + *nr : *street;
      }
      answer.postcode = text_member(*address, "postcode");
      answer.plaats = text_member(*address, "plaats");
      answer.land = text_member(*address, "land");
    }
  }
  return answer;
}

}  // namespace

std::optional<std::string> kvk_number(std::string_view nr) {
  const std::string_view trimmed = core::trim(nr);
  // Stays text so that leading zeros survive: " 01234567 " gives "01234567", while seven digits
  // give nothing.
  if (trimmed.size() != 8) return std::nullopt;
  if (!std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::string(trimmed);
}

KvkAnswer answer_from_reply(std::string_view reply_body, const std::string& number) {
  Json reply;
  try {
    reply = Json::parse(reply_body);
  } catch (const Json::exception& e) {
    throw core::DomainError::storage(std::string("kvk parse: ") + e.what());
  }
  return build_kvk_answer(reply, number);
}

}  // namespace brevanto::kvk
