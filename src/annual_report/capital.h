#pragma once
// The partners' capital over a fiscal year: the movements of a set of accounts, the statement
// per partner, and the two corrections that book a difference to a figure the accountant
// knows better (a partner's opening capital, the stock at the year end).
//
// A correction measures, checks, creates its journal when missing and posts in one database
// transaction under the write lock: two requests at once cannot both book the same difference,
// and a failed posting leaves nothing behind. The posting goes through the journal's posting
// with its approval gate (validation, closed period, the next number).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "annual_report/partner_model.h"
#include "annual_report/wire.h"
#include "storage/sqlite_storage.h"

namespace brevanto::annual_report {

// The posted lines of the fiscal year on the accounts (never empty; an id named twice counts
// once). Storage when the statement fails.
CapitalMovements capital_account_movements(const storage::SqliteStorage& storage, const std::string& company_id,
                                           const std::vector<std::string>& account_ids, std::int32_t fiscal_year);

// Per stakeholder in list order: the movements of its capital and current account, the year's
// share (else its own share_pct) of the net result and the year's fixed interest.
CapitalStatement capital_statement(const storage::SqliteStorage& storage, const std::string& company_id,
                                   std::int32_t fiscal_year);

// Books target minus the measured opening of the partner on 1 January, period 0, in the body's
// journal (else setting opening_journal, "BEGIN"). Validation with the Dutch texts (an amount
// that reads is held by core::book_amount, naming its member), NotFound
// {"Stakeholder", id}, "error.capital.account_missing|setting=..&account_id=.." for a target
// (body target_account_id, else the partner's capital_account_id, then with
// "&stakeholder_id=..") or offset account the company lacks, "error.capital.account_wrong_type"
// for a target that is no Balance account, the posting's refusals (Validation, PeriodClosed),
// Storage. maker, the user who books, is recorded on the approval requests the booking opens.
CorrectionOutcome book_capital_correction(const storage::SqliteStorage& storage, const std::string& company_id,
                                          const BookCorrectionBody& body,
                                          const std::optional<std::string>& maker = std::nullopt);

// Books the given mutation, or target minus the stock account's balance of the year, stock
// against cost of sales, in the body's journal (else setting memo_journal, "MEMO"). Refused
// like the correction: "error.capital.account_missing" / "account_wrong_type" with setting
// voorraad_account_id (a Balance account) or kostprijs_account_id (a ProfitLoss account).
CorrectionOutcome book_stock_mutation(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const BookVoorraadMutationBody& body,
                                      const std::optional<std::string>& maker = std::nullopt);

}  // namespace brevanto::annual_report
