/*
 * Connects the Employes payroll API to the shared payroll code. Both the test and the sync read
 * the API key and company id before any request, so incomplete settings fail without network
 * traffic. The test judges the answer's status itself, whereas the sync picks a month from the
 * last cursor, fetches that month's totals and hands the raw answer to the shared storing step.
 */
#include "integrations/providers/employes/provider.h"

#include <nlohmann/json.hpp>

#include "integrations/provider_config_wire.h"
#include "integrations/providers/payroll/payroll.h"

namespace brevanto::integrations::providers {
namespace {

// Ties each payroll figure to the member name Employes uses for it; a wrong name here compiles
// without complaint, so check changes against a real answer.
constexpr PayrollMembers kEmployesMembers{
    .gross_salary = "grossWages",
    .employer_social_contributions = "employerContributions",
    .employer_pension_contribution = "employerPension",
    .holiday_allowance_accrual = "holidayPayReservation",
    .wage_tax = "payrollTax",
    .total_pension_contribution = "pensionTotal",
    .net_salary = "netPayable",
    .employee_count = "employeeCount",
};

std::vector<std::string> bearer(const std::string& key) { return {"Authorization: Bearer " + key}; }

}  // namespace

ProviderBase employes_base_url(const nlohmann::ordered_json& config) {
  return provider_base_url(config, kEmployesApi, MockBase::OnlyNonEmptyReplaces);
}

std::string employes_company_id(const nlohmann::ordered_json& config) {
  const EmployesConfig view = config_view<EmployesConfig>(config);
  if (!view.company_id || view.company_id->empty()) throw IntegrationError::config("company_id missing");
  return *view.company_id;
}

std::vector<FieldSpec> EmployesProvider::credential_fields() const {
  return {{"api_key", "integrations.field.api_key", "integrations.help.employes_api_key", FieldKind::Password, {}, true,
           std::nullopt}};
}

std::vector<FieldSpec> EmployesProvider::config_fields() const {
  std::vector<FieldSpec> fields = {{"company_id", "integrations.employes.field.company_id",
                                    "integrations.employes.help.company_id", FieldKind::Text, {}, true, std::nullopt}};
  // The fields are moved out of the returned temporary, which the range-for keeps alive until the
  // loop ends.
  for (FieldSpec& field : payroll_account_fields(false)) fields.push_back(std::move(field));
  return fields;
}

void EmployesProvider::test(const SyncContext& context) const {
  const std::string key = required_credential(context.credentials, "api_key");
  const std::string company = employes_company_id(context.config);
  const ProviderBase base = employes_base_url(context.config);
  const ProviderClient client = provider_http_client(limits_, base.is_fixed, context.address_check);
  // The company id is typed by users, so it is percent-encoded: an id such as "a/b" becomes
  // "a%2Fb" and stays one path segment.
  const net::Response answer = provider_get(client, base.url + "/companies/" + percent_encode(company), bearer(key), key);
  if (is_success(answer.status)) return;
  // Only 401 is reported as a bad credential; other failures, such as a 404 for an unknown
  // company, go through the payroll status error below.
  if (answer.status == 401) {
    throw IntegrationError(IntegrationError::Kind::InvalidCredentials, "Employes API-key afgewezen (401)");
  }
  throw payroll_status_error("Employes", "/companies", answer.status);
}

SyncOutcome EmployesProvider::sync(const SyncContext& context) const {
  const std::string key = required_credential(context.credentials, "api_key");
  const std::string company = employes_company_id(context.config);
  const ProviderBase base = employes_base_url(context.config);
  const PayrollPeriod period = next_payroll_period(context.last_cursor);
  // For March 2025 the path ends in "/payruns/2025-03/totals"; the month needs its leading zero.
  const std::string url = base.url + "/companies/" + percent_encode(company) + "/payruns/" +
                          std::to_string(period.year) + "-" + two_digit_month(period) + "/totals";
  const ProviderClient client = provider_http_client(limits_, base.is_fixed, context.address_check);
  const net::Response answer = provider_get(client, url, bearer(key), key);
  // The status has not been looked at yet: error answers are passed on too, including the 404 of a
  // pay run that does not exist yet.
  return store_rest_payroll_answer(context, {"employes", "Employes", "/payruns", kEmployesMembers}, answer, company,
                                   period, key);
}

}  // namespace brevanto::integrations::providers
