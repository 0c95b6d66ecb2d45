/*
 * Reads and writes the journals table with fixed statements, bound to one company at a time. Reads
 * and single writes borrow a pooled connection for one statement; only deletion runs in a
 * transaction, because its check and its DELETE must see the same state. Both create functions end
 * in the same INSERT, which takes the type as text.
 */
#include "ledger/journals.h"

#include "core/error.h"
#include "storage/row_readers.h"

namespace brevanto::ledger {
namespace {

using storage::Connection;
using storage::Row;
using storage::SqliteStorage;

constexpr std::string_view kSelectJournal = "SELECT * FROM journals WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kListJournals = "SELECT * FROM journals WHERE company_id = ?1 ORDER BY id";
constexpr std::string_view kInsertJournal =
    "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kUpdateJournal =
    "UPDATE journals SET description = ?3, journal_type = ?4 WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kCountJournalTransactions =
    "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND journal_id = ?2";
constexpr std::string_view kDeleteJournal = "DELETE FROM journals WHERE company_id = ?1 AND id = ?2";

}  // namespace

std::optional<core::Journal> get_journal(const SqliteStorage& storage, const std::string& company_id,
                                         const std::string& id) {
  std::optional<core::Journal> journal;
  // The acquired connection is a temporary that lives to the end of this statement, so it is held
  // while the row is read. Without a matching row the result stays nullopt.
  storage::query(
      *storage.acquire(), kSelectJournal, [&](const Row& row) { journal = storage::row_to_journal(row); },
      company_id, id);
  return journal;
}

std::vector<core::Journal> list_journals(const SqliteStorage& storage, const std::string& company_id) {
  std::vector<core::Journal> journals;
  storage::query(
      *storage.acquire(), kListJournals, [&](const Row& row) { journals.push_back(storage::row_to_journal(row)); },
      company_id);
  return journals;
}

void create_journal(const SqliteStorage& storage, const core::Journal& journal) {
  create_journal(storage, journal, core::to_string(journal.journal_type));
}

void create_journal(const SqliteStorage& storage, const core::Journal& journal, std::string_view journal_type) {
  storage::execute(*storage.acquire(), kInsertJournal, journal.company_id, journal.id, journal.description,
                   journal_type);
}

void update_journal(const SqliteStorage& storage, const core::Journal& journal) {
  // Company and id only pick the row and cannot be changed here; when no row matches, the UPDATE
  // changes nothing and the caller is not told.
  storage::execute(*storage.acquire(), kUpdateJournal, journal.company_id, journal.id, journal.description,
                   core::to_string(journal.journal_type));
}

void delete_journal(const SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  // Count and delete under one write lock, so a booking made in between cannot be missed.
  storage::with_transaction(storage, nullptr, [&](Connection& conn) {
    const std::int64_t count = storage::query_int(conn, kCountJournalTransactions, company_id, id);
    if (count > 0) {
      // Thrown inside the transaction's callback, so the DELETE below is not reached.
      throw core::DomainError::validation("Cannot delete journal '" + id + "': " + std::to_string(count) +
                                          " transactions exist");
    }
    storage::execute(conn, kDeleteJournal, company_id, id);
    // Reads the row count of the DELETE just run, so no other statement on conn may come between.
    // Zero means the company has no such journal.
    if (conn.changes() == 0) throw core::DomainError::not_found("Journal", id);
  });
}

}  // namespace brevanto::ledger
