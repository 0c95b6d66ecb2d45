// MT940 statements: the ":61:" lines, balances, ":86:" texts and files of several statements
// in the layouts Dutch banks produce.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/allocation_meter.h"
#include "bank/describe.h"
#include "bank/mt940.h"

namespace brevanto::bank {
namespace {

using testing::decimals_of;
using testing::describe;

template <class F>
std::string outcome(F&& read) {
  try {
    return read();
  } catch (const core::DomainError& e) {
    return testing::import_text(e);
  }
}

TEST(Mt940, StatementLines) {
  struct Case {
    std::string value, expected;
  };
  const std::vector<Case> cases = {
      {"2312011201C1234,56NTRFNONREF//B3L01", "2023-12-01 Credit 1234.56 '' name=- iban=- bic=- ref=B3L01"},
      {"231201D50,00NTRFNONREF", "2023-12-01 Debit 50.00 '' name=- iban=- bic=- ref=-"},
      {"231201C1000,NTRFNONREF", "2023-12-01 Credit 1000.00 '' name=- iban=- bic=- ref=-"},
      // Reversals: of a credit (money out again), of a debit (money back in).
      {"231201RC50,00NTRFNONREF", "2023-12-01 Debit 50.00 '' name=- iban=- bic=- ref=-"},
      {"231201RD50,00NTRF", "2023-12-01 Credit 50.00 '' name=- iban=- bic=- ref=-"},
      {"2312011201RD50,00NTRF", "2023-12-01 Credit 50.00 '' name=- iban=- bic=- ref=-"},
      {"2312011201RC7,5NMSC//REF1//X", "2023-12-01 Debit 7.5 '' name=- iban=- bic=- ref=REF1"},
      {"231301C1,00NTRFNONREF", "Invalid date in :61:: 231301"},
      {"230229C1,00NTRFNONREF", "Invalid date in :61:: 230229"},
      {"231201C1,00NTRF", "MT940 :61: line too short: 231201C1,00NTRF"},
      {"231201X1,00NTRFNONREF", "No C/D indicator in :61:: 231201X1,00NTRFNONREF"},
      // A one-letter funds code after the mark, with and without an entry date.
      {"0709040904CR300,NTRFTFNr 40005 MSGID//0724710345313905",
       "2007-09-04 Credit 300.00 '' name=- iban=- bic=- ref=0724710345313905"},
      {"1701190119CN0,01NTRFNONREF//MB170119012058", "2017-01-19 Credit 0.01 '' name=- iban=- bic=- ref=MB170119012058"},
      {"231201DR12,50NMSCNONREF", "2023-12-01 Debit 12.50 '' name=- iban=- bic=- ref=-"},
      {"231201RCK7,00NMSCNONREF", "2023-12-01 Debit 7.00 '' name=- iban=- bic=- ref=-"},
      // A direct debit's "NDDT" type code is no mark, however short the amount.
      {"231201D1,00NDDTNONREF", "2023-12-01 Debit 1.00 '' name=- iban=- bic=- ref=-"},
      {"231201CRX1,00NTRFNONREF", "Invalid amount '': Invalid decimal: empty"},
      // The mark gives the direction: the amount has no sign.
      {"240105C-12,50NTRFNONREF", "Invalid amount '-12.50': a sign beside the debit/credit mark"},
      {"2401050105RD-0,00NTRFNONREF", "Invalid amount '-0.00': a sign beside the debit/credit mark"},
      // The amount as written: the statement's currency holds it to its decimals.
      {"240105D12,345NTRFNONREF", "2024-01-05 Debit 12.345 '' name=- iban=- bic=- ref=-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome([&] { return describe(parse_mt940_statement_line(c.value)); }), c.expected) << c.value;
  }
}

// What may stand between the value date and the mark: an entry date of four digits, four
// blanks for an absent one (ASN and Citi write these), or nothing; beside every mark, with and
// without a funds code.
TEST(Mt940, TheEntryDateIsDigitsBlanksOrNothing) {
  struct Mark {
    std::string text, direction;
  };
  const std::vector<Mark> marks = {{"C", "Credit"}, {"D", "Debit"}, {"RC", "Debit"}, {"RD", "Credit"}};
  for (const std::string entry_date : {"0102", "    ", ""}) {
    for (const Mark& mark : marks) {
      for (const std::string funds_code : {"", "R"}) {
        const std::string value = "200101" + entry_date + mark.text + funds_code + "65,00NOVBNL47INGB9999999999//R1";
        EXPECT_EQ(outcome([&] { return describe(parse_mt940_statement_line(value)); }),
                  "2020-01-01 " + mark.direction + " 65.00 '' name=- iban=- bic=- ref=R1")
            << "'" << value << "'";
      }
    }
  }
  EXPECT_EQ(describe(parse_mt940_statement_line("200101    D65,00NOVBNL47INGB9999999999")),
            "2020-01-01 Debit 65.00 '' name=- iban=- bic=- ref=-");
  // Three blanks or a blank among digits are no entry date.
  EXPECT_EQ(outcome([] { return describe(parse_mt940_statement_line("200101   D65,00NOVBNL47INGB9999999999")); }),
            "No C/D indicator in :61:: 200101   D65,00NOVBNL47INGB9999999999");
  EXPECT_EQ(outcome([] { return describe(parse_mt940_statement_line("2001010 01D65,00NOVBNL47INGB9999999999")); }),
            "No C/D indicator in :61:: 2001010 01D65,00NOVBNL47INGB9999999999");
}

// A line that does not read is refused with the statement it belongs to and its line in the
// file, counted over the SWIFT blocks, also where "{4:" stands on a line of its own.
TEST(Mt940, ARefusalNamesTheStatementAndTheLine) {
  struct Case {
    std::string file, expected;
  };
  const std::vector<Case> cases = {
      {":20:STMT1\r\n:28C:00026/1\r\n:25:DE12500105170648489890\r\n:60F:C230101EUR1,00\r\n"
       ":61:230102CRX5,00NTRF\r\n",
       "Statement STMT1 (:28C: 00026/1), line 5: Invalid amount '': Invalid decimal: empty"},
      {"{1:F01X}{2:I940X}{4:\n:20:P1\n:25:NL20INGB0001234567\n:61:231201C1,00NTRFNONREF\n-}"
       "{1:F01X}{2:I940X}{4:\n:20:P2\n:25:NL20INGB0001234567\n:62F:C23\n-}",
       "Statement P2, line 8: MT940 balance too short: C23"},
      {":25:A\n:60F:C23\n", "Line 2: MT940 balance too short: C23"},
      {"{1:F01INGBNL2ABXXX0000000000}\r\n{2:I940INGBNL2AXXXN}\r\n{4:\r\n:20:P083\r\n:25:NL20INGB0001234567\r\n"
       ":28C:1\r\n:60F:C230101EUR1,00\r\n:61:230102C1\r\n-}\r\n",
       "Statement P083 (:28C: 1), line 8: MT940 :61: line too short: 230102C1"},
      {"{4:\n:20:P1\n:25:NL20INGB0001234567\n:61:231201C1,00NTRFNONREF\n-}\n"
       "{4:\n:20:P2\n:25:NL20INGB0001234567\n:62F:C23\n-}\n",
       "Statement P2, line 9: MT940 balance too short: C23"},
      {":20:STMT1\r\n:28C:1\r\n:25:NL69INGB0001234567\r\n:60F:C230101EUR1,00\r\n:61:230102C5,00NTRFNONREF\r\n"
       ":61:230102D-2,50NTRFNONREF\r\n:86:/NAME/Klant BV\r\n",
       "Statement STMT1 (:28C: 1), line 6: Invalid amount '-2.50': a sign beside the debit/credit mark"},
      // An amount its currency does not hold is known when its statement has ended, and is
      // refused on its own line, in its own statement.
      {":20:A\n:28C:4\n:25:NL69INGB0001234567\n:61:240105C1,005NTRFNONREF\n:86:tekst\n"
       ":20:B\n:25:NL20INGB0001234567\n:61:240105C1,00NTRFNONREF\n",
       "Statement A (:28C: 4), line 4: Invalid amount '1.005': more decimals than EUR has (2)"},
      {":25:NL69INGB0001234567\n:61:240105C1,00NTRFNONREF\n:61:240106D1000,5NTRFNONREF\n:62F:C240106JPY0,\n",
       "Line 3: Invalid amount '1000.5': more decimals than JPY has (0)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome([&] { return std::to_string(parse_mt940(c.file, decimals_of).statements.size()); }), c.expected)
        << c.file;
  }
}

// The currency of a statement is in its balances; the account may carry it too.
TEST(Mt940, TheStatementsCurrencyComesFromItsBalances) {
  struct Case {
    std::string file, account, currency;
  };
  const std::vector<Case> cases = {
      {":25:CH9300762011623852957\n:60F:C131130CHF0,\n:61:131201C5,NTRFNONREF\n:62F:C131201CHF5,\n",
       "CH9300762011623852957", "CHF"},
      {":25:CH9300762011623852957CHF\n:60M:C131130CHF0,\n", "CH9300762011623852957", "CHF"},
      {":25:RO49AAAA1B31007593840000\n:61:131201C5,NTRFNONREF\n:62F:C131201RON5,\n", "RO49AAAA1B31007593840000",
       "RON"},
      {":25:NL69INGB0001234567EUR\n:60F:C131130EUR0,\n", "NL69INGB0001234567", "EUR"},
      {":25:NL69INGB0001234567\n:61:131201C5,NTRFNONREF\n", "NL69INGB0001234567", "EUR"},
      // An MT942 without balances names its currency in its floor limit; a balance goes first.
      {":20:MT942\n:25:PL61109010140000071219812874\n:28C:1\n:34F:PLN0,\n:13D:1701191200+0100\n"
       ":61:1701190119CN0,01S911NONREF//MB170119012058\n",
       "PL61109010140000071219812874", "PLN"},
      {":25:PL61109010140000071219812874\n:34F:PLND0,\n:34F:EURC0,\n:61:131201C5,NTRFNONREF\n",
       "PL61109010140000071219812874", "PLN"},
      {":25:PL61109010140000071219812874\n:34F:PLN0\n:61:131201C5,NTRFNONREF\n:62F:C131201EUR5,\n",
       "PL61109010140000071219812874", "EUR"},
  };
  for (const Case& c : cases) {
    const BankStatementFile read = parse_mt940(c.file, decimals_of);
    ASSERT_EQ(read.statements.size(), 1u) << c.file;
    EXPECT_EQ(read.statements[0].account_iban, c.account) << c.file;
    EXPECT_EQ(read.statements[0].currency, c.currency) << c.file;
  }
}

// Every entry is held to the decimals of its statement's currency, which its first balance
// names, also after the entries: fewer places are filled up, zeros beyond them dropped.
TEST(Mt940, AmountsAreHeldToTheirCurrencysDecimals) {
  struct Case {
    std::string opening, amount, closing, expected;  // the balances around the entries; their amounts
  };
  const std::vector<Case> cases = {
      {":60F:C240104EUR0,\n", "12,5", "", "1.00 12.50"},
      {":60F:C240104EUR0,\n", "12,500", "", "1.00 12.50"},
      {":60F:C240104EUR0,\n", "12,", "", "1.00 12.00"},
      {"", "12,5", "", "1.00 12.50"},
      {":60F:C240104JPY0,\n", "1000,", "", "1 1000"},
      {"", "1000,00", ":62F:C240105JPY999,\n", "1 1000"},
      {":60F:C240104CHF0,\n", "0,10", ":62F:C240105JPY999,\n", "1.00 0.10"},
  };
  for (const Case& c : cases) {
    const BankStatementFile read = parse_mt940(":20:S1\n:25:NL69INGB0123456789\n" + c.opening +
                                                   ":61:240105C1,NTRFNONREF\n:61:240105D" + c.amount + "NTRFNONREF\n" +
                                                   c.closing,
                                               decimals_of);
    ASSERT_EQ(read.statements.size(), 1u) << c.amount;
    std::string amounts;
    for (const BankEntry& e : read.statements[0].entries) {
      amounts += (amounts.empty() ? "" : " ") + e.amount.to_string();
    }
    EXPECT_EQ(amounts, c.expected) << c.opening << c.amount << c.closing;
  }
}

TEST(Mt940, BalancesKeepTheirSign) {
  struct Case {
    std::string value, expected;
  };
  const std::vector<Case> cases = {
      {"C231231EUR1234,56", "1234.56"},
      {"D231130EUR500,00", "-500.00"},
      {"C231231EUR1000,", "1000.00"},
      {"D231231EUR0,00", "0.00"},
      {"C231231EU", "MT940 balance too short: C231231EU"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome([&] { return parse_mt940_balance(c.value).to_string(); }), c.expected) << c.value;
  }
  const std::string invalid = outcome([] { return parse_mt940_balance("C231231EUR12a,5").to_string(); });
  EXPECT_TRUE(invalid.starts_with("Invalid balance '12a.5': ")) << invalid;
}

TEST(Mt940, CounterpartyFromTheInformationText) {
  struct Case {
    std::string text, expected;  // name | iban | bic
  };
  const std::vector<Case> cases = {
      {"/TRTP/SEPA OVERBOEKING/IBAN/NL20INGB0001234567/BIC/INGBNL2A/NAME/J. JANSEN/REMI/Factuur 12/EREF/NOTPROVIDED",
       "J. JANSEN|NL20INGB0001234567|INGBNL2A"},
      {"/EREF/E1//CNTP/NL12RABO0123456789/RABONL2U/Bakker BV///REMI/USTD//Factuur 9/",
       "Bakker BV|NL12RABO0123456789|RABONL2U"},
      {"/IBAN/NL12BANK0123456789/BIC/BANKNL2A", "-|NL12BANK0123456789|BANKNL2A"},
      {"/NAME//REMI/leeg", "-|-|-"},
      {"/NAME/NOTPROVIDED/IBAN/NL20INGB0001234567", "-|NL20INGB0001234567|-"},
      {"166?00SEPA OVERBOEKING?20Factuur 5?30TRIONL2U?31NL43TRIO0123456789?32Groen Ener?33gie BV",
       "Groen Energie BV|NL43TRIO0123456789|TRIONL2U"},
      // ">20" the BIC, ">21" the account, ">22" the name; ">31" is the statement's own account.
      {"000>100000000000 >20RABONL2U >21NL12RABO0888888888 >22Bakkerij De Korenschoof >23Factuur 12 >310454545454",
       "Bakkerij De Korenschoof|NL12RABO0888888888|RABONL2U"},
      {"000>20Huur maart>310NL43TRIO0123456789>32Vastgoed BV", "-|-|-"},
      // A card payment: the shop and its town in ">20" and ">21", the time and card in ">22".
      {"000>20SUPERMARKT DE HOEK 12 >21AMSTERDAM >2209-14 12:00 PASNR. 009 >310212345678", "-|-|-"},
      {"000>20INGBNL2A >210123456789 >22Huurder Jansen >310212345678", "Huurder Jansen|0123456789|INGBNL2A"},
      {"REK: NL91ABNA0417164300/NAAM: Schilder Jansen OMSCHRIJVING: factuur 3", "Schilder Jansen|NL91ABNA0417164300|-"},
      {"SEPA Overboeking IBAN: NL20INGB0001234567 BIC: INGBNL2A Naam: P de Vries Omschrijving: huur",
       "P de Vries|NL20INGB0001234567|INGBNL2A"},
      {"Betaling zonder structuur? 20 euro", "-|-|-"},
      // An IBAN written in groups of four is one IBAN, whatever stands after it.
      {"/TRTP/SEPA OVERBOEKING/IBAN/NL91 ABNA 0417 1643 00/BIC/ABNANL2A/NAME/Klant BV/REMI/Factuur 1",
       "Klant BV|NL91ABNA0417164300|ABNANL2A"},
      {"REK: NL91 ABNA 0417 1643 00/NAAM: Schilder Jansen", "Schilder Jansen|NL91ABNA0417164300|-"},
      {"IBAN: BE68 5390 0754 7034 BVBA Naam: De Smet", "De Smet|BE68539007547034|-"},
      {"/CNTP/DE12 5001 0517 0648 4898 90/BYLADEM1001/Max Mustermann/Berlin",
       "Max Mustermann|DE12500105170648489890|BYLADEM1001"},
  };
  for (const Case& c : cases) {
    const Mt940Counterparty found = mt940_counterparty(c.text);
    auto opt = [](const OptText& t) { return t ? *t : std::string("-"); };
    EXPECT_EQ(opt(found.name) + "|" + opt(found.iban) + "|" + opt(found.bic), c.expected) << c.text;
  }
}

// A ":86:" text as banks write it: cut into lines of `width` characters (65, or 64 as Triodos
// writes them), the tag counted on the first.
std::string wrapped_86(const std::string& text, std::size_t width = 65) {
  std::string out = ":86:" + text.substr(0, width - 4);
  for (std::size_t at = width - 4; at < text.size(); at += width) out += "\r\n" + text.substr(at, width);
  return out + "\r\n";
}

TEST(Mt940, ThreeStatementsSeparatedByBankHeaderLines) {
  const std::string long_text =
      "/TRTP/SEPA OVERBOEKING/IBAN/NL20INGB0001234567/BIC/INGBNL2A/NAME/Jansen Installatietechniek BV/"
      "REMI/Factuur 2023-118 onderhoud cv-ketel/EREF/NOTPROVIDED";
  const std::string file =
      // The layout with the bank's BIC around a "940" line.
      "ABNANL2A\r\n940\r\nABNANL2A\r\n"
      ":20:ABN AMRO BANK NV\r\n:25:NL91ABNA0417164300EUR\r\n:28:00001\r\n"
      ":60F:D231130EUR500,00\r\n"
      ":61:2312011201C1234,56NTRFNONREF//B3L01\r\n" +
      wrapped_86(long_text) +
      ":61:231202D20,NMSCNONREF\r\n"
      ":86:Kosten betalingsverkeer\r\n"
      ":62F:C231202EUR714,56\r\n"
      ":86:Saldo na afschrift\r\n"
      "-\r\n"
      // The layout of "0000 01" lines and "940 00".
      "0000 01INGBNL2AXXXX00001\r\n0000 01INGBNL2AXXXX00001\r\n940 00\r\n"
      ":20:P231203000000001\r\n:25:NL20INGB0001234567EUR\r\n:28C:2\r\n"
      ":60F:C231202EUR10,00\r\n"
      ":61:231203C5,00NTRFNONREF\r\n"
      ":86:REK: NL91ABNA0417164300/NAAM: Bakkerij De Zon\r\n"
      ":62F:D231203EUR15,00\r\n"
      // The layout that opens with ":940:".
      ":940:\r\n"
      ":20:940S231204\r\n:25:NL12RABO0123456789 EUR\r\n:28C:3\r\n"
      ":60F:C231203EUR0,00\r\n"
      ":62F:C231204EUR0,00\r\n";
  const BankStatementFile read = parse_mt940(file, decimals_of);
  EXPECT_EQ(read.source_format, SourceFormat::Mt940);
  ASSERT_EQ(read.statements.size(), 3u);

  const BankStatement& abn = read.statements[0];
  EXPECT_EQ(abn.account_iban, "NL91ABNA0417164300");
  EXPECT_EQ(abn.currency, "EUR");
  EXPECT_EQ(abn.opening_balance->to_string(), "-500.00");
  EXPECT_EQ(abn.closing_balance->to_string(), "714.56");
  ASSERT_EQ(abn.entries.size(), 2u);
  EXPECT_EQ(describe(abn.entries[0]), "2023-12-01 Credit 1234.56 '" + long_text +
                                          "' name=Jansen Installatietechniek BV iban=NL20INGB0001234567 "
                                          "bic=INGBNL2A ref=B3L01");
  // The statement's own ":86:" after the closing balance is no part of the last entry.
  EXPECT_EQ(describe(abn.entries[1]), "2023-12-02 Debit 20.00 'Kosten betalingsverkeer' name=- iban=- bic=- ref=-");
  EXPECT_EQ(abn.from_date->to_string(), "2023-12-01");
  EXPECT_EQ(abn.to_date->to_string(), "2023-12-02");

  const BankStatement& ing = read.statements[1];
  EXPECT_EQ(ing.account_iban, "NL20INGB0001234567");
  EXPECT_EQ(ing.opening_balance->to_string(), "10.00");
  EXPECT_EQ(ing.closing_balance->to_string(), "-15.00");
  ASSERT_EQ(ing.entries.size(), 1u);
  EXPECT_EQ(describe(ing.entries[0]), "2023-12-03 Credit 5.00 'REK: NL91ABNA0417164300/NAAM: Bakkerij De Zon' "
                                      "name=Bakkerij De Zon iban=NL91ABNA0417164300 bic=- ref=-");

  const BankStatement& rabo = read.statements[2];
  EXPECT_EQ(rabo.account_iban, "NL12RABO0123456789");
  EXPECT_TRUE(rabo.entries.empty());
  EXPECT_EQ(rabo.from_date, std::nullopt);
}

TEST(Mt940, SwiftBlocksAndUnstructuredText) {
  const std::string block =
      "{1:F01INGBNL2AXXXX0000000000}{2:I940INGBNL2AXXXXN}{4:\n"
      ":20:P1\n:25:NL20INGB0001234567\n:60F:C231130EUR1,00\n"
      ":61:231201D1,00NTRFNONREF\n:86:Betaling aan\nJansen BV\nnog een regel\n"
      ":62F:C231201EUR0,00\n-}";
  const BankStatementFile read = parse_mt940(block + block, decimals_of);
  ASSERT_EQ(read.statements.size(), 2u);
  for (const BankStatement& s : read.statements) {
    EXPECT_EQ(s.account_iban, "NL20INGB0001234567");
    ASSERT_EQ(s.entries.size(), 1u);
    // Lines broken before the wrap width are separate lines: the second one names the counterparty.
    EXPECT_EQ(describe(s.entries[0]),
              "2023-12-01 Debit 1.00 'Betaling aan Jansen BV nog een regel' name=Jansen BV iban=- bic=- ref=-");
  }
  // Two account groups without any separator are two statements.
  const BankStatementFile two =
      parse_mt940(":25:A\n:61:231201C1,00NTRFNONREF\n:25:B\n:61:231202C2,00NTRFNONREF\n", decimals_of);
  ASSERT_EQ(two.statements.size(), 2u);
  EXPECT_EQ(two.statements[1].account_iban, "B");
  EXPECT_EQ(two.statements[1].entries.size(), 1u);

  EXPECT_TRUE(parse_mt940("no statement here\n", decimals_of).statements.empty());
}

// One statement with its entries described, from a file that must read.
struct Expected {
  std::string account, opening, closing;
  std::vector<std::string> entries;
};

void expect_one_statement(const std::string& file, const Expected& expected) {
  const BankStatementFile read = parse_mt940(file, decimals_of);
  ASSERT_EQ(read.statements.size(), 1u);
  const BankStatement& s = read.statements[0];
  EXPECT_EQ(s.account_iban, expected.account);
  EXPECT_EQ(s.opening_balance->to_string(), expected.opening);
  EXPECT_EQ(s.closing_balance->to_string(), expected.closing);
  ASSERT_EQ(s.entries.size(), expected.entries.size());
  for (std::size_t i = 0; i < s.entries.size(); ++i) EXPECT_EQ(describe(s.entries[i]), expected.entries[i]) << i;
}

// Structured ":86:" texts wrapped at 65 characters, where the bank puts the dash of a mandate
// reference on a line of its own: that "-" is text, not the end of the message.
TEST(Mt940, ALoneDashInsideAWrappedTextIsText) {
  const std::string file =
      "{1:F01INGBNL2AXXXX0000000000}{2:I940INGBNL2AXXXXN}{3:{108:P240105}}{4:\r\n"
      ":20:P240105000000001\r\n"
      ":25:NL69INGB0123456789EUR\r\n"
      ":28C:00001\r\n"
      ":60F:C240104EUR1000,00\r\n"
      ":61:240105D500,00NDDTEREF//00000000001005\r\n"
      "/TRCD/01028/\r\n"
      ":86:/EREF/ZORG-2024-0105-000000000000000000000000471100//MARF/MND\r\n"
      "-\r\n"
      "EV01//CSID/NL32ZZZ999999990000//CNTP/NL32INGB0000012345/INGBNL2A/\r\n"
      "ING Bank N.V./Amsterdam//REMI/USTD//Premie januari/\r\n"
      ":61:240105C120,00NTRFEREF//00000000001006\r\n"
      "/TRCD/00100/\r\n"
      ":86:/EREF/NOTPROVIDED//CNTP/NL20RABO0300000001/RABONL2U/J. de Vri\r\n"
      "es/Zwolle//REMI/USTD//Terugbetaling lunch/\r\n"
      ":61:240105D55,65NDDTEREF//00000000001007\r\n"
      ":86:/EREF/NOTPROVIDED//MARF/ABO\r\n"
      "-\r\n"
      "2023-17//CSID/NL98ZZZ301234560000//CNTP/NL91ABNA0417164300/ABNANL\r\n"
      "2A/Sportschool De Ren/Utrecht//REMI/USTD//Contributie januari/\r\n"
      ":62F:C240105EUR564,35\r\n"
      ":64:C240105EUR564,35\r\n"
      "-}{5:{CHK:0123456789AB}}\r\n";
  expect_one_statement(
      file, {"NL69INGB0123456789",
             "1000.00",
             "564.35",
             {"2024-01-05 Debit 500.00 '/EREF/ZORG-2024-0105-000000000000000000000000471100//MARF/MND-EV01//CSID/"
              "NL32ZZZ999999990000//CNTP/NL32INGB0000012345/INGBNL2A/ING Bank N.V./Amsterdam//REMI/USTD//Premie "
              "januari/' name=ING Bank N.V. iban=NL32INGB0000012345 bic=INGBNL2A ref=00000000001005",
              "2024-01-05 Credit 120.00 '/EREF/NOTPROVIDED//CNTP/NL20RABO0300000001/RABONL2U/J. de Vries/Zwolle//"
              "REMI/USTD//Terugbetaling lunch/' name=J. de Vries iban=NL20RABO0300000001 bic=RABONL2U "
              "ref=00000000001006",
              "2024-01-05 Debit 55.65 '/EREF/NOTPROVIDED//MARF/ABO-2023-17//CSID/NL98ZZZ301234560000//CNTP/"
              "NL91ABNA0417164300/ABNANL2A/Sportschool De Ren/Utrecht//REMI/USTD//Contributie januari/' "
              "name=Sportschool De Ren iban=NL91ABNA0417164300 bic=ABNANL2A ref=00000000001007"}});

  // A lone "-" still ends a message before the next one and at the end of the file.
  const std::string message = ":20:P1\n:25:NL69INGB0123456789\n:61:240105C1,00NTRFNONREF\n:86:tekst\n-\n";
  EXPECT_EQ(parse_mt940(message + message, decimals_of).statements.size(), 2u);
  EXPECT_EQ(parse_mt940(message + "\n{1:F01INGBNL2AXXXX0000000000}{2:I940INGBNL2AXXXXN}{4:\n" + message, decimals_of)
                .statements.size(),
            2u);
}

// ">NN" sub-fields on lines of their own: the BIC in ">20", the account in ">21", the name in
// ">22" with the description after it, and the statement's own account in ">31".
TEST(Mt940, AngledSubFieldsNameTheCounterparty) {
  const std::string file =
      ":20:0000000000\r\n"
      ":25:0454545454\r\n"
      ":28C:1\r\n"
      ":60F:C240229EUR2500,00\r\n"
      ":61:2403010301D125,00N122NONREF\r\n"
      ":86:000>100000000000\r\n"
      ">20RABONL2U\r\n"
      ">21NL12RABO0888888888\r\n"
      ">22Bakkerij De Korenschoof\r\n"
      ">23Factuur 2024-031 brood en b\r\n"
      ">24anket februari\r\n"
      ">310454545454\r\n"
      ":61:2403020302C1250,00N541NONREF\r\n"
      ":86:000>100000000001\r\n"
      ">20INGBNL2A\r\n"
      ">21NL20INGB0001234567\r\n"
      ">22Stichting Vrienden\r\n"
      ">23Donatie maart\r\n"
      ">310454545454\r\n"
      ":62F:C240302EUR3625,00\r\n";
  expect_one_statement(
      file, {"0454545454",
             "2500.00",
             "3625.00",
             {"2024-03-01 Debit 125.00 '000>100000000000 >20RABONL2U >21NL12RABO0888888888 >22Bakkerij De "
              "Korenschoof >23Factuur 2024-031 brood en b >24anket februari >310454545454' name=Bakkerij De "
              "Korenschoof iban=NL12RABO0888888888 bic=RABONL2U ref=-",
              "2024-03-02 Credit 1250.00 '000>100000000001 >20INGBNL2A >21NL20INGB0001234567 >22Stichting "
              "Vrienden >23Donatie maart >310454545454' name=Stichting Vrienden iban=NL20INGB0001234567 "
              "bic=INGBNL2A ref=-"}});
}

// The counterparty's name on the line after ":61:" (its supplementary details) and again after
// the IBAN that opens the ":86:" text; a reference line after it is description only.
TEST(Mt940, TheNameAfterTheStatementLineAndTheLeadingIban) {
  const std::string file =
      ":20:940S140912\r\n"
      ":25:NL47TRIO0212345678\r\n"
      ":28C:1\r\n"
      ":60F:C140909EUR1000,00\r\n"
      ":61:1409100910C15000,00NOVBNL93RABO0987654321\r\n"
      "f. spark bedrijf n.v.\r\n"
      ":86:NL93RABO0987654321 f. spark bedrijf n.v.\r\n"
      "358857495-nl93rabo0987654321-f. spark bedrijf n.v.\r\n"
      ":61:1409110911D250,00NOVBNL02ABNA0123456789\r\n"
      "jansen installatie\r\n"
      ":86:NL02ABNA0123456789 jansen installatie\r\n"
      "factuur 2014-118\r\n"
      ":61:1409120912C10,00NOVBNL20INGB0001234567\r\n"
      "p. de vries\r\n"
      ":86:NL20INGB0001234567\r\n"
      "terugbetaling 358857496\r\n"
      ":62F:C140912EUR15760,00\r\n"
      "-\r\n";
  expect_one_statement(
      file, {"NL47TRIO0212345678",
             "1000.00",
             "15760.00",
             {"2014-09-10 Credit 15000.00 'NL93RABO0987654321 f. spark bedrijf n.v. "
              "358857495-nl93rabo0987654321-f. spark bedrijf n.v.' name=f. spark bedrijf n.v. "
              "iban=NL93RABO0987654321 bic=- ref=-",
              "2014-09-11 Debit 250.00 'NL02ABNA0123456789 jansen installatie factuur 2014-118' "
              "name=jansen installatie iban=NL02ABNA0123456789 bic=- ref=-",
              // Only the IBAN opens the text: the name is the ":61:" line's supplementary details.
              "2014-09-12 Credit 10.00 'NL20INGB0001234567 terugbetaling 358857496' name=p. de vries "
              "iban=NL20INGB0001234567 bic=- ref=-"}});
}

TEST(Mt940, TheStatementsOwnAccountIsNeverTheCounterparty) {
  const BankStatementFile read = parse_mt940(
      ":25:NL69INGB0123456789\n:61:240105C1,00NTRFNONREF\n:86:/IBAN/NL69INGB0123456789/NAME/Eigen rekening\n",
      decimals_of);
  ASSERT_EQ(read.statements.size(), 1u);
  EXPECT_EQ(describe(read.statements[0].entries.at(0)),
            "2024-01-05 Credit 1.00 '/IBAN/NL69INGB0123456789/NAME/Eigen rekening' name=Eigen rekening iban=- "
            "bic=- ref=-");
}

// The older layout of one bank: the counterparty's IBAN, its BIC, the name, then "NOTPROVIDED"
// or a reference, then the description. Where a reference follows the name, nothing tells
// where the name ends: it is left out, and no later line is taken for it.
TEST(Mt940, TheOlderLayoutWithABicAfterTheIban) {
  const std::string file =
      ":20:INGEB140205\r\n"
      ":25:NL69INGB0001234567EUR\r\n"
      ":28C:00045\r\n"
      ":60F:C140131EUR1200,00\r\n"
      ":61:1402030203D12,50NTRFNONREF\r\n"
      ":86:NL51ABNA0987654321 ABNANL2A J AAP NOTPROVIDED kilometervergoed\r\n"
      ":61:1402040204C250,00NTRFNONREF\r\n"
      ":86:NL38RABO0300000001 RABONL2U STICHTING DE BRUG 2014-0031\r\n"
      "donatie februari\r\n"
      ":61:1402050205D80,00NTRFNONREF\r\n"
      ":86:NL91ABNA0417164300 ABNANL2A NOTPROVIDED terugboeking\r\n"
      ":62F:C140205EUR1357,50\r\n"
      "-\r\n";
  expect_one_statement(
      file, {"NL69INGB0001234567",
             "1200.00",
             "1357.50",
             {"2014-02-03 Debit 12.50 'NL51ABNA0987654321 ABNANL2A J AAP NOTPROVIDED kilometervergoed' name=J AAP "
              "iban=NL51ABNA0987654321 bic=ABNANL2A ref=-",
              "2014-02-04 Credit 250.00 'NL38RABO0300000001 RABONL2U STICHTING DE BRUG 2014-0031 donatie februari' "
              "name=- iban=NL38RABO0300000001 bic=RABONL2U ref=-",
              "2014-02-05 Debit 80.00 'NL91ABNA0417164300 ABNANL2A NOTPROVIDED terugboeking' name=- "
              "iban=NL91ABNA0417164300 bic=ABNANL2A ref=-"}});
}

// The counterparty's account in the layouts of the three large Dutch banks, before and after
// IBAN: on the line after ":61:" (with the name or alone), in structured ":86:" fields, or
// opening the ":86:" text as a domestic number.
TEST(Mt940, TheCounterpartysAccountInEachBanksLayout) {
  struct Case {
    std::string layout, lines, expected;  // the ":61:" line and what follows it; "name|account"
  };
  const std::vector<Case> cases = {
      {"IBAN era, on the line after :61:",
       ":61:130101D000000000025,00N102EREF\r\nNL51ABNA0987654321\r\n"
       ":86:/EREF/02-01-2013 22:00 0030000000000000//BENM//NAME/J. Jansen/REMI/Factuur 2013-01/ISDT/2013-01-02\r\n",
       "J. Jansen|NL51ABNA0987654321"},
      {"IBAN era, the ordering party",
       ":61:130102C000000000100,00N541EREF\r\nNL20INGB0001234567\r\n"
       ":86:/EREF/NOTPROVIDED//ORDP//NAME/Klant BV/ADDR/Dorpsstraat 1/REMI/Factuur 2013-02\r\n",
       "Klant BV|NL20INGB0001234567"},
      {"IBAN era, the name beside the account", ":61:130103C5,00N541NONREF\r\nNL20INGB0001234567 KLANT BV\r\n",
       "KLANT BV|NL20INGB0001234567"},
      {"IBAN era, the counterparty field",
       ":61:130104C100,00NTRFEREF//00000000001\r\n"
       ":86:/EREF/E1//CNTP/NL08INGB0001234567/INGBNL2A/Klant BV////REMI/USTD//Factuur 9/\r\n",
       "Klant BV|NL08INGB0001234567"},
      {"IBAN era, IBAN and name fields",
       ":61:130105D12,00N196NONREF\r\n"
       ":86:/TRTP/SEPA OVERBOEKING/IBAN/NL44RABO0123456789/BIC/RABONL2U/NAME/Verzekeraar NV/REMI/Polis 7\r\n",
       "Verzekeraar NV|NL44RABO0123456789"},
      {"pre-IBAN, the account on the line after :61:",
       ":61:100104C000000000100,00N541NONREF\r\n0123456789 KLANT BV\r\n:86:BETALINGSKENM. 123\r\n",
       "KLANT BV|0123456789"},
      {"pre-IBAN, a dotted account opening the text", ":61:100105D50,00N422NONREF\r\n:86:63.80.97.290 KPN B.V.\r\nABONNEMENT\r\n",
       "KPN B.V.|638097290"},
      {"pre-IBAN, a giro account opening the text", ":61:100106D10,00N422NONREF\r\n:86:GIRO  1234567 J JANSEN\r\nHUUR\r\n",
       "J JANSEN|1234567"},
      {"pre-IBAN, a short number is a reference", ":61:100107D10,00N422NONREF\r\n:86:1234567 HUUR MAART\r\n", "-|-"},
      {"IBAN era, in groups of four on the line after :61:",
       ":61:130106C5,00N541NONREF\r\nBE68 5390 0754 7034 BVBA DE SMET\r\n", "BVBA DE SMET|BE68539007547034"},
      {"IBAN era, in groups of four opening the text",
       ":61:130107D5,00N541NONREF\r\n:86:NL91 ABNA 0417 1643 00 Klant BV\r\n", "Klant BV|NL91ABNA0417164300"},
  };
  for (const Case& c : cases) {
    const BankStatementFile read =
        parse_mt940(":20:940S\r\n:25:NL50RABO0123456789EUR\r\n:28C:1\r\n:60F:C100101EUR0,00\r\n" + c.lines +
                    ":62F:C130105EUR0,00\r\n", decimals_of);
    ASSERT_EQ(read.statements.size(), 1u) << c.layout;
    ASSERT_EQ(read.statements[0].entries.size(), 1u) << c.layout;
    const BankEntry& entry = read.statements[0].entries[0];
    EXPECT_EQ(entry.counterparty_name.value_or("-") + "|" + entry.counterparty_iban.value_or("-"), c.expected)
        << c.layout;
  }
}

// The German "?NN" layout wraps its text at the line length, also inside an account, IBAN or
// BIC sub-field and after a line shorter than that: the sub-field reads whole across the break.
TEST(Mt940, ACodedSubFieldReadsWholeAcrossALineBreak) {
  struct Case {
    std::string layout, information, expected;  // name|account|bic
  };
  const std::vector<Case> cases = {
      {"the account wrapped after a short line",
       ":86:105?00SEPA-BASISLASTSCHRIFT?20EREF+4711?30BYLADEM1001?31084756\r\n4700?32Stadtwerke Muenchen\r\n",
       "Stadtwerke Muenchen|0847564700|BYLADEM1001"},
      {"the BIC wrapped",
       ":86:166?00GUTSCHRIFT?20Rechnung 12?30BYLA\r\nDEM1001?31DE44500105175407324931\r\n?32Max Mustermann\r\n",
       "Max Mustermann|DE44500105175407324931|BYLADEM1001"},
      {"the IBAN wrapped beside a domestic account",
       ":86:166?00GUTSCHRIFT?20Rechnung 13?310847564700?32Stadtwerke Muenchen?38DE1250010\r\n5170648489890\r\n",
       "Stadtwerke Muenchen|DE12500105170648489890|-"},
      // A line's trailing blanks are no part of the sub-field it wraps.
      {"the IBAN wrapped after a line's trailing blank",
       ":86:020?00PRZELEW?20Faktura 12?3010600076?3108106000760000777777777777?32Hurtownia Kowalski"
       "?38PL081060007600007777777 \r\n77777 \r\n",
       "Hurtownia Kowalski|PL08106000760000777777777777|10600076"},
      {"a ?38 whose check digits fail names no account",
       ":86:166?00GUTSCHRIFT?20Rechnung 14?310847564700?32Stadtwerke Muenchen?38DE1250010517064848989\r\n",
       "Stadtwerke Muenchen|0847564700|-"},
      {"an account in groups of four",
       ":86:166?00GUTSCHRIFT?20Rechnung 15?31DE12 5001 0517 0648 4898 90?32Max Mustermann\r\n",
       "Max Mustermann|DE12500105170648489890|-"},
  };
  for (const Case& c : cases) {
    const BankStatementFile read = parse_mt940(":20:STARTUMS\r\n:25:DE89370400440532013000\r\n:28C:1\r\n"
                                               ":60F:C200101EUR0,00\r\n:61:2001020102D65,00NMSCNONREF\r\n" +
                                               c.information + ":62F:D200102EUR65,00\r\n", decimals_of);
    ASSERT_EQ(read.statements.size(), 1u) << c.layout;
    ASSERT_EQ(read.statements[0].entries.size(), 1u) << c.layout;
    const BankEntry& entry = read.statements[0].entries[0];
    EXPECT_EQ(entry.counterparty_name.value_or("-") + "|" + entry.counterparty_iban.value_or("-") + "|" +
                  entry.counterparty_bic.value_or("-"),
              c.expected)
        << c.layout;
  }
}

// ">NN" sub-fields of a card payment hold the shop, its town, the time and the card number:
// no counterparty, and the text stays the description. A transfer beside it keeps its own.
TEST(Mt940, ACardPaymentInTheAngledLayoutHasNoCounterparty) {
  const std::string file =
      ":20:0000000000\r\n"
      ":25:0212345678\r\n"
      ":28C:1\r\n"
      ":60F:C140913EUR500,00\r\n"
      ":61:1409140914D12,50N426NONREF\r\n"
      ":86:000>100000000002\r\n"
      ">20SUPERMARKT DE HOEK 12\r\n"
      ">21AMSTERDAM\r\n"
      ">2209-14 12:00 PASNR. 009\r\n"
      ">310212345678\r\n"
      ":61:1409150915D40,00N122NONREF\r\n"
      ":86:000>100000000003\r\n"
      ">20TRIONL2U\r\n"
      ">21NL43TRIO0123456789\r\n"
      ">22Groen Energie BV\r\n"
      ">23Termijn september\r\n"
      ">310212345678\r\n"
      ":62F:C140915EUR447,50\r\n";
  expect_one_statement(
      file, {"0212345678",
             "500.00",
             "447.50",
             {"2014-09-14 Debit 12.50 '000>100000000002 >20SUPERMARKT DE HOEK 12 >21AMSTERDAM >2209-14 12:00 PASNR. 009 "
              ">310212345678' name=- iban=- bic=- ref=-",
              "2014-09-15 Debit 40.00 '000>100000000003 >20TRIONL2U >21NL43TRIO0123456789 >22Groen Energie BV "
              ">23Termijn september >310212345678' name=Groen Energie BV iban=NL43TRIO0123456789 bic=TRIONL2U "
              "ref=-"}});
}

// What the reader holds stays within a small multiple of the file, whatever shape a file of
// a few mebibytes takes: one ":86:" text on one line or on many, lines of nothing, texts dense
// with sub-field codes, labels or a name.
TEST(Mt940, TheReaderHoldsASmallMultipleOfTheFile) {
  constexpr std::size_t kSize = std::size_t{4} << 20;
  const auto repeated = [&](std::string_view piece) {
    std::string text;
    text.reserve(kSize + piece.size());
    while (text.size() < kSize) text += piece;
    return text;
  };
  const std::string entry = ":20:P1\n:25:NL69INGB0123456789\n:61:240105C1,00NTRFNONREF\n:86:";
  struct Case {
    std::string name, file;
  };
  const std::vector<Case> cases = {
      {"one line of words", entry + repeated("ab ")},
      {"a text wrapped at 65", entry + repeated(std::string(65, 'w') + "\r\n")},
      {"a text of short lines", entry + repeated("w\n")},
      {"empty lines", repeated("\n")},
      {"lone dashes", entry + repeated("-\n")},
      {"question-mark codes", entry + repeated("?32")},
      {"angled codes", entry + repeated(">22")},
      {"labels", entry + repeated("NAAM:")},
      {"a name", entry + "/NAME/" + repeated("n")},
  };
  for (const Case& c : cases) {
    std::size_t peak = 0;
    std::size_t entries = 0;
    {
      testing::AllocationMeter meter;
      const BankStatementFile read = parse_mt940(c.file, decimals_of);
      peak = meter.peak();
      for (const BankStatement& statement : read.statements) entries += statement.entries.size();
    }
    EXPECT_LT(peak, 3 * c.file.size()) << c.name << ": " << peak << " bytes for a file of " << c.file.size()
                                       << " with " << entries << " entries";
  }
}

// The party of the one entry of a statement around `lines` (a ":61:" line and what follows
// it): "name|iban|bic", "-" for what is absent.
std::string party_of(const std::string& lines) {
  const BankStatementFile read = parse_mt940(
      ":20:S1\r\n:25:NL63TRIO0212345678\r\n:28C:1\r\n:60F:C100101EUR0,00\r\n" + lines + ":62F:C100101EUR0,00\r\n",
      decimals_of);
  if (read.statements.size() != 1 || read.statements[0].entries.size() != 1) return "not one entry";
  const BankEntry& e = read.statements[0].entries[0];
  return e.counterparty_name.value_or("-") + "|" + e.counterparty_iban.value_or("-") + "|" +
         e.counterparty_bic.value_or("-");
}

// Each bank's ":86:" layout names the party in its own place, or names none: then no
// fragment of the text (a date, a remittance, a period of bank charges) is taken for it.
TEST(Mt940, EachBanksLayoutNamesItsPartyOrNone) {
  struct Case {
    std::string layout, lines, expected;  // name|iban|bic
  };
  const std::vector<Case> cases = {
      {"ABN AMRO, slash layout",
       ":61:140101C10,00N541NONREF\r\n"
       ":86:/TRTP/SEPA OVERBOEKING/IBAN/NL91ABNA0417164300/BIC/ABNANL2A/NAME/Klant BV/REMI/Factuur 1/EREF/"
       "NOTPROVIDED\r\n",
       "Klant BV|NL91ABNA0417164300|ABNANL2A"},
      {"ABN AMRO, SEPA direct debit in the slash layout",
       ":61:140102D55,65N247NONREF\r\n"
       ":86:/TRTP/SEPA Incasso algemeen doorlopend/CSID/NL98ZZZ301234560000/NAME/Sportschool De Ren/MARF/A\r\n"
       "BO-2023-17/REMI/Contributie januari/IBAN/NL91ABNA0417164300/BIC/ABNANL2A/EREF/NOTPROVIDED\r\n",
       "Sportschool De Ren|NL91ABNA0417164300|ABNANL2A"},
      {"Triodos, an empty /CNTP/ and the text wrapped onto a date",
       ":61:180218D25,00NTRFEREF//27\r\n:86:/CNTP////EREF/27\r\n"
       "02-18 23:52 000000000000003//REMI/USTD//Webshop 4711/\r\n",
       "-|-|-"},
      {"Triodos, the party in /CNTP/",
       ":61:180219C25,00NTRFEREF//28\r\n:86:/EREF/28//CNTP/NL38RABO0300000001/RABONL2U/Bakkerij De Zon/Utrecht//R\r\n"
       "EMI/USTD//Brood/\r\n",
       "Bakkerij De Zon|NL38RABO0300000001|RABONL2U"},
      {"ING, a card payment's remittance wrapped onto the terminal's line",
       ":61:140312D12,50NTRFNONREF\r\n:86:/EREF/NOTPROVIDED//REMI/USTD//BETAALAUTOMAAT 12-03-2014\r\n"
       "TERMINALID: 3ABC01 PASVOLGNR: 001 12:05//\r\n",
       "-|-|-"},
      {"ING 2010, a payment reference opening the text",
       ":61:100610D35,00NOV NONREF\r\n:86: EJ46GREENP100610T1456 CLIEOP TMG GPHONGKONG AMSTERDAM\r\n", "-|-|-"},
      {"ING 2010, a domestic account and the name",
       ":61:100611D35,00NOV NONREF\r\n:86:0111111111 GPHONGKONG AMSTERDAM\r\nGIFT JUNI\r\n",
       "GPHONGKONG AMSTERDAM|0111111111|-"},
      {"ING 2010, bank charges",
       ":61:101231D15,75NMSCNONREF\r\n:86:KOSTEN ZAKELIJK BETALEN\r\n"
       "BETREFT REKENING 4715589 PERIODE: 01-10-2010 / 31-12-2010\r\n",
       "-|-|-"},
      {"ING 2012, a domestic account, the IBAN, its BIC and the name",
       ":61:120410C100,00NOV NONREF\r\n:86:0123456789 NL69INGB0123456789 INGBNL2A J. Janssen\r\nFACTUUR 12\r\n",
       "J. Janssen|NL69INGB0123456789|INGBNL2A"},
      {"ING 2012, a SEPA direct debit naming its creditor after the BIC",
       ":61:120510D42,50NDV NONREF\r\n"
       ":86:Europese Incasso doorlopend NL69INGB0123456789 INGBNL2A Energie Noord BV\r\nMachtiging 2012-0042\r\n",
       "Energie Noord BV|NL69INGB0123456789|INGBNL2A"},
      {"ING 2012, a SEPA direct debit naming no creditor",
       ":61:120511D42,50NDV NONREF\r\n:86:0000000000 INCASSO\r\n"
       "Europese Incasso doorlopend NL69INGB0123456789 INGBNL2A\r\n",
       "-|NL69INGB0123456789|INGBNL2A"},
      {"Rabobank before SEPA, the party on the :61: line",
       ":61:110527D000000001213,28N0440121470966      W.P. Jansen\r\n:86:Factuur 2011-0042\r\nperiode mei\r\n",
       "W.P. Jansen|0121470966|-"},
      {"Rabobank before SEPA, NONREF and a name",
       ":61:110528D000000000050,00N093NONREF          GELDAUTOMAAT UTRECHT\r\n:86:OPNAME PAS 009\r\n",
       "GELDAUTOMAAT UTRECHT|-|-"},
      {"Rabobank before SEPA, a line after the :61: line names the party",
       ":61:110529C000000000100,00N5410123456789      KLANT\r\n0123456789 KLANT BV\r\n:86:FACTUUR 12\r\n",
       "KLANT BV|0123456789|-"},
      {"Rabobank after SEPA, the account on the line after :61:",
       ":61:130101D000000000025,00N102EREF\r\nNL51ABNA0987654321\r\n"
       ":86:/EREF/02-01-2013 22:00 0030000000000000//BENM//NAME/J. Jansen/REMI/Factuur 2013-01\r\n",
       "J. Jansen|NL51ABNA0987654321|-"},
      {"German ?NN layout",
       ":61:200102D65,00NMSCNONREF\r\n"
       ":86:166?00GUTSCHRIFT?20Rechnung 12?30BYLADEM1001?31DE44500105175407324931?32Max Mustermann\r\n",
       "Max Mustermann|DE44500105175407324931|BYLADEM1001"},
      {"a free text whose second line is the name", ":61:200103D1,00NTRFNONREF\r\n:86:Betaling aan\r\nJansen BV\r\n",
       "Jansen BV|-|-"},
      // A line after ":61:" holding the bank's transaction code and kind, or a reference, names
      // no one; where ":86:" names the party, that name stands.
      {"mBank MT942, its transaction code after :61:",
       ":61:1701190119CN0,01S911NONREF//MB170119012058\r\n911-TRANSAKCJA IPH\r\n:86:OD: JAN NOWAK\r\n", "-|-|-"},
      {"mBank MT942, its transaction code after :61: and the party in ?32",
       ":61:1701190119CN0,01S911NONREF//MB170119012059\r\n911-TRANSAKCJA IPH\r\n"
       ":86:911?00PRZELEW?20Faktura 3?32JAN NOWAK?38PL61109010140000071219812874\r\n",
       "JAN NOWAK|PL61109010140000071219812874|-"},
      {"MultiCash MT942, a reference after :61:",
       ":61:1701200120DN12,00NTRFNONREF//6006127001795151\r\n6006127001795151001\r\n:86:PRZELEW\r\n", "-|-|-"},
      {"MultiCash MT942, a longer reference after :61:",
       ":61:1701200120DN12,00NTRFNONREF\r\n600612700179510100001\r\n:86:PRZELEW\r\n", "-|-|-"},
      {"ABN AMRO, the account alone after :61: stays the account",
       ":61:140103C10,00N541NONREF\r\nNL91ABNA0417164300\r\n:86:/TRTP/SEPA OVERBOEKING/NAME/Klant BV/REMI/Factuur 2\r\n",
       "Klant BV|NL91ABNA0417164300|-"},
      {"ABN AMRO before SEPA, the domestic account alone after :61:",
       ":61:100104C10,00N541NONREF\r\n417164300\r\n:86:FACTUUR 2010-12\r\n", "-|417164300|-"},
      // A second line goes on with a first line of description.
      {"ING 2010, a batch payment's description wrapped onto its last word",
       ":61:100612D1980,00NOV NONREF\r\n:86:VERZAMELBETALING BATCH-ID: 012345 TOTAAL 198\r\nPOSTEN\r\n", "-|-|-"},
      {"ING 2010, a domestic account and the name, then the description",
       ":61:100613D35,00NOV NONREF\r\n:86:0111111111 PIETERSEN BV\r\nFACTUUR 2010-118 TOTAAL 3\r\n",
       "PIETERSEN BV|0111111111|-"},
      // Words after a country code and check digits that are no groups of four are no IBAN,
      // whatever mod 97 says of them joined ("NL85BETALING202401", "AT32180967929081003J" hold).
      {"words of other lengths after NL85", ":61:240101D400,00NTRFNONREF\r\n:86:NL85 BETALING 202401 HUUR KAMER 3\r\n",
       "-|-|-"},
      {"an Austrian account one digit short, and a name",
       ":61:240102D40,00NTRFNONREF\r\n:86:AT32180967929081003 J JANSEN\r\n", "-|-|-"},
      {"the same after :61:", ":61:240103D40,00NTRFNONREF\r\nAT32180967929081003 J JANSEN\r\n", "J JANSEN|-|-"},
      {"words of other lengths after :61:", ":61:240104D40,00NTRFNONREF\r\nNL85 BETALING 202401 HUUR KAMER 3\r\n",
       "-|-|-"},
      // The "?NN" layout wraps anywhere, also inside a code or an IBAN's first four characters,
      // padding the line with a blank or not.
      {"?NN, padded after the IBAN's country code",
       ":61:200104D65,00NMSCNONREF\r\n:86:166?00GUTSCHRIFT?20Rechnung 12?30BYLADEM1001?31DE \r\n"
       "44500105175407324931?32Max Mustermann\r\n",
       "Max Mustermann|DE44500105175407324931|BYLADEM1001"},
      {"?NN, padded inside the code",
       ":61:200104D65,00NMSCNONREF\r\n:86:166?00GUTSCHRIFT?20Rechnung 12?30BYLADEM1001?3 \r\n"
       "1DE44500105175407324931?32Max Mustermann\r\n",
       "Max Mustermann|DE44500105175407324931|BYLADEM1001"},
      {"?NN, padded after the marker",
       ":61:200104D65,00NMSCNONREF\r\n:86:166?00GUTSCHRIFT?20Rechnung 12?30BYLADEM1001? \r\n"
       "31DE44500105175407324931?32Max Mustermann\r\n",
       "Max Mustermann|DE44500105175407324931|BYLADEM1001"},
      {"?NN, padded after the IBAN's check digits",
       ":61:200104D65,00NMSCNONREF\r\n:86:166?00GUTSCHRIFT?20Rechnung 12?30BYLADEM1001?31DE44 \r\n"
       "500105175407324931?32Max Mustermann\r\n",
       "Max Mustermann|DE44500105175407324931|BYLADEM1001"},
      {"?NN, cut after the IBAN's country code",
       ":61:200104D65,00NMSCNONREF\r\n:86:166?00GUTSCHRIFT?20Rechnung 12?30BYLADEM1001?31DE\r\n"
       "44500105175407324931?32Max Mustermann\r\n",
       "Max Mustermann|DE44500105175407324931|BYLADEM1001"},
      {"?NN, cut inside the code",
       ":61:200104D65,00NMSCNONREF\r\n:86:166?00GUTSCHRIFT?20Rechnung 12?30BYLADEM1001?3\r\n"
       "1DE44500105175407324931?32Max Mustermann\r\n",
       "Max Mustermann|DE44500105175407324931|BYLADEM1001"},
  };
  for (const Case& c : cases) EXPECT_EQ(party_of(c.lines), c.expected) << c.layout;
}

// An IBAN is read on every road that reads one only when its check digits hold, whole or in
// groups, and exactly its country's length: a word after it is never one more group. An
// account field takes what it holds as written, but a valid "?38" names it better.
TEST(Mt940, AnIbanOnEveryRoadIsExactlyItsCountrysLength) {
  struct Case {
    std::string road, lines, expected;  // name|iban|bic
  };
  const std::vector<Case> cases = {
      {":86: opened by an IBAN in groups (ES, 24)",
       ":61:140101C1,00N541NONREF\r\n:86:ES91 2100 0418 4502 0005 1332 VAN DAM BV\r\n",
       "VAN DAM BV|ES9121000418450200051332|-"},
      {":86: opened by an IBAN whose check digits fail",
       ":61:140101C1,00N541NONREF\r\n:86:NL12RABO0123456789 Bakker BV\r\n",
       "-|-|-"},
      {"the line after :61:, in groups (NL, 18)", ":61:140101C1,00N541NONREF\r\nNL91 ABNA 0417 1643 00 KLANT BV\r\n",
       "KLANT BV|NL91ABNA0417164300|-"},
      {"the line after :61:, a check that fails", ":61:140101C1,00N541NONREF\r\nNL12RABO0123456789 KLANT BV\r\n",
       "KLANT BV|-|-"},
      {"the :61: line's tail", ":61:140101C1,00NTRFNL91ABNA0417164300\r\n:86:terugbetaling\r\n",
       "-|NL91ABNA0417164300|-"},
      {"the :61: line's tail, a check that fails", ":61:140101C1,00NTRFNL12RABO0123456789\r\n:86:terugbetaling\r\n",
       "-|-|-"},
      {"an IBAN inside a free line",
       ":61:140101C1,00N541NONREF\r\n:86:Incasso NL69 INGB 0123 4567 89 INGBNL2A Energie BV\r\n",
       "Energie BV|NL69INGB0123456789|INGBNL2A"},
      {"a free line with a word that fails the check",
       ":61:140101C1,00N541NONREF\r\n:86:Incasso NL12RABO0123456789 RABONL2U Energie BV\r\n", "-|-|-"},
      {"/IBAN/ in groups (BE, 16)", ":61:140101C1,00N541NONREF\r\n:86:/IBAN/BE68 5390 0754 7034 2016/NAME/De Smet\r\n",
       "De Smet|BE68539007547034|-"},
      {"/CNTP/ in groups (DE, 22)",
       ":61:140101C1,00N541NONREF\r\n:86:/CNTP/DE12 5001 0517 0648 4898 90/BYLADEM1001/Max Mustermann/Berlin\r\n",
       "Max Mustermann|DE12500105170648489890|BYLADEM1001"},
      {"IBAN: in groups (BE, 16)", ":61:140101C1,00N541NONREF\r\n:86:IBAN: BE68 5390 0754 7034 BVBA Naam: De Smet\r\n",
       "De Smet|BE68539007547034|-"},
      {">21 in groups", ":61:140101C1,00N541NONREF\r\n:86:000>20INGBNL2A >21NL69 INGB 0123 4567 89 >22Huurder\r\n",
       "Huurder|NL69INGB0123456789|INGBNL2A"},
      {"?31 in groups whose check fails, beside a valid ?38",
       ":61:140101C1,00N541NONREF\r\n"
       ":86:166?00GUTSCHRIFT?20Rechnung 7?31DE12 5001 0517 0648 4898 91?32Max Mustermann?38DE44500105175407324931\r\n",
       "Max Mustermann|DE44500105175407324931|-"},
      {"?31 in groups whose check fails, alone",
       ":61:140101C1,00N541NONREF\r\n"
       ":86:166?00GUTSCHRIFT?20Rechnung 8?31DE12 5001 0517 0648 4898 91?32Max Mustermann\r\n",
       "Max Mustermann|DE12500105170648489891|-"},
      // Only groups of four, parted by one blank, in capitals: any other blank ends a word.
      {"a group of five", ":61:140101C1,00N541NONREF\r\n:86:NL91 ABNA 04171 643 00 Klant BV\r\n", "-|-|-"},
      {"groups after a longer first part", ":61:140101C1,00N541NONREF\r\n:86:NL91ABNA 0417 1643 00 Klant BV\r\n",
       "-|-|-"},
      {"two blanks between groups", ":61:140101C1,00N541NONREF\r\n:86:NL91  ABNA 0417 1643 00 Klant BV\r\n",
       "-|-|-"},
      {"groups in small letters", ":61:140101C1,00N541NONREF\r\n:86:NL91 abna 0417 1643 00 Klant BV\r\n", "-|-|-"},
      {"the :61: line's tail in small letters", ":61:140101C1,00NTRFnl91abna0417164300\r\n:86:terugbetaling\r\n",
       "-|-|-"},
      {"groups in a free line after :61:", ":61:140101C1,00N541NONREF\r\nNL91 ABNA 0417 1643 00\r\n",
       "-|NL91ABNA0417164300|-"},
  };
  for (const Case& c : cases) EXPECT_EQ(party_of(c.lines), c.expected) << c.road;
}

// A ":86:" text cut into lines wherever the line is full, in a word or at a blank, reads as
// the bank wrote it: a word at a full line stays one, two words at a break stay two, and an
// IBAN in groups reads whole, whichever of its characters or blanks the break falls on.
TEST(Mt940, WrappedLinesAreJoinedAsWritten) {
  struct Case {
    std::string layout, text, expected;  // the ":86:" text, "#" where it is padded; name|iban|bic
  };
  const std::vector<Case> cases = {
      {"slash",
       "/EREF/NOTPROVIDED#//CNTP/NL91 ABNA 0417 1643 00/ABNANL2A/Bakkerij De Zon/Utrecht//REMI/USTD//Bestelling via "
       "de Website, Transactienummer INV02828401/",
       "Bakkerij De Zon|NL91ABNA0417164300|ABNANL2A"},
      {"?NN",
       "166?00GUTSCHRIFT?20Rechnung 12#?30ABNANL2A?31NL91 ABNA 0417 1643 00?32Bakkerij De Zon Ut?33recht"
       "?21Bestelling via de Website, Transactienummer INV02828401",
       "Bakkerij De Zon Utrecht|NL91ABNA0417164300|ABNANL2A"},
      {"free", "Betaling# aan Jansen BV voor de bestelling via de Website, Transactienummer INV02828401 van vandaag",
       "-|-|-"},
  };
  for (const Case& c : cases) {
    for (std::size_t width : {64u, 65u}) {
      // Every padding puts each break on another character.
      for (std::size_t pad = 0; pad < 24; ++pad) {
        std::string text = c.text;
        text.replace(text.find('#'), 1, std::string(pad, '7'));
        const std::string label = c.layout + ", width " + std::to_string(width) + ", padded " + std::to_string(pad);
        const BankStatementFile read = parse_mt940(
            ":20:S1\r\n:25:NL63TRIO0212345678\r\n:61:140101C1,00N541NONREF\r\n" + wrapped_86(text, width), decimals_of);
        ASSERT_EQ(read.statements.size(), 1u) << label;
        ASSERT_EQ(read.statements[0].entries.size(), 1u) << label;
        const BankEntry& e = read.statements[0].entries[0];
        EXPECT_EQ(e.description, text) << label;
        EXPECT_EQ(e.counterparty_name.value_or("-") + "|" + e.counterparty_iban.value_or("-") + "|" +
                      e.counterparty_bic.value_or("-"),
                  c.expected)
            << label;
      }
    }
  }
}

// Lines shorter than full: in the "?NN" layout a sub-field goes on where the line stops, and a
// blank the line ends in ends a word there too; in a free text a short line is a new line.
TEST(Mt940, ShortLinesAreJoinedAsWritten) {
  struct Case {
    std::string layout, information, description, expected;  // name|iban|bic
  };
  const std::vector<Case> cases = {
      {"?NN, an IBAN in groups broken at one of its blanks",
       ":86:166?00GUTSCHRIFT?20Rechnung 16?31NL91 ABNA \r\n0417 1643 00?32Klant BV\r\n",
       "166?00GUTSCHRIFT?20Rechnung 16?31NL91 ABNA 0417 1643 00?32Klant BV", "Klant BV|NL91ABNA0417164300|-"},
      {"?NN, a 65-character line ending in the blank between two words",
       ":86:166?00DAUERAUFTRAG?20Miete Lager Hoofdstraat 12 Utrecht Huur \r\njanuari?32Vastgoed BV\r\n",
       "166?00DAUERAUFTRAG?20Miete Lager Hoofdstraat 12 Utrecht Huur januari?32Vastgoed BV", "Vastgoed BV|-|-"},
      {"?NN, an account broken inside", ":86:166?00GUTSCHRIFT?20Rechnung 17?31084756\r\n4700?32Stadtwerke\r\n",
       "166?00GUTSCHRIFT?20Rechnung 17?310847564700?32Stadtwerke", "Stadtwerke|0847564700|-"},
      {"free, two short lines", ":86:Betaling aan \r\nJansen BV\r\n", "Betaling aan Jansen BV", "Jansen BV|-|-"},
  };
  ASSERT_EQ(cases[1].information.find("\r\n"), 65u);
  for (const Case& c : cases) {
    const BankStatementFile read =
        parse_mt940(":20:S1\r\n:25:NL63TRIO0212345678\r\n:61:140101C1,00N541NONREF\r\n" + c.information, decimals_of);
    ASSERT_EQ(read.statements.size(), 1u) << c.layout;
    ASSERT_EQ(read.statements[0].entries.size(), 1u) << c.layout;
    const BankEntry& e = read.statements[0].entries[0];
    EXPECT_EQ(e.description, c.description) << c.layout;
    EXPECT_EQ(e.counterparty_name.value_or("-") + "|" + e.counterparty_iban.value_or("-") + "|" +
                  e.counterparty_bic.value_or("-"),
              c.expected)
        << c.layout;
  }
}

// A continuation line such as "940 1234" stands where no message header can: it is text, and
// the statement goes on over it. A "940" line before a message still opens it.
TEST(Mt940, A940LineInsideATextIsText) {
  const std::string message =
      ":20:P1\r\n:25:NL63TRIO0212345678\r\n:28C:1\r\n:60F:C140101EUR100,00\r\n"
      ":61:140102D12,00N541NONREF\r\n:86:/EREF/NOTPROVIDED//REMI/USTD//Klantnummer\r\n940 1234\r\n"
      ":61:140103C2,00N541NONREF\r\n:86:Factuur\r\n940 00\r\nvan maart\r\n"
      ":62F:C140103EUR90,00\r\n-\r\n";
  const BankStatementFile read = parse_mt940(message + "ABNANL2A\r\n940 00\r\nABNANL2A\r\n" + message, decimals_of);
  ASSERT_EQ(read.statements.size(), 2u);
  for (const BankStatement& s : read.statements) {
    EXPECT_EQ(s.account_iban, "NL63TRIO0212345678");
    EXPECT_EQ(s.opening_balance->to_string(), "100.00");
    EXPECT_EQ(s.closing_balance->to_string(), "90.00");
    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.entries[0].description, "/EREF/NOTPROVIDED//REMI/USTD//Klantnummer 940 1234");
    EXPECT_EQ(s.entries[1].description, "Factuur 940 00 van maart");
  }
}

}  // namespace
}  // namespace brevanto::bank
