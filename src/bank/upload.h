#pragma once
// The statement upload: read an uploaded bank file by its format, propose an account, relation
// and open invoice for every line, and stage every line once in the company's inbox
// (`bank_staging_lines`), where it waits to be booked or dismissed.

#include <optional>
#include <string>
#include <string_view>

#include "bank/model.h"
#include "core/date.h"
#include "core/decimal.h"
#include "storage/sqlite_storage.h"

namespace brevanto::bank {

struct StatementUpload {
  std::string_view bytes;     // the uploaded file, never empty
  std::string_view filename;  // the name the format is guessed by; may be empty
  std::optional<std::string> format;        // "camt053", "mt940", else CSV by profile id ("csv_<id>" or the text)
  std::optional<std::string> account_iban;  // the account of a CSV statement
};

// Reads the file: with a format, by it; without, CAMT.053 for a name ending in ".xml" or
// content starting "<?xml", MT940 for ".sta", ".mt940", "{1:" or ":20:", else CSV with the
// profile "csv" (all compared case-sensitively). An unknown profile reads by the generic one.
// MT940 and CSV text that is not UTF-8 is read as Windows-1252. DomainError::Import
// "Invalid UTF-8: ..." for text that is neither; "No statement found in the file: tried MT940."
// for an MT940 file without a statement, and "...: tried CAMT.053, MT940 and CSV." with
// csv_misfit's reason for a file guessed to be CSV whose first line does not fit the profile
// and that gives no line; or the reader's error; an amount or balance beyond core::kMaxAmount is refused as
// core::require_amount_in_range does, named as "statements[i].entries[j].amount" (or
// ".opening_balance", ".closing_balance"). The readers hold every entry's amount to the decimals
// its statement's currency has in the currency list (currency::amount_decimals).
BankStatementFile read_statement_file(const storage::SqliteStorage& storage, const StatementUpload& upload);

// The account a bank line that nothing matches is proposed on: the setting "suspense_account"
// (default "12000", the "Kruisposten" of the built-in charts) when the company has it as a
// balance account; none otherwise, and such a line waits without one. Never a revenue or cost
// account: money whose purpose is unknown is neither taxed nor counted as result.
OptText suspense_account(const storage::SqliteStorage& storage, const std::string& company_id);

// Reads, matches and stages the file for the company and returns it with the proposals. A
// relation list that cannot be read fails the upload; rules, template patterns and open items
// that cannot be read take no part. Lines are staged in one transaction; a line that fails to
// stage is logged with its fingerprint and left out, and the others are staged.
BankStatementFile parse_bank_statement(const storage::SqliteStorage& storage, const std::string& company_id,
                                       const StatementUpload& upload);

// The line's fingerprint (`dedup_hash`): SHA-256 as 64 lower-case hexadecimal digits of
// "company|statement account|date|amount|Credit or Debit|description", the amount with its
// scale as staged (its currency's decimals). The k-th line of one file with the same text
// (k = 2, 3, ...) appends "|k", so two real payments that look alike are two staged lines, while
// the same file uploaded again stages nothing new.
std::string bank_line_fingerprint(std::string_view company_id, std::string_view account_iban, const core::Date& date,
                                  const core::Decimal& amount, CreditDebit direction, std::string_view description,
                                  int repeat = 1);

// The amount as the fingerprints of staged lines may carry it: as it is staged first, then at
// every other scale from the fewest places that hold its value up to four, since a stored line's
// fingerprint may hold the places its file wrote ("7,5", "7,500"), and it is known by it.
std::vector<core::Decimal> fingerprint_amounts(const core::Decimal& amount);

}  // namespace brevanto::bank
