/*
 * Runs fixed SQL statements that read and write one company's report layout and turns the rows
 * into the model's records. Each function binds its arguments to the numbered placeholders of a
 * constant above it, and that numbering differs between statements, so a change to a statement has
 * to be matched at its call. Queries pass rows to a lambda that reads columns by name and appends
 * them to a local vector, which leaves the order of a list to ORDER BY. No statement here begins a
 * transaction, so a caller who needs several writes to stand or fall together has to hold one.
 */
#include "annual_report/layout_store.h"

namespace brevanto::annual_report {
namespace {

using storage::Connection;
using storage::Row;

// The trailing id settles ties between sections with equal sort_order, so repeated reads list them
// in the same order.
constexpr std::string_view kListSections =
    "SELECT id, company_id, parent, sort_order, label, show_detail, calculated, calculated_formula "
    "FROM annual_report_sections WHERE company_id = ?1 ORDER BY parent, sort_order, id";

constexpr std::string_view kListSectionsOfParent =
    "SELECT id, company_id, parent, sort_order, label, show_detail, calculated, calculated_formula "
    "FROM annual_report_sections WHERE company_id = ?1 AND parent = ?2 ORDER BY parent, sort_order, id";

// Testing company_id beside id makes an id of another company look like an id that does not exist.
constexpr std::string_view kFindSection =
    "SELECT id, company_id, parent, sort_order, label, show_detail, calculated, calculated_formula "
    "FROM annual_report_sections WHERE id = ?1 AND company_id = ?2";

constexpr std::string_view kCountSections = "SELECT COUNT(*) FROM annual_report_sections WHERE company_id = ?1";

constexpr std::string_view kFindSectionByLabel =
    "SELECT id FROM annual_report_sections WHERE company_id = ?1 AND parent = ?2 AND label = ?3";

// Mappings first: sections take theirs with them anyway, but the mapping statement also
// reaches rows that hang on another company's section.
constexpr std::string_view kClearMappings = "DELETE FROM annual_report_section_accounts WHERE company_id = ?1";
constexpr std::string_view kClearSections = "DELETE FROM annual_report_sections WHERE company_id = ?1";
constexpr std::string_view kClearTexts = "DELETE FROM annual_report_texts WHERE company_id = ?1";

// RETURNING id turns the insert into a statement that yields a row, which lets insert_section
// fetch the new id without a second query.
constexpr std::string_view kInsertSection =
    "INSERT INTO annual_report_sections (company_id, parent, sort_order, label, show_detail, calculated, "
    "calculated_formula) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id";

// company_id stands in the WHERE clause and not in the SET list: a section cannot be moved to
// another company, and a pair of id and company_id that does not match changes no row.
constexpr std::string_view kUpdateSection =
    "UPDATE annual_report_sections SET parent = ?3, sort_order = ?4, label = ?5, show_detail = ?6, calculated = ?7, "
    "calculated_formula = ?8 WHERE id = ?1 AND company_id = ?2";

constexpr std::string_view kDeleteSection = "DELETE FROM annual_report_sections WHERE id = ?1 AND company_id = ?2";

constexpr std::string_view kSetSectionOrder =
    "UPDATE annual_report_sections SET sort_order = ?3 WHERE id = ?1 AND company_id = ?2";

constexpr std::string_view kListMappings =
    "SELECT section_id, company_id, account_id, sub_label, sort_order, guessed FROM annual_report_section_accounts "
    "WHERE section_id = ?1 AND company_id = ?2 ORDER BY sort_order, account_id";

// A mapping whose section belongs to another company, or is gone, is no mapping of this one.
constexpr std::string_view kLabelledMappings =
    "SELECT sa.section_id, sa.company_id, sa.account_id, sa.sub_label, sa.sort_order, s.parent, s.label "
    "FROM annual_report_section_accounts sa JOIN annual_report_sections s ON s.id = sa.section_id "
    "AND s.company_id = sa.company_id WHERE sa.company_id = ?1 "
    "ORDER BY s.parent, s.sort_order, s.id, sa.sort_order, sa.account_id";

// The account leaves every other section of its company: no account is counted twice.
constexpr std::string_view kRemoveOtherMappings =
    "DELETE FROM annual_report_section_accounts WHERE company_id = ?1 AND account_id = ?2 AND section_id <> ?3";

// guessed is absent from the inserted columns, so a new row gets the column's default, while a
// conflict sets it to 0: a mapping written again through this statement no longer counts as a
// guess. The conflict target needs a unique key on section_id and account_id.
constexpr std::string_view kUpsertMapping =
    "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id, sub_label, sort_order) "
    "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(section_id, account_id) DO UPDATE SET sub_label = excluded.sub_label, "
    "sort_order = excluded.sort_order, guessed = 0";

constexpr std::string_view kDeleteMapping =
    "DELETE FROM annual_report_section_accounts WHERE section_id = ?1 AND account_id = ?2 AND company_id = ?3";

constexpr std::string_view kListTexts =
    "SELECT key, value, updated_at FROM annual_report_texts WHERE company_id = ?1 ORDER BY key";

// The update branch sets updated_at itself, so the time moves even when the new value equals the
// old one. SQLite's datetime('now') is UTC.
constexpr std::string_view kUpsertText =
    "INSERT INTO annual_report_texts (company_id, key, value, updated_at) VALUES (?1, ?2, ?3, datetime('now')) "
    "ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value, updated_at = datetime('now')";

// A global rule counts for every company whatever its company_id; a company rule only for its own.
constexpr std::string_view kSuggestionRules =
    "SELECT scope, prefix, account_type, section_label, priority FROM account_suggestion_rules "
    "WHERE scope = 'global' OR company_id = ?1 ORDER BY id";

// The target of a rule is selected but its scope is not, so the loaded rules no longer show which
// of them are global.
constexpr std::string_view kExclusionRules =
    "SELECT match_type, pattern, target_scope FROM account_exclusion_rules "
    "WHERE scope = 'global' OR company_id = ?1 ORDER BY id";

// The record is filled by position, so this order has to follow the fields of AnnualReportSection.
// Columns are looked up by name, which is why the section queries that use this function all
// select the same eight. Flags are stored as integers, and anything but 0 reads as true.
AnnualReportSection section_from_row(const Row& row) {
  return AnnualReportSection{row.integer("id"),
                             row.text("company_id"),
                             row.text("parent"),
                             row.integer("sort_order"),
                             row.text("label"),
                             row.integer("show_detail") != 0,
                             row.integer("calculated") != 0,
                             row.opt_text("calculated_formula")};
}

}  // namespace

std::vector<AnnualReportSection> list_section_rows(Connection& conn, const std::string& company_id,
                                                   const OptText& parent) {
  std::vector<AnnualReportSection> rows;
  const auto take = [&](const Row& row) { rows.push_back(section_from_row(row)); };
  // The test is whether a parent was given, not what it says: with none, the sections of all
  // parents are listed.
  if (parent) {
    storage::query(conn, kListSectionsOfParent, take, company_id, *parent);
  } else {
    storage::query(conn, kListSections, take, company_id);
  }
  return rows;
}

std::optional<AnnualReportSection> find_section(Connection& conn, const std::string& company_id, std::int64_t id) {
  std::optional<AnnualReportSection> found;
  // id and company_id go in as ?1 and ?2 here, the reverse of the order in this function's
  // parameters. When no row matches, the lambda does not run and the result stays empty.
  storage::query(conn, kFindSection, [&](const Row& row) { found = section_from_row(row); }, id, company_id);
  return found;
}

std::optional<std::int64_t> find_section_by_label(Connection& conn, const std::string& company_id,
                                                  const std::string& parent, const std::string& label) {
  std::optional<std::int64_t> found;
  // Several sections may share a parent and label; the check on found keeps the first row
  // delivered and ignores the later ones.
  storage::query(
      conn, kFindSectionByLabel, [&](const Row& row) { if (!found) found = row.integer("id"); }, company_id,
      parent, label);
  return found;
}

// These are three separate deletes. Without a transaction around them, a stop halfway can leave a
// company with its sections gone and its texts still present.
void clear_layout(Connection& conn, const std::string& company_id) {
  storage::execute(conn, kClearMappings, company_id);
  storage::execute(conn, kClearSections, company_id);
  storage::execute(conn, kClearTexts, company_id);
}

std::int64_t count_sections(Connection& conn, const std::string& company_id) {
  return storage::query_int(conn, kCountSections, company_id);
}

std::int64_t insert_section(Connection& conn, const AnnualReportSection& s) {
  return storage::query_int(conn, kInsertSection, s.company_id, s.parent, s.sort_order, s.label, s.show_detail,
                            s.calculated, s.calculated_formula);
}

void update_section_row(Connection& conn, const AnnualReportSection& s) {
  storage::execute(conn, kUpdateSection, s.id, s.company_id, s.parent, s.sort_order, s.label, s.show_detail,
                   s.calculated, s.calculated_formula);
}

bool delete_section_row(Connection& conn, const std::string& company_id, std::int64_t id) {
  storage::execute(conn, kDeleteSection, id, company_id);
  // changes() speaks of the latest statement on the connection, so it has to be read before
  // another one runs.
  return conn.changes() > 0;
}

// Only this one row is written. Siblings are not renumbered, so a caller who moves a section has
// to set the others too; two that end up equal are listed by id.
void set_section_order(Connection& conn, const std::string& company_id, std::int64_t id, std::int64_t sort_order) {
  storage::execute(conn, kSetSectionOrder, id, company_id, sort_order);
}

std::vector<SectionAccount> list_mapping_rows(Connection& conn, const std::string& company_id,
                                              std::int64_t section_id) {
  std::vector<SectionAccount> rows;
  storage::query(
      conn, kListMappings,
      [&](const Row& row) {
        rows.push_back(SectionAccount{row.integer("section_id"), row.text("company_id"), row.text("account_id"),
                                      row.opt_text("sub_label"), row.integer("sort_order"),
                                      row.integer("guessed") != 0});
      },
      section_id, company_id);
  return rows;
}

std::vector<LabelledMapping> list_labelled_mappings(Connection& conn, const std::string& company_id) {
  std::vector<LabelledMapping> rows;
  storage::query(
      conn, kLabelledMappings,
      [&](const Row& row) {
        // The joined statement does not select guessed, so the record carries a fixed false
        // whatever the table holds. Code that needs the real flag has to use list_mapping_rows.
        rows.push_back(LabelledMapping{
            SectionAccount{row.integer("section_id"), row.text("company_id"), row.text("account_id"),
                           row.opt_text("sub_label"), row.integer("sort_order"), false},
            row.text("parent"), row.text("label")});
      },
      company_id);
  return rows;
}

// The delete spares the target section, so an existing mapping there is updated in place. With an
// account mapped to sections 7 and 9, a put for section 9 removes the row of 7 and rewrites the
// row of 9. Were only the delete to take effect, the account could be left without a section.
void put_mapping(Connection& conn, const SectionAccount& m) {
  storage::execute(conn, kRemoveOtherMappings, m.company_id, m.account_id, m.section_id);
  storage::execute(conn, kUpsertMapping, m.section_id, m.company_id, m.account_id, m.sub_label, m.sort_order);
}

bool delete_mapping(Connection& conn, const std::string& company_id, std::int64_t section_id,
                    const std::string& account_id) {
  // The account comes before the company in this statement, unlike in the parameters. Both are
  // text, so swapping them would compile and simply match nothing.
  storage::execute(conn, kDeleteMapping, section_id, account_id, company_id);
  return conn.changes() > 0;
}

std::vector<ReportText> list_text_rows(Connection& conn, const std::string& company_id) {
  std::vector<ReportText> rows;
  storage::query(
      conn, kListTexts, [&](const Row& row) { rows.push_back(ReportText{row.text("key"), row.text("value")}); },
      company_id);
  return rows;
}

void upsert_text(Connection& conn, const std::string& company_id, const std::string& key, const std::string& value) {
  storage::execute(conn, kUpsertText, company_id, key, value);
}

// Rules arrive by id, not by priority: the priority travels in each record, and ranking is left to
// the caller. The scope is kept as well, so global rules can be told from the company's own.
std::vector<SuggestionRule> load_suggestion_rules(Connection& conn, const std::string& company_id) {
  std::vector<SuggestionRule> rules;
  storage::query(
      conn, kSuggestionRules,
      [&](const Row& row) {
        rules.push_back(SuggestionRule{row.text("scope"), row.text("prefix"), row.text("account_type"),
                                       row.text("section_label"), row.integer("priority")});
      },
      company_id);
  return rules;
}

std::vector<ExclusionRule> load_exclusion_rules(Connection& conn, const std::string& company_id) {
  std::vector<ExclusionRule> rules;
  storage::query(
      conn, kExclusionRules,
      [&](const Row& row) {
        rules.push_back(ExclusionRule{row.text("match_type"), row.text("pattern"), row.text("target_scope")});
      },
      company_id);
  return rules;
}

}  // namespace brevanto::annual_report
