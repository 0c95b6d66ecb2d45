/*
 * Tests how an incoming payment is linked to a booking, on a test database filled with small
 * ledgers. The answer can rest on ids in the payment's metadata, on an invoice number in its
 * description, or on amount and date, with confidence falling from high through medium and low to
 * none. The base fixture inserts complete bookings; the derived one adds bookings line by line, so
 * that invoices can be paid, partly paid or left open. Its bookings lie in September, out of date
 * range of the base ones, which end in June.
 */
#include "integrations/providers/payments/matching.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "storage/sqlite.h"
#include "support/test_db.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;

// Bookings of "acme" (and one of "beta"), each with one debit line and its credit line:
//   101  2024-03-01  121.00  R1  invoice_ref F2024-001
//   102  2024-03-05   50.00  R2  doc_ref INV-2024-777
//   103  2024-03-10   10.004 --  (no relation)
//   104  2024-03-10   10.005 R1
//   105  2024-03-02   75.00  R1     106  2024-03-02  75.00  R2
//   110..120  2024-06-01  33.00  (eleven of them)
//   beta 201  2024-03-01  121.00
class PaymentMatcher : public ::testing::Test {
 protected:
  // This fixture inserts only beta itself; the accounts, relations and bookings of acme count on
  // add_test_companies having run first.
  PaymentMatcher() {
    testing::add_test_companies(db.storage);
    auto conn = db.storage.acquire();
    storage::execute(*conn, "INSERT INTO companies (id, name) VALUES ('beta', 'Beta BV')");
    // The charts: the debtor account of the default setting, the revenue and a cash account.
    for (const char* company : {"acme", "beta"}) {
      // The numbered parameter ?1 is bound once and serves all six rows.
      storage::execute(*conn,
                       "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                       "(?1, '1300', 'Debiteuren', 'Balance'), (?1, '1305', 'Debiteuren webwinkel', 'Balance'), "
                       "(?1, '1400', 'Overige vorderingen', 'Balance'), (?1, '1010', 'Bank', 'Balance'), "
                       "(?1, '1110', 'Kas', 'Balance'), (?1, '8000', 'Omzet', 'ProfitLoss')",
                       std::string(company));
    }
    for (const char* relation : {"R1", "R2"}) {
      storage::execute(*conn, "INSERT INTO relations (company_id, id, name) VALUES ('acme', ?1, ?1)",
                       std::string(relation));
    }
    // The constructor still holds its own connection here while add acquires another, so the
    // storage has to serve both at once.
    add("acme", 101, "2024-03-01", "121.00", "R1", "F2024-001", std::nullopt);
    add("acme", 102, "2024-03-05", "50.00", "R2", std::nullopt, "INV-2024-777");
    // 103 and 104 lie on either side of the tolerance: against a payment of 10.00 the difference
    // of 0.004 still matches and 0.005 does not.
    add("acme", 103, "2024-03-10", "10.004", std::nullopt, std::nullopt, std::nullopt);
    add("acme", 104, "2024-03-10", "10.005", "R1", std::nullopt, std::nullopt);
    add("acme", 105, "2024-03-02", "75.00", "R1", std::nullopt, std::nullopt);
    add("acme", 106, "2024-03-02", "75.00", "R2", std::nullopt, std::nullopt);
    // One booking more than the ten at which the reported number of candidates stops.
    for (int id = 110; id <= 120; ++id) add("acme", id, "2024-06-01", "33.00", std::nullopt, std::nullopt, std::nullopt);
    add("beta", 201, "2024-03-01", "121.00", std::nullopt, std::nullopt, std::nullopt);
  }

  // Inserts the booking first and then its two lines. Both lines carry the same amount, so the
  // booking balances; relation and references stand on the debit line only, and an absent one is
  // stored as NULL. The period is a fixed 3, also for the June bookings, so the date is what
  // places a booking in time.
  void add(const std::string& company, std::int64_t id, const std::string& date, const std::string& amount,
           const std::optional<std::string>& relation, const std::optional<std::string>& invoice_ref,
           const std::optional<std::string>& doc_ref) {
    auto conn = db.storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) VALUES (?1, ?2, 'VERK', 'Factuur', 3, 2024, ?3)",
                     company, id, date);
    storage::execute(*conn,
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, doc_ref, "
                     "effective_date, description, amount, debit_credit, relation_id, invoice_ref) VALUES "
                     "(?1, ?2, 1, '1300', ?3, ?4, 'Debiteur', ?5, 'Debit', ?6, ?7), "
                     "(?1, ?2, 2, '8000', NULL, ?4, 'Omzet', ?5, 'Credit', NULL, NULL)",
                     company, id, doc_ref, date, amount, relation, invoice_ref);
  }

  // Google Test builds the fixture anew for each test, so each test constructs its own TestDb and
  // runs the inserts above again.
  testing::TestDb db;
};

// An invoice id counts only as text that reads as a whole number: "+101" finds 101, while the JSON
// number 101 and " 101" are passed over and the relation id decides. When the booking is found,
// its own relation R1 is reported, not the R2 of the metadata. Booking 201 belongs to beta and R9
// is no relation of acme, so that payment falls through to the number in its description.
TEST_F(PaymentMatcher, TheFirstStepThatFindsSomethingWins) {
  struct Case {
    std::string name;
    std::string description;
    std::string amount;
    // Absent means that the matcher gets a null pointer, not a JSON null.
    std::optional<std::string> metadata;  // JSON
    std::optional<std::string> date;
    std::string expected;  // "key detail transaction relation confidence", "-" for absent
  };
  // The date window is 14 days, both ends included: a payment of 15 March still finds the booking
  // of 1 March, one of 16 March does not. It also reaches forward, since the payment of 1 March
  // finds booking 103 of 10 March. With several candidates no booking is chosen; only their number
  // is reported, as with the two of 75.00.
  const std::vector<Case> cases = {
      {"invoice id", "", "1", R"({"invoice_id":"101","relation_id":"R2"})", std::nullopt,
       "match.reason.metadata_invoice_id 101 101 R1 high"},
      {"signed invoice id", "", "1", R"({"invoice_id":"+101"})", std::nullopt,
       "match.reason.metadata_invoice_id +101 101 R1 high"},
      {"invoice without relation", "", "1", R"({"invoice_id":"103"})", std::nullopt,
       "match.reason.metadata_invoice_id 103 103 - high"},
      {"number invoice id", "", "1", R"({"invoice_id":101,"relation_id":"R2"})", std::nullopt,
       "match.reason.metadata_relation_id R2 - R2 high"},
      {"spaced invoice id", "", "1", R"({"invoice_id":" 101","relation_id":"R2"})", std::nullopt,
       "match.reason.metadata_relation_id R2 - R2 high"},
      {"other company's invoice", "Betaling F2024-001", "1", R"({"invoice_id":"201","relation_id":"R9"})",
       std::nullopt, "match.reason.invoice_number_in_description F2024-001 101 R1 high"},
      {"document reference", "INV-2024-777 betaald", "1", "[1]", std::nullopt,
       "match.reason.invoice_number_in_description INV-2024-777 102 R2 high"},
      {"amount within tolerance", "", "10.00", std::nullopt, "2024-03-01T12:00:00+01:00",
       "match.reason.amount_and_date - 103 - medium"},
      {"amount and date, 14 days", "Order 12", "121.00", std::nullopt, "2024-03-15",
       "match.reason.amount_and_date - 101 R1 medium"},
      {"two candidates", "", "75", std::nullopt, "2024-03-01", "match.reason.multiple_amount_candidates 2 - - low"},
      {"eleven candidates", "", "33.00", std::nullopt, "2024-06-05", "match.reason.multiple_amount_candidates 10 - - low"},
      {"15 days away", "", "121.00", std::nullopt, "2024-03-16", "match.reason.no_match - - - none"},
      {"no date", "", "121.00", std::nullopt, std::nullopt, "match.reason.no_match - - - none"},
      {"unreadable date", "", "121.00", std::nullopt, "gisteren", "match.reason.no_match - - - none"},
  };
  for (const Case& c : cases) {
    // The input holds only a pointer to this value, so it has to live until the match is made.
    const Json metadata = c.metadata ? Json::parse(*c.metadata) : Json();
    const PaymentMatchInput input{c.description, core::Decimal::parse(c.amount), c.metadata ? &metadata : nullptr,
                                  c.date};
    const PaymentMatch match = match_payment(db.storage, "acme", input);
    // ASSERT leaves the test here on a failure; with EXPECT the next statement could read a reason
    // that is not there.
    ASSERT_EQ(match.reasons.size(), 1u) << c.name;
    // Absent parts become "-", so that each remaining part keeps its place in the text.
    const std::string got = match.reasons[0].i18n_key + " " + match.reasons[0].detail.value_or("-") + " " +
                            match.transaction_id.value_or("-") + " " + match.relation_id.value_or("-") + " " +
                            std::string(confidence_text(match.confidence));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// By amount and date only an open debtor item is an invoice a payment can settle.
class OpenItemMatcher : public PaymentMatcher {
 protected:
  // A line of the booking (made with the first line).
  void line(std::int64_t booking, int nr, const std::string& account, const std::string& side, const std::string& amount,
            const std::optional<std::string>& relation = std::nullopt,
            const std::optional<std::string>& invoice_ref = std::nullopt) {
    auto conn = db.storage.acquire();
    if (nr == 1) {
      storage::execute(*conn,
                       "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                       "fiscal_year, date) VALUES ('acme', ?1, 'MEMO', 'Boeking', 9, 2024, '2024-09-10')",
                       booking);
    }
    storage::execute(*conn,
                     "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                     "description, amount, debit_credit, relation_id, invoice_ref) VALUES "
                     "('acme', ?1, ?2, ?3, '2024-09-10', 'Regel', ?4, ?5, ?6, ?7)",
                     booking, nr, account, amount, side, relation, invoice_ref);
  }
  // The payment has no metadata and no digits in its description, so only amount and date can
  // decide. Its date lies two days after the bookings. Reading the first reason also works without
  // a match, because that outcome carries a reason of its own.
  std::string matched(const std::string& amount) {
    const PaymentMatch match =
        match_payment(db.storage, "acme", {"Abonnement", core::Decimal::parse(amount), nullptr, "2024-09-12"});
    return match.reasons[0].i18n_key + " " + match.transaction_id.value_or("-") + " " +
           std::string(confidence_text(match.confidence));
  }
};

TEST_F(OpenItemMatcher, OnlyAnOpenDebtorItemIsMatchedByAmountAndDate) {
  line(301, 1, "1110", "Debit", "40.00");  // a cash sale
  line(301, 2, "8000", "Credit", "40.00");
  // Reference F-60 sums to 60.00 debit less 60.00 credit, so nothing is open. The payment is found
  // through relation and reference, not through the booking.
  line(302, 1, "1300", "Debit", "60.00", "R1", "F-60");  // an invoice, paid
  line(302, 2, "8000", "Credit", "60.00");
  line(303, 1, "1010", "Debit", "60.00");
  line(303, 2, "1300", "Credit", "60.00", "R1", "F-60");
  // Leaves 40.00 open. Neither the full 70.00 nor that remainder is matched: the 40.00 row below
  // covers this as well as the cash sale.
  line(304, 1, "1300", "Debit", "70.00", "R1", "F-70");  // an invoice, 30.00 of it paid
  line(304, 2, "8000", "Credit", "70.00");
  line(305, 1, "1010", "Debit", "30.00");
  line(305, 2, "1300", "Credit", "30.00", "R1", "F-70");
  // The invoice line has no reference of its own; the credit names the booking's id, 306, and that
  // settles it.
  line(306, 1, "1300", "Debit", "80.00", "R2");  // an invoice without reference, paid under its number
  line(306, 2, "8000", "Credit", "80.00");
  line(307, 1, "1010", "Debit", "80.00");
  line(307, 2, "1300", "Credit", "80.00", "R2", "306");
  line(308, 1, "1300", "Debit", "90.00", "R2");  // an invoice without reference, open
  line(308, 2, "8000", "Credit", "90.00");
  line(309, 1, "1305", "Debit", "95.00");  // an earlier payment, booked from its draft
  line(309, 2, "8000", "Credit", "95.00");
  line(310, 1, "1400", "Debit", "66.00", "R1", "F-66");  // open, on an account outside the debtors
  line(310, 2, "8000", "Credit", "66.00");
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
                   "payload_json, processed_at, transaction_id, match_status) VALUES ('e1', 'i1', 'acme', 'mollie', "
                   "'tr_1', 'payment.paid', '{}', '2024-09-10T10:00:00+00:00', '309', 'confirmed')");
  struct Case {
    std::string amount;
    std::string expected;
  };
  // Only 90.00 has a debit on a debtor account that is wholly unpaid and is not itself the booking
  // of a payment. Booking 309 has no credit against it either, but the confirmed event above names
  // it as its transaction.
  const std::vector<Case> cases = {
      {"40.00", "match.reason.no_match - none"},
      {"60.00", "match.reason.no_match - none"},
      {"70.00", "match.reason.no_match - none"},
      {"80.00", "match.reason.no_match - none"},
      {"90.00", "match.reason.amount_and_date 308 medium"},
      {"95.00", "match.reason.no_match - none"},
      {"66.00", "match.reason.no_match - none"},
  };
  for (const Case& c : cases) EXPECT_EQ(matched(c.amount), c.expected) << c.amount;

  // The debtor accounts are the company's setting.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO settings (company_id, key, value) VALUES ('acme', 'debtor_account_pattern', '14%')");
  // The pattern 14% takes in 1400 and leaves out 1300, so the two answers change places: 310 is
  // now found and 308 no longer. The new setting counts from the next call on.
  EXPECT_EQ(matched("66.00"), "match.reason.amount_and_date 310 medium");
  EXPECT_EQ(matched("90.00"), "match.reason.no_match - none");
  // The payment settles the invoice on the invoice's own debtor account.
  EXPECT_EQ(match_payment(db.storage, "acme", {"", core::Decimal::parse("66.00"), nullptr, "2024-09-12"}).account_id,
            "1400");
}

// Needs no bookings, but stays a TEST_F because Google Test does not allow TEST and TEST_F in one
// suite.
TEST_F(PaymentMatcher, ReasonsAreStoredAsACompactArray) {
  // An absent detail is written as null instead of being left out, and the order of the members is
  // part of the expected text.
  EXPECT_EQ(serialize_match_reasons({{"match.reason.amount_and_date", std::nullopt}}),
            R"([{"i18n_key":"match.reason.amount_and_date","detail":null}])");
  EXPECT_EQ(serialize_match_reasons(PaymentMatch::no_match().reasons), R"([{"i18n_key":"match.reason.no_match","detail":null}])");
}

}  // namespace
}  // namespace brevanto::integrations::providers
