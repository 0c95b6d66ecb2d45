// The payroll providers' pure parts: the month a sync asks for, the proposed Loonjournaal, the
// reading of the REST totals, and the Nmbrs envelope, answer text and journal scan.
#include "integrations/providers/payroll/payroll.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "integrations/providers/employes/provider.h"
#include "integrations/providers/loket/provider.h"
#include "integrations/providers/nmbrs/provider.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;
using core::Decimal;

core::Date day(std::int64_t y, unsigned m, unsigned d) { return core::Date::from_ymd(y, m, d); }

TEST(PayrollPeriod, TheMonthAfterTheCursorElseTheMonthBeforeToday) {
  struct Case {
    // Names the month already handled; the sync asks for the one after it.
    std::optional<std::string> cursor;
    core::Date today;
    PayrollPeriod expected;
  };
  // In January the month before today lies in the previous year: 15 January 2026 gives December
  // 2025.
  const core::Date january = day(2026, 1, 15);
  // On the last day of June the answer is still May, so a month is not asked for while it is
  // running.
  const core::Date june = day(2025, 6, 30);
  // A part may have leading zeros and one plus sign, so "+2025-+003" reads as March 2025 and gives
  // April. A second sign, a space, a third part or a month outside 1 to 12 makes the whole cursor
  // unreadable. The year 2147483647 is the largest that 32 bits hold: after month 11 there is
  // still a month 12, but after month 12 the year would overflow.
  const std::vector<Case> cases = {
      {std::nullopt, january, {2025, 12}},
      {std::nullopt, june, {2025, 5}},
      {"2025-12", june, {2026, 1}},
      {"2025-3", june, {2025, 4}},
      {"2025-03", june, {2025, 4}},
      {"+2025-+003", june, {2025, 4}},
      {"2147483647-11", june, {2147483647, 12}},
      // Unreadable cursors: the month before today.
      {"2025-13", january, {2025, 12}},
      {"2025-00", june, {2025, 5}},
      {"x-03", june, {2025, 5}},
      {"2025-3-1", june, {2025, 5}},
      {"2025-03-01", june, {2025, 5}},
      {"2025", june, {2025, 5}},
      {"", june, {2025, 5}},
      {"2025-256", june, {2025, 5}},
      {"++2025-03", june, {2025, 5}},
      {" 2025-03", june, {2025, 5}},
      {"2147483647-12", june, {2025, 5}},  // no year after it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_payroll_period(c.cursor, c.today), c.expected) << c.cursor.value_or("(none)");
  }
  // The month is written with two digits, a form that next_payroll_period reads back: "2025-12"
  // leads on to January 2026.
  EXPECT_EQ(payroll_cursor({2026, 1}), "2026-01");
  EXPECT_EQ(payroll_cursor({2025, 12}), "2025-12");
}

// The month of the fixture, worked out by hand: 4250.75 + 812.43 + 310.21 + 340.06 = 5713.45
// on the debit side, 1020.18 + 465.31 + 3075.47 + 340.06 + 812.43 = 5713.45 on the credit side.
PayrollTotals march_2025() {
  PayrollTotals totals;
  totals.gross_salary = Decimal::parse("4250.75");
  totals.employer_social_contributions = Decimal::parse("812.43");
  totals.employer_pension_contribution = Decimal::parse("310.21");
  totals.holiday_allowance_accrual = Decimal::parse("340.06");
  totals.wage_tax = Decimal::parse("1020.18");
  totals.total_pension_contribution = Decimal::parse("465.31");
  // Gross less wage tax less the employees' share of the pension: 4250.75 - 1020.18 - (465.31 -
  // 310.21) = 3075.47. Changing one of these amounts alone would unbalance the booking.
  totals.net_salary = Decimal::parse("3075.47");
  totals.year = 2025;
  totals.month = 3;
  totals.employee_count = 12;
  return totals;
}

// Gives account, debit, credit and description of each line in order; relation and matched
// transaction are left out, so a difference there would not show.
std::vector<std::string> lines_of(const SuggestedBooking& booking) {
  std::vector<std::string> lines;
  for (const SuggestedLine& l : booking.lines) {
    lines.push_back(l.account_id + " " + l.debit.to_string() + " " + l.credit.to_string() + " " + l.description);
  }
  return lines;
}

TEST(PayrollBooking, NineLinesThatBalanceOnTheConfiguredAccounts) {
  // Sets one account and leaves the other eight on their defaults, which shows that a partial
  // configuration is filled up and not refused.
  const PayrollBookingConfig accounts = payroll_booking_config(Json::parse(R"({"loonheffing_account_id":"1821"})"));
  const SuggestedBooking booking = build_payroll_booking(march_2025(), accounts, "loket");
  EXPECT_EQ(booking.date, "2025-03-31");
  EXPECT_EQ(booking.description, "Loonjournaal loket 03/2025 (12 werknemers)");
  EXPECT_TRUE(booking.issues.empty());
  // The four costs come first as debits, then the five debts as credits. Holiday allowance and the
  // employer's social contributions stand on both sides, once as cost and once as debt.
  EXPECT_EQ(lines_of(booking), (std::vector<std::string>{
                                   "4100 4250.75 0 Brutoloon",
                                   "4110 812.43 0 Sociale lasten werkgever",
                                   "4120 310.21 0 Pensioenpremie werkgever",
                                   "4130 340.06 0 Reservering vakantiegeld",
                                   "1821 0 1020.18 Loonheffing",
                                   "1830 0 465.31 Pensioen te betalen",
                                   "1840 0 3075.47 Netto loon te betalen",
                                   "1850 0 340.06 Vakantiegeld reservering",
                                   "1860 0 812.43 Sociale lasten te betalen",
                               }));
  // A default Decimal is zero, so the sums start right. The comma joins both additions into the
  // loop's single statement.
  Decimal debit, credit;
  for (const SuggestedLine& l : booking.lines) debit = debit + l.debit, credit = credit + l.credit;
  EXPECT_EQ(debit, Decimal::parse("5713.45"));
  // Compared with the debit sum and not with a second literal, so this is the check that the
  // booking balances.
  EXPECT_EQ(credit, debit);
}

TEST(PayrollBooking, TheLastDayOfTheMonthAndTheDescription) {
  struct Case {
    std::int32_t year;
    std::uint8_t month;
    std::uint32_t employees;
    std::string date;
    std::string description;
  };
  // February follows the full leap year rule: 2000 has 29 days because 400 divides it, 2100 has 28
  // because only 100 does. The year is padded to four digits, so 987 becomes 0987 in both date and
  // description. The plural "werknemers" stays, even for one.
  const std::vector<Case> cases = {
      {2024, 2, 3, "2024-02-29", "Loonjournaal nmbrs 02/2024 (3 werknemers)"},
      {2100, 2, 0, "2100-02-28", "Loonjournaal nmbrs 02/2100 (0 werknemers)"},
      {2000, 2, 1, "2000-02-29", "Loonjournaal nmbrs 02/2000 (1 werknemers)"},
      {2025, 2, 7, "2025-02-28", "Loonjournaal nmbrs 02/2025 (7 werknemers)"},
      {2025, 4, 7, "2025-04-30", "Loonjournaal nmbrs 04/2025 (7 werknemers)"},
      {2025, 12, 7, "2025-12-31", "Loonjournaal nmbrs 12/2025 (7 werknemers)"},
      {987, 11, 2, "0987-11-30", "Loonjournaal nmbrs 11/0987 (2 werknemers)"},
  };
  for (const Case& c : cases) {
    // The amounts are not set and stay zero; only period and head count reach the proposal.
    PayrollTotals totals;
    totals.year = c.year;
    totals.month = c.month;
    totals.employee_count = c.employees;
    const SuggestedBooking booking = build_payroll_booking(totals, PayrollBookingConfig{}, "nmbrs");
    EXPECT_EQ(booking.date, c.date);
    EXPECT_EQ(booking.description, c.description);
    EXPECT_TRUE(booking.lines.empty());  // all-zero totals: no lines, still a proposal
  }
}

TEST(PayrollBooking, ZeroLinesAreLeftOutAndSignsKept) {
  PayrollTotals totals = march_2025();
  // Zero is judged by value and not by its notation: "0.00", "-0.0" and a default Decimal each
  // drop their line, which leaves six of the nine.
  totals.wage_tax = Decimal::parse("0.00");
  totals.employer_pension_contribution = Decimal::parse("-0.0");
  totals.total_pension_contribution = Decimal{};
  // A negative amount stays on its credit side with its sign; it is not turned into a debit of
  // 12.50.
  totals.net_salary = Decimal::parse("-12.50");
  PayrollBookingConfig accounts;
  accounts.netto_te_betalen_account_id = "";
  const SuggestedBooking booking = build_payroll_booking(totals, accounts, "employes");
  EXPECT_EQ(lines_of(booking), (std::vector<std::string>{
                                   "4100 4250.75 0 Brutoloon",
                                   "4110 812.43 0 Sociale lasten werkgever",
                                   "4130 340.06 0 Reservering vakantiegeld",
                                   " 0 -12.50 Netto loon te betalen",
                                   "1850 0 340.06 Vakantiegeld reservering",
                                   "1860 0 812.43 Sociale lasten te betalen",
                               }));
}

TEST(PayrollBooking, AnUnreadableConfigurationGivesEveryDefault) {
  // One member that cannot be read discards the whole configuration: the valid "1821" is lost as
  // well when another account is a number or the confirm mode is unknown. The caller gets the
  // defaults and no error.
  for (const char* config : {R"({"bruto_loon_account_id":4100,"loonheffing_account_id":"1821"})",
                             R"({"loonheffing_account_id":"1821","auto_confirm_mode":"sometimes"})",
                             R"({"loonheffing_account_id":null})", R"([])"}) {
    EXPECT_EQ(payroll_booking_config(Json::parse(config)), PayrollBookingConfig{}) << config;
  }
}

TEST(PayrollFields, NineAccountFieldsWithTheLoketHelpKeys) {
  const std::vector<FieldSpec> loket = payroll_account_fields(true);
  const std::vector<FieldSpec> other = payroll_account_fields(false);
  // The sizes are asserted first, because the code below indexes both lists up to element 8.
  ASSERT_EQ(loket.size(), 9u);
  ASSERT_EQ(other.size(), 9u);
  std::vector<std::string> helped;
  // Both variants have to offer the same ids in the same order; they differ only in the help keys,
  // which the variant without them leaves absent.
  for (std::size_t i = 0; i < loket.size(); ++i) {
    EXPECT_EQ(loket[i].kind, FieldKind::Account);
    EXPECT_TRUE(loket[i].required);
    EXPECT_EQ(loket[i].id, other[i].id);
    EXPECT_EQ(other[i].help_key, std::nullopt);
    if (loket[i].help_key) helped.push_back(*loket[i].help_key);
  }
  EXPECT_EQ(loket[8].id, "sociale_lasten_te_betalen_account_id");
  EXPECT_EQ(loket[8].label_key, "integrations.payroll.field.sociale_lasten_te_betalen");
  // Five of the nine fields have a help text; the comparison also fixes their order.
  EXPECT_EQ(helped, (std::vector<std::string>{
                        "integrations.payroll.help.bruto_loon", "integrations.payroll.help.sociale_lasten_kosten",
                        "integrations.payroll.help.pensioen_kosten", "integrations.payroll.help.loonheffing",
                        "integrations.payroll.help.netto_te_betalen"}));
}

TEST(PayrollTotalsFromJson, AmountsAsTextOrNumberReadTheSame) {
  // The names are given by position, gross salary first and employee count last. The bodies below
  // have no "a" to "f", so those amounts read as zero.
  const PayrollMembers members{"grossSalary", "a", "b", "c", "d", "e", "f", "employeeCount"};
  const PayrollPeriod period{2025, 3};
  const PayrollTotals as_text = payroll_totals_from_json(Json::parse(R"({"grossSalary":"1234.56"})"), members, period);
  const PayrollTotals as_number = payroll_totals_from_json(Json::parse(R"({"grossSalary":1234.56})"), members, period);
  EXPECT_EQ(as_text.gross_salary, Decimal::parse("1234.56"));
  // Comparing the proposals shows that the notation of the amount leaves no trace in the booking.
  EXPECT_EQ(build_payroll_booking(as_text, {}, "loket"), build_payroll_booking(as_number, {}, "loket"));
  EXPECT_EQ(lines_of(build_payroll_booking(as_number, {}, "loket"))[0], "4100 1234.56 0 Brutoloon");
  // Dutch notation is not understood: the amount becomes zero, not 1.23456 or 1234.56.
  EXPECT_TRUE(payroll_totals_from_json(Json::parse(R"({"grossSalary":"1.234,56"})"), members, period).gross_salary.is_zero());

  // Only a plain JSON integer that fits 32 unsigned bits counts. Unlike an amount, a count given
  // as text is not read, and 12.0 and 1e1 are floating point numbers to the parser. A negative
  // count gives zero and does not wrap to a huge one.
  const std::vector<std::pair<std::string, std::uint32_t>> counts = {
      {"12", 12},         {"0", 0},      {"12.0", 0}, {"\"12\"", 0}, {"-3", 0},
      {"4294967295", 4294967295u}, {"4294967296", 0}, {"1e1", 0}, {"null", 0},
  };
  for (const auto& [count, expected] : counts) {
    // The count is pasted in as text so that the parser sees it exactly as written; a number
    // passed through C++ would lose the difference between 12 and 12.0.
    const Json body = Json::parse(R"({"employeeCount":)" + count + "}");
    EXPECT_EQ(payroll_totals_from_json(body, members, period).employee_count, expected) << count;
  }
  // Year and month come from the argument and not from the body, so they survive a body that is no
  // object.
  const PayrollTotals not_object = payroll_totals_from_json(Json::parse("[1]"), members, period);
  EXPECT_EQ(not_object.year, 2025);
  EXPECT_EQ(not_object.month, 3);
  EXPECT_TRUE(not_object.gross_salary.is_zero());
}

TEST(NmbrsEnvelope, TheTwelveLinesByteForByte) {
  // Credentials are escaped whatever they look like: the text "&lt;" becomes "&amp;lt;", so that
  // the receiver reads back the same four characters. The last line has no line break after it.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
      "  <soap:Header>\n"
      "    <AuthHeader xmlns=\"https://api.nmbrs.nl\">\n"
      "      <Username>a&amp;b&lt;c&amp;lt;</Username>\n"
      "      <Token>t&apos;&quot;&gt;</Token>\n"
      "    </AuthHeader>\n"
      "  </soap:Header>\n"
      "  <soap:Body>\n"
      "    <Journal_GetByYearMonth xmlns=\"https://api.nmbrs.nl\"><CompanyId>7</CompanyId><Year>2025</Year>"
      "<Month>3</Month></Journal_GetByYearMonth>\n"
      "  </soap:Body>\n"
      "</soap:Envelope>";
  // The action's content is handed over as finished XML and goes in unescaped; values placed in it
  // have to be escaped by the caller.
  EXPECT_EQ(nmbrs_envelope("a&b<c&lt;", "t'\">", "Journal_GetByYearMonth",
                           "<CompanyId>7</CompanyId><Year>2025</Year><Month>3</Month>"),
            expected);
  EXPECT_NE(nmbrs_envelope("u", "t", "Company_GetCurrent", "")
                .find("    <Company_GetCurrent xmlns=\"https://api.nmbrs.nl\"></Company_GetCurrent>\n"),
            std::string::npos);
  // Whatever the credentials hold, the envelope stays one that an XML parser reads.
  const std::string text = testing::text_xml_forbids();
  testing::TempDir dir;
  // An empty result means that the check found no faults.
  EXPECT_EQ(testing::well_formed_faults({nmbrs_envelope(text, text, "Company_GetCurrent", "")}, dir.path()), "");
}

TEST(NmbrsAnswer, DecodedWithTheCharsetOfItsContentType) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::string expected;
  };
  // The byte E9 is é in ISO-8859-1 and comes out as two bytes of UTF-8. Under utf-8 the same lone
  // byte is invalid and becomes U+FFFD. An unknown charset or a missing header is read as UTF-8.
  // When adding rows, mind that a \x escape swallows every hex digit after it.
  const std::vector<Case> cases = {
      {"text/xml; charset=ISO-8859-1", "Caf\xE9", "Caf\u00e9"},
      {"text/xml;charset=\"iso-8859-1\"", "\xE9t\xE9", "\u00e9t\u00e9"},
      {"text/xml; charset=utf-8", "Caf\u00e9", "Caf\u00e9"},
      {"text/xml; charset=utf-8", "Caf\xE9", "Caf\uFFFD"},
      {"text/xml; charset=x-unknown-set", "Caf\u00e9", "Caf\u00e9"},
      {"text/xml; charset=latin1//TRANSLIT", "Caf\u00e9", "Caf\u00e9"},  // no converter modes: read as UTF-8
      {"text/xml", "Caf\u00e9", "Caf\u00e9"},
      {std::nullopt, "Caf\u00e9", "Caf\u00e9"},
  };
  for (const Case& c : cases) {
    net::Response answer;
    answer.status = 200;
    // The absent case sends no header at all, which differs from a header without a charset.
    if (c.content_type) answer.headers.push_back({"content-type", *c.content_type});
    answer.body = c.body;
    EXPECT_EQ(nmbrs_answer_text(answer), c.expected) << c.content_type.value_or("(none)");
  }
}

// A reply around the given journal content.
std::string reply(const std::string& inner) {
  // The content goes in as it is, so a case can pass broken markup too. The envelope declares the
  // prefix ns1, which content may use or leave out.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/"
         "envelope/\" xmlns:ns1=\"https://api.nmbrs.nl\"><soap:Body><ns1:Journal_GetByYearMonthResponse>" +
         inner + "</ns1:Journal_GetByYearMonthResponse></soap:Body></soap:Envelope>";
}

TEST(NmbrsScan, TheLastNamedValueCountsWhereverItStands) {
  struct Case {
    std::string name;
    std::string text;
    // Tells whether a journal element with content was seen. It stays false for a self-closing
    // tag, and the amounts may be filled all the same.
    bool found;
    std::string gross;
    std::uint32_t employees;
  };
  // Prefixes are ignored, but letter case counts. A later value replaces an earlier one, even when
  // it is zero: entries of 10 and 20 give 20, not 30. White space around a value is dropped, and
  // character references are resolved: &#49; is 1 and &#x33; is 3, so the text reads 123.5. CDATA
  // is passed over. An element JournalEntry is enough to count as a journal, while amounts outside
  // a journal are still read.
  const std::vector<Case> cases = {
      {"prefixed", reply("<ns1:Journal><ns1:GrossWages>100.50</ns1:GrossWages><ns1:EmployeeCount>4</ns1:EmployeeCount>"
                         "</ns1:Journal>"),
       true, "100.50", 4},
      {"letter case", reply("<Journal><grosswages>100.50</grosswages></Journal>"), true, "0", 0},
      {"second entry", reply("<Journal><JournalEntry><GrossWages>10</GrossWages></JournalEntry><JournalEntry>"
                             "<GrossWages>20</GrossWages></JournalEntry></Journal>"),
       true, "20", 0},
      {"last even zero", reply("<JournalEntry><GrossWages>10</GrossWages><GrossWages>0.00</GrossWages></JournalEntry>"),
       true, "0.00", 0},
      {"self-closing", reply("<Journal><GrossWages/></Journal>"), true, "0", 0},
      {"comma decimal", reply("<Journal><GrossWages>1.234,56</GrossWages></Journal>"), true, "0", 0},
      {"white space", reply("<Journal><GrossWages>\n   1234.56 \t</GrossWages><EmployeeCount> +7 </EmployeeCount>"
                            "</Journal>"),
       true, "1234.56", 7},
      {"negative count", reply("<Journal><EmployeeCount>-3</EmployeeCount></Journal>"), true, "0", 0},
      {"references", reply("<Journal><GrossWages>&#49;2&#x33;.5</GrossWages></Journal>"), true, "123.5", 0},
      {"cdata", reply("<Journal><GrossWages><![CDATA[99]]></GrossWages></Journal>"), true, "0", 0},
      {"no journal", reply("<Data><GrossWages>100</GrossWages></Data>"), false, "100", 0},
      {"empty journal tag", reply("<Journal/><GrossWages>5</GrossWages>"), false, "5", 0},
  };
  for (const Case& c : cases) {
    const NmbrsJournal journal = nmbrs_scan_journal(c.text, {2025, 3});
    EXPECT_EQ(journal.found, c.found) << c.name;
    // Compared as text, so the number of decimals counts too: "0.00" is the value that was read,
    // "0" means that none was.
    EXPECT_EQ(journal.totals.gross_salary.to_string(), c.gross) << c.name;
    EXPECT_EQ(journal.totals.employee_count, c.employees) << c.name;
    EXPECT_EQ(journal.totals.year, 2025);
    EXPECT_EQ(journal.totals.month, 3);
  }
  // Names all eight elements with the amounts of march_2025. The seven amounts differ from each
  // other, so two names exchanged in the scan would put an amount on the wrong line and the
  // proposals would differ.
  const NmbrsJournal all = nmbrs_scan_journal(
      reply("<Journal><GrossWages>4250.75</GrossWages><EmployerSocSec>812.43</EmployerSocSec><EmployerPension>310.21"
            "</EmployerPension><HolidayAllowance>340.06</HolidayAllowance><WageTax>1020.18</WageTax><PensionTotal>"
            "465.31</PensionTotal><NetWages>3075.47</NetWages><EmployeeCount>12</EmployeeCount></Journal>"),
      {2025, 3});
  EXPECT_EQ(build_payroll_booking(all.totals, {}, "nmbrs"), build_payroll_booking(march_2025(), {}, "nmbrs"));
}

TEST(NmbrsScan, NoEntityIsExpandedAndBadDocumentsAreProviderErrors) {
  struct Case {
    std::string text;
    std::string prefix;
  };
  // The first three documents hold a reference to a named entity that is not resolved, whether the
  // document declares it or not; the scan stops instead of taking the name as text. The others are
  // not well formed: a wrong end tag, elements left open, or no element at all. The prefix tells
  // the two kinds apart.
  const std::vector<Case> cases = {
      {reply("<Journal><GrossWages>&foo;</GrossWages></Journal>"), "XML unescape: "},
      {"<!DOCTYPE a [<!ENTITY e \"9\">]><a><Journal><GrossWages>&e;</GrossWages></Journal></a>", "XML unescape: "},
      {"<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a><Journal><GrossWages>&e;</GrossWages></Journal></a>",
       "XML unescape: "},
      {reply("<Journal><GrossWages>1</NetWages></Journal>"), "parse XML: "},
      {"<a><Journal>", "parse XML: "},
      {"not xml at all", "parse XML: "},
      {"", "parse XML: "},
  };
  for (const Case& c : cases) {
    try {
      // A readable answer without a journal is a normal result with found false; only a document
      // that cannot be read ends in an exception.
      nmbrs_scan_journal(c.text, {2025, 3});
      ADD_FAILURE() << c.text;
    } catch (const IntegrationError& e) {
      EXPECT_EQ(e.kind(), IntegrationError::Kind::Provider) << c.text;
      // Only the prefix is compared, which leaves the rest of the message free.
      EXPECT_TRUE(e.detail().starts_with(c.prefix)) << c.text << " -> " << e.detail();
    }
  }
}

TEST(PayrollBaseUrl, OnlyANonEmptyAllowedMockAddressReplacesTheServices) {
  using BaseOf = ProviderBase (*)(const Json&);
  // Holds pointers to the three functions with the address each falls back to, so that one loop
  // puts the same demands on all services.
  const std::vector<std::pair<BaseOf, std::string_view>> services = {
      {&loket_base_url, kLoketApi}, {&employes_base_url, kEmployesApi}, {&nmbrs_base_url, kNmbrsApi}};
  const char* before = std::getenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS");
  // Copied before setenv, because the pointer from getenv may no longer be valid once the
  // environment changes.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS", "1", 1);
  for (const auto& [base_of, fixed] : services) {
    EXPECT_EQ(base_of(Json::parse(R"({"mock_base_url":""})")).url, fixed);
    // A number is not taken as an address; the built-in one stays and there is no error.
    EXPECT_EQ(base_of(Json::parse(R"({"mock_base_url":5})")).url, fixed);
    const ProviderBase mock = base_of(Json::parse(R"({"mock_base_url":"http://127.0.0.1:9/x"})"));
    EXPECT_EQ(mock.url, "http://127.0.0.1:9/x");
    EXPECT_FALSE(mock.is_fixed);
  }
  ::unsetenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS");
  // The same configuration without the variable: the mock address is now ignored by all three.
  for (const auto& [base_of, fixed] : services) {
    const ProviderBase base = base_of(Json::parse(R"({"mock_base_url":"http://127.0.0.1:9/x"})"));
    EXPECT_EQ(base.url, fixed);
    EXPECT_TRUE(base.is_fixed);  // https only
  }
  // Restores what was set before the test; if nothing was, the unsetenv above already left it so.
  // The checks are EXPECT, which carry on after a failure, so a failed one does not skip this
  // line.
  if (saved) ::setenv("BREVANTO_ALLOW_MOCK_PROVIDER_URLS", saved->c_str(), 1);
}

}  // namespace
}  // namespace brevanto::integrations::providers
