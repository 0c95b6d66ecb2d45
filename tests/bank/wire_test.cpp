// The wire forms of the bank records and the bank request bodies with their refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/wire.h"
#include "json/body_cases.h"

namespace brevanto::bank {
namespace {
namespace wire_test {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

TEST(BankWire, StatementFileMembersInOrder) {
  BankEntry entry;
  entry.date = core::Date::from_ymd(2024, 3, 15);
  entry.amount = core::Decimal::parse("125.50");
  entry.credit_debit = CreditDebit::Debit;
  entry.description = "Huur";
  // 0.95 has no exact float form, and the float is widened to a double before it is printed, so
  // this comes out as 0.949999988079071 and not as 0.95.
  entry.match_confidence = 0.95f;
  BankEntry matched = entry;
  // A Decimal keeps the scale it was made with: this one is written as "7", while the parsed
  // "125.50" keeps its trailing zero.
  matched.amount = core::Decimal(7);
  matched.matched_invoice_ref = "F-1";
  matched.match_open_item_reason = "Bedrag gelijk";
  matched.matched_transaction_id = 42;
  matched.proposed_by_default = true;  // not written
  BankStatement statement;
  statement.account_iban = "NL91ABNA0417164300";
  statement.opening_balance = core::Decimal::parse("-500.00");
  statement.from_date = entry.date;
  statement.entries = {entry, matched};
  // The second statement is left at its defaults, which pins what a reader of the JSON gets for
  // it: an empty IBAN, currency EUR, both balances "0", null dates and an empty entries array.
  const BankStatementFile file{{statement, BankStatement{}}, SourceFormat::Mt940};

  const std::string entry_json =
      R"({"entry_id":null,"date":"2024-03-15","value_date":null,"amount":"125.50","credit_debit":"Debit",)"
      R"("counterparty_name":null,"counterparty_iban":null,"counterparty_bic":null,"description":"Huur",)"
      R"("reference":null,"transaction_type":null,"matched_relation_id":null,"matched_account_id":null,)"
      R"("match_confidence":0.949999988079071,"booked":false})";
  // The invoice reference, the reason and the transaction id follow booked when they are set. In
  // entry_json they are absent altogether, whereas an unset relation or account is written as
  // null, so the two kinds of optional member must not be treated alike.
  const std::string matched_json =
      R"({"entry_id":null,"date":"2024-03-15","value_date":null,"amount":"7","credit_debit":"Debit",)"
      R"("counterparty_name":null,"counterparty_iban":null,"counterparty_bic":null,"description":"Huur",)"
      R"("reference":null,"transaction_type":null,"matched_relation_id":null,"matched_account_id":null,)"
      R"("match_confidence":0.949999988079071,"booked":false,"matched_invoice_ref":"F-1",)"
      R"("match_open_item_reason":"Bedrag gelijk","matched_transaction_id":42})";
  EXPECT_EQ(json::to_json(file),
            R"({"statements":[{"account_iban":"NL91ABNA0417164300","account_name":null,"currency":"EUR",)"
            R"("opening_balance":"-500.00","closing_balance":"0","from_date":"2024-03-15","to_date":null,)"
            R"("entries":[)" + entry_json + "," + matched_json + R"(]},)"
            R"({"account_iban":"","account_name":null,"currency":"EUR","opening_balance":"0",)"
            R"("closing_balance":"0","from_date":null,"to_date":null,"entries":[]}],"source_format":"Mt940"})");

  // The expected texts are the shortest decimals that give back the widened double: 0.9f becomes
  // 0.8999999761581421. Zero is still written with a fraction, as 0.0.
  const std::vector<std::pair<float, std::string>> confidences = {
      {0.9f, "0.8999999761581421"}, {0.7f, "0.699999988079071"}, {0.1f, "0.10000000149011612"}, {0.0f, "0.0"}};
  for (const auto& [value, text] : confidences) {
    entry.match_confidence = value;
    const std::string json = json::to_json(entry);
    // The comma in the searched text closes the number; without it "0.0" would also be found at
    // the start of a longer value such as 0.05. This relies on match_confidence not being the last
    // member, as booked follows it.
    EXPECT_NE(json.find("\"match_confidence\":" + text + ","), std::string::npos) << json;
  }
}

TEST(BankWire, ProfilesAndStagingLines) {
  // The index ties this test to the order of the built-in list: a profile inserted before the
  // fourth one makes it fail. The expected text is a raw string, so its \t is a backslash and a
  // letter, the JSON escape of the tab delimiter.
  EXPECT_EQ(json::to_json(builtin_bank_profiles()[3]),
            R"({"id":"abn","name":"ABN AMRO","description":"Tab-separated, signed amounts","delimiter":"\t",)"
            R"("has_header":true,"date_column":0,"date_format":"%Y%m%d","amount_column":6,"description_column":7,)"
            R"("counterparty_name_column":null,"counterparty_iban_column":1,"reference_column":null,)"
            R"("amount_is_signed":true,"credit_debit_column":null,"is_builtin":true})");
  const BankProfile fallback = default_bank_profile();
  EXPECT_FALSE(fallback.is_builtin);
  EXPECT_EQ(fallback.counterparty_name_column, 3);
  EXPECT_EQ(fallback.counterparty_iban_column, 4);
  // An empty delimiter falls back to a comma, and a text of two characters yields a single one.
  EXPECT_EQ(delimiter_of(""), ',');
  EXPECT_EQ(delimiter_of(";;"), ';');

  // The members are filled by position. The six empty braces are the optional texts from
  // counterparty_name to suggested_invoice_ref and are written as null, but the empty description
  // before them stays "".
  StagingLine line{7, core::Date::from_ymd(2024, 3, 15), core::Decimal::parse("100.10"), "Credit", "", {}, {}, {}, {}, {},
                   {}, "2024-03-16 10:00:00"};
  EXPECT_EQ(json::to_json(line),
            R"({"id":7,"date":"2024-03-15","amount":"100.10","credit_debit":"Credit","description":"",)"
            R"("counterparty_name":null,"counterparty_iban":null,"bank_account_iban":null,)"
            R"("suggested_account_id":null,"suggested_relation_id":null,"suggested_invoice_ref":null,)"
            R"("imported_at":"2024-03-16 10:00:00"})");
}

TEST(BankWire, OpenItemsSummarySortsLargerTotalsFirst) {
  // The row builder brings a total to two decimals: 10.5 becomes "10.50", 200 becomes "200.00",
  // and the half cent of -3.125 ends at -3.12. R1 and R3 are entered with different scales yet
  // tie.
  std::vector<OpenItemsSummaryRow> rows = {
      open_items_summary_row("R1", "Eerste", 2, core::Decimal::parse("10.5")),
      open_items_summary_row("R2", std::nullopt, 1, core::Decimal(200)),
      open_items_summary_row("R3", "Derde", 4, core::Decimal::parse("10.50")),
      open_items_summary_row("R4", std::nullopt, 1, core::Decimal()),
      open_items_summary_row("R5", "Vijfde", 1, core::Decimal::parse("-3.125")),
  };
  // Sorts in place from the largest total down, so the negative one ends last and R1 stays ahead
  // of R3, with which it ties at 10.50.
  sort_by_total_open(rows);
  EXPECT_EQ(json::to_json(rows),
            R"([{"relation_id":"R2","relation_name":null,"count":1,"total_open":"200.00"},)"
            R"({"relation_id":"R1","relation_name":"Eerste","count":2,"total_open":"10.50"},)"
            R"({"relation_id":"R3","relation_name":"Derde","count":4,"total_open":"10.50"},)"
            R"({"relation_id":"R4","relation_name":null,"count":1,"total_open":"0.00"},)"
            R"({"relation_id":"R5","relation_name":"Vijfde","count":1,"total_open":"-3.12"}])");
}

// A body is accepted as an object or as an array in member order, also for the nested entries and
// splits. Left-out optional members come back as null, and unknown ones such as extra are dropped.
// A refusal names the path and a column: the closing brace of the object for a missing field
// (column 52 is the end of that body), the end of the second key for a duplicate, the end of the
// value for a wrong type.
TEST(BankWire, BookRequestBodies) {
  const std::string entry = R"({"date":"2024-03-15","amount":"12.50","credit_debit":"Debit","description":"Huur",)"
                            R"("counter_account_id":"4300"})";
  const std::string entry_back =
      R"({"date":"2024-03-15","amount":"12.50","credit_debit":"Debit","description":"Huur",)"
      R"("counter_account_id":"4300","relation_id":null,"invoice_ref":null,"splits":null})";
  run({
      {R"({"journal_id":"BNK","bank_account_id":"1100","fiscal_year":2024,"entries":[)" + entry + "]}",
       outcome<BookRequest>,
       R"({"company_id":null,"journal_id":"BNK","bank_account_id":"1100","fiscal_year":2024,"entries":[)" +
           entry_back + "]}"},
      {R"([null,"BNK","1100",2024,[["2024-03-15",12.50,"Debit","Huur","4300","R1","F-1",[["F-1","12.5"]]]]])",
       outcome<BookRequest>,
       R"({"company_id":null,"journal_id":"BNK","bank_account_id":"1100","fiscal_year":2024,"entries":[)"
       R"({"date":"2024-03-15","amount":12.5,"credit_debit":"Debit","description":"Huur",)"
       R"("counter_account_id":"4300","relation_id":"R1","invoice_ref":"F-1",)"
       R"("splits":[{"invoice_ref":"F-1","amount":"12.5"}]}]})"},
      // Dates and amounts are read while booking, so that their refusal is the JSON error
      // reply: the body reader keeps a JSON number as one (the booking refuses it), and any text.
      {R"({"date":"2024-02-30","amount":12.50,"credit_debit":"Debit","description":"Huur","counter_account_id":"4300",)"
       R"("extra":{"x":[1]}})",
       outcome<BookEntry>,
       R"({"date":"2024-02-30","amount":12.5,"credit_debit":"Debit","description":"Huur","counter_account_id":"4300",)"
       R"("relation_id":null,"invoice_ref":null,"splits":null})"},
      {R"({"date":"2024-03-15","amount":"1.234,56","credit_debit":"Debit","description":"Huur","counter_account_id":"4300"})",
       outcome<BookEntry>,
       R"({"date":"2024-03-15","amount":"1.234,56","credit_debit":"Debit","description":"Huur",)"
       R"("counter_account_id":"4300","relation_id":null,"invoice_ref":null,"splits":null})"},
      {R"({"date":"2024-03-15","amount":true,"credit_debit":"Debit","description":"Huur","counter_account_id":"4300"})",
       outcome<BookEntry>, "refused: amount: invalid type: boolean `true`, expected a string at line 1 column 34"},
      {R"({"journal_id":"BNK","fiscal_year":2024,"entries":[]})", outcome<BookRequest>,
       "refused: missing field `bank_account_id` at line 1 column 52"},
      {R"({"journal_id":"BNK","journal_id":"X","bank_account_id":"1100","fiscal_year":2024,"entries":[]})",
       outcome<BookRequest>, "refused: duplicate field `journal_id` at line 1 column 32"},
      {R"({"journal_id":"BNK","bank_account_id":"1100","fiscal_year":"2024","entries":[]})", outcome<BookRequest>,
       "refused: fiscal_year: invalid type: string \"2024\", expected i32 at line 1 column 65"},
      {R"({"journal_id":"BNK","bank_account_id":"1100","fiscal_year":2024,"entries":[{"date":"2024-03-15"}]})",
       outcome<BookRequest>, "refused: entries[0]: missing field `amount` at line 1 column 96"},
      {R"({"date":"2024-03-15","amount":"1","credit_debit":"credit","description":"","counter_account_id":"1"})",
       outcome<BookEntry>,
       R"({"date":"2024-03-15","amount":"1","credit_debit":"credit","description":"","counter_account_id":"1",)"
       R"("relation_id":null,"invoice_ref":null,"splits":null})"},
  });
}

// An empty list is a valid body, and a number in quotes is not converted: "7" is refused at column
// 11, where its closing quote stands.
TEST(BankWire, StagingDismissBody) {
  run({
      {R"({"ids":[]})", outcome<StagingDismissBody>, R"({"company_id":null,"ids":[]})"},
      {R"({"ids":["7"]})", outcome<StagingDismissBody>,
       "refused: ids[0]: invalid type: string \"7\", expected i64 at line 1 column 11"},
  });
}

}  // namespace wire_test
}  // namespace
}  // namespace brevanto::bank
