#pragma once
// Stakeholders and their profit share per fiscal year. The company is the one the caller was
// admitted to; every statement is limited to it. Percentages and amounts are checked as
// decimals and stored as sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/partner_model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// Validation "Invalid stakeholder role '<role>' (must be one of: owner, partner, ...)" unless
// the role is one of the seven exactly (case and blanks count).
void validate_stakeholder_role(std::string_view role);

std::vector<Stakeholder> list_stakeholders(const storage::SqliteStorage& storage, const std::string& company_id);
// The new id. Validation for a blank name ("error.annual_report.name_required"), a role or a
// percentage that does not read; Storage from the insert.
std::string create_stakeholder(const storage::SqliteStorage& storage, const std::string& company_id,
                               const CreateStakeholderBody& body);
// NotFound before any other check; then the checks of the create on the resulting row.
void update_stakeholder(const storage::SqliteStorage& storage, const std::string& company_id,
                        const UpdateStakeholderBody& body);
// NotFound when the company has no such stakeholder; its profit shares go with it.
void delete_stakeholder(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id);

std::vector<ProfitShareRow> list_profit_shares(const storage::SqliteStorage& storage, const std::string& company_id,
                                               std::optional<std::int32_t> fiscal_year);
// The id of the row of (company, stakeholder, year), inserted or replaced, its fixed interest
// in cents (core::book_amount). Validation for a blank stakeholder id or a decimal that does
// not read; a stakeholder that is not the company's is refused as a missing one is:
// storage::invalid_reference naming stakeholder_id.
std::int64_t save_profit_share(const storage::SqliteStorage& storage, const std::string& company_id,
                               const ProfitShareRow& row);
// NotFound {"ProfitShare", id} when the company has no such row.
void delete_profit_share(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id);

}  // namespace brevanto::annual_report
