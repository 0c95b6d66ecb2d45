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
  PaymentMatcher() {
    testing::add_test_companies(db.storage);
    auto conn = db.storage.acquire();
    storage::execute(*conn, "INSERT INTO companies (id, name) VALUES ('beta', 'Beta BV')");
    for (const char* relation : {"R1", "R2"}) {
      storage::execute(*conn, "INSERT INTO relations (company_id, id, name) VALUES ('acme', ?1, ?1)",
                       std::string(relation));
    }
    add("acme", 101, "2024-03-01", "121.00", "R1", "F2024-001", std::nullopt);
    add("acme", 102, "2024-03-05", "50.00", "R2", std::nullopt, "INV-2024-777");
    add("acme", 103, "2024-03-10", "10.004", std::nullopt, std::nullopt, std::nullopt);
    add("acme", 104, "2024-03-10", "10.005", "R1", std::nullopt, std::nullopt);
    add("acme", 105, "2024-03-02", "75.00", "R1", std::nullopt, std::nullopt);
    add("acme", 106, "2024-03-02", "75.00", "R2", std::nullopt, std::nullopt);
    for (int id = 110; id <= 120; ++id) add("acme", id, "2024-06-01", "33.00", std::nullopt, std::nullopt, std::nullopt);
    add("beta", 201, "2024-03-01", "121.00", std::nullopt, std::nullopt, std::nullopt);
  }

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

  testing::TestDb db;
};

TEST_F(PaymentMatcher, TheFirstStepThatFindsSomethingWins) {
  struct Case {
    std::string name;
    std::string description;
    std::string amount;
    std::optional<std::string> metadata;  // JSON
    std::optional<std::string> date;
    std::string expected;  // "key detail transaction relation confidence", "-" for absent
  };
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
    const Json metadata = c.metadata ? Json::parse(*c.metadata) : Json();
    const PaymentMatchInput input{c.description, core::Decimal::parse(c.amount), c.metadata ? &metadata : nullptr,
                                  c.date};
    const PaymentMatch match = match_payment(db.storage, "acme", input);
    ASSERT_EQ(match.reasons.size(), 1u) << c.name;
    const std::string got = match.reasons[0].i18n_key + " " + match.reasons[0].detail.value_or("-") + " " +
                            match.transaction_id.value_or("-") + " " + match.relation_id.value_or("-") + " " +
                            std::string(confidence_text(match.confidence));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(PaymentMatcher, ReasonsAreStoredAsACompactArray) {
  EXPECT_EQ(serialize_match_reasons({{"match.reason.amount_and_date", std::nullopt}}),
            R"([{"i18n_key":"match.reason.amount_and_date","detail":null}])");
  EXPECT_EQ(serialize_match_reasons(PaymentMatch::no_match().reasons), R"([{"i18n_key":"match.reason.no_match","detail":null}])");
}

}  // namespace
}  // namespace brevanto::integrations::providers
