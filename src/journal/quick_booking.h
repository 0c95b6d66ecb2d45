#pragma once
// Quick booking: one sale or purchase from a single gross amount. The amount is split into net
// and VAT, the VAT goes to the account of the company's VAT code for that rate and date, and
// the balanced booking of two or three lines is posted straight through JournalService, in
// the company's sales or purchase journal (the settings sales_journal and purchase_journal;
// "VERKOOP" and "INKOOP" while no row names one). No base-currency conversion,
// duplicate search, booking checks or approval rules: it reports no warnings.
//
//   const QuickKind kind = parse_quick_kind(body_kind);   // before anything else is judged
//   const QuickBooked booked = quick_book(storage, company, {kind, "121.00", 21, "2024-03-05", ...});

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/types.h"
#include "storage/sqlite_storage.h"

namespace brevanto::journal {

enum class QuickKind { Income, Expense };

// "income" or "expense", exactly; anything else is refused with Validation
// "error.quickbook.invalid_kind".
QuickKind parse_quick_kind(std::string_view text);

// The highest VAT rate a quick booking takes, in whole percent.
inline constexpr std::uint8_t kMaxQuickVatRate = 30;

struct QuickBooking {
  QuickKind kind = QuickKind::Income;
  core::Decimal amount_inc_vat;  // VAT included
  std::uint8_t vat_rate = 0;     // whole percent
  core::Date date;
  std::optional<std::string> description;  // none: "Inkomst" or "Uitgave"
  std::string category_account_id;
  std::string payment_account_id;
  std::optional<std::string> relation_id;  // put on every line
};

struct QuickBooked {
  std::int64_t id = 0;
  core::Decimal vat_amount;
  core::Decimal net_amount;
  std::optional<std::string> vat_account_used;  // none when no VAT line was written
};

// (VAT, net) of a gross amount at a whole percentage: at rate 0 no VAT and the gross amount
// unchanged; else VAT = gross × rate ÷ (100 + rate) and net = gross − VAT, each rounded half
// to even to two places (fewer places are kept as they are; a gross amount in cents gives both
// in cents). Throws core::DecimalOverflow for an amount too large to multiply.
std::pair<core::Decimal, core::Decimal> split_gross_amount(const core::Decimal& gross, std::uint8_t rate);

// The VAT account of a company's VAT code at the rate on the date: the code's rate period
// valid on the date has the rate, or the code's own rate is it; codes without an account in
// the kind's column ("to_pay" for income, "to_claim" for expense) are passed over. Of several
// matches the code with the lowest id. Throws Storage.
std::optional<std::string> find_vat_account(storage::Connection& conn, const std::string& company_id, core::Date date,
                                            std::uint8_t rate, QuickKind kind);

// The quick booking's own refusals of an amount and a date that do not read.
inline std::string quickbook_invalid_amount(std::string_view) { return "error.quickbook.invalid_amount"; }
inline std::string quickbook_invalid_date(std::string_view) { return "error.quickbook.invalid_date"; }

// Judges the request in this order, posting nothing before all of it passed: the amount
// (core::book_amount with "amount_inc_vat"; "error.quickbook.amount_zero" unless above
// zero), the rate ("error.quickbook.vat_rate_too_high" above 30), then, when the split leaves VAT above zero, its account
// ("error.quickbook.vat_code_missing|rate=<rate>" when no VAT code of the company at that rate
// has one: the VAT is never booked onto the category account). The booking takes the
// company's fiscal period holding the date (calendar year and month without one). Then throws
// what the posting throws (Validation, NotBalanced, PeriodClosed, Storage); nothing is stored
// then. The VAT account, the journal setting, the period and the posting's own checks are all
// read inside the posting's transaction.
QuickBooked quick_book(const storage::SqliteStorage& storage, const std::string& company_id,
                       const QuickBooking& request);

}  // namespace brevanto::journal
