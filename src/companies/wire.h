#pragma once
// The wire forms of the company administration: the request bodies and queries of the
// companies group, its replies, and the payload of a held company change.
//
// A company creation or change held back by an approval rule is stored as JSON text in the
// pending change's payload_json and applied once the change is approved:
//   creation: {"id":..,"name":..}, both as sent
//   change:   all nine members in order; the trimmed name ("" when none usable was sent),
//             the other members as sent and null for what the request did not send.
// The reader takes the members in any order, skips unknown ones (also other spellings
// of known ones), and takes null for an optional member as absent.

#include <optional>
#include <string>
#include <string_view>

#include "companies/model.h"
#include "json/query.h"
#include "json/record.h"
#include "json/shared_replies.h"

namespace brevanto::companies {

struct CreateCompanyBody {
  std::string id;
  std::string name;
};

// The texts of a workflow status (WORKFLOW_STATUSES), which set_workflow_status judges.
enum class WorkflowStatus { Active, Intake, AwaitingData, InProgress, ReadyForReview, Approved, Submitted, Closed };

struct WorkflowBody {
  std::string status;
  std::optional<std::string> note;
};

// The one text that confirms a purge.
enum class PurgeConfirmation { Yes };

struct PurgeQuery {
  std::string company_id;
  std::optional<std::string> confirm;
};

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
CompanyPayload company_change_payload(std::string_view id, const UpdateCompanyBody& body);

// The replies; a workflow status set answers its WorkflowStamp.
using CompanyList = json::Items<CompanySummary, "CompanyList">;

struct CompanyUpdated {
  std::string id;
};

struct CompanyPurged {
  std::string company_id;
  PurgeCounts deleted;
};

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
struct JsonRecord<companies::CreateCompanyBody> {
  using T = companies::CreateCompanyBody;
  static constexpr std::string_view name = "CreateCompanyBody";
  static constexpr MemberDesc members[] = {field<&T::id>("id"), field<&T::name>("name")};
};

template <>
struct JsonEnum<companies::WorkflowStatus> {
  static constexpr std::string_view texts[] = {"active",           "intake",   "awaiting_data", "in_progress",
                                               "ready_for_review", "approved", "submitted",     "closed"};
};

template <>
struct JsonRecord<companies::WorkflowBody> {
  using T = companies::WorkflowBody;
  static constexpr std::string_view name = "WorkflowBody";
  static constexpr MemberDesc members[] = {documented_as<companies::WorkflowStatus>(field<&T::status>("status")),
                                           field<&T::note>("note")};
};

template <>
struct JsonEnum<companies::PurgeConfirmation> {
  static constexpr std::string_view texts[] = {"YES"};
};

template <>
struct QueryRecord<companies::PurgeQuery> {
  using T = companies::PurgeQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      documented_as<companies::PurgeConfirmation>(query_field<&T::confirm>("confirm")),
  };
};

template <>
struct JsonRecord<companies::CompanySummary> {
  using T = companies::CompanySummary;
  static constexpr std::string_view name = "CompanySummary";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::created_at>("created_at"),
      field<&T::parent_company_id>("parent_company_id"),
      field<&T::is_scenario>("is_scenario"),
      field<&T::scenario_label>("scenario_label"),
      field<&T::workflow_status>("workflow_status"),
      field<&T::workflow_status_at>("workflow_status_at"),
      field<&T::workflow_note>("workflow_note"),
  };
};

template <>
struct JsonRecord<companies::CompanyDetail> {
  using T = companies::CompanyDetail;
  static constexpr std::string_view name = "CompanyDetail";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::tax_ident>("tax_ident"),
      field<&T::tax_registration_country>("tax_registration_country"),
      field<&T::street>("street"),
      field<&T::city>("city"),
      field<&T::postal_code>("postal_code"),
      field<&T::country>("country"),
      field<&T::created_at>("created_at"),
      field<&T::kvk_number>("kvk_number"),
  };
};

template <>
struct JsonRecord<companies::ReviewCounts> {
  using T = companies::ReviewCounts;
  static constexpr std::string_view name = "ReviewCounts";
  static constexpr MemberDesc members[] = {
      field<&T::open>("open"),
      field<&T::question>("question"),
      field<&T::approved>("approved"),
      field<&T::total>("total"),
  };
};

template <>
struct JsonRecord<companies::DashboardItem> {
  using T = companies::DashboardItem;
  static constexpr std::string_view name = "DashboardItem";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::review>("review"),
      field<&T::vat_deadline_days>("vat_deadline_days"),
      field<&T::workflow_status>("workflow_status"),
      field<&T::workflow_status_at>("workflow_status_at"),
      field<&T::workflow_note>("workflow_note"),
      field<&T::minutes_this_month>("minutes_this_month"),
  };
};

template <>
struct JsonRecord<companies::Dashboard> {
  using T = companies::Dashboard;
  static constexpr std::string_view name = "Dashboard";
  static constexpr MemberDesc members[] = {field<&T::as_of>("as_of"), field<&T::items>("items")};
};

template <>
struct JsonRecord<companies::PurgeCounts> {
  using T = companies::PurgeCounts;
  static constexpr std::string_view name = "PurgeCounts";
  static constexpr MemberDesc members[] = {
      field<&T::relaties>("relaties"),
      field<&T::rekeningen>("rekeningen"),
      field<&T::boekingen>("boekingen"),
      field<&T::boekingsregels>("boekingsregels"),
      field<&T::dagboeken>("dagboeken"),
      field<&T::btw_codes>("btw_codes"),
      field<&T::documenten>("documenten"),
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

template <>
struct JsonRecord<companies::CompanyUpdated> {
  using T = companies::CompanyUpdated;
  static constexpr std::string_view name = "CompanyUpdated";
  static constexpr MemberDesc members[] = {constant<"updated">("status"), written<&T::id>("id")};
};

template <>
struct JsonRecord<companies::WorkflowStamp> {
  using T = companies::WorkflowStamp;
  static constexpr std::string_view name = "WorkflowStamp";
  static constexpr MemberDesc members[] = {
      constant<"updated">("status"),
      written<&T::id>("id"),
      documented_as<companies::WorkflowStatus>(written<&T::workflow_status>("workflow_status")),
      written<&T::workflow_status_at>("workflow_status_at"),
  };
};

template <>
struct JsonRecord<companies::CompanyPurged> {
  using T = companies::CompanyPurged;
  static constexpr std::string_view name = "CompanyPurged";
  static constexpr MemberDesc members[] = {
      constant<"purged">("status"),
      written<&T::company_id>("company_id"),
      written<&T::deleted>("deleted"),
      constant<"All data for this company has been permanently deleted. Use XAF import to restore from backup.">(
          "message"),
  };
};

}  // namespace brevanto::json
