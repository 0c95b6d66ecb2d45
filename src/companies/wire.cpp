/*
 * Builds the payloads of held company creations and changes, and checks the workflow status texts
 * at compile time.
 */
#include "companies/wire.h"

#include <algorithm>

#include "companies/workflow.h"
#include "core/unicode.h"

namespace brevanto::companies {

// The comparison includes order, so a status must be added at the same position in both lists.
static_assert(std::ranges::equal(json::JsonEnum<WorkflowStatus>::texts, WORKFLOW_STATUSES),
              "the documented workflow statuses are those set_workflow_status takes");

std::string company_creation_payload(std::string_view id, std::string_view name) {
  return json::to_json(CreateCompanyBody{std::string(id), std::string(name)});
}

CompanyPayload company_change_payload(std::string_view id, const UpdateCompanyBody& body) {
  // Values go by position, and swapped optional texts would still compile.
  return CompanyPayload{
      std::string(id),
      std::string(core::trim(body.name.value_or(""))),
      body.tax_ident,
      body.tax_registration_country,
      body.street,
      body.city,
      body.postal_code,
      body.country,
      body.kvk_number,
  };
}

}  // namespace brevanto::companies
