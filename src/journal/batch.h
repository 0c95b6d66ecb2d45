#pragma once
// Batch booking: many simple bookings in one request, each row a gross amount between a cost
// or revenue account and a counter account, with a VAT line when the row names a rate. Rows
// are independent: each is built, then posted with its approval requests in a database
// transaction of its own, and reported on its own; a failed row undoes nothing before it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

// One row; "kind" "sales" or "verkoop" (any case) is a sale, anything else a purchase.
struct BatchRow {
  std::string date;
  std::string journal_id;
  std::string description;
  std::string expense_account_id;
  std::string counter_account_id;
  std::string amount;  // gross, VAT included
  std::optional<std::uint8_t> vat_rate;
  std::optional<std::string> vat_account_id;
  std::optional<std::string> kind;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;

  friend bool operator==(const BatchRow&, const BatchRow&) = default;
};

// The booking of one row, dated in the calendar month of its date, or the text that says why
// the row cannot be booked ("amount must be positive", ...). Reads and writes nothing.
std::variant<core::Transaction, std::string> build_batch_transaction(const std::string& company_id,
                                                                     const BatchRow& row);

struct BatchPosted {
  std::int64_t id = 0;
  core::Date date;
};

// What became of one row: posted, refused by the builder (its text), or refused while posting.
using BatchRowOutcome = std::variant<BatchPosted, std::string, core::DomainError>;

// Books the rows one after the other in the company; one outcome per row, in row order.
// maker, the user who books, is recorded on the approval requests the bookings open.
std::vector<BatchRowOutcome> book_batch(const storage::SqliteStorage& storage, const std::string& company_id,
                                        const std::vector<BatchRow>& rows,
                                        const std::optional<std::string>& maker = std::nullopt);

}  // namespace brevanto::journal
