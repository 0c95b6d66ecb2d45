#pragma once
// The report layout of a company: its sections, the accounts mapped to them and its texts.
// The company is the one the caller was admitted to; every statement is limited to it.
//
// An account of a company is in at most one section: each write of a mapping takes the
// account out of its other sections in the same database transaction, so two requests at
// once cannot leave it in two.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/layout_model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// Validation "Invalid parent '<parent>' (must be one of: balance_assets, ...)" unless the
// text is one of the seven parents exactly.
void validate_section_parent(std::string_view parent);

std::vector<AnnualReportSection> list_sections(const storage::SqliteStorage& storage, const std::string& company_id,
                                               const OptText& parent);
// The new id. Validation for the parent, then "error.annual_report.label_required" for a
// blank label (stored untrimmed); Storage from the insert.
std::int64_t create_section(const storage::SqliteStorage& storage, const std::string& company_id,
                            const CreateSectionBody& body);
// NotFound before any other check; then the parent when given, then Validation "label is
// required" for a blank resulting label.
void update_section(const storage::SqliteStorage& storage, const std::string& company_id,
                    const UpdateSectionBody& body);
// NotFound when the company has no such section; its mappings go with it.
void delete_section(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id);
// One transaction: every sort order or none. Ids of no section of the company change nothing.
void reorder_sections(const storage::SqliteStorage& storage, const std::string& company_id,
                      std::span<const ReorderItem> items);

std::vector<SectionAccount> list_section_accounts(const storage::SqliteStorage& storage,
                                                  const std::string& company_id, std::int64_t section_id);
// Each mapping names its (admitted) company. Validation "account_id is required" when any
// account is blank, before anything is read; NotFound {"AnnualReportSection", id} when a
// section is not its company's. All mappings in one transaction: all or none.
void put_section_accounts(const storage::SqliteStorage& storage, std::span<const SectionAccount> mappings);
// NotFound {"AnnualReportSectionAccount", "<section>/<account>"} when there is no such mapping.
void remove_section_account(const storage::SqliteStorage& storage, const std::string& company_id,
                            std::int64_t section_id, const std::string& account_id);

// By key.
std::vector<ReportText> list_report_texts(const storage::SqliteStorage& storage, const std::string& company_id);
// Validation "key is required" for a blank key; key and value are stored as sent.
void save_report_text(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& key,
                      const std::string& value);

}  // namespace brevanto::annual_report
