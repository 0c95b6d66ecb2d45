// The annual report as a PDF over HTTP, on the two years of annual_report_data_stack.h, read
// back page by page (support/pdf_text.h): each page's rows top to bottom, the runs of one base
// line joined by " | ", and the places of the lines that the layout steps.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "annual_report_data_stack.h"
#include "core/clock.h"
#include "support/pdf_text.h"

namespace brevanto::testing {
namespace {

using Rows = std::vector<std::string>;

// The fixture for the whole HTTP path of the PDF: a test sets up texts, partners and assets
// through the helpers, fetches the report with pdf(), and read_back() turns the reply into one
// list of text runs per page. Assertions then take two forms: page_rows() for the order and
// content of a page, at() for a run at a place in mm. The expected positions and page numbers
// depend on each other, so one extra line or page early in the report moves everything after it.
class AnnualReportPdfTest : public AnnualReportDataStack {
 protected:
  // Returns the reply unchecked, so a test can look at refusals and headers as well as at a good
  // PDF. The query is passed as written, which means special characters must already be
  // percent-encoded; without a company_id it reads acme.
  HttpResponse pdf(const std::string& query) const { return get(path("pdf", query)); }

  // Uses EXPECT and not ASSERT because a fatal GoogleTest assertion cannot stand in a function
  // that returns a value. After a wrong status the reading still goes on, so callers check the
  // number of pages before they index into them.
  std::vector<std::vector<TextRun>> read_back(const HttpResponse& reply) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
    return read_pdf_pages(reply.body, db.dir.path());
  }

  // A failed ASSERT here leaves only this helper, not the test that called it; the test is marked
  // as failed but runs on with the text not stored.
  void text(const std::string& key, const std::string& value, const std::string& company = "acme") {
    const HttpResponse reply = write("POST", "texts", {{"company_id", company}, {"key", key}, {"value", value}});
    ASSERT_EQ(reply.status, 200) << reply.body;
  }

  // Every page carries the running header and its number.
  static void expect_frames(const std::vector<std::vector<TextRun>>& pages, const std::string& header) {
    // With no pages the loop checks nothing, so callers assert the page count first. The numbering
    // starts at 1 and includes the cover, which carries both header and number too.
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(at(pages[i], 20, 287), header) << "page " << i + 1;
      EXPECT_EQ(at(pages[i], 175, 15), "Pagina " + std::to_string(i + 1)) << "page " << i + 1;
    }
  }

  // Fixes the generation date on the cover: this instant must print as "05-03-2026". Changing it
  // means changing that expected line.
  core::FixedClock clock{core::Timestamp(std::chrono::seconds(1'772'704'800))};  // 2026-03-05T10:00:00Z
};

// n times the word, one blank between.
std::string words(int n, const std::string& word) {
  // The first word is there before the loop starts, so n of 0 or less also gives one word. The
  // length is n * size + n - 1: 16 times "fiets" is 80 + 15 = 95 bytes.
  std::string out = word;
  for (int i = 1; i < n; ++i) out += " " + word;
  return out;
}

// The lines a 300-character paragraph wraps into: the first exactly 95 bytes long, the second
// 89 with a word after it that would make 96.
const Rows kWrappedLines = {words(16, "fiets"), words(15, "markt"), "winkel " + words(14, "klant"),
                            words(4, "groei")};

// One report with every optional page filled, so that the order of all eleven pages is checked
// together. The data is set up first, then a single PDF is fetched and each page is compared in
// turn; amounts recur on several pages and must agree between them.
TEST_F(AnnualReportPdfTest, AFullReportHasEveryPageInItsPlace) {
  // 10.185 more interest, received and paid: 9100 then stands at -12.30, and no total moves.
  older_entry("2024-09-12", 9, {{"9100", "Debit", "10.185"}, {"9000", "Credit", "10.185"}});
  // Turns off the detail of one section straight in the table. Its amounts must stay in the profit
  // and loss on pages[2], while its accounts vanish from the notes on pages[9].
  storage::execute(*db.storage.acquire(),
                   "UPDATE annual_report_sections SET show_detail = 0 WHERE label = 'Kostprijs van de omzet'");
  // The partner's id is needed for the profit share below. Anna's standing 50 percent is there to
  // be overruled by the 60 percent for 2024, while Bram, without a share for the year, keeps his
  // own 40 percent and 4 percent interest.
  const std::string anna = partner("Anna", {{"capital_account_id", "0900"}, {"share_pct", "50.00"}});
  partner("Bram", {{"capital_account_id", "0950"}, {"share_pct", "40.00"}, {"interest_rate_pct", "4"}, {"sort_order", 1}});
  const HttpResponse share = write("POST", "profit-shares", {{"stakeholder_id", anna}, {"fiscal_year", 2024},
                                                              {"share_pct", "60"}, {"fixed_interest_amount", "100.00"}});
  ASSERT_EQ(share.status, 200) << share.body;
  // Two cases of the asset overview: bought in the report year with a category, and bought the
  // year before without one. The second must appear under "Overig" with opening balances.
  asset("Laptop", "2024-03-15", "1200.00", {{"category", "Inventaris"}, {"depreciation_years", 5}});
  asset("Bureau", "2023-03-15", "1200.00", {{"depreciation_years", 5}});

  const std::string paragraph = kWrappedLines[0] + " " + kWrappedLines[1] + " " + kWrappedLines[2] + " " + kWrappedLines[3];
  // Guards the wrapping example itself: 95 + 89 + 90 + 23 bytes plus three joining blanks make
  // 300. If someone edits a word, this fails before the layout checks give confusing differences.
  ASSERT_EQ(paragraph.size(), 300u);
  // Longer than the 95 bytes of a line, but made of narrow letters, so it still fits between the
  // margins. The wide counterpart, which has to be broken, is in the next test.
  const std::string long_word(120, 'i');
  std::string obligations;
  // The newline goes before each line but the first, so the text does not end in an empty line.
  // The explicit std::string is needed, since two C string literals cannot be added.
  for (int n = 1; n <= 60; ++n) obligations += (n > 1 ? "\n" : "") + std::string("Regel ") + std::to_string(n);
  text("legal_form", "vof");
  text("business_activity", paragraph);
  text("valuation_principles", "Eerste alinea.\n\nTweede alinea.");
  // Not empty, yet only blanks: it must be shown as a dash, just like a text that was never
  // stored.
  text("result_principles", " \t ");
  text("off_balance_obligations", obligations);
  text("profit_destination", "Kort " + long_word + " eind");
  text("continuity_statement", "Het bedrijf gaat door.");
  // Needed for the continuity statement on the last page, which is not printed for a small
  // company.
  set_setting("acme", "company_size", "middelgroot");

  const HttpResponse reply = pdf("fiscal_year=2024&post_result_destination=true");
  EXPECT_EQ(reply.header("Content-Disposition"), "inline; filename=\"jaarrekening-2024-acme.pdf\"");
  const auto pages = read_back(reply);
  // Cover, balance, profit and loss, general notes, balance notes, assets, partners, two pages of
  // obligations, profit and loss notes, other information. The assertion is fatal because the
  // indexes below run up to 10.
  ASSERT_EQ(pages.size(), 11u);
  expect_frames(pages, "Acme VOF \u2014 Utrecht \u2014 Jaarrekening 2024");

  // Cover.
  const struct {
    double y;
    std::string text;
  } cover[] = {{240, "Acme VOF"},
               {230, "Utrecht"},
               {222, "vof"},
               {202, "Jaarrekening 2024"},
               {190, "Gegenereerd op 05-03-2026"},
               {178, "Let op: deze jaarrekening is onvolledig (zie de balans)"}};
  // With a city present, the legal form stands at 222 and the title 20 mm below it at 202.
  for (const auto& c : cover) EXPECT_EQ(at(pages[0], 20, c.y), c.text) << c.y;
  // Proves that the cover holds nothing beyond the six lines above. The running header and page
  // number are not counted: page_rows() leaves them out, though expect_frames() found them on this
  // page as well.
  EXPECT_EQ(page_rows(pages[0]).size(), std::size(cover));

  // For 2024 both sides reach 19,857.89. For 2023 the assets are 14,050.00 and the liabilities
  // 14,500.00, a difference of -450.00 that equals the unmapped balance of 9500 with its sign
  // turned; this is what brings up the warning here and on the cover.
  EXPECT_EQ(page_rows(pages[1]), (Rows{"Balans per 31 december 2024", "Activa", "2024 | 2023",
                                     "Materiele vaste activa | 1.000,00 | -", "Vlottende activa | 18.857,89 | 14.050,00",
                                     "Totaal activa | 19.857,89 | 14.050,00", "Passiva", "2024 | 2023",
                                     // The calculated section "Totaal" holds no amounts to print.
                                     "Eigen Vermogen | 14.407,89 | 12.050,00",
                                     "Kortlopende schulden | 5.450,00 | 2.450,00",
                                     "Totaal passiva | 19.857,89 | 14.500,00",
                                     // 2023's tax stands in no section the report reads.
                                     "Let op: deze jaarrekening is onvolledig",
                                     "Rekeningen met een saldo die in geen rubriek staan (debet min credit)",
                                     "9500 Vennootschapsbelasting | - | 450,00", "Totaal niet opgenomen | - | 450,00",
                                     "Verschil activa en passiva | - | (450,00)"}));
  EXPECT_EQ(at(pages[1], 20, 276), "Balans per 31 december 2024");
  // The amount columns are checked at x 145 for the report year and x 175 for the year before. An
  // absent amount still takes its place in the column as a dash.
  EXPECT_EQ(at(pages[1], 145, 262.5), "2024");
  EXPECT_EQ(at(pages[1], 175, 253.5), "-");
  // Rules are drawn lines and not text, so they are read from the raw PDF body instead of the
  // pages' runs.
  const std::vector<Rule> rules = rules_of(reply.body);
  for (const double y : {285.0, 274.5, 257.5, 242.5}) EXPECT_TRUE(has_rule(rules, y)) << y;

  // Each subtotal follows from the ones above: 8,400.00 - 3,000.00 = 5,400.00, less 2,100.00 is
  // 3,300.00, plus 7.89 is 3,307.89. That last figure must return as "Resultaat boekjaar" in the
  // balance notes and as the amount the partners share.
  EXPECT_EQ(page_rows(pages[2]),
            (Rows{"Winst- en verliesrekening over 2024", "2024 | 2023", "Netto-omzet | 8.400,00 | 5.000,00",
                  "Som der bedrijfsopbrengsten | 8.400,00 | 5.000,00", "Kostprijs van de omzet | 3.000,00 | 2.000,00",
                  "Inkoopwaarde van de omzet | 3.000,00 | 2.000,00", "Bruto-marge | 5.400,00 | 3.000,00",
                  "Bedrijfskosten | 2.100,00 | 1.000,00", "Som van de bedrijfskosten | 2.100,00 | 1.000,00",
                  "Bedrijfsresultaat | 3.300,00 | 2.000,00", "Financiele baten en lasten | 7,89 | 50,00",
                  "Som van de financiele baten en lasten | 7,89 | 50,00",
                  "Resultaat voor belastingen | 3.307,89 | 2.050,00"}));

  // General notes: the paragraph wrapped at 95 bytes, 4.5 mm apart; a blank line leaves 3 mm
  // more; a blank text shows a dash.
  Rows notes{"Algemene toelichting", "Aard van de bedrijfsactiviteiten"};
  notes.insert(notes.end(), kWrappedLines.begin(), kWrappedLines.end());
  notes.insert(notes.end(), {"Grondslagen van waardering", "Eerste alinea.", "Tweede alinea.",
                             "Grondslagen van resultaatbepaling", "\u2014"});
  EXPECT_EQ(page_rows(pages[3]), notes);
  for (std::size_t i = 0; i < kWrappedLines.size(); ++i) {
    EXPECT_EQ(at(pages[3], 20, 259.5 - 4.5 * static_cast<double>(i)), kWrappedLines[i]) << i;
  }
  // The last wrapped line stands at 246. The two paragraphs here are 229.5 - 222 = 7.5 mm apart:
  // one line of 4.5 plus the 3 mm for the blank line.
  EXPECT_EQ(at(pages[3], 20, 229.5), "Eerste alinea.");
  EXPECT_EQ(at(pages[3], 20, 222), "Tweede alinea.");

  // The totals must match the section lines of the balance page. Equity is 6,300.00 + 4,800.00 +
  // 3,307.89 = 14,407.89, where the result is a line without an account number. Accounts do not
  // run by number (1300 comes before 1000), and a mapped account without a balance, 9995, is still
  // listed.
  EXPECT_EQ(page_rows(pages[4]),
            (Rows{"Toelichting op de balans per 31 december 2024", "Materiele vaste activa",
                  "0100 Inventaris | 1.000,00 | -", "Totaal Materiele vaste activa | 1.000,00 | -", "Vlottende activa",
                  "1300 Debiteuren | 13.000,00 | 5.000,00", "1000 Bank | 5.857,89 | 9.050,00",
                  "Totaal Vlottende activa | 18.857,89 | 14.050,00", "Eigen Vermogen",
                  "0900 Kapitaal Anna | 6.300,00 | 6.000,00", "0950 Kapitaal Bram | 4.800,00 | 4.000,00",
                  "Resultaat boekjaar | 3.307,89 | 2.050,00", "Totaal Eigen Vermogen | 14.407,89 | 12.050,00", "Kortlopende schulden",
                  "1600 Crediteuren | 5.450,00 | 2.450,00", "9995 Resultaat huidig boekjaar | - | -",
                  "Totaal Kortlopende schulden | 5.450,00 | 2.450,00"}));
  EXPECT_EQ(at(pages[4], 20, 266.5), "Materiele vaste activa");
  EXPECT_EQ(at(pages[4], 24, 261.5), "0100 Inventaris");  // account lines stand 4 mm in

  // Both assets lose 1,200.00 / 5 = 240.00 a year, or 20.00 a month, with the month of purchase
  // counted in full. Laptop, bought in March 2024, takes ten months: 200.00. Bureau took 200.00 in
  // 2023 and a full 240.00 in 2024, which leaves 1,200.00 - 440.00 = 760.00.
  EXPECT_EQ(page_rows(pages[5]),
            (Rows{"Mutatie-overzicht materiele vaste activa", "Inventaris", "Aanschafwaarde per 1 januari | -",
                  "Afschrijvingen per 1 januari | -", "Boekwaarde per 1 januari | -",
                  "(Des)investeringen/correcties | 1.200,00", "Afschrijvingen | (200,00)",
                  "Aanschafwaarde per 31 december | 1.200,00", "Afschrijvingen per 31 december | (200,00)",
                  "Boekwaarde per 31 december | 1.000,00", "Afschrijvingspercentage | 20%", "Overig",
                  "Aanschafwaarde per 1 januari | 1.200,00", "Afschrijvingen per 1 januari | (200,00)",
                  "Boekwaarde per 1 januari | 1.000,00", "(Des)investeringen/correcties | -",
                  "Afschrijvingen | (240,00)", "Aanschafwaarde per 31 december | 1.200,00",
                  "Afschrijvingen per 31 december | (440,00)", "Boekwaarde per 31 december | 760,00",
                  "Afschrijvingspercentage | 20%"}));

  // The whole result is split, without taking interest off first: 60 percent of 3,307.89 is
  // 1,984.73 and 40 percent is 1,323.16. Anna gets her fixed 100.00 as interest, Bram 4 percent of
  // his opening 4,800.00, which is 192.00. Anna ends at 6,800.00 - 500.00 + 100.00 + 1,984.73 =
  // 8,384.73.
  EXPECT_EQ(page_rows(pages[6]),
            (Rows{"Kapitaal-mutaties per belanghebbende", "Anna", "Stand per 1 januari | 6.800,00",
                  "Af: opnamen | 500,00", "Bij: stortingen | -", "Bij: rentevergoeding over boekjaar | 100,00",
                  "Aandeel in resultaat over boekjaar | 1.984,73", "Stand per 31 december | 8.384,73", "Bram",
                  "Stand per 1 januari | 4.800,00", "Af: opnamen | -", "Bij: stortingen | -",
                  "Bij: rentevergoeding over boekjaar | 192,00", "Aandeel in resultaat over boekjaar | 1.323,16",
                  "Stand per 31 december | 6.315,16"}));

  // Sixty lines: the page takes those down to 30 mm, the next line would reach below 25 mm.
  Rows first_part{"Niet in de balans opgenomen verplichtingen"}, second_part;
  for (int n = 1; n <= 60; ++n) (n <= 54 ? first_part : second_part).push_back("Regel " + std::to_string(n));
  EXPECT_EQ(page_rows(pages[7]), first_part);
  EXPECT_EQ(at(pages[7], 20, 30), "Regel 54");
  EXPECT_EQ(page_rows(pages[8]), second_part);
  // A continued page starts at 280, higher than the 276 of a page title.
  EXPECT_EQ(at(pages[8], 20, 280), "Regel 55");

  // A section without detail is in the profit and loss but not in its notes.
  EXPECT_EQ(page_rows(pages[9]),
            (Rows{"Toelichting op de winst- en verliesrekening over 2024", "Netto-omzet",
                  "4900 Resultaat Huidig Boekjaar | 400,00 | -", "8000 Omzet | 8.000,00 | 5.000,00",
                  "Totaal Netto-omzet | 8.400,00 | 5.000,00", "Bedrijfskosten", "4000 Huur | 1.500,00 | 1.000,00",
                  "4400 Afschrijvingen | 200,00 | -", "4800 Diversen | 100,00 | -", "9990 Tussenrekening | 300,00 | -",
                  "Totaal Bedrijfskosten | 2.100,00 | 1.000,00", "Financiele baten en lasten",
                  "9000 Rentebaten | 20,19 | 50,00", "9100 Rentelasten | (12,30) | -",
                  "Totaal Financiele baten en lasten | 7,89 | 50,00"}));

  // A word longer than a line stands alone, uncut.
  EXPECT_EQ(page_rows(pages[10]), (Rows{"Overige gegevens", "Bestemming van het resultaat", "Kort", long_word, "eind",
                                      "Continu\u00efteitsverklaring", "Het bedrijf gaat door."}));
  // The long word takes one ordinary line, so it does not run on into "eind" below it.
  EXPECT_EQ(at(pages[10], 20, 258), long_word);
  EXPECT_EQ(at(pages[10], 20, 241), "Continu\u00efteitsverklaring");
}

// Two limits work together in the wrapping: the 95 bytes the other test measures, and the width in
// mm between the margins. Wide letters reach the second one first, so the expected pieces here
// depend on letter widths and not on byte counts.
TEST_F(AnnualReportPdfTest, WrappedLinesStayInsideTheMarginsAndAWordWiderThanALineIsBroken) {
  // 95 bytes of wide letters would reach far past the right-hand rule.
  const std::string wide = words(12, "WOMMEL");
  // 200 letters make three full lines of 64 and a rest of 8, which leaves room for "eind" on the
  // fourth line.
  const std::string huge(200, 'M');
  text("business_activity", wide + " " + huge + " eind");
  const auto pages = read_back(pdf("fiscal_year=2024"));
  ASSERT_GE(pages.size(), 4u);
  const Rows rows = page_rows(pages[3]);
  // 64 letters M fill a line: the word takes four, its last piece shared with the next word.
  ASSERT_GE(rows.size(), 8u);
  // Rows 0 and 1 are the page title and the text's own heading. The blank put back between the
  // rows is the one lost at the line break.
  EXPECT_EQ(rows[2] + " " + rows[3], wide);  // at most as many words as fit a line
  // The first four rows are joined without a blank, because the word is cut between letters and no
  // hyphen is added.
  EXPECT_EQ(rows[4] + rows[5] + rows[6] + rows[7], huge + " eind");
  // Checks the right margin at x 190 on each run of the page, headings included.
  for (const TextRun& run : pages[3]) EXPECT_LE(run.x_end, 190) << run.text;
}

// Covers the smallest report: no sections, assets or partners. The pages for assets, partners,
// obligations and other information are left out entirely, while the balance, the profit and loss
// and their notes stay, with dashes or only a title.
TEST_F(AnnualReportPdfTest, ACompanyWithoutLayoutGetsTheFixedPagesOnly) {
  text("legal_form", "bv", "beta");
  text("continuity_statement", "Het bedrijf gaat door.", "beta");
  // A text of blanks counts as no text: it must neither bring up the page with other information
  // nor add a heading to it later.
  text("profit_destination", "   ", "beta");
  const std::string query = "company_id=beta&fiscal_year=2024";

  auto got = read_back(pdf(query));
  ASSERT_EQ(got.size(), 6u);
  expect_frames(got, "Beta BV \u2014 Jaarrekening 2024");
  // Without a city the legal form stands 10 mm below the name.
  EXPECT_EQ(at(got[0], 20, 240), "Beta BV");
  EXPECT_EQ(at(got[0], 20, 230), "bv");
  // The title keeps its 20 mm below the legal form, so it moves up with it from 202 to 210.
  EXPECT_EQ(at(got[0], 20, 210), "Jaarrekening 2024");
  // The fixed total lines are printed without any section above them. Both sides are zero, so they
  // agree and no warning follows.
  EXPECT_EQ(page_rows(got[1]), (Rows{"Balans per 31 december 2024", "Activa", "2024 | 2023", "Totaal activa | - | -",
                                   "Passiva", "2024 | 2023", "Totaal passiva | - | -"}));
  EXPECT_EQ(page_rows(got[2]),
            (Rows{"Winst- en verliesrekening over 2024", "2024 | 2023", "Som der bedrijfsopbrengsten | - | -",
                  "Inkoopwaarde van de omzet | - | -", "Bruto-marge | - | -", "Som van de bedrijfskosten | - | -",
                  "Bedrijfsresultaat | - | -", "Som van de financiele baten en lasten | - | -",
                  "Resultaat voor belastingen | - | -"}));
  EXPECT_EQ(page_rows(got[3]), (Rows{"Algemene toelichting", "Aard van de bedrijfsactiviteiten", "\u2014",
                                   "Grondslagen van waardering", "\u2014", "Grondslagen van resultaatbepaling", "\u2014"}));
  EXPECT_EQ(page_rows(got[4]), Rows{"Toelichting op de balans per 31 december 2024"});
  EXPECT_EQ(page_rows(got[5]), Rows{"Toelichting op de winst- en verliesrekening over 2024"});

  // A small company never shows its continuity statement; a medium one shows it alone.
  set_setting("beta", "company_size", "middelgroot");
  got = read_back(pdf(query));
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(page_rows(got[6]), (Rows{"Overige gegevens", "Continu\u00efteitsverklaring", "Het bedrijf gaat door."}));
  EXPECT_EQ(at(got[2], 175, 15), "Pagina 3");
}

// The file name goes into a quoted header value, where a quote would end the name and a line break
// would end the header. Each case is one query with the name expected from its company id and
// year.
TEST_F(AnnualReportPdfTest, TheFileNameKeepsOnlyLettersDigitsDashesUnderscoresAndDots) {
  const struct {
    std::string query, file_name;
  } cases[] = {
      {"company_id=default&fiscal_year=2025", "jaarrekening-2025-default.pdf"},
      {"company_id=Ac%22me%0D%0AX&fiscal_year=2024", "jaarrekening-2024-Ac_me__X.pdf"},
      {"company_id=caf%C3%A9.v-1_b&fiscal_year=2024", "jaarrekening-2024-caf_.v-1_b.pdf"},
      {"company_id=a%20b%2Fc%3B&fiscal_year=-1", "jaarrekening--1-a_b_c_.pdf"},
  };
  // Replacement goes by character and not by byte: the two bytes of "%C3%A9" become one
  // underscore, while "%0D%0A" is two characters and becomes two. The minus of year -1 is allowed,
  // which gives the double dash.
  for (const auto& c : cases) {
    const HttpResponse reply = pdf(c.query);
    EXPECT_EQ(reply.status, 200) << c.query << ": " << reply.body;
    EXPECT_EQ(reply.header("Content-Disposition"), "inline; filename=\"" + c.file_name + "\"") << c.query;
    EXPECT_TRUE(reply.body.starts_with("%PDF-")) << c.query;
  }
  // The document itself names the company as it is, its control characters as "?".
  const auto got = read_back(pdf("company_id=Ac%22me%0D%0AX&fiscal_year=2024"));
  ASSERT_FALSE(got.empty());
  // The page text follows other rules than the file name: the quote stays, and the carriage return
  // and line feed each become one "?".
  EXPECT_EQ(at(got[0], 20, 240), "Ac\"me??X");
}

// Two kinds of failure: a query that cannot be read, answered with 400 and a plain text body, and
// data that breaks the report while it is built, answered with the usual error body.
TEST_F(AnnualReportPdfTest, QueriesThatDoNotReadAndFailingDataGiveNoPdf) {
  const HttpResponse unread = pdf("fiscal_year=2024&exclude_result_accounts=1");
  EXPECT_EQ(unread.status, 400);
  EXPECT_EQ(unread.body, "Failed to deserialize query string: provided string was not `true` or `false`");
  EXPECT_EQ(pdf("").body, "Failed to deserialize query string: missing field `fiscal_year`");

  storage::execute(*db.storage.acquire(),
                   "INSERT INTO annual_report_section_accounts (section_id, company_id, account_id) "
                   "SELECT id, 'acme', '4444' FROM annual_report_sections WHERE company_id = 'acme' AND parent = 'pl_expenses'");
  // The mapping inserted above names an account that does not exist, put straight into the table.
  // The report must fail as a whole instead of leaving the account out.
  const HttpResponse failed = pdf("fiscal_year=2024");
  EXPECT_EQ(failed.status, 404);
  EXPECT_EQ(error_of(failed), "error.not_found / LedgerAccount '4444' not found");
  // The download header belongs to a finished PDF only; with it, a client would save the error
  // body as the report.
  EXPECT_FALSE(failed.header("Content-Disposition").has_value());
}

}  // namespace
}  // namespace brevanto::testing
