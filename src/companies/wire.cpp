#include "companies/wire.h"

#include "core/unicode.h"

namespace brevanto::companies {

std::string company_creation_payload(std::string_view id, std::string_view name) {
  return json::to_json(CreateCompanyBody{std::string(id), std::string(name)});
}

CompanyPayload company_change_payload(std::string_view id, const UpdateCompanyBody& body) {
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

std::string workflow_reply_json(const WorkflowStamp& stamp) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("updated");
  w.key("id");
  w.string(stamp.id);
  w.key("workflow_status");
  w.string(stamp.workflow_status);
  w.key("workflow_status_at");
  w.string(stamp.workflow_status_at);
  w.end_object();
  return w.take();
}

std::string purge_reply_json(const std::string& company_id, const PurgeCounts& deleted) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("purged");
  w.key("company_id");
  w.string(company_id);
  w.key("deleted");
  json::write_value(w, deleted);
  w.key("message");
  w.string("All data for this company has been permanently deleted. Use XAF import to restore from backup.");
  w.end_object();
  return w.take();
}

}  // namespace brevanto::companies
