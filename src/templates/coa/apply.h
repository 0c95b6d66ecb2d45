#pragma once
// Applying a chart-of-accounts template to a company: its journals and the chosen accounts
// are added where the company lacks them, with the VAT codes and settings the chart's roads
// need (chart_defaults.h). Nothing that exists is changed, so applying again is safe and fills
// the gaps of a chart set up by hand.

#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite_storage.h"
#include "templates/coa/model.h"

namespace brevanto::coa {

// In one database transaction: every journal of the template, then each account that
// selected names (every account when there is no selection; an empty one names none), in the
// template's order. An id the company has, or that this apply created a moment before, is
// counted as existing and left alone; accounts that the selection leaves out are counted
// nowhere. The account stores its Dutch description, type, category and RGS code; the VAT
// code it proposes becomes a VAT code of the company (apply_chart_defaults, in the same
// transaction). Any database failure (a type the tables' checks refuse, an unknown company)
// takes back everything and is thrown as Storage.
ApplyResult apply_template(const storage::SqliteStorage& storage, const std::string& company_id, const Template& t,
                           const std::optional<std::vector<std::string>>& selected);

}  // namespace brevanto::coa
