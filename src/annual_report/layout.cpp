/*
 * Maintains a company's report layout by checking each request and handing the reads and writes to
 * the row functions of the layout store. Single-statement operations borrow a connection for that
 * one call, while those that read before writing or write several rows run in a transaction and
 * commit last. An error thrown before the commit therefore leaves the stored layout as it was. Row
 * functions that report a missing row have that turned into a NotFound error here.
 */
#include "annual_report/layout.h"

#include "annual_report/layout_store.h"
#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::annual_report {
namespace {

// Builds the error without throwing it, so the throw stays visible at each call.
core::DomainError section_not_found(std::int64_t id) {
  return core::DomainError::not_found("AnnualReportSection", std::to_string(id));
}

}  // namespace

// The list for the message is built up during the search and is complete exactly when no parent
// matched. The comparison is exact, so different case or surrounding spaces are refused.
void validate_section_parent(std::string_view parent) {
  std::string listed;
  for (std::string_view known : kReportParents) {
    if (parent == known) return;
    listed += (listed.empty() ? "" : ", ") + std::string(known);
  }
  throw core::DomainError::validation("Invalid parent '" + std::string(parent) + "' (must be one of: " + listed + ")");
}

std::vector<AnnualReportSection> list_sections(const storage::SqliteStorage& storage, const std::string& company_id,
                                               const OptText& parent) {
  // The acquired handle is a temporary that lives until the end of this statement, long enough for
  // the rows to be read.
  return list_section_rows(*storage.acquire(), company_id, parent);
}

std::int64_t create_section(const storage::SqliteStorage& storage, const std::string& company_id,
                            const CreateSectionBody& body) {
  validate_section_parent(body.parent);
  if (core::is_blank(body.label)) throw core::DomainError::validation("error.annual_report.label_required");
  // The id of 0 is a placeholder; the id the caller gets is the one the insert returns. A formula
  // is stored even when calculated is false.
  const AnnualReportSection row{0,
                                company_id,
                                body.parent,
                                body.sort_order.value_or(0),
                                body.label,
                                body.show_detail.value_or(true),
                                body.calculated.value_or(false),
                                body.calculated_formula};
  return insert_section(*storage.acquire(), row);
}

void update_section(const storage::SqliteStorage& storage, const std::string& company_id,
                    const UpdateSectionBody& body) {
  // Read and write as one unit, so two updates at once cannot undo each other's members.
  storage::DbTransaction db = storage.begin();
  std::optional<AnnualReportSection> stored = find_section(db.conn(), company_id, body.id);
  if (!stored) throw section_not_found(body.id);
  // The stored row is the starting point and the members given are laid over it, so the update
  // writes a whole row and absent members keep their values.
  AnnualReportSection row = std::move(*stored);
  if (body.parent) {
    validate_section_parent(*body.parent);
    row.parent = *body.parent;
  }
  if (body.label) row.label = *body.label;
  // Checks the merged label rather than the one sent. A row whose stored label is blank therefore
  // refuses even a change of sort order until a label comes with it.
  if (core::is_blank(row.label)) throw core::DomainError::validation("label is required");
  if (body.sort_order) row.sort_order = *body.sort_order;
  if (body.show_detail) row.show_detail = *body.show_detail;
  if (body.calculated) row.calculated = *body.calculated;
  if (body.calculated_formula) row.calculated_formula = body.calculated_formula;
  update_section_row(db.conn(), row);
  db.commit();
}

void delete_section(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id) {
  if (!delete_section_row(*storage.acquire(), company_id, id)) throw section_not_found(id);
}

void reorder_sections(const storage::SqliteStorage& storage, const std::string& company_id,
                      std::span<const ReorderItem> items) {
  storage::DbTransaction db = storage.begin();
  // Items are applied in the order given, so for an id listed twice the last one stands: 1 and
  // then 3 leaves 3.
  for (const ReorderItem& item : items) set_section_order(db.conn(), company_id, item.id, item.sort_order);
  db.commit();
}

std::vector<SectionAccount> list_section_accounts(const storage::SqliteStorage& storage,
                                                  const std::string& company_id, std::int64_t section_id) {
  return list_mapping_rows(*storage.acquire(), company_id, section_id);
}

void put_section_accounts(const storage::SqliteStorage& storage, std::span<const SectionAccount> mappings) {
  // A pass of its own ahead of the transaction, so a blank account at the end of the list is
  // refused before the first mapping is written.
  for (const SectionAccount& m : mappings) {
    if (core::is_blank(m.account_id)) throw core::DomainError::validation("account_id is required");
  }
  // The section check inside the transaction too: a section deleted meanwhile is a 404, not
  // a failing foreign key.
  storage::DbTransaction db = storage.begin();
  for (const SectionAccount& m : mappings) {
    // Looks the section up under the mapping's own company, so a section id of another company
    // counts as not found. If the third mapping fails here, the two already put are not committed.
    if (!find_section(db.conn(), m.company_id, m.section_id)) throw section_not_found(m.section_id);
    put_mapping(db.conn(), m);
  }
  db.commit();
}

void remove_section_account(const storage::SqliteStorage& storage, const std::string& company_id,
                            std::int64_t section_id, const std::string& account_id) {
  // The delete itself tells whether the mapping existed, so no separate lookup is needed that
  // another request could get in between.
  if (!delete_mapping(*storage.acquire(), company_id, section_id, account_id)) {
    throw core::DomainError::not_found("AnnualReportSectionAccount", std::to_string(section_id) + "/" + account_id);
  }
}

std::vector<ReportText> list_report_texts(const storage::SqliteStorage& storage, const std::string& company_id) {
  return list_text_rows(*storage.acquire(), company_id);
}

void save_report_text(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& key,
                      const std::string& value) {
  // The key alone is checked; a blank value is accepted and stored.
  if (core::is_blank(key)) throw core::DomainError::validation("key is required");
  upsert_text(*storage.acquire(), company_id, key, value);
}

}  // namespace brevanto::annual_report
