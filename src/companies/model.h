#pragma once
// The records of the company administration: a company as the lists show it, as it is read
// on its own, the accountant's dashboard and what a purge removed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"

namespace brevanto::companies {

using OptText = std::optional<std::string>;

// One company of the list.
struct CompanySummary {
  std::string id;
  std::string name;
  std::string created_at;
  OptText parent_company_id;
  bool is_scenario = false;
  OptText scenario_label;
  std::string workflow_status;
  OptText workflow_status_at;
  OptText workflow_note;
};

// One company read on its own; kvk_number is its own setting company_kvk, when not empty.
struct CompanyDetail {
  std::string id;
  std::string name;
  OptText tax_ident;
  std::string tax_registration_country;
  OptText street;
  OptText city;
  OptText postal_code;
  std::string country;
  std::string created_at;
  OptText kvk_number;
};

// The companies a caller may see: every company, or only those listed.
struct Visibility {
  std::optional<std::vector<std::string>> only;  // nullopt: every company

  static Visibility every() { return {}; }
  static Visibility of(std::vector<std::string> ids) { return {std::move(ids)}; }
  bool sees(const std::string& id) const;
};

// A company's bookings by review status.
struct ReviewCounts {
  std::int64_t open = 0;
  std::int64_t question = 0;
  std::int64_t approved = 0;
  std::int64_t total = 0;
};

struct DashboardItem {
  std::string id;
  std::string name;
  ReviewCounts review;
  std::optional<std::int64_t> vat_deadline_days;
  std::string workflow_status;
  OptText workflow_status_at;
  OptText workflow_note;
  std::int64_t minutes_this_month = 0;
};

struct Dashboard {
  core::Date as_of;
  std::vector<DashboardItem> items;
};

// The rows a company had in the core tables just before its purge.
struct PurgeCounts {
  std::int64_t relaties = 0;
  std::int64_t rekeningen = 0;
  std::int64_t boekingen = 0;
  std::int64_t boekingsregels = 0;
  std::int64_t dagboeken = 0;
  std::int64_t btw_codes = 0;
  std::int64_t documenten = 0;
};

// A workflow status as it was just set.
struct WorkflowStamp {
  std::string id;
  std::string workflow_status;
  std::string workflow_status_at;
};

}  // namespace brevanto::companies
