#pragma once
// The SQL of the report layout: sections, their account mappings, the texts and the two rule
// views. Every statement is limited to one company.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "annual_report/layout_model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// By parent (text order), sort_order, id; of one parent when given (any text: an unknown
// one lists nothing).
std::vector<AnnualReportSection> list_section_rows(storage::Connection& conn, const std::string& company_id,
                                                   const OptText& parent);
std::optional<AnnualReportSection> find_section(storage::Connection& conn, const std::string& company_id,
                                                std::int64_t id);
std::int64_t count_sections(storage::Connection& conn, const std::string& company_id);
// The new id; id in the record is not used.
std::int64_t insert_section(storage::Connection& conn, const AnnualReportSection& section);
// Every column but id, company_id and created_at.
void update_section_row(storage::Connection& conn, const AnnualReportSection& section);
// false when the company has no such section. Its mappings go with it.
bool delete_section_row(storage::Connection& conn, const std::string& company_id, std::int64_t id);
// A section of another company is left alone.
void set_section_order(storage::Connection& conn, const std::string& company_id, std::int64_t id,
                       std::int64_t sort_order);

// The first section of the company with exactly this parent and label.
std::optional<std::int64_t> find_section_by_label(storage::Connection& conn, const std::string& company_id,
                                                  const std::string& parent, const std::string& label);
// Deletes the company's mappings, sections and texts.
void clear_layout(storage::Connection& conn, const std::string& company_id);

// By sort_order, then account_id (text order).
std::vector<SectionAccount> list_mapping_rows(storage::Connection& conn, const std::string& company_id,
                                              std::int64_t section_id);
// Every mapping of the company whose section is the company's too, by the section's parent,
// sort_order and id, then the mapping's sort_order and account_id.
std::vector<LabelledMapping> list_labelled_mappings(storage::Connection& conn, const std::string& company_id);
// Removes the account's mappings of the company to other sections, then inserts the mapping
// or rewrites sub_label and sort_order of the one it has: run both inside one transaction.
void put_mapping(storage::Connection& conn, const SectionAccount& mapping);
// false when there was no such mapping.
bool delete_mapping(storage::Connection& conn, const std::string& company_id, std::int64_t section_id,
                    const std::string& account_id);

// By key (byte order).
std::vector<ReportText> list_text_rows(storage::Connection& conn, const std::string& company_id);
// Inserts or replaces the value; updated_at is the database's time.
void upsert_text(storage::Connection& conn, const std::string& company_id, const std::string& key,
                 const std::string& value);

std::vector<SuggestionRule> load_suggestion_rules(storage::Connection& conn, const std::string& company_id);
std::vector<ExclusionRule> load_exclusion_rules(storage::Connection& conn, const std::string& company_id);

}  // namespace brevanto::annual_report
