/*
 * Carries out a pending change by looking up its entity type and operation in a table of functions
 * that share one signature. The chosen function reads the JSON payload into a record, puts the
 * change's own company and id over the payload's where it builds one, and calls the repository or
 * company code. Failures travel as exceptions up to apply_pending_change, which turns them into
 * text. The functions that update or delete dereference the entity id unchecked, because
 * apply_pending_change refuses such a change without one before calling them.
 */
#include "approvals/apply.h"

#include <array>
#include <exception>
#include <string_view>

#include "approvals/rules.h"
#include "approvals/store.h"
#include "companies/company_admin.h"
#include "core/error.h"
#include "core/validation.h"
#include "json/error.h"
#include "json/shared_records.h"
#include "ledger/journals.h"
#include "ledger/store.h"
#include "relations/store.h"

namespace brevanto::approvals {
namespace {

// The members of a ledger account that its payload record leaves aside.
struct LedgerExtras {
  std::optional<std::string> category;
  std::optional<std::string> rgs_code;
};

}  // namespace
}  // namespace brevanto::approvals

namespace brevanto::json {
// A template specialization must be declared in a namespace that encloses the template, so the
// approvals namespace is closed here and opened again below.
template <>
struct JsonRecord<approvals::LedgerExtras> {
  using T = approvals::LedgerExtras;
  static constexpr std::string_view name = "LedgerPayload";
  static constexpr MemberDesc members[] = {field<&T::category>("category"), field<&T::rgs_code>("rgs_code")};
};
}  // namespace brevanto::json

namespace brevanto::approvals {
namespace {

using storage::SqliteStorage;
using OptText = std::optional<std::string>;

// A failure whose text is complete: a payload that cannot be read, or a step of its own.
struct ApplyFailure {
  // Thrown only within this file. It does not derive from std::exception, so it needs a catch
  // clause of its own, and its text is returned without a branch prefix.
  std::string text;
};

// Turns a JSON error into an ApplyFailure, so an unreadable payload gives "payload: ..." whichever
// branch was running, and not, say, "insert ledger: ...".
template <class T>
T read_payload(const std::string& payload) {
  try {
    return json::read_stored<T>(payload);
  } catch (const json::JsonError& e) {
    throw ApplyFailure{"payload: " + e.message};
  }
}

// Reads the same payload twice, once for the shared members and once for the two that
// LedgerPayload leaves aside, then joins them. The company comes from the argument. The id is the
// payload's, which a creation keeps and an update replaces.
core::LedgerAccount ledger_account(const std::string& company_id, const std::string& payload) {
  const auto main = read_payload<json::LedgerPayload>(payload);
  const auto extras = read_payload<LedgerExtras>(payload);
  return {company_id, main.id, main.description, main.account_type, extras.category, extras.rgs_code};
}

core::Journal journal(const std::string& company_id, const std::string& payload) {
  const auto record = read_payload<json::JournalPayload>(payload);
  return {company_id, record.id, record.description, record.journal_type};
}

// The payload is read as a whole core::Relation, so it may carry a company of its own. That value
// is overwritten here, before any validation or write, and a change cannot reach into another
// company.
core::Relation relation(const std::string& company_id, const std::string& payload) {
  auto record = read_payload<core::Relation>(payload);
  record.company_id = company_id;
  return record;
}

void create_ledger(const SqliteStorage& s, const std::string& company, const OptText&, const std::string& payload,
                   const OptText&) {
  const core::LedgerAccount account = ledger_account(company, payload);
  ledger::create_account(s, account);
}

void update_ledger(const SqliteStorage& s, const std::string& company, const OptText& id, const std::string& payload,
                   const OptText&) {
  core::LedgerAccount account = ledger_account(company, payload);
  // The change's id wins over the payload's: a change for "8000" whose payload says "8010" still
  // updates 8000.
  account.id = *id;
  // The missing row is reported by this explicit check, before the update is tried. Without it the
  // outcome would rest on what update_account does when no row matches.
  if (!ledger::account_exists(s, company, *id)) throw core::DomainError::not_found("LedgerAccount", *id);
  ledger::update_account(s, account);
}

void delete_ledger(const SqliteStorage& s, const std::string& company, const OptText& id, const std::string&,
                   const OptText&) {
  ledger::delete_account(s, company, *id);
}

void create_relation(const SqliteStorage& s, const std::string& company, const OptText&, const std::string& payload,
                     const OptText&) {
  const core::Relation record = relation(company, payload);
  // Validation comes before the write, so a record that fails it leaves the database as it was.
  core::validate_relation(record);
  relations::create_relation(s, record);
}

void update_relation(const SqliteStorage& s, const std::string& company, const OptText& id, const std::string& payload,
                     const OptText&) {
  core::Relation record = relation(company, payload);
  record.id = *id;
  // Validated after the id is replaced, so the check sees the record exactly as it will be
  // written. It also runs before the lookup: an invalid record for a relation that is gone reports
  // the validation failure, not the missing row.
  core::validate_relation(record);
  if (!relations::relation_exists(s, company, *id)) throw core::DomainError::not_found("Relation", *id);
  relations::update_relation(s, record);
}

void delete_relation(const SqliteStorage& s, const std::string& company, const OptText& id, const std::string&,
                     const OptText&) {
  relations::delete_relation(s, company, *id);
}

void create_journal(const SqliteStorage& s, const std::string& company, const OptText&, const std::string& payload,
                    const OptText&) {
  ledger::create_journal(s, journal(company, payload));
}

void update_journal(const SqliteStorage& s, const std::string& company, const OptText& id, const std::string& payload,
                    const OptText&) {
  core::Journal record = journal(company, payload);
  record.id = *id;
  if (!ledger::get_journal(s, company, *id)) throw core::DomainError::not_found("Journal", *id);
  ledger::update_journal(s, record);
}

// Of the deletions here, only this one treats a missing row as success. Any other DomainError,
// such as a refusal, is rethrown and becomes the failure text.
void delete_journal(const SqliteStorage& s, const std::string& company, const OptText& id, const std::string&,
                    const OptText&) {
  try {
    ledger::delete_journal(s, company, *id);
  } catch (const core::DomainError& e) {
    if (e.kind() != core::DomainError::Kind::NotFound) throw;  // already gone: the change is done
  }
}

// ---- companies: the same code as the company routes ----------------------------------

void create_company(const SqliteStorage& s, const std::string&, const OptText&, const std::string& payload,
                    const OptText& user) {
  // The only action that uses the acting user. The change's company id is ignored, since the
  // company to be created is described by the payload.
  companies::create_company(s, read_payload<companies::CompanyPayload>(payload), user);
}

void update_company(const SqliteStorage& s, const std::string&, const OptText& id, const std::string& payload,
                    const OptText&) {
  // For companies the entity id names the company to change, so the separate company argument goes
  // unused, as it does in the deletion below.
  companies::update_company(s, *id, read_payload<companies::CompanyPayload>(payload));
}

void delete_company(const SqliteStorage& s, const std::string&, const OptText& id, const std::string&, const OptText&) {
  companies::purge(s, *id);
}

// ---- the actions ----------------------------------------------------------------------

using Action = void (*)(const SqliteStorage&, const std::string&, const OptText&, const std::string&, const OptText&);

// One row of the dispatch table. The prefix goes before the cause of a failure thrown by the
// action, so it ends in a colon and a space.
struct Branch {
  std::string_view entity_type;
  std::string_view operation;
  std::string_view prefix;
  Action action;
};

// Each pair of entity type and operation stands here once, which lets the lookup run through the
// whole table without stopping at a match. A new row needs the array size raised, and its
// operation decides whether an entity id is required: all but "create" need one.
constexpr std::array<Branch, 12> kBranches = {{
    {"ledger_account", "create", "insert ledger: ", create_ledger},
    {"ledger_account", "update", "update ledger: ", update_ledger},
    {"ledger_account", "delete", "delete ledger: ", delete_ledger},
    {"relation", "create", "insert relation: ", create_relation},
    {"relation", "update", "update relation: ", update_relation},
    {"relation", "delete", "delete relation: ", delete_relation},
    {"journal", "create", "insert journal: ", create_journal},
    {"journal", "update", "update journal: ", update_journal},
    {"journal", "delete", "delete journal: ", delete_journal},
    {"company", "create", "insert company: ", create_company},
    {"company", "update", "update company: ", update_company},
    {"company", "delete", "purge company: ", delete_company},
}};

}  // namespace

std::optional<std::string> apply_pending_change(const SqliteStorage& storage, const std::string& company_id,
                                                const std::string& entity_type, const std::string& operation,
                                                const std::optional<std::string>& entity_id,
                                                const std::string& payload_json,
                                                const std::optional<std::string>& acting_user) {
  // Stays null when no row matches. Both the type and the operation must match exactly, including
  // case.
  const Branch* branch = nullptr;
  for (const Branch& candidate : kBranches) {
    if (candidate.entity_type == entity_type && candidate.operation == operation) branch = &candidate;
  }
  if (branch == nullptr) return "unknown entity/operation: " + entity_type + "/" + operation;
  // Checked before the action runs, because the update and delete functions read the id without a
  // test. A creation may come without one.
  if (operation != "create" && !entity_id) return std::string("missing entity_id");
  try {
    branch->action(storage, company_id, entity_id, payload_json, acting_user);
  } catch (const ApplyFailure& failure) {
    return failure.text;
  } catch (const std::exception& e) {
    // For example, an update of ledger account 8000 that no longer exists throws not_found in
    // update_ledger, and the prefix "update ledger: " is put before the cause taken from that
    // exception.
    return std::string(branch->prefix) + failure_cause(e);
  }
  return std::nullopt;
}

}  // namespace brevanto::approvals
