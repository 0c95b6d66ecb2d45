#pragma once
// The bank tables: the installation's import profiles, the company's staging inbox of bank
// lines, and the rows the matcher reads (relations, template patterns, open items). Throws
// core::DomainError (Storage when a statement fails).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "bank/matcher.h"
#include "bank/profile.h"
#include "bank/wire.h"
#include "ledger/relation_accounts.h"
#include "storage/sqlite_storage.h"

namespace brevanto::bank {

// ---- import profiles (no company: every company reads the same ones) ----

// Built-in profiles first, then by name (byte order).
std::vector<BankProfile> list_bank_profiles(const storage::SqliteStorage& storage);
std::optional<BankProfile> find_bank_profile(const storage::SqliteStorage& storage, const std::string& id);
// Adds the profile or replaces the whole row of its id, built-in ones too (which then become
// user profiles), in one statement. A `date_format` the statement reader cannot take
// (date_pattern_fault) is refused first, with Validation
// "error.bank.invalid_date_format|field=date_format&reason=<why>", and nothing is written.
void save_bank_profile(const storage::SqliteStorage& storage, const SaveProfileBody& profile);
// Refused with Validation "error.bank.builtin_readonly" for a built-in profile, NotFound
// "BankProfile" for an unknown id.
void delete_bank_profile(const storage::SqliteStorage& storage, const std::string& id);

// ---- the staging inbox ----

// One line to stage, with the matcher's proposals.
struct StagingInsert {
  std::string statement_date;
  std::string amount;
  std::string debit_credit;
  std::string description;
  OptText counterparty_name;
  OptText counterparty_iban;
  std::string bank_account_iban;
  OptText suggested_account_id;
  OptText suggested_relation_id;
  OptText suggested_invoice_ref;
  std::string dedup_hash;
  OptText currency;  // of the statement; none for the base currency
};

// Stages the line unless the company has its fingerprint already (whatever its status).
// Whether a row was added.
bool insert_staging_line(storage::Connection& conn, const std::string& company_id, const StagingInsert& line);

// Whether the company has a staged line (whatever its status) of any of these fingerprints.
bool any_staged(storage::Connection& conn, const std::string& company_id, const std::vector<std::string>& hashes);

// The unbooked lines, newest upload first, then latest date, then highest id.
std::vector<StagingLine> list_staging_lines(const storage::SqliteStorage& storage, const std::string& company_id);
std::int64_t count_staging_lines(const storage::SqliteStorage& storage, const std::string& company_id);
// Puts the company's unbooked lines of these ids aside, one statement each; the number that
// went from unbooked to dismissed. Ids of other companies, or already booked or dismissed,
// change nothing.
std::int64_t dismiss_staging_lines(const storage::SqliteStorage& storage, const std::string& company_id,
                                   const std::vector<std::int64_t>& ids);

// The statement accounts that the company's staged lines of that date came from.
std::vector<std::string> staged_account_ibans(storage::Connection& conn, const std::string& company_id,
                                              const std::string& statement_date);

// A staged line as the bank booking finds it by its fingerprint.
struct StagedLine {
  std::int64_t id = 0;
  std::string status;  // "unbooked", "booked" or "dismissed"
  std::string description;
  OptText currency;  // the statement's, as staged
};
std::optional<StagedLine> find_staged_line(storage::Connection& conn, const std::string& company_id,
                                           const std::string& dedup_hash);
// The lines a bank connection (PSD2) staged with this text: they carry the provider's key
// instead of a fingerprint, so the booking finds them by the date, the amount as staged, the
// direction and the description. Lowest id first.
struct ConnectionLine {
  StagedLine line;
  std::string dedup_hash;
};
std::vector<ConnectionLine> find_connection_lines(storage::Connection& conn, const std::string& company_id,
                                                  const std::string& date, const std::string& amount,
                                                  CreditDebit direction, const std::string& description);
// Marks the unbooked line of the fingerprint as booked by the transaction; whether it was
// unbooked.
bool claim_staged_line(storage::Connection& conn, const std::string& company_id, const std::string& dedup_hash,
                       std::int64_t transaction_id);

// ---- what the matcher reads ----

// The first 100000 relations by id, with their account numbers.
std::vector<MatchRelation> load_match_relations(const storage::SqliteStorage& storage, const std::string& company_id);
// Templates with a counterparty IBAN or name whose first line names an account.
std::vector<TemplatePattern> load_template_patterns(const storage::SqliteStorage& storage,
                                                    const std::string& company_id);
// Invoices on the debtor and creditor accounts (ledger/relation_accounts.h) with at least 0.01
// open, from the lines outside opening periods and opening journals, base-currency amounts
// where present; only those of the relations named (the matcher proposes items of a line's own
// relation), so the read costs what those relations hold open.
std::vector<OpenItem> load_open_items(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const std::set<std::string>& relations);

// ---- the open-items lists ----

// A line on a debtor or creditor account that carries an invoice reference.
struct OpenItemLine {
  std::string account_id;
  OptText relation_id;
  std::string invoice_ref;
  OptText debit_credit;
  OptText amount;  // the base-currency amount where the line has one
  std::string effective_date;
};

// The lines on the accounts, of the relation when one is given, outside opening periods and
// opening journals, posted or held; without settled_too, only those of items that may have
// something open (the lines of an item whose debit and credit are equal may be left out).
void for_each_open_item_line(const storage::SqliteStorage& storage, const std::string& company_id,
                             const ledger::RelationAccounts& accounts, const OptText& relation_id, bool settled_too,
                             const std::function<void(const OpenItemLine&)>& visit);
// The company's relation names by id.
std::unordered_map<std::string, std::string> relation_names(const storage::SqliteStorage& storage,
                                                            const std::string& company_id);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements bank_store_statements();

}  // namespace brevanto::bank
