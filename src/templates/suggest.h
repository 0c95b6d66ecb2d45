#pragma once
// The booking template that fits a bank line, to prefill its booking: the template whose
// match_iban is the line's IBAN, else the first whose match_name_contains occurs in the
// counterparty's name, letter case aside. Reads only.

#include <string>

#include "storage/sqlite_storage.h"
#include "templates/model.h"

namespace brevanto::templates {

// The IBAN is compared exactly as given (no trimming, no case change); an empty IBAN or name
// is not tried. Both empty, or nothing fits: match and template absent.
TemplateMatch template_for_bank_line(const storage::SqliteStorage& storage, const std::string& company_id,
                                     const std::string& iban, const std::string& name);

}  // namespace brevanto::templates
