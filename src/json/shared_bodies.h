#pragma once
// Request-body shapes that the route groups of several subsystems share, as codec building
// blocks: the body that names only a company (CompanyOnlyBody), the deletion of one record
// by its text id (IdPayload), and the import (ModeDataBody) and item-list (ItemsBody) forms.
// Body types of the same shape share one member table but keep their own names in
// refusals ("struct RunBody"); the subsystems declare those names beside their other
// bodies, in their own wire headers.
//
// A company_id member names the company the action is for; the route checks it with
// api::body_company before it reads or writes anything.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace brevanto::json {

using OptText = std::optional<std::string>;

// ---- company-only bodies ----------------------------------------------------------

template <class Name>
struct CompanyOnlyBody {
  OptText company_id;

  friend bool operator==(const CompanyOnlyBody&, const CompanyOnlyBody&) = default;
};

template <class Name>
struct JsonRecord<CompanyOnlyBody<Name>> {
  using T = CompanyOnlyBody<Name>;
  static constexpr std::string_view name = Name::value;
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id")};
};

// ---- one record by its text id ----------------------------------------------------

// The delete bodies of the analysis, groups, approval-rule and custom-report routes.
struct IdPayload {
  std::string id;
  OptText company_id;

  friend bool operator==(const IdPayload&, const IdPayload&) = default;
};

template <>
struct JsonRecord<IdPayload> {
  using T = IdPayload;
  static constexpr std::string_view name = "IdPayload";
  static constexpr MemberDesc members[] = {field<&T::id>("id"), field<&T::company_id>("company_id")};
};

// ---- imports and item lists: the bodies of two subsystems share each member table ------

// Kind: name (the body's name in refusals) and Data (the type of `data`).
template <class Kind>
struct ModeDataBody {
  OptText company_id;
  std::string mode = "merge";
  typename Kind::Data data;

  friend bool operator==(const ModeDataBody&, const ModeDataBody&) = default;
};

// Kind: name and Item (the element type of `items`).
template <class Kind>
struct ItemsBody {
  OptText company_id;
  std::vector<typename Kind::Item> items;

  friend bool operator==(const ItemsBody&, const ItemsBody&) = default;
};

template <class Kind>
struct JsonRecord<ModeDataBody<Kind>> {
  using T = ModeDataBody<Kind>;
  static constexpr std::string_view name = Kind::name;
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::mode>("mode", kDefaulted),
      field<&T::data>("data"),
  };
};

template <class Kind>
struct JsonRecord<ItemsBody<Kind>> {
  using T = ItemsBody<Kind>;
  static constexpr std::string_view name = Kind::name;
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::items>("items")};
};

}  // namespace brevanto::json
