#pragma once
// Importing an audit file into one company: the company row, the year's periods, the master
// data the company lacks, and the transactions, with the chosen treatment of an opening balance
// the year already holds. The file is read twice from its source: once, before anything is
// written, to check all of it and learn what it says of the company; then again as its
// transactions are booked, one at a time, so a file of any size costs the memory of its
// master data. All of the writing is one database transaction: a failure anywhere leaves the
// company as it was, so a retry never books a transaction twice.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audit_files/model.h"
#include "core/byte_source.h"
#include "storage/sqlite_storage.h"

namespace brevanto::audit_files {

// A transaction of the file whose debits and credits differ, booked as it stands.
struct UnbalancedTransaction {
  std::string journal_id;           // the file's journal; the opening journal for its opening balance
  std::string number;               // the file's number of it as written (AuditTransaction::nr)
  std::int64_t transaction_id = 0;  // the booking it became
  core::Date date;
  core::Decimal difference;  // debit minus credit
};

// The unbalanced transactions a reply names; more are counted only.
inline constexpr std::size_t kMaxUnbalancedNamed = 1000;

struct ImportOutcome {
  // The file's own statements.
  std::string company_name;
  std::int32_t fiscal_year = 0;
  core::Decimal total_debit;
  core::Decimal total_credit;

  std::string opening_balance_mode_applied;
  bool opening_balance_overlap_detected = false;
  std::int32_t opening_balance_rows_skipped = 0;
  std::int32_t relations = 0;
  std::int32_t ledger_accounts = 0;
  std::int32_t vat_codes = 0;
  std::int32_t journals = 0;
  std::int32_t transactions = 0;
  std::int64_t transaction_lines = 0;
  std::int64_t unbalanced_count = 0;
  std::vector<UnbalancedTransaction> unbalanced;  // the first kMaxUnbalancedNamed, in file order
};

// mode: "keep_existing", "merge", "overwrite" or any other text (kept, behaving as "merge").
// Only when the file has opening rows (its opening balance, period 0, or a journal the file
// types Opening) and the year already holds opening entries does the mode apply; otherwise
// "merge" is applied. The file's opening balance is booked first, in the journal of the
// setting "opening_journal" (made as an opening journal when the company lacks it).
// Transactions are posted through the journal (its accounts, journal and closed-period rules
// included) under new numbers, with the file's fiscal year and period, as the file states
// them: unbalanced ones too (each named in the outcome), a negative amount as the same amount
// on the other side, a line without a relation on a relation's own account as that relation's
// (own_account_relations in setup.h); one without lines books nothing. Throws the first DomainError; then nothing
// is stored.
// A company that does not exist is made by the companies' one road (named after the file; its
// system groups, the creator in "Admin"); an id no company may take is refused with
// "error.company.invalid_id|field=company_id". The creator is recorded on the approval
// requests the transactions open, as who asked.
// The file's faults are read_audit_file's (reader.h), thrown before anything is written.
ImportOutcome import_audit_file(const storage::SqliteStorage& storage, const std::string& company_id,
                                const core::ByteSource& file, const std::string& mode,
                                const std::optional<std::string>& creator);

}  // namespace brevanto::audit_files
