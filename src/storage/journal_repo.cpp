// Journals (day books) of a company.

#include <string>

#include "core/error.h"
#include "storage/row_readers.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {
namespace {

// Every statement here matches on company_id as well as id, so a journal is looked up, changed or
// deleted within its own company.
constexpr std::string_view kSelectJournal = "SELECT * FROM journals WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kListJournals = "SELECT * FROM journals WHERE company_id = ?1 ORDER BY id";
constexpr std::string_view kInsertJournal =
    "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, ?2, ?3, ?4)";
// Takes its parameters in the same order as the insert, so both methods bind a journal alike. ?1
// and ?2 pick the row, so an update changes neither the company nor the id.
constexpr std::string_view kUpdateJournal =
    "UPDATE journals SET description = ?3, journal_type = ?4 WHERE company_id = ?1 AND id = ?2";
// Has no condition on is_posted, so unposted transactions block a deletion too.
constexpr std::string_view kCountJournalTransactions =
    "SELECT COUNT(*) FROM transactions WHERE company_id = ?1 AND journal_id = ?2";
constexpr std::string_view kDeleteJournal = "DELETE FROM journals WHERE company_id = ?1 AND id = ?2";

}  // namespace

std::optional<core::Journal> SqliteStorage::get_journal(const std::string& company_id, const std::string& id) const {
  // Stays empty when no row matches, which is how the caller learns that the journal does not
  // exist.
  std::optional<core::Journal> journal;
  query(*acquire(), kSelectJournal, [&](const Row& row) { journal = row_to_journal(row); }, company_id, id);
  return journal;
}

std::vector<core::Journal> SqliteStorage::list_journals(const std::string& company_id) const {
  std::vector<core::Journal> journals;
  query(*acquire(), kListJournals, [&](const Row& row) { journals.push_back(row_to_journal(row)); }, company_id);
  return journals;
}

void SqliteStorage::create_journal(const core::Journal& journal) const {
  execute(*acquire(), kInsertJournal, journal.company_id, journal.id, journal.description,
          core::to_string(journal.journal_type));
}

void SqliteStorage::update_journal(const core::Journal& journal) const {
  execute(*acquire(), kUpdateJournal, journal.company_id, journal.id, journal.description,
          core::to_string(journal.journal_type));
}

void SqliteStorage::delete_journal(const std::string& company_id, const std::string& id) const {
  // Count and delete under one write lock, so a booking made in between cannot be missed.
  with_transaction(*this, nullptr, [&](Connection& conn) {
    // Runs on the transaction's own connection, not on a fresh one from acquire(), so that the
    // count and the delete belong to the same transaction.
    const std::int64_t count = query_int(conn, kCountJournalTransactions, company_id, id);
    if (count > 0) {
      // The throw leaves the callback before the DELETE is reached. With a count of 3 the message
      // ends in "3 transactions exist".
      throw core::DomainError::validation("Cannot delete journal '" + id + "': " + std::to_string(count) +
                                          " transactions exist");
    }
    execute(conn, kDeleteJournal, company_id, id);
  });
}

}  // namespace brevanto::storage
