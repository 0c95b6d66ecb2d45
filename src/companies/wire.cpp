#include "companies/wire.h"

namespace brevanto::companies {

std::string company_creation_payload(std::string_view id, std::string_view name) {
  json::Writer w;
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("name");
  w.string(name);
  w.end_object();
  return w.take();
}

std::string company_change_payload(std::string_view id, const UpdateCompanyBody& body) {
  return json::to_json(CompanyPayload{
      std::string(id),
      body.name.value_or(""),
      body.tax_ident,
      body.tax_registration_country,
      body.street,
      body.city,
      body.postal_code,
      body.country,
      body.kvk_number,
  });
}

}  // namespace brevanto::companies
