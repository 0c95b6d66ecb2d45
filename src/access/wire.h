#pragma once
// Request bodies of the user-group and two-factor routes.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace brevanto::access {

using OptText = std::optional<std::string>;

struct GroupCreatePayload {  // POST /groups/create
  OptText company_id;
  std::string name;
  OptText description;
  std::vector<std::string> permissions;

  friend bool operator==(const GroupCreatePayload&, const GroupCreatePayload&) = default;
};

struct GroupUpdatePayload {  // POST /groups/update: members left out stay unchanged
  std::string id;
  OptText company_id;
  OptText name;
  OptText description;

  friend bool operator==(const GroupUpdatePayload&, const GroupUpdatePayload&) = default;
};

// POST /auth/totp/setup reads this optionally: a body that fails to read, or none, is
// handled like {}; any object is accepted and its members skipped.
struct TotpSetupBody {
  friend bool operator==(const TotpSetupBody&, const TotpSetupBody&) = default;
};

}  // namespace brevanto::access

namespace brevanto::json {

template <>
struct JsonRecord<access::GroupCreatePayload> {
  using T = access::GroupCreatePayload;
  static constexpr std::string_view name = "CreatePayload";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::permissions>("permissions", kDefaulted),
  };
};

template <>
struct JsonRecord<access::GroupUpdatePayload> {
  using T = access::GroupUpdatePayload;
  static constexpr std::string_view name = "UpdatePayload";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
  };
};

template <>
struct JsonRecord<access::TotpSetupBody> {
  static constexpr std::string_view name = "TotpSetupBody";
  static constexpr std::array<MemberDesc, 0> members{};
};

}  // namespace brevanto::json
