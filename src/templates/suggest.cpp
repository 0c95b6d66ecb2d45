/*
 * Looks for an exact IBAN match first and tries the name patterns, in id order, only when that
 * finds nothing.
 */
#include "templates/suggest.h"

#include "core/unicode.h"
#include "templates/store.h"

namespace brevanto::templates {

TemplateMatch template_for_bank_line(const storage::SqliteStorage& storage, const std::string& company_id,
                                     const std::string& iban, const std::string& name) {
  if (!iban.empty()) {
    if (std::optional<TemplateSuggestion> found = template_by_iban(storage, company_id, iban)) {
      return {"iban", std::move(found)};
    }
  }
  if (!name.empty()) {
    // Both sides are lowered before the search, so the pattern "RENT" is found in "Rental Desk".
    const std::string lowered = core::to_lower(name);
    for (NamePattern& candidate : name_patterns(storage, company_id)) {
      if (lowered.find(core::to_lower(candidate.pattern)) != std::string::npos) {
        return {"name", std::move(candidate.suggestion)};
      }
    }
  }
  return {};
}

}  // namespace brevanto::templates
