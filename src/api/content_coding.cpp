#include "api/content_coding.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/unicode.h"

namespace brevanto::api {
namespace {

constexpr int kFull = 1000;  // weights in thousandths

// The weight of "q=<qvalue>" in thousandths: "0" or "1", then a point and at most three digits,
// none but zeros after a "1". Nothing when the text is no such weight.
std::optional<int> read_weight(std::string_view text) {
  text = core::trim_ascii(text);
  if (text.size() < 3 || (text[0] != 'q' && text[0] != 'Q') || text[1] != '=') return std::nullopt;
  const std::string_view value = text.substr(2);
  if (value[0] != '0' && value[0] != '1') return std::nullopt;
  int weight = (value[0] - '0') * kFull;
  if (value.size() == 1) return weight;
  if (value[1] != '.' || value.size() > 5) return std::nullopt;
  int place = kFull / 10;
  for (const char c : value.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    weight += (c - '0') * place;
    place /= 10;
  }
  if (weight > kFull) return std::nullopt;
  return weight;
}

struct Weights {
  std::optional<int> gzip;
  std::optional<int> identity;
  std::optional<int> any;  // "*"
};

void take_lower(std::optional<int>& slot, int weight) { slot = std::min(slot.value_or(weight), weight); }

// One member of the list: a coding, optionally ";" and its weight.
void read_member(std::string_view member, Weights& weights) {
  const std::size_t semicolon = member.find(';');
  const std::string_view coding = core::trim_ascii(member.substr(0, semicolon));
  if (coding.empty()) return;  // an empty member of the list
  std::optional<int> weight = kFull;
  if (semicolon != std::string_view::npos) weight = read_weight(member.substr(semicolon + 1));
  if (!weight) return;
  if (header_name_equals(coding, "gzip") || header_name_equals(coding, "x-gzip")) {
    take_lower(weights.gzip, *weight);
  } else if (header_name_equals(coding, "identity")) {
    take_lower(weights.identity, *weight);
  } else if (coding == "*") {
    take_lower(weights.any, *weight);
  }
}

// Calls on_member for each member of a comma-separated list.
template <class OnMember>
void for_each_member(std::string_view list, OnMember&& on_member) {
  while (true) {
    const std::size_t comma = list.find(',');
    on_member(list.substr(0, comma));
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

ContentCoding reply_coding(const Headers& request_headers) {
  Weights weights;
  for (const Header& h : request_headers) {
    if (!header_name_equals(h.name, "accept-encoding")) continue;
    for_each_member(h.value, [&](std::string_view member) { read_member(member, weights); });
  }
  const int gzip = weights.gzip.value_or(weights.any.value_or(0));
  // Unweighted, identity is acceptable without competing: the reply when nothing else is.
  const std::optional<int> identity = weights.identity ? weights.identity : weights.any;
  return gzip > 0 && gzip >= identity.value_or(0) ? ContentCoding::gzip : ContentCoding::identity;
}

void vary_on_accept_encoding(Headers& reply_headers) {
  Header* first = nullptr;
  for (Header& h : reply_headers) {
    if (!header_name_equals(h.name, "vary")) continue;
    bool named = false;
    for_each_member(h.value, [&](std::string_view member) {
      member = core::trim_ascii(member);
      named = named || member == "*" || header_name_equals(member, "accept-encoding");
    });
    if (named) return;
    if (first == nullptr) first = &h;
  }
  if (first == nullptr) {
    reply_headers.push_back({"Vary", "accept-encoding"});
  } else {
    first->value += ", accept-encoding";
  }
}

}  // namespace brevanto::api
