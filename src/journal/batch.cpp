/*
 * Books rows one by one and reports an outcome for each, in the order of the rows.
 * build_batch_transaction checks a row and computes its lines without touching the database, and
 * answers a refusal as text. book_batch posts what was built, so a row that is refused or fails
 * with a DomainError leaves the others unaffected; another kind of exception ends the batch.
 */
#include "journal/batch.h"

#include <utility>

#include "core/decimal.h"
#include "core/unicode.h"
#include "core/validation.h"
#include "journal/booking.h"
#include "storage/statistics.h"

namespace brevanto::journal {
namespace {

using core::DebitCredit;
using core::Decimal;

bool is_sale(const std::optional<std::string>& kind) {
  if (!kind) return false;
  const std::string lowered = core::ascii_lower(*kind);
  return lowered == "sales" || lowered == "verkoop";
}

DebitCredit other_side(DebitCredit side) {
  return side == DebitCredit::Debit ? DebitCredit::Credit : DebitCredit::Debit;
}

}  // namespace

std::variant<core::Transaction, std::string> build_batch_transaction(const std::string& company_id,
                                                                     const BatchRow& row) {
  const core::DateParse date = core::parse_date(row.date);
  if (!date.date) return "invalid date '" + row.date + "': " + date.error;
  if (!core::is_book_date(*date.date)) return "invalid date '" + row.date + "': " + core::book_years_reason();
  const std::optional<Decimal> sent = Decimal::parse_wire(row.amount);
  if (!sent) return "invalid amount '" + row.amount + "': " + core::decimal_reason(row.amount);
  const Decimal& amount = *sent;
  if (!amount.is_positive()) return std::string("amount must be positive");
  if (!core::has_book_decimals(amount)) return "invalid amount '" + row.amount + "': " + core::book_decimals_reason();
  if (core::is_blank(row.journal_id)) return std::string("journal_id required");
  if (core::is_blank(row.expense_account_id)) return std::string("expense_account_id required");
  if (core::is_blank(row.counter_account_id)) return std::string("counter_account_id required");
  // A sale credits the main account and debits the counter account. An absent or other kind does
  // the reverse.
  const DebitCredit main_side = is_sale(row.kind) ? DebitCredit::Credit : DebitCredit::Debit;
  // An absent rate and a rate of 0 are treated alike: no VAT line, and vat_account_id is ignored.
  const bool with_vat = row.vat_rate.value_or(0) != 0;
  if (with_vat && (!row.vat_account_id || core::is_blank(*row.vat_account_id))) {
    return std::string("vat_account_id required when vat_rate is set");
  }

  core::Transaction tx;
  tx.company_id = company_id;
  tx.journal_id = row.journal_id;
  tx.description = row.description;
  tx.date = *date.date;
  tx.fiscal_year = static_cast<std::int32_t>(tx.date.year());
  tx.period_number = static_cast<std::uint8_t>(tx.date.month());
  const auto add_line = [&](std::string account_id, Decimal line_amount, DebitCredit side, std::string description,
                            std::optional<std::string> doc_ref) {
    core::TransactionLine line;
    // Numbers follow the order of the calls: two lines without VAT, three with it, and the counter
    // line last.
    line.line_nr = static_cast<std::int64_t>(tx.lines.size()) + 1;
    line.account_id = std::move(account_id);
    line.doc_ref = std::move(doc_ref);
    line.effective_date = tx.date;
    line.description = std::move(description);
    line.amount = line_amount;
    line.debit_credit = side;
    line.relation_id = row.relation_id;
    line.invoice_ref = row.invoice_ref;
    tx.lines.push_back(std::move(line));
  };
  if (with_vat) {
    // Net is what the VAT leaves of the gross amount, unrounded, so the lines always balance.
    const Decimal rate(*row.vat_rate);
    // Takes the VAT out of a gross amount: 10.00 at 21% gives 210 / 121 = 1.7355.., rounded to
    // 1.74, which leaves 8.26 net. The two add up to the 10.00 on the counter line.
    const Decimal vat = (amount * rate / (Decimal(100) + rate)).round_dp(2);
    add_line(row.expense_account_id, amount - vat, main_side, row.description, row.invoice_ref);
    // The VAT line has no doc_ref but still carries the row's invoice_ref and relation_id, which
    // add_line sets on each line.
    add_line(std::string(core::trim(*row.vat_account_id)), vat, main_side,
             "BTW " + std::to_string(*row.vat_rate) + "%", std::nullopt);
  } else {
    add_line(row.expense_account_id, amount, main_side, row.description, row.invoice_ref);
  }
  add_line(row.counter_account_id, amount, other_side(main_side), row.description, row.invoice_ref);
  return tx;
}

std::vector<BatchRowOutcome> book_batch(const storage::SqliteStorage& storage, const std::string& company_id,
                                        const std::vector<BatchRow>& rows, const std::optional<std::string>& maker) {
  std::vector<BatchRowOutcome> outcomes;
  outcomes.reserve(rows.size());
  for (const BatchRow& row : rows) {
    auto built = build_batch_transaction(company_id, row);
    if (auto* refusal = std::get_if<std::string>(&built)) {
      // A refusal is kept as text and a failed posting as the DomainError itself, so the caller
      // can tell the two apart.
      outcomes.emplace_back(std::move(*refusal));
      continue;
    }
    auto& tx = std::get<core::Transaction>(built);
    try {
      // Each row is posted by its own call, so rows already posted stay when a later one fails.
      const std::int64_t id = post_dated_booking(storage, tx, maker);
      outcomes.emplace_back(BatchPosted{id, tx.date});
    } catch (const core::DomainError& e) {
      outcomes.emplace_back(e);
    }
  }
  // Runs once after the loop rather than per row, and also when no row was posted.
  storage::refresh_statistics(storage);  // the books may have grown many times over
  return outcomes;
}

}  // namespace brevanto::journal
