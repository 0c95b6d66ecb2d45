#pragma once
// The built-in Dutch layout of an annual report: 23 sections (the same for every legal form)
// and seven texts worded for the company's legal form, and writing it into a company that has
// no sections yet.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/layout_model.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// A section as the layout defines it; the sort order is given when it is written.
struct SectionDefinition {
  std::string_view parent;
  std::string_view label;
  bool show_detail = false;
  bool calculated = false;
  std::optional<std::string_view> calculated_formula;
};

struct DefaultLayout {
  std::vector<SectionDefinition> sections;
  std::vector<ReportText> texts;  // legal_form, business_activity, ..., continuity_statement
};

// The legal forms that have a layout of their own.
inline constexpr std::string_view kLegalForms[] = {"eenmanszaak", "vof", "maatschap", "cv",        "bv",
                                                   "nv",          "stichting", "vereniging", "cooperatie"};

// One of kLegalForms, compared exactly.
bool is_known_legal_form(std::string_view legal_form);

// The sections and texts in their fixed order. For an unknown form the four texts that depend
// on it are empty.
DefaultLayout default_annual_report_layout(std::string_view legal_form);

// The seven default texts of a known legal form; Validation "Invalid legal_form '<form>'"
// for any other text. Reads and writes nothing.
std::vector<ReportText> default_texts(std::string_view legal_form);

struct AppliedTemplate {
  std::int64_t sections_created = 0;
  std::int64_t texts_created = 0;
};

// Writes the layout of the legal form into the company, whole or not at all: Validation for
// an unknown form (before anything is read), AlreadyExists {"AnnualReportTemplate", company}
// when the company has a section. The count and the writes are one transaction, so of two
// applications at once the second finds the first's sections. The seven texts overwrite
// stored texts of the same keys; other texts stay.
AppliedTemplate apply_annual_report_template(const storage::SqliteStorage& storage, const std::string& company_id,
                                             std::string_view legal_form);

}  // namespace brevanto::annual_report
