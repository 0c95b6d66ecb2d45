#pragma once
// The wire forms of the access records the administrators' lists carry: users with their
// companies and groups, API keys, and groups with their keys and members.

#include <string_view>

#include "access/groups.h"
#include "access/model.h"
#include "json/record.h"

namespace brevanto::json {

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
