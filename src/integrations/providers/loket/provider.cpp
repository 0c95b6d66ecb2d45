/*
 * Connects the Loket payroll API to the shared payroll code. The test asks "/me", which needs only
 * the API key, so it can pass while the salary administration is still unset; the sync requires
 * both. The sync derives its month from the last cursor, requests that month's totals and leaves
 * judging and storing the answer to the shared payroll step.
 */
#include "integrations/providers/loket/provider.h"

#include <nlohmann/json.hpp>

#include "integrations/provider_config_wire.h"
#include "integrations/providers/payroll/payroll.h"

namespace brevanto::integrations::providers {
namespace {

// Ties each payroll figure to Loket's own member name; the shared storing step receives this table
// together with the answer.
constexpr PayrollMembers kLoketMembers{
    .gross_salary = "grossSalary",
    .employer_social_contributions = "employerSocialContributions",
    .employer_pension_contribution = "employerPensionContribution",
    .holiday_allowance_accrual = "holidayAllowanceAccrual",
    .wage_tax = "wageTax",
    .total_pension_contribution = "totalPensionContribution",
    .net_salary = "netSalary",
    .employee_count = "employeeCount",
};

std::vector<std::string> loket_bearer(const std::string& key) { return {"Authorization: Bearer " + key}; }

}  // namespace

ProviderBase loket_base_url(const nlohmann::ordered_json& config) {
  // An empty mock_base_url keeps the fixed Loket address.
  return provider_base_url(config, kLoketApi, MockBase::OnlyNonEmptyReplaces);
}

std::vector<FieldSpec> LoketProvider::credential_fields() const {
  return {{"api_key", "integrations.field.api_key", "integrations.help.loket_api_key", FieldKind::Password, {}, true,
           std::nullopt}};
}

std::vector<FieldSpec> LoketProvider::config_fields() const {
  std::vector<FieldSpec> fields = {{"salary_administration_id", "integrations.field.salary_administration_id",
                                    "integrations.help.salary_administration_id", FieldKind::Text, {}, true,
                                    std::nullopt}};
  // Appended after the administration field, so that one comes first in the list.
  for (FieldSpec& field : payroll_account_fields(true)) fields.push_back(std::move(field));
  return fields;
}

void LoketProvider::test(const SyncContext& context) const {
  const std::string key = required_credential(context.credentials, "api_key");
  const ProviderBase base = loket_base_url(context.config);
  const ProviderClient client = provider_http_client(limits_, base.is_fixed, context.address_check);
  const net::Response answer = provider_get(client, base.url + "/me", loket_bearer(key), key);
  if (is_success(answer.status)) return;
  // A rejected key gets its own error kind, so it can be told apart from other failing statuses.
  if (answer.status == 401) throw IntegrationError(IntegrationError::Kind::InvalidCredentials, "Loket API-key afgewezen (401)");
  throw payroll_status_error("Loket", "/me", answer.status);
}

SyncOutcome LoketProvider::sync(const SyncContext& context) const {
  const std::string key = required_credential(context.credentials, "api_key");
  const ProviderBase base = loket_base_url(context.config);
  const LoketConfig config = config_view<LoketConfig>(context.config);
  // Absent and empty are refused alike, before a request is made; an empty id would leave an empty
  // segment in the path.
  if (!config.salary_administration_id || config.salary_administration_id->empty()) {
    throw IntegrationError::config("salary_administration_id missing");
  }
  // Refers into the local config, which therefore has to stay alive and unchanged until the answer
  // has been stored.
  const std::string& administration = *config.salary_administration_id;
  const PayrollPeriod period = next_payroll_period(context.last_cursor);
  // For March 2025 the query reads "year=2025&month=03". The administration id is user input, so
  // it is encoded to remain a single path segment.
  const std::string url = base.url + "/salaryadministrations/" + percent_encode(administration) +
                          "/monthly-totals?year=" + std::to_string(period.year) + "&month=" + two_digit_month(period);
  const ProviderClient client = provider_http_client(limits_, base.is_fixed, context.address_check);
  const net::Response answer = provider_get(client, url, loket_bearer(key), key);
  // Passed on whatever its status. The administration id goes along unencoded, as configured; the
  // encoded form is just for the URL.
  return store_rest_payroll_answer(context, {"loket", "Loket", "/monthly-totals", kLoketMembers}, answer,
                                   administration, period, key);
}

}  // namespace brevanto::integrations::providers
