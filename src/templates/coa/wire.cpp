#include "templates/coa/wire.h"

namespace brevanto::coa {

Template read_template(std::string_view text) { return json::read_body<Template>(text); }

TemplateSummary summary_of(const Template& t) {
  return {t.id,      t.name,     t.description,       t.icon, t.country, t.tax_year_min,
          t.branches, t.accounts.size(), t.journals.size()};
}

}  // namespace brevanto::coa
