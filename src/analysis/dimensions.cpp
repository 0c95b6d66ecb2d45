/*
 * Prepares what callers send before the store writes it and turns the store's results into errors.
 * Both adds trim and check the code and name first, then make the id and insert, so a refused
 * payload never reaches the database. The payloads are taken by value, so the trimming and
 * rounding change only the local copy. Nothing is kept between calls.
 */
#include "analysis/dimensions.h"

#include "analysis/store.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "core/validation.h"

namespace brevanto::analysis {
namespace {

// Trims code and name in place; false when either is left empty.
bool trim_code_and_name(std::string& code, std::string& name) {
  code = std::string(core::trim(code));
  name = std::string(core::trim(name));
  return !code.empty() && !name.empty();
}

// The value's budget, when given, as the books take it: in cents.
void hold_budget(std::optional<core::Decimal>& budget_amount) {
  if (budget_amount) budget_amount = core::book_amount(*budget_amount, "budget_amount");
}

}  // namespace

std::string add_dimension(const storage::SqliteStorage& storage, const std::string& company_id,
                          DimensionPayload dimension) {
  // Trimming comes before the insert, so " K1 " is stored as "K1" and meets the unique key as the
  // same code.
  if (!trim_code_and_name(dimension.code, dimension.name)) {
    throw core::DomainError::validation("error.analysis.dimension.code_or_name_empty");
  }
  const std::string id = "dim_" + core::new_uuid_simple();
  insert_dimension(storage, company_id, id, dimension);
  return id;
}

void remove_dimension(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  // False means that no row matched. A dimension held by tags makes the delete itself throw, so it
  // is not reported as missing.
  if (!delete_dimension(storage, company_id, id)) throw core::DomainError::not_found("AnalysisDimension", id);
}

std::string add_value(const storage::SqliteStorage& storage, const std::string& company_id, ValuePayload value) {
  if (!trim_code_and_name(value.code, value.name)) {
    throw core::DomainError::validation("error.analysis.value.code_or_name_empty");
  }
  hold_budget(value.budget_amount);
  const std::string id = "av_" + core::new_uuid_simple();
  insert_value(storage, company_id, id, value);
  return id;
}

void change_value(const storage::SqliteStorage& storage, const std::string& company_id, UpdateValuePayload change) {
  // A budget left out or given as null has no value here and is passed over. Its given flag is
  // untouched, so null still clears the column.
  hold_budget(change.budget_amount.value);
  update_value(storage, company_id, change);
}

void remove_value(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  switch (delete_unused_value(storage, company_id, id)) {
    case ValueDeletion::Deleted:
      return;
    case ValueDeletion::InUse:
      throw core::DomainError::validation("error.analysis.value.in_use");
    case ValueDeletion::NotFound:
      throw core::DomainError::not_found("AnalysisValue", id);
  }
}

}  // namespace brevanto::analysis
