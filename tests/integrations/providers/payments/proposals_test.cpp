/*
 * Tests how the facts of a payment or payout, together with a match and the configured accounts,
 * become a proposed booking. The proposal is flattened to one text, so each row compares all of
 * it, including lines that must not appear. A missing account gives an issue key in the proposal
 * and not an exception.
 */
#include "integrations/providers/payments/proposals.h"

#include <gtest/gtest.h>

#include "json/record.h"

namespace brevanto::integrations::providers {
namespace {

using core::Decimal;

Decimal dec(const char* text) { return Decimal::parse(text); }

// A proposal in one line: "date|description|account debit/credit relation matched;...|issues".
std::string shape(const SuggestedBooking& b) {
  // The lines are joined in the order they come, so their order is part of each comparison.
  std::string out = b.date + "|" + b.description + "|";
  for (const SuggestedLine& l : b.lines) {
    out += l.account_id + " " + l.debit.to_string() + "/" + l.credit.to_string() + " " + l.relation_id.value_or("-") +
           " " + l.matched_transaction_id.value_or("-") + " " + l.description + ";";
  }
  out += "|";
  for (const std::string& issue : b.issues) out += issue + ";";
  return out;
}

TEST(PaymentProposal, LinesByFeePatternMatchAndAccounts) {
  const PaymentMatch invoice{{}, "101", "R1", MatchConfidence::High, "1300"};
  // A booking was found, but there is no debtor account to settle it on.
  const PaymentMatch invoice_without_debtor_line{{}, "101", "R1", MatchConfidence::High, std::nullopt};
  const PaymentMatch none = PaymentMatch::no_match();
  MollieBookingConfig full;
  full.bank_mollie_account_id = "1105";
  full.default_revenue_account_id = "8000";
  // The variants are copies, so full has to be complete before they are made.
  MollieBookingConfig separate = full;
  separate.fee_pattern = FeePattern::Separate;
  MollieBookingConfig no_revenue = full;
  no_revenue.default_revenue_account_id.reset();
  const std::string head = "2024-03-01|Mollie tr_1 \u2014 Factuur F1|";
  struct Case {
    std::string name;
    std::optional<Decimal> settlement;
    PaymentMatch match;
    MollieBookingConfig config;
    std::string expected;
  };
  // The fee is the amount less the settlement: 100.00 - 97.50 = 2.50, and 97.50 + 2.50 meets the
  // credit of 100.00. A settlement of 100.50 would make it negative, so no fee line appears and
  // the bank line takes the full amount. Account 4310 is set nowhere here and comes as a default.
  // Without a revenue or debtor account the debit lines stay and the credit line is missing;
  // without a balance account there are no lines at all.
  const std::vector<Case> cases = {
      {"fee in booking", dec("97.50"), invoice, full,
       head + "1105 97.50/0 R1 - Mollie payment tr_1;4310 2.50/0 - - Mollie-fee tr_1;"
              "1300 0/100.00 R1 101 Incasso factuur via Mollie tr_1;|"},
      {"fee separate", dec("97.50"), invoice, separate,
       head + "1105 100.00/0 R1 - Mollie payment tr_1;1300 0/100.00 R1 101 Incasso factuur via Mollie tr_1;|"},
      {"settlement above amount", dec("100.50"), none, full,
       head + "1105 100.00/0 - - Mollie payment tr_1;8000 0/100.00 - - Mollie payment tr_1 (geen factuur-match);|"},
      {"no settlement amount", std::nullopt, none, full,
       head + "1105 100.00/0 - - Mollie payment tr_1;8000 0/100.00 - - Mollie payment tr_1 (geen factuur-match);|"},
      {"no revenue account", dec("97.50"), none, no_revenue,
       head + "1105 97.50/0 - - Mollie payment tr_1;4310 2.50/0 - - Mollie-fee tr_1;|"
              "integrations.draft.issue.revenue_missing;"},
      {"matched booking without a debtor line", dec("97.50"), invoice_without_debtor_line, separate,
       head + "1105 100.00/0 R1 - Mollie payment tr_1;|integrations.draft.issue.debtor_account_missing;"},
      {"no balance account", dec("97.50"), none, MollieBookingConfig{},
       head + "|integrations.draft.issue.bank_mollie_missing;"},
  };
  for (const Case& c : cases) {
    const PaymentFacts facts{"tr_1", "Factuur F1", "2024-03-01T12:00:00+01:00", dec("100.00"), c.settlement};
    EXPECT_EQ(shape(build_payment_booking(facts, c.match, c.config, "Mollie")), c.expected) << c.name;
  }
  // The provider's name is an argument and ends up in the texts. at() throws when there is no
  // line, where [] would be undefined.
  const PaymentFacts stripe{"ch_9", "", "2024-03-01", dec("5"), std::nullopt};
  EXPECT_EQ(build_payment_booking(stripe, none, full, "Stripe").lines.at(0).description, "Stripe payment ch_9");
}

TEST(PayoutProposal, TransferOrTheMissingAccount) {
  const MollieSettlementConfig both{"1010", "1105"};
  const std::string head = "2024-03-04|Mollie payout stl_1 \u2014 ref 1234.5678|";
  // The payout debits the bank and credits the provider's balance account. With both accounts
  // missing only the bank account is reported.
  const std::vector<std::pair<MollieSettlementConfig, std::string>> cases = {
      {both, head + "1010 250.00/0 - - Mollie payout stl_1;1105 0/250.00 - - Saldo Mollie naar bank (stl_1);|"},
      {{std::nullopt, "1105"}, head + "|integrations.draft.issue.bank_account_missing;"},
      {{"1010", std::nullopt}, head + "|integrations.draft.issue.bank_mollie_missing;"},
      {{}, head + "|integrations.draft.issue.bank_account_missing;"},
  };
  for (const auto& [config, expected] : cases) {
    EXPECT_EQ(shape(build_payout_booking("stl_1", "ref 1234.5678", dec("250.00"), "2024-03-04T08:00:00+00:00", config,
                                         "Mollie")),
              expected);
  }
}

TEST(PaymentProposal, BookingDate) {
  // In the last row the tenth byte is the first half of é, so a cut after ten bytes would split
  // the character; the text stays whole.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2024-03-01T12:00:00+01:00", "2024-03-01"}, {"2024-03-01", "2024-03-01"}, {"", ""}, {"2024-03-0\u00e9x", "2024-03-0\u00e9x"}};
  for (const auto& [text, date] : cases) EXPECT_EQ(booking_date(text), date) << text;
}

}  // namespace
}  // namespace brevanto::integrations::providers
