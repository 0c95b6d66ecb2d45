// Writers and readers of the shared records: exact written text, reading back to an
// equal record with every decimal scale kept, and the member rules of each reader.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/shared_records.h"

namespace brevanto::json {
namespace {

using core::Date;
using core::Decimal;

// Compares shared records with their JSON in three ways: records written, read back and written
// again must match as values and as text; chosen records must give an exact text; and hand-written
// JSON must be accepted or refused by the rules of its reader. The small builders supply a base
// record that each test fills in or cuts down. Decimals need the most care, since they travel as
// strings whose number of decimals must survive, with VAT rates also accepted as bare numbers.
Decimal dec(std::string_view text) { return Decimal::parse(text); }

// Leaves doc_ref, relation_id, invoice_ref and base_amount unset, so tests can show how absent
// members are written. Each line is a credit, so a transaction built from them does not balance;
// reading and writing do not ask for that.
core::TransactionLine line(std::int64_t nr, std::string_view amount) {
  core::TransactionLine l;
  l.line_nr = nr;
  l.account_id = "1000";
  l.effective_date = Date::from_ymd(2024, 3, 1);
  l.description = "Omzet";
  l.amount = dec(amount);
  l.debit_credit = core::DebitCredit::Credit;
  return l;
}

// The base form without currency, exchange_rate and reverses_id; a test that needs them sets them
// on its own copy.
core::Transaction transaction() {
  core::Transaction t;
  t.company_id = "default";
  t.id = 42;
  t.journal_id = "M";
  t.description = "Factuur 7";
  t.period_number = 3;
  t.fiscal_year = 2024;
  t.date = Date::from_ymd(2024, 3, 1);
  // "0.00" is here for its scale: a zero must keep its two decimals too.
  t.lines = {line(1, "1210.50"), line(2, "0.00")};
  return t;
}

// The quotes in the name force escaping on the way out and back. The tax registration country is
// not set here, yet the written record shows "NL", which is the record's own default.
core::Relation relation() {
  core::Relation r;
  r.company_id = "default";
  r.id = "R1";
  r.name = "Bakkerij \"De Korf\"";
  r.street_address = {"Dorpsstraat 1", "Ede", "6711 AA", "NL"};
  return r;
}

// Writes, reads back, and writes again: equal records and identical text, so every
// decimal keeps its scale (== on decimals is numeric and would not see it).
template <class T>
void expect_round_trip(const T& value) {
  const std::string text = to_json(value);
  const T back = read_body<T>(text);
  EXPECT_EQ(back, value) << text;
  // Catches what the comparison above lets through: had "1.083000" come back as 1.083, the records
  // would still be equal, but the second text would be shorter.
  EXPECT_EQ(to_json(back), text);
}

TEST(SharedRecords, EveryRecordReadsBackEqual) {
  // Sets the optional members that the base leaves empty, so that both shapes go through the round
  // trip.
  auto full = transaction();
  full.currency = "USD";
  full.exchange_rate = dec("1.083000");
  full.reverses_id = 7;
  full.lines[0].doc_ref = "F-7";
  full.lines[0].relation_id = "R1";
  full.lines[0].invoice_ref = "2024-007";
  full.lines[0].base_amount = dec("1117.50");
  expect_round_trip(transaction());
  expect_round_trip(full);

  // These records are filled by position. Reordering members of the same type in a core record
  // would still compile here and put the values in the wrong members.
  expect_round_trip(core::Journal{"default", "V", "Verkoop", core::JournalType::Sales});
  expect_round_trip(core::LedgerAccount{"default", "8000", "Omzet", core::AccountType::ProfitLoss, "Omzet", "WOmz"});
  expect_round_trip(core::LedgerAccount{"default", "1000", "Kas", core::AccountType::Balance, {}, {}});
  auto rel = relation();
  expect_round_trip(rel);
  rel.contact = "Jan";
  rel.telephone = "0318";
  // An empty text is not an absent one: read back as null, it would make the records differ.
  rel.fax = "";
  rel.email = "jan@example.nl";
  rel.website = "https://example.nl/";
  rel.commerce_nr = "123";
  rel.tax_registration_country = "BE";
  rel.tax_ident = "BE0123";
  rel.postal_address = core::Address{"Postbus 1", "Ede", "6710 AA", "NL"};
  // One account with its second member and one without, so both forms stand in the same list.
  rel.bank_accounts = {{"NL91ABNA0417164300", "ABNA"}, {"NL20INGB0001234567", {}}};
  expect_round_trip(rel);
  expect_round_trip(core::VatCode{"default", "H", "Hoog", dec("21.00"), "1500", "1510"});
  // A rate of scale 0 must come back as "0" and not gain decimals; both account ids are absent.
  expect_round_trip(core::VatCode{"default", "G", "Geen", dec("0"), {}, {}});
  expect_round_trip(core::FiscalPeriod{"default", 2024, 0, "Opening", Date::from_ymd(2024, 1, 1),
                                       Date::from_ymd(2024, 1, 1), core::PeriodStatus::Closed});
  // The three amounts differ in scale on purpose, with 10.5 - 20.25 = -9.75 adding a negative
  // value.
  expect_round_trip(core::AccountBalance{"1000", "Kas", core::AccountType::Balance, dec("10.5"), dec("20.25"),
                                         dec("-9.75")});
  // The first rate period has an id and a description but no second date; the next one turns this
  // round, so each optional member is seen both set and empty.
  expect_round_trip(core::VatRatePeriod{7, "default", "H", dec("21.00"), Date::from_ymd(2019, 1, 1), {}, "Hoog"});
  expect_round_trip(core::VatRatePeriod{{}, "default", "L", dec("9"), Date::from_ymd(2019, 1, 1),
                                        Date::from_ymd(2024, 12, 31), {}});
  expect_round_trip(core::TrialBalance{"default", Date::from_ymd(2024, 12, 31),
                                       {{"1000", "Kas", core::AccountType::Balance, dec("10.50"), dec("0"), dec("10.50")}},
                                       dec("10.50"), dec("10.50")});
  // The numbers are total, page and page size. Reading does not compare them with the list: a
  // total of 12 stands beside two items.
  expect_round_trip(core::PaginatedResult<core::Transaction>{{full, transaction()}, 12, 2, 2});
  expect_round_trip(core::PaginatedResult<core::Relation>{{rel}, 1, 1, 50});
  expect_round_trip(LedgerPayload{"8000", "Omzet", core::AccountType::ProfitLoss});
  expect_round_trip(JournalPayload{"V", "Verkoop", core::JournalType::Sales});
}

TEST(SharedRecords, TransactionIsWrittenExactly) {
  auto t = transaction();
  // Keeps the first line, the one of 1210.50, so the expected text stays short.
  t.lines.resize(1);
  // The two bytes are é in UTF-8 and are written as they are, as is the slash; the quotes and the
  // line break are escaped. The expected text is a raw string, so its `\n` stands for the two
  // characters in the JSON.
  t.lines[0].description = "caf\xC3\xA9 / 50% \"korting\"\nregel 2";
  // Absent members follow two rules: doc_ref, relation_id and invoice_ref are written as null,
  // while the line's base_amount and the transaction's currency, exchange_rate and reverses_id are
  // left out altogether. Code that reads this text has to cope with both.
  EXPECT_EQ(to_json(t),
            R"({"company_id":"default","id":42,"journal_id":"M","description":"Factuur 7","period_number":3,)"
            R"("fiscal_year":2024,"date":"2024-03-01","lines":[{"line_nr":1,"account_id":"1000","doc_ref":null,)"
            R"("effective_date":"2024-03-01","description":"café / 50% \"korting\"\nregel 2","amount":"1210.50",)"
            R"("debit_credit":"Credit","relation_id":null,"invoice_ref":null}]})");

  // An emptied list is still written, as `[]`. The three members that were left out above now
  // follow it, with the rate as the string "1.10", its last zero kept.
  t.lines.clear();
  t.currency = "USD";
  t.exchange_rate = dec("1.10");
  t.reverses_id = 9;
  EXPECT_EQ(to_json(t),
            R"({"company_id":"default","id":42,"journal_id":"M","description":"Factuur 7","period_number":3,)"
            R"("fiscal_year":2024,"date":"2024-03-01","lines":[],"currency":"USD","exchange_rate":"1.10",)"
            R"("reverses_id":9})");
}

TEST(SharedRecords, OtherRecordsAreWrittenExactly) {
  // Here both optional members are written even when empty: category appears as null beside a set
  // rgs_code.
  EXPECT_EQ(to_json(core::LedgerAccount{"c", "1000", "Kas", core::AccountType::Balance, {}, "BLim"}),
            R"({"company_id":"c","id":"1000","description":"Kas","account_type":"Balance","category":null,)"
            R"("rgs_code":"BLim"})");
  // A page without items keeps its list and its counts, and the page number 3 is not adjusted to
  // the total of 0.
  EXPECT_EQ(to_json(core::PaginatedResult<core::LedgerAccount>{{}, 0, 3, 25}),
            R"({"items":[],"total":0,"page":3,"per_page":25})");
  EXPECT_EQ(to_json(relation()),
            R"({"company_id":"default","id":"R1","name":"Bakkerij \"De Korf\"","contact":null,"telephone":null,)"
            R"("fax":null,"email":null,"website":null,"commerce_nr":null,"tax_registration_country":"NL",)"
            R"("tax_ident":null,"street_address":{"street":"Dorpsstraat 1","city":"Ede","postal_code":"6711 AA",)"
            R"("country":"NL"},"postal_address":null,"bank_accounts":[]})");
  EXPECT_EQ(to_json(core::AccountBalance{"1000", "Kas", core::AccountType::ProfitLoss, dec("0"), dec("1210.50"),
                                         dec("-1210.50")}),
            R"({"account_id":"1000","description":"Kas","account_type":"ProfitLoss","debit":"0",)"
            R"("credit":"1210.50","balance":"-1210.50"})");
  EXPECT_EQ(to_json(core::FiscalPeriod{"c", 2024, 12, "December", Date::from_ymd(2024, 12, 1),
                                       Date::from_ymd(2024, 12, 31), core::PeriodStatus::Closed}),
            R"({"company_id":"c","fiscal_year":2024,"period_number":12,"description":"December",)"
            R"("start_date":"2024-12-01","end_date":"2024-12-31","status":"Closed"})");
  // A plain vector is written as a bare array, without the counts that a paginated result adds.
  EXPECT_EQ(to_json(std::vector<core::Journal>{{"c", "M", "Memoriaal", core::JournalType::Memorial}}),
            R"([{"company_id":"c","id":"M","description":"Memoriaal","journal_type":"Memorial"}])");
  // The rate is written as a string at the scale it was given, "9" and not "9.00".
  EXPECT_EQ(to_json(core::VatCode{"c", "L", "Laag", dec("9"), "1501", {}}),
            R"({"company_id":"c","id":"L","description":"Laag","rate":"9","to_pay_account_id":"1501",)"
            R"("to_claim_account_id":null})");
}

// Must hold the quoted text "12.50" exactly once, since with_amount finds the amount by searching
// for it.
const std::string kRecordLine =
    R"({"line_nr":1,"account_id":"1000","effective_date":"2024-03-01","description":"x","amount":"12.50","debit_credit":"Debit"})";

std::string with_amount(std::string_view amount) {
  std::string body = kRecordLine;
  // Replaces 7 characters, the five of 12.50 and both quotes, so the caller decides whether a
  // string or a bare number takes their place. If the text were not found, replace would throw
  // std::out_of_range.
  return body.replace(body.find(R"("12.50")"), 7, amount);
}

TEST(SharedRecords, ReadingAcceptsWhatTheRulesAllow) {
  // Ends inside the open list of lines, so each use must supply the lines and close both the list
  // and the object. Period 0 and fiscal year -5 show that the reader sets no lower bound of its
  // own at zero or one.
  const std::string head =
      R"({"company_id":"c","id":1,"journal_id":"M","description":"d","period_number":0,"fiscal_year":-5,)"
      R"("date":"2024-03-01","lines":[)";
  // An unknown member holding an object with a list is skipped; null reads as absent.
  auto t = read_body<core::Transaction>(head + kRecordLine + R"(],"extra":{"a":[1,{"b":null}],"c":"d"},"currency":null})");
  EXPECT_EQ(t.fiscal_year, -5);
  EXPECT_FALSE(t.currency);
  // Stops the test here if the line was not read, as the next check indexes the list.
  ASSERT_EQ(t.lines.size(), 1u);
  EXPECT_FALSE(t.lines[0].doc_ref);
  // The null that was sent is not written back: currency read as absent, and an absent currency is
  // left out.
  EXPECT_EQ(to_json(t).find("currency"), std::string::npos);

  // Decimal strings in plain and scientific notation; the scale is the text's.
  for (const auto& [amount, written] : std::vector<std::pair<std::string, std::string>>{
           {R"("12.5")", "12.5"}, {R"("1.25e1")", "12.5"}, {R"("+12.50")", "12.50"}, {R"(".5")", "0.5"},
           {R"("1_000.00")", "1000.00"}, {R"("5e3")", "5000"}}) {
    SCOPED_TRACE(amount);
    // The exponent moves the point: 1.25e1 has two decimals, loses one and becomes 12.5, while 5e3
    // becomes 5000 without decimals. A plus sign and underscores are dropped, and .5 gains its
    // zero.
    const auto l = read_body<core::TransactionLine>(with_amount(amount));
    EXPECT_EQ(l.amount.to_string(), written);
  }
  // Asks for the scale itself, where the table above sees it through the text.
  EXPECT_EQ(read_body<core::TransactionLine>(with_amount(R"("12.50")")).amount.scale(), 2);

  // The array form: eleven values, or eight with the three defaulted members left off.
  const auto eleven = read_body<core::Transaction>(R"(["c",1,"M","d",3,2024,"2024-03-01",[],"USD","1.10",7])");
  // Elements are matched by position, so the last three are currency, exchange rate and
  // reverses_id.
  EXPECT_EQ(eleven.currency, "USD");
  EXPECT_EQ(eleven.exchange_rate->to_string(), "1.10");
  EXPECT_EQ(eleven.reverses_id, 7);
  const auto eight = read_body<core::Transaction>(R"(["c",1,"M","d",3,2024,"2024-03-01",[]])");
  EXPECT_EQ(eight.description, "d");
  EXPECT_FALSE(eight.currency);
  // Optional members that are not defaulted still need their element.
  EXPECT_NO_THROW(read_body<core::BankAccount>(R"(["NL91",null])"));
  // Four values suffice for six members because category and rgs_code are defaulted. The bank
  // account above needs its null in place, and leaving it off is refused in ReaderRefusals.
  EXPECT_NO_THROW(read_body<core::LedgerAccount>(R"(["c","8000","Omzet","ProfitLoss"])"));
  // In the object form the optional members may be missing, postal_address among them, but
  // bank_accounts must be sent even when empty. Empty address texts are accepted, since the reader
  // asks for presence and not for content.
  EXPECT_NO_THROW(read_body<core::Relation>(
      R"({"company_id":"c","id":"R","name":"n","tax_registration_country":"NL",)"
      R"("street_address":{"street":"","city":"","postal_code":"","country":""},"bank_accounts":[]})"));
}

TEST(SharedRecords, AVatRateMayBeANumberKeptAsWritten) {
  // Puts the same rate into a VAT code and a VAT rate period and returns one text when they agree,
  // or both joined by " / " so that a difference shows in the failure. The code is read first, so
  // a rate it refuses is reported from there.
  const auto rate_of = [](std::string_view rate) {
    try {
      const std::string code = R"({"company_id":"c","id":"H","description":"d","rate":)" + std::string(rate) + "}";
      const std::string period =
          R"({"company_id":"c","vat_code_id":"H","rate":)" + std::string(rate) + R"(,"valid_from":"2024-01-01"})";
      const std::string from_code = read_body<core::VatCode>(code).rate.to_string();
      const std::string from_period = read_body<core::VatRatePeriod>(period).rate.to_string();
      return from_code == from_period ? from_code : from_code + " / " + from_period;
    } catch (const JsonError& e) {
      // Cuts off the position, which depends on the length of the rate and the text around it.
      return "refused: " + e.message.substr(0, e.message.find(" at line"));
    }
  };
  // A bare number keeps its written decimals: 21.0 and 21.00 stay apart, and 2.10e1 has two
  // decimals less one, giving 21.0. Negative zero loses its sign. The long fraction with 28 digits
  // after the point is kept whole, which a double could not do; the longer one is refused. The
  // refusal itself names the value in its shorter floating point form, 0.1, so its message does
  // not repeat what was sent.
  const std::pair<std::string, std::string> cases[] = {
      {"9", "9"},
      {"21.0", "21.0"},
      {"21.00", "21.00"},
      {R"("21.00")", "21.00"},
      {"-0", "0"},
      {"-5.5", "-5.5"},
      {"2.10e1", "21.0"},
      {"9E0", "9"},
      {"0.1000000000000000055511151231", "0.1000000000000000055511151231"},
      // More places than the books keep are refused, not rounded.
      {"0.1000000000000000055511151231257827",
       "refused: rate: invalid value: floating point `0.1`, expected at most 28 digits after the point"},
      {"123456789012345678901234567890", "refused: rate: invalid value: floating point `1.2345678901234568e29`, "
                                         "expected a Decimal type representing a fixed-point number"},
      {"true", "refused: rate: invalid type: boolean `true`, expected a Decimal type representing a fixed-point number"},
      {"null", "refused: rate: invalid type: null, expected a Decimal type representing a fixed-point number"},
  };
  for (const auto& [rate, expected] : cases) EXPECT_EQ(rate_of(rate), expected) << rate;

  // Other decimals stay JSON strings only.
  EXPECT_THROW(read_body<core::TransactionLine>(with_amount("12.50")), JsonError);
}

TEST(SharedRecords, ReaderRefusals) {
  struct Case {
    std::string label;
    std::string message;
    std::function<void()> read;
  };
  // Columns point to where the reader noticed the problem. A missing member is noticed at the
  // closing brace of its own object, so the address without a country is refused before the
  // relation's missing id and name come up. The bad third bank account likewise comes before the
  // relation's missing members. An array that is too short is refused at its closing bracket,
  // column 14 for `["8000","Kas"]`; one that is too long at the start of the first extra element,
  // column 24 for "x".
  const std::vector<Case> cases = {
      {"bank account without its optional element", "invalid length 1, expected struct BankAccount with 2 elements "
                                                    "at line 1 column 8",
       [] { read_body<core::BankAccount>(R"(["NL91"])"); }},
      {"address without country",
       "street_address: missing field `country` at line 1 column 78",
       [] {
         read_body<core::Relation>(
             R"({"company_id":"c","street_address":{"street":"s","city":"c","postal_code":"p"}})");
       }},
      {"relation without bank accounts", "missing field `bank_accounts` at line 1 column 163",
       [] {
         read_body<core::Relation>(
             R"({"company_id":"c","id":"R","name":"n","tax_registration_country":"NL",)"
             R"("street_address":{"street":"","city":"","postal_code":"","country":""},"postal_address":null})");
       }},
      {"third bank account", "bank_accounts[2]: invalid type: integer `5`, expected struct BankAccount at line 1 "
                             "column 49",
       [] { read_body<core::Relation>(R"({"bank_accounts":[{"account_nr":"a"},["b",null],5]})"); }},
      {"journal type in Dutch",
       "journal_type: unknown variant `Verkoop`, expected one of `Opening`, `Purchase`, `Sales`, `Bank`, "
       "`Cash`, `Memorial` at line 1 column 69",
       [] { read_body<core::Journal>(R"({"company_id":"c","id":"V","description":"d","journal_type":"Verkoop"})"); }},
      {"account type with an underscore",
       "account_type: unknown variant `Profit_Loss`, expected `Balance` or `ProfitLoss` at line 1 column 38",
       [] { read_body<LedgerPayload>(R"({"id":"8","account_type":"Profit_Loss"})"); }},
      {"payload that is a string", "invalid type: string \"x\", expected struct JournalPayload at line 1 column 3",
       [] { read_stored<JournalPayload>(R"("x")"); }},
      {"payload array too short",
       "invalid length 2, expected struct LedgerPayload with 3 elements at line 1 column 14",
       [] { read_stored<LedgerPayload>(R"(["8000","Kas"])"); }},
      {"payload array too long", "trailing characters at line 1 column 24",
       [] { read_stored<JournalPayload>(R"(["V","Verkoop","Sales","x"])"); }},
  };
  for (const auto& c : cases) {
    // Adds the label to a failure's output, since the functions in the table hold no text that
    // could identify the case.
    SCOPED_TRACE(c.label);
    try {
      c.read();
      ADD_FAILURE() << "read without refusal";
    } catch (const JsonError& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

TEST(SharedRecords, PayloadsReadTheStoredObjects) {
  // Writes the full account and reads it as a payload of three members: company_id, category and
  // rgs_code are unknown there and are skipped. Payload members must therefore keep the names that
  // the full record writes.
  const auto account = to_json(core::LedgerAccount{"c", "8000", "Omzet", core::AccountType::ProfitLoss, "x", {}});
  EXPECT_EQ(read_stored<LedgerPayload>(account), (LedgerPayload{"8000", "Omzet", core::AccountType::ProfitLoss}));
  // The journal works the same way, with company_id as the one member the payload does not take
  // over.
  const auto journal = to_json(core::Journal{"c", "B", "Bank", core::JournalType::Bank});
  EXPECT_EQ(read_stored<JournalPayload>(journal), (JournalPayload{"B", "Bank", core::JournalType::Bank}));
}

}  // namespace
}  // namespace brevanto::json
