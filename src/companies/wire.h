#pragma once
// A company creation or change held back by an approval rule: stored as JSON text in
// the pending change's payload_json and applied once the change is approved.
//   creation: {"id":..,"name":..}
//   change:   all nine members in order; name "" and null members for what the
//             company change request did not send.
// The reader takes the members in any order, skips unknown ones (also other spellings
// of known ones), and takes null for an optional member as absent.

#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"

namespace brevanto::companies {

struct CompanyPayload {
  std::string id;
  std::string name;  // "" in the change form: keep the name
  std::optional<std::string> tax_ident;
  std::optional<std::string> tax_registration_country;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> kvk_number;  // kept in the company's setting company_kvk

  friend bool operator==(const CompanyPayload&, const CompanyPayload&) = default;
};

// The body of the company change request (PUT on a company).
struct UpdateCompanyBody {
  std::optional<std::string> name;
  std::optional<std::string> tax_ident;
  std::optional<std::string> tax_registration_country;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> postal_code;
  std::optional<std::string> country;
  std::optional<std::string> kvk_number;

  friend bool operator==(const UpdateCompanyBody&, const UpdateCompanyBody&) = default;
};

// The creation form.
std::string company_creation_payload(std::string_view id, std::string_view name);
// The change form for the company `id` from the change request's body.
std::string company_change_payload(std::string_view id, const UpdateCompanyBody& body);

}  // namespace brevanto::companies

namespace brevanto::json {

template <>
struct JsonRecord<companies::CompanyPayload> {
  using T = companies::CompanyPayload;
  static constexpr std::string_view name = "CompanyPayload";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::tax_ident>("tax_ident"),
      field<&T::tax_registration_country>("tax_registration_country"),
      field<&T::street>("street"),
      field<&T::city>("city"),
      field<&T::postal_code>("postal_code"),
      field<&T::country>("country"),
      field<&T::kvk_number>("kvk_number"),
  };
};

template <>
struct JsonRecord<companies::UpdateCompanyBody> {
  using T = companies::UpdateCompanyBody;
  static constexpr std::string_view name = "UpdateCompanyBody";
  static constexpr MemberDesc members[] = {
      field<&T::name>("name"),
      field<&T::tax_ident>("tax_ident"),
      field<&T::tax_registration_country>("tax_registration_country"),
      field<&T::street>("street"),
      field<&T::city>("city"),
      field<&T::postal_code>("postal_code"),
      field<&T::country>("country"),
      field<&T::kvk_number>("kvk_number"),
  };
};

}  // namespace brevanto::json
