#include "approvals/apply.h"

#include <array>
#include <exception>
#include <string_view>

#include "approvals/rules.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/validation.h"
#include "json/company_payload.h"
#include "json/error.h"
#include "json/shared_records.h"
#include "storage/row_readers.h"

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
  std::string text;
};

template <class T>
T read_payload(const std::string& payload) {
  try {
    return json::read_stored<T>(payload);
  } catch (const json::JsonError& e) {
    throw ApplyFailure{"payload: " + e.message};
  }
}

core::LedgerAccount ledger_account(const std::string& company_id, const std::string& payload) {
  const auto main = read_payload<json::LedgerPayload>(payload);
  const auto extras = read_payload<LedgerExtras>(payload);
  return {company_id, main.id, main.description, main.account_type, extras.category, extras.rgs_code};
}

core::Journal journal(const std::string& company_id, const std::string& payload) {
  const auto record = read_payload<json::JournalPayload>(payload);
  return {company_id, record.id, record.description, record.journal_type};
}

core::Relation relation(const std::string& company_id, const std::string& payload) {
  auto record = read_payload<core::Relation>(payload);
  record.company_id = company_id;
  return record;
}

void create_ledger(const SqliteStorage& s, const std::string& company, const OptText&, const std::string& payload) {
  const core::LedgerAccount account = ledger_account(company, payload);
  s.create_ledger_account(account);
}

void update_ledger(const SqliteStorage& s, const std::string& company, const OptText& id, const std::string& payload) {
  core::LedgerAccount account = ledger_account(company, payload);
  account.id = *id;
  if (!s.ledger_account_exists(company, *id)) throw core::DomainError::not_found("LedgerAccount", *id);
  s.update_ledger_account(account);
}

void delete_ledger(const SqliteStorage& s, const std::string& company, const OptText& id, const std::string&) {
  s.delete_ledger_account(company, *id);
}

void create_relation(const SqliteStorage& s, const std::string& company, const OptText&, const std::string& payload) {
  const core::Relation record = relation(company, payload);
  core::validate_relation(record);
  s.create_relation(record);
}

void update_relation(const SqliteStorage& s, const std::string& company, const OptText& id,
                     const std::string& payload) {
  core::Relation record = relation(company, payload);
  record.id = *id;
  core::validate_relation(record);
  if (!s.relation_exists(company, *id)) throw core::DomainError::not_found("Relation", *id);
  s.update_relation(record);
}

void delete_relation(const SqliteStorage& s, const std::string& company, const OptText& id, const std::string&) {
  s.delete_relation(company, *id);
}

// Journals are written here rather than through the journal's store, which books through
// the approval gate and so sits above this library.
constexpr std::string_view kInsertJournal =
    "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kSelectJournal = "SELECT * FROM journals WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kUpdateJournal =
    "UPDATE journals SET description = ?3, journal_type = ?4 WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kCountJournalTransactions =
    "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND journal_id = ?2";
constexpr std::string_view kDeleteJournal = "DELETE FROM journals WHERE company_id = ?1 AND id = ?2";

void create_journal(const SqliteStorage& s, const std::string& company, const OptText&, const std::string& payload) {
  const core::Journal record = journal(company, payload);
  storage::execute(*s.acquire(), kInsertJournal, record.company_id, record.id, record.description,
                   core::to_string(record.journal_type));
}

void update_journal(const SqliteStorage& s, const std::string& company, const OptText& id,
                    const std::string& payload) {
  core::Journal record = journal(company, payload);
  record.id = *id;
  auto conn = s.acquire();
  std::optional<core::Journal> stored;
  storage::query(*conn, kSelectJournal, [&](const storage::Row& row) { stored = storage::row_to_journal(row); },
                 company, *id);
  if (!stored) throw core::DomainError::not_found("Journal", *id);
  storage::execute(*conn, kUpdateJournal, record.company_id, record.id, record.description,
                   core::to_string(record.journal_type));
}

void delete_journal(const SqliteStorage& s, const std::string& company, const OptText& id, const std::string&) {
  // Count and delete under one write lock, so a booking made in between cannot be missed.
  storage::with_transaction(s, nullptr, [&](storage::Connection& conn) {
    const std::int64_t count = storage::query_int(conn, kCountJournalTransactions, company, *id);
    if (count > 0) {
      throw core::DomainError::validation("Cannot delete journal '" + *id + "': " + std::to_string(count) +
                                          " transactions exist");
    }
    storage::execute(conn, kDeleteJournal, company, *id);
  });
}

// ---- companies ----------------------------------------------------------------------

constexpr std::string_view kInsertCompany = "INSERT INTO companies (id, name) VALUES (?1, ?2)";

// A member that is given replaces the stored value (trimmed; NULL when nothing remains);
// an absent one keeps it. The countries are replaced only by a non-blank text. An empty
// name keeps the stored name.
constexpr std::string_view kUpdateCompany =
    "UPDATE companies SET name = CASE WHEN ?2 = '' THEN name ELSE ?2 END, "
    "tax_ident = CASE WHEN ?3 THEN ?4 ELSE tax_ident END, street = CASE WHEN ?5 THEN ?6 ELSE street END, "
    "city = CASE WHEN ?7 THEN ?8 ELSE city END, postal_code = CASE WHEN ?9 THEN ?10 ELSE postal_code END, "
    "tax_registration_country = COALESCE(?11, tax_registration_country), country = COALESCE(?12, country) "
    "WHERE id = ?1";

constexpr std::string_view kWriteKvk =
    "INSERT INTO settings (company_id, key, value, description) VALUES (?1, 'company_kvk', ?2, NULL) "
    "ON CONFLICT(company_id, key) DO UPDATE SET value = excluded.value, description = NULL";

OptText trimmed_or_null(const OptText& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = core::trim(*value);
  return trimmed.empty() ? OptText() : OptText(std::string(trimmed));
}

// Runs fn on the connection; a failure becomes the step's text.
template <class F>
void step(std::string_view prefix, F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    throw ApplyFailure{std::string(prefix) + failure_cause(e)};
  }
}

// The company row's details and its chamber-of-commerce number, in the caller's transaction.
void write_company_details(storage::Connection& conn, const std::string& id, const json::CompanyPayload& p,
                           std::string_view prefix, std::string_view kvk_prefix) {
  step(prefix, [&] {
    storage::execute(conn, kUpdateCompany, id, p.name, p.tax_ident.has_value(), trimmed_or_null(p.tax_ident),
                     p.street.has_value(), trimmed_or_null(p.street), p.city.has_value(), trimmed_or_null(p.city),
                     p.postal_code.has_value(), trimmed_or_null(p.postal_code),
                     trimmed_or_null(p.tax_registration_country), trimmed_or_null(p.country));
    if (conn.changes() == 0) throw core::DomainError::not_found("Company", id);
  });
  if (!p.kvk_number) return;
  step(kvk_prefix, [&] { storage::execute(conn, kWriteKvk, id, std::string(core::trim(*p.kvk_number))); });
}

void create_company(const SqliteStorage& s, const std::string&, const OptText&, const std::string& payload) {
  const auto record = read_payload<json::CompanyPayload>(payload);
  storage::DbTransaction db = s.begin();
  step("insert company: ", [&] { storage::execute(db.conn(), kInsertCompany, record.id, record.name); });
  write_company_details(db.conn(), record.id, record, "insert company: ", "insert company kvk: ");
  db.commit();
}

void update_company(const SqliteStorage& s, const std::string&, const OptText& id, const std::string& payload) {
  const auto record = read_payload<json::CompanyPayload>(payload);
  storage::DbTransaction db = s.begin();
  write_company_details(db.conn(), *id, record, "update company: ", "update company kvk: ");
  db.commit();
}

void delete_company(const SqliteStorage& s, const std::string&, const OptText& id, const std::string&) {
  storage::purge_company(s, *id);
}

// ---- the actions ----------------------------------------------------------------------

using Action = void (*)(const SqliteStorage&, const std::string&, const OptText&, const std::string&);

struct Branch {
  std::string_view entity_type;
  std::string_view operation;
  std::string_view prefix;
  Action action;
};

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
                                                const std::string& payload_json) {
  const Branch* branch = nullptr;
  for (const Branch& candidate : kBranches) {
    if (candidate.entity_type == entity_type && candidate.operation == operation) branch = &candidate;
  }
  if (branch == nullptr) return "unknown entity/operation: " + entity_type + "/" + operation;
  if (operation != "create" && !entity_id) return std::string("missing entity_id");
  try {
    branch->action(storage, company_id, entity_id, payload_json);
  } catch (const ApplyFailure& failure) {
    return failure.text;
  } catch (const std::exception& e) {
    return std::string(branch->prefix) + failure_cause(e);
  }
  return std::nullopt;
}

}  // namespace brevanto::approvals
