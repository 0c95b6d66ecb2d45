/*
 * Checks and saves the stakeholders of a company and their yearly profit shares, with the SQL left
 * to the row functions of the partner store. Input is checked before a row is written, and a
 * refusal leaves as a thrown DomainError or storage error. A create fills absent fields with
 * defaults, while an update lays the sent fields over the stored row inside one transaction.
 * Profit shares are upserted after a lookup that ties the stakeholder to the same company.
 */
#include "annual_report/partners.h"

#include "annual_report/fields.h"
#include "annual_report/partner_store.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"
#include "core/validation.h"
#include "storage/references.h"

namespace brevanto::annual_report {
namespace {

void check_name(std::string_view name) {
  if (core::is_blank(name)) throw core::DomainError::validation("error.annual_report.name_required");
}

// The share texts of a profit share: their own Dutch refusal, the text repeated as sent.
core::Decimal share_number(std::string_view value, std::string_view field) {
  // The field name and the text both go into the message: "abc" sent as share_pct gives "share_pct
  // 'abc' is geen geldig getal".
  if (auto number = core::Decimal::parse_wire(value)) return *number;
  throw core::DomainError::validation(std::string(field) + " '" + std::string(value) + "' is geen geldig getal");
}

}  // namespace

void validate_stakeholder_role(std::string_view role) {
  std::string listed;
  for (std::string_view known : kStakeholderRoles) {
    if (role == known) return;
    // The list grows while the loop searches, so it is complete only when no role matched, which
    // is the one case that uses it. The separator is skipped for the first entry: "owner", then
    // "owner, partner".
    listed += (listed.empty() ? "" : ", ") + std::string(known);
  }
  throw core::DomainError::validation("Invalid stakeholder role '" + std::string(role) + "' (must be one of: " +
                                      listed + ")");
}

std::vector<Stakeholder> list_stakeholders(const storage::SqliteStorage& storage, const std::string& company_id) {
  return list_stakeholder_rows(*storage.acquire(), company_id);
}

std::string create_stakeholder(const storage::SqliteStorage& storage, const std::string& company_id,
                               const CreateStakeholderBody& body) {
  check_name(body.name);
  const std::string role = body.role.value_or("partner");
  validate_stakeholder_role(role);
  const std::string share = body.share_pct.value_or("100.00");
  // Called only for its refusal: the parsed number is dropped and the text itself goes into the
  // row, so "50.0" stays "50.0".
  parse_decimal_field(share, "share_pct");
  const std::string interest = body.interest_rate_pct.value_or("0");
  parse_decimal_field(interest, "interest_rate_pct");

  // The values are matched by position, and several neighbours are strings, so a swapped pair
  // would still compile. The id is made here, which lets it be returned without reading the row
  // back.
  const Stakeholder row{core::new_uuid(),        company_id, body.name, role, share, body.capital_account_id,
                        body.current_account_id, interest,   body.sort_order.value_or(0)};
  insert_stakeholder(*storage.acquire(), row);
  return row.id;
}

void update_stakeholder(const storage::SqliteStorage& storage, const std::string& company_id,
                        const UpdateStakeholderBody& body) {
  // One unit, so two updates at once cannot undo each other's members.
  storage::DbTransaction db = storage.begin();
  std::optional<Stakeholder> stored = find_stakeholder(db.conn(), company_id, body.id);
  if (!stored) throw core::DomainError::not_found("Stakeholder", body.id);
  Stakeholder row = std::move(*stored);
  // An absent field leaves the stored value as it was.
  const auto keep_or_take = [](auto& column, const auto& given) {
    if (given) column = *given;
  };

  keep_or_take(row.name, body.name);
  // Runs on the merged name, so a blank stored name is refused even when the update sends none.
  // The role and the percentages are checked only when sent.
  check_name(row.name);
  if (body.role) validate_stakeholder_role(*body.role);
  keep_or_take(row.role, body.role);
  if (body.share_pct) parse_decimal_field(*body.share_pct, "share_pct");
  keep_or_take(row.share_pct, body.share_pct);
  if (body.interest_rate_pct) parse_decimal_field(*body.interest_rate_pct, "interest_rate_pct");
  keep_or_take(row.interest_rate_pct, body.interest_rate_pct);
  keep_or_take(row.capital_account_id, body.capital_account_id);
  keep_or_take(row.current_account_id, body.current_account_id);
  keep_or_take(row.sort_order, body.sort_order);

  update_stakeholder_row(db.conn(), row);
  // Reached only when the checks and the write have all passed, since each failure throws before
  // it.
  db.commit();
}

void delete_stakeholder(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  if (!delete_stakeholder_row(*storage.acquire(), company_id, id)) {
    throw core::DomainError::not_found("Stakeholder", id);
  }
}

std::vector<ProfitShareRow> list_profit_shares(const storage::SqliteStorage& storage, const std::string& company_id,
                                               std::optional<std::int32_t> fiscal_year) {
  return list_profit_share_rows(*storage.acquire(), company_id, fiscal_year);
}

std::int64_t save_profit_share(const storage::SqliteStorage& storage, const std::string& company_id,
                               const ProfitShareRow& sent) {
  if (core::is_blank(sent.stakeholder_id)) throw core::DomainError::validation("stakeholder_id is verplicht");
  // Only the check counts here: the share is stored as sent, whereas the interest below is
  // replaced by its booked amount.
  share_number(sent.share_pct, "share_pct");
  const core::Decimal interest = share_number(sent.fixed_interest_amount, "fixed_interest_amount");
  ProfitShareRow row = sent;
  row.fixed_interest_amount = core::book_amount(interest, "fixed_interest_amount").to_string();

  // Taken after the checks, so refused input never asks for a connection; the lookup and the
  // upsert share this one.
  auto conn = storage.acquire();
  // The foreign key alone would let a share hang on another company's stakeholder, and that
  // company's delete would then take this company's shares with it. A stakeholder removed
  // between the lookup and the insert is still caught by the key itself.
  if (!find_stakeholder(*conn, company_id, row.stakeholder_id)) {
    throw storage::invalid_reference("stakeholder_id", row.stakeholder_id);
  }
  return upsert_profit_share(*conn, company_id, row);
}

void delete_profit_share(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id) {
  if (!delete_profit_share_row(*storage.acquire(), company_id, id)) {
    throw core::DomainError::not_found("ProfitShare", std::to_string(id));
  }
}

}  // namespace brevanto::annual_report
