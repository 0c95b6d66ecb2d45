/*
 * Reads a template document through the strict record reader and condenses a Template into its
 * catalogue entry, which carries the counts of accounts and journals, not the lists.
 */
#include "templates/coa/wire.h"

namespace brevanto::coa {

Template read_template(std::string_view text) { return json::read_body<Template>(text); }

TemplateSummary summary_of(const Template& t) {
  return {.id = t.id,
          .name = t.name,
          .description = t.description,
          .icon = t.icon,
          .country = t.country,
          .tax_year_min = t.tax_year_min,
          .branches = t.branches,
          .account_count = t.accounts.size(),
          .journal_count = t.journals.size()};
}

}  // namespace brevanto::coa
