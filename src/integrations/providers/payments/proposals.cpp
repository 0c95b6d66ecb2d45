/*
 * Turns payment and payout facts into proposed debit and credit lines, without touching the
 * database. Both builders fill in date and description first, then check the configured accounts,
 * so even a proposal that stops at an issue key can be recognised. A payment debits the service's
 * balance account and credits a debtor or revenue account; a payout credits that balance account
 * and debits the bank.
 */
#include "integrations/providers/payments/proposals.h"

namespace brevanto::integrations::providers {
namespace {

constexpr std::string_view kEmDash = " \u2014 ";
constexpr std::string_view kDefaultFeeAccount = "4310";

std::string str(std::string_view text) { return std::string(text); }

}  // namespace

// A text whose eleventh byte continues a UTF-8 character is returned whole, since a cut there
// would leave a broken character.
std::string booking_date(std::string_view date_text) {
  // Cut only on a character boundary (a continuation byte never starts one).
  if (date_text.size() > 10 && (static_cast<unsigned char>(date_text[10]) & 0xC0) != 0x80) {
    return str(date_text.substr(0, 10));
  }
  return str(date_text);
}

SuggestedBooking build_payment_booking(const PaymentFacts& payment, const PaymentMatch& match,
                                       const MollieBookingConfig& config, std::string_view label) {
  SuggestedBooking booking;
  booking.date = booking_date(payment.date_text);
  booking.description = str(label) + " " + payment.id + str(kEmDash) + payment.description;
  if (!config.bank_mollie_account_id) {
    booking.issues.emplace_back(kIssueBankMollieMissing);
    return booking;
  }
  // With amount 100.00 and settlement 98.75 the fee is 1.25: under InBooking the debits are 98.75
  // and 1.25 against a credit of 100.00. Without a reported settlement amount, with a fee of zero
  // or less, or under another fee pattern, the full 100.00 is debited in one line.
  const core::Decimal net = payment.settlement_amount.value_or(payment.amount);
  const core::Decimal fee = payment.amount - net;
  const bool fee_line = config.fee_pattern == FeePattern::InBooking && fee.is_positive();

  booking.lines.push_back({*config.bank_mollie_account_id, fee_line ? net : payment.amount, core::Decimal{},
                           str(label) + " payment " + payment.id, match.relation_id, std::nullopt});
  if (fee_line) {
    booking.lines.push_back({config.fee_account_id.value_or(str(kDefaultFeeAccount)), fee, core::Decimal{},
                             str(label) + "-fee " + payment.id, std::nullopt, std::nullopt});
  }
  // A matched booking without a debtor account gets an issue, not the revenue line, because
  // revenue would leave the matched item unsettled. A match that names only a relation goes to
  // revenue and keeps that relation on the line.
  if (match.transaction_id && match.account_id) {
    booking.lines.push_back({*match.account_id, core::Decimal{}, payment.amount,
                             "Incasso factuur via " + str(label) + " " + payment.id, match.relation_id,
                             match.transaction_id});
  } else if (match.transaction_id) {
    booking.issues.emplace_back(kIssueDebtorAccountMissing);
  } else if (config.default_revenue_account_id) {
    booking.lines.push_back({*config.default_revenue_account_id, core::Decimal{}, payment.amount,
                             str(label) + " payment " + payment.id + " (geen factuur-match)", match.relation_id,
                             std::nullopt});
  } else {
    booking.issues.emplace_back(kIssueRevenueMissing);
  }
  return booking;
}

SuggestedBooking build_payout_booking(const std::string& payout_id, std::string_view detail,
                                      const core::Decimal& amount, std::string_view date_text,
                                      const MollieSettlementConfig& accounts, std::string_view label) {
  SuggestedBooking booking;
  booking.date = booking_date(date_text);
  booking.description = str(label) + " payout " + payout_id + str(kEmDash) + str(detail);
  // The bank account is checked first, so when both accounts are absent only its issue is
  // reported.
  if (!accounts.bank_account_id) {
    booking.issues.emplace_back(kIssueBankAccountMissing);
    return booking;
  }
  if (!accounts.bank_mollie_account_id) {
    booking.issues.emplace_back(kIssueBankMollieMissing);
    return booking;
  }
  booking.lines.push_back({*accounts.bank_account_id, amount, core::Decimal{}, str(label) + " payout " + payout_id,
                           std::nullopt, std::nullopt});
  booking.lines.push_back({*accounts.bank_mollie_account_id, core::Decimal{}, amount,
                           "Saldo " + str(label) + " naar bank (" + payout_id + ")", std::nullopt, std::nullopt});
  return booking;
}

}  // namespace brevanto::integrations::providers
