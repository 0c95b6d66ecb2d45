#pragma once
// A member of an update body whose absence and null differ: absent leaves the stored value as
// it is, null removes it, a value replaces it. In a member table:
//
//   patch_field<&T::description>("description")
//
// which may be absent (also at the end of the array form) and is left out when not given.

#include <optional>
#include <string_view>

#include "json/record.h"

namespace brevanto::json {

template <class T>
struct Patch {
  bool given = false;
  std::optional<T> value;  // empty when given as null

  friend bool operator==(const Patch&, const Patch&) = default;
};

template <auto Ptr>
constexpr MemberDesc patch_field(std::string_view name) {
  using C = typename detail::MemberOf<Ptr>::Class;
  MemberDesc desc = field<Ptr>(name, kDefaulted | kOmitWhenAbsent);
  desc.present = [](const void* o) { return (static_cast<const C*>(o)->*Ptr).given; };
  return desc;
}

// A patch member of a date or an amount, read as date_field and amount_field read one.
template <auto Ptr, RoadRefusal Refusal = &shared_refusal>
constexpr MemberDesc patch_date_field(std::string_view name) {
  MemberDesc desc = patch_field<Ptr>(name);
  desc.read = date_field<Ptr, Refusal>(name).read;
  return desc;
}
template <auto Ptr, RoadRefusal Refusal = &shared_refusal>
constexpr MemberDesc patch_amount_field(std::string_view name) {
  MemberDesc desc = patch_field<Ptr>(name);
  desc.read = amount_field<Ptr, Refusal>(name).read;
  return desc;
}

template <class T>
struct JsonCustom<Patch<T>> {
  using Schema = std::optional<T>;
  static void read(Reader& r, Patch<T>& out) {
    out.given = true;
    if (r.take_null()) {
      out.value.reset();
    } else {
      read_value(r, out.value.emplace());
    }
  }
  static void write(Writer& w, const Patch<T>& patch) { write_value(w, patch.value); }
};

}  // namespace brevanto::json
