#pragma once
// The replies of the audit-file routes: what an import booked, and what a peek found.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audit_files/import.h"
#include "json/record.h"

namespace brevanto::audit_files {

// What an import does with opening rows where the year holds opening entries already; the
// import takes any other text as "merge".
enum class OpeningBalanceMode { KeepExisting, Merge, Overwrite };

struct AuditFileImported {  // POST /xaf/import
  std::string company_id;
  ImportOutcome outcome;
};

struct AuditFilePeek {  // POST /xaf/peek: the file's header and counts, nothing stored
  std::int32_t fiscal_year = 0;
  std::string company_name;
  std::string start_date;
  std::string end_date;
  std::int64_t transactions = 0;  // its opening balance counts as one
  std::size_t ledger_accounts = 0;
  std::size_t relations = 0;
};

}  // namespace brevanto::audit_files

namespace brevanto::json {

template <>
struct JsonEnum<audit_files::OpeningBalanceMode> {
  static constexpr std::string_view texts[] = {"keep_existing", "merge", "overwrite"};
};

namespace audit_file_members {

// The file's own number as written, so the user finds it in the program that wrote it; null
// when it has none.
inline constexpr MemberDesc number{
    "number", kOptional, nullptr,
    [](Writer& w, const void* o) {
      const std::string& number = static_cast<const audit_files::UnbalancedTransaction*>(o)->number;
      if (number.empty()) {
        w.null();
      } else {
        w.string(number);
      }
    },
    [](const void*) { return true; }, &type_doc<std::optional<std::string>>};

}  // namespace audit_file_members

template <>
struct JsonRecord<audit_files::UnbalancedTransaction> {
  using T = audit_files::UnbalancedTransaction;
  static constexpr std::string_view name = "UnbalancedTransaction";
  static constexpr MemberDesc members[] = {
      written<&T::journal_id>("journal_id"),
      audit_file_members::number,
      written<&T::transaction_id>("transaction_id"),
      written<&T::date>("date"),
      written<&T::difference>("difference"),
  };
};

template <>
struct JsonRecord<audit_files::ImportOutcome> {
  using T = audit_files::ImportOutcome;
  static constexpr std::string_view name = "AuditFileImportOutcome";
  // Unbalanced transactions are booked as the other program held them; the trial balance is
  // off by their differences.
  static constexpr MemberDesc members[] = {
      written<&T::company_name>("company_name"),
      written<&T::fiscal_year>("fiscal_year"),
      written<&T::opening_balance_mode_applied>("opening_balance_mode_applied"),
      written<&T::opening_balance_overlap_detected>("opening_balance_overlap_detected"),
      written<&T::opening_balance_rows_skipped>("opening_balance_rows_skipped"),
      written<&T::relations>("relations"),
      written<&T::ledger_accounts>("ledger_accounts"),
      written<&T::vat_codes>("vat_codes"),
      written<&T::journals>("journals"),
      written<&T::transactions>("transactions"),
      written<&T::transaction_lines>("transaction_lines"),
      written<&T::total_debit>("total_debit"),
      written<&T::total_credit>("total_credit"),
      written<&T::unbalanced_count>("unbalanced_transaction_count"),
      written<&T::unbalanced>("unbalanced_transactions"),
  };
};

template <>
struct JsonRecord<audit_files::AuditFileImported> {
  using T = audit_files::AuditFileImported;
  static constexpr std::string_view name = "AuditFileImported";
  static constexpr MemberDesc members[] = {
      constant<"imported">("status"),
      written<&T::company_id>("company_id"),
      spread<&T::outcome>(),
  };
};

template <>
struct JsonRecord<audit_files::AuditFilePeek> {
  using T = audit_files::AuditFilePeek;
  static constexpr std::string_view name = "AuditFilePeek";
  static constexpr MemberDesc members[] = {
      written<&T::fiscal_year>("fiscal_year"),
      written<&T::company_name>("company_name"),
      written<&T::start_date>("start_date"),
      written<&T::end_date>("end_date"),
      written<&T::transactions>("transactions"),
      written<&T::ledger_accounts>("ledger_accounts"),
      written<&T::relations>("relations"),
  };
};

}  // namespace brevanto::json
