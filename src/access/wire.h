#pragma once
// The wire forms of access: the request bodies of the user-group and two-factor routes, and the
// records the administrators' lists carry (users with their companies and groups, API keys,
// groups with their keys and members).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/groups.h"
#include "access/model.h"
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

template <>
struct JsonRecord<access::UserGroup> {
  using T = access::UserGroup;
  static constexpr std::string_view name = "UserGroup";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::company_id>("company_id"),
  };
};

template <>
struct JsonRecord<access::UserListing> {
  using T = access::UserListing;
  static constexpr std::string_view name = "UserListing";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::username>("username"),
      field<&T::display_name>("display_name"),
      field<&T::active>("active"),
      field<&T::created_at>("created_at"),
      field<&T::email>("email"),
      field<&T::totp_enabled>("totp_enabled"),
      field<&T::companies>("companies"),
      field<&T::groups>("groups"),
  };
};

template <>
struct JsonRecord<access::ApiKeyListing> {
  using T = access::ApiKeyListing;
  static constexpr std::string_view name = "ApiKeyListing";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::company_id>("company_id"),
      field<&T::active>("active"),
      field<&T::created_at>("created_at"),
      field<&T::username>("username"),
  };
};

template <>
struct JsonRecord<access::GroupSummary> {
  using T = access::GroupSummary;
  static constexpr std::string_view name = "GroupSummary";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::is_system>("is_system"),
      field<&T::created_at>("created_at"),
      field<&T::member_count>("member_count"),
      field<&T::permission_count>("permission_count"),
  };
};

template <>
struct JsonRecord<access::GroupMember> {
  using T = access::GroupMember;
  static constexpr std::string_view name = "GroupMember";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::username>("username"),
      field<&T::display_name>("display_name"),
  };
};

template <>
struct JsonRecord<access::GroupDetail> {
  using T = access::GroupDetail;
  static constexpr std::string_view name = "GroupDetail";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::is_system>("is_system"),
      field<&T::created_at>("created_at"),
      field<&T::permissions>("permissions"),
      field<&T::members>("members"),
  };
};

}  // namespace brevanto::json
