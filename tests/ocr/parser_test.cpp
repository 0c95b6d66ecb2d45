// The invoice text parser: the finders, VAT lines, totals, the supplier, the VAT check and
// the table of line boxes; and the normalised supplier key of the learned rules.

#include <gtest/gtest.h>

#include "ocr/parser.h"
#include "ocr/supplier_rules.h"

namespace brevanto::ocr {
namespace {

// An absent amount becomes "-", so found and not found compare as plain strings and a failure
// prints both sides readably.
std::string text_of(const std::optional<core::Decimal>& d) { return d ? d->to_string() : "-"; }

TEST(InvoiceFinders, Amounts) {
  // An amount needs two decimals, so "12,5" and "1.234" give nothing. The last separator is the
  // decimal one and earlier ones are dropped: "12.05.24" reads as 1205.24. Of several amounts the
  // last counts, and digits joined to a colon or to another number by a dash are refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Totaal 1.234,56", "1234.56"}, {"Total 1,234.56", "1234.56"}, {"Korting -12,50", "-12.50"},
      {"12,5", "-"},                  {"1.234", "-"},                {"12.05.24", "1205.24"},
      {"om 12:30,00", "-"},           {"3,50 en 7,00", "7.00"},      {"1-2,50", "-"},
      {"geen bedrag", "-"},           {"0,5", "-"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(text_of(find_amount(line)), expected) << line;
}

TEST(InvoiceFinders, Percentages) {
  // The expected -1 means nothing was found, which keeps it apart from a real 0%. Decimals are cut
  // off, not rounded (9,5 gives 9), and "300%" is passed over so that the search goes on to "9%".
  // The finder does return 50; that it is no VAT rate is decided later, in parse_invoice_text.
  const std::vector<std::pair<std::string, int>> cases = {
      {"BTW 21%", 21}, {"BTW 9,5 %", 9}, {"21 % btw", 21}, {"50%", 50}, {"300% 9%", 9},
      {"BTW 21", -1},  {"12,%", -1},     {"geen", -1},     {"0%", 0},
  };
  for (const auto& [line, expected] : cases) {
    const auto found = find_vat_percentage(line);
    EXPECT_EQ(found ? *found : -1, expected) << line;
  }
}

TEST(InvoiceFinders, Dates) {
  // The day comes before the month, so "5/13/2024" has no valid month and gives nothing. An
  // impossible date does not end the search: 31-02-2024 is skipped and 01-03-2024 is taken.
  // Two-digit years fall in the 2000s, even 99, while the full year 1969 is refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Datum 13-05-2024", "2024-05-13"},      {"13.5.24", "2024-05-13"},
      {"op 2024-05-13 om 10:00", "2024-05-13"}, {"5/13/2024", "-"},
      {"31-02-2024 of 01-03-2024", "2024-03-01"}, {"01-01-1969", "-"},
      {"1.5.99", "2099-05-01"},                {"bon 12345", "-"},
  };
  for (const auto& [text, expected] : cases) {
    const auto date = find_invoice_date(text);
    EXPECT_EQ(date ? date->to_string() : "-", expected) << text;
  }
}

// One receipt text with the fields it must yield. The amounts are held as text in the form of
// text_of, with "-" for a field that must stay empty.
struct Receipt {
  std::string name;
  std::string text;
  std::string supplier, total, vat_amount, subtotal;
  int vat_rate;  // -1: none
  // Three states, because "-" says that no VAT check was made, which differs from a check that
  // failed.
  std::string consistent;  // "true", "false" or "-"
  std::vector<std::string> warnings;
};

TEST(InvoiceParser, ReceiptsAgainstTheirFields) {
  // The subtotal is the total less the VAT amount, not the printed one: 12.10 - 2.50 = 9.60,
  // though the receipt says 10,00. The check works from the total: 12.10 × 21 / 121 = 2.10, which
  // is 0.40 from the printed 2.50. At 9%, 10.90 × 9 / 109 gives 0.90, and the printed 0.91 is
  // close enough. For the credit note, -12.50 × 21 / 121 rounds to -2.17, so negative amounts can
  // agree as well.
  const std::vector<Receipt> cases = {
      {"a consistent receipt at 21%",
       "Bakkerij Jansen\r\nSubtotaal 10,00\r\nBTW 21% 2,10\r\nTotaal 12,10\r\n",
       "Bakkerij Jansen", "12.10", "2.10", "10.00", 21, "true", {}},
      {"a VAT amount that does not fit",
       "Bakkerij Jansen\nSubtotaal 10,00\nBTW 21% 2,50\nTotaal 12,10",
       "Bakkerij Jansen", "12.10", "2.50", "9.60", 21, "false",
       {"BTW 21% × subtotaal zou 2.10 geven, bon vermeldt 2.50 (verschil 0.40)"}},
      {"9% within the tolerance", "Groenteboer Piet\nTE BETALEN 10,90\nBTW 9% 0,91", "Groenteboer Piet", "10.90",
       "0.91", "9.99", 9, "true", {}},
      {"two VAT lines: the larger wins, no check",
       "Slijterij De Kurk\nBTW 9% 0,50\nBTW 21% 1,05\nTotaal 11,05", "Slijterij De Kurk", "11.05", "1.05", "10.00",
       21, "-", {}},
      {"0% with an amount", "Winkel Noord\nBTW 0% 1,00\nTotaal 5,00", "Winkel Noord", "5.00", "1.00", "4.00", 0,
       "false", {"BTW-tarief 0% maar bon vermeldt BTW-bedrag 1.00; mogelijk verkeerd tarief gelezen"}},
      {"0% without an amount", "Winkel Noord\nBTW 0% 0,00\nTotaal 5,00", "Winkel Noord", "5.00", "0.00", "5.00", 0,
       "true", {}},
      {"TOTAL at the start counts; Order total and Subtotal do not",
       "Shop Online\nOrder total 99,00\nSubtotal 12,10\nTOTAL EUR 12,10", "Shop Online", "12.10", "-", "-", -1, "-", {}},
      {"no total words: the most frequent of the large amounts",
       "Markt Kraam\nappels 3,50\nperen 3,50\nkaas 7,00\nbrood 1,20", "Markt Kraam", "3.50", "-", "-", -1, "-", {}},
      {"50% is no VAT rate", "Outlet Zuid\nBTW korting 50% 4,00\nTotaal 8,00", "Outlet Zuid", "8.00", "4.00", "4.00",
       -1, "-", {}},
      {"labels, stop words and numbers are no supplier",
       "Datum:\nFactuur\n12345 678 AB\nGarage Van Dijk BV\nTotaal 100,00", "Garage Van Dijk BV", "100.00", "-", "-",
       -1, "-", {}},
      {"nothing to read", "", "-", "-", "-", "-", -1, "-", {}},
      {"one negative amount alone", "-1,00", "-", "-", "-", "-", -1, "-", {}},
      {"a refund of negative amounts only: no total",
       "Winkel De Hoek Amsterdam, retourzending\nappels -3,50\nperen -3,50\nkaas -7,00",
       "Winkel De Hoek Amsterdam, retourzending", "-", "-", "-", -1, "-", {}},
      {"VAT and subtotal lines are not tallied, which leaves a negative amount alone",
       "Winkel West\nSubtotaal 10,00\nBTW 21% 2,10\nretour -1,00", "Winkel West", "-", "2.10", "-", 21, "-", {}},
      {"mixed signs: negative amounts on more lines do not make the total",
       "Markt Kraam\nappels 3,50\nretour -3,50\nretour -3,50\nkaas 7,00", "Markt Kraam", "7.00", "-", "-", -1, "-",
       {}},
      {"a credit note's total word: a negative total and no subtotal",
       "Winkel Noord\nBTW 21% -2,17\nTotaal -12,50", "Winkel Noord", "-12.50", "-2.17", "-", 21, "true", {}},
  };
  for (const Receipt& c : cases) {
    SCOPED_TRACE(c.name);
    // No line boxes are passed, so these cases test the text alone.
    const ParsedInvoice p = parse_invoice_text(c.text);
    // The text is kept as it came in, including the carriage returns of the first case.
    EXPECT_EQ(p.raw_text, c.text);
    EXPECT_EQ(p.supplier.value_or("-"), c.supplier);
    EXPECT_EQ(text_of(p.total), c.total);
    EXPECT_EQ(text_of(p.vat_amount), c.vat_amount);
    EXPECT_EQ(text_of(p.subtotal), c.subtotal);
    // This asks whether a rate is present, not whether it is nonzero, so a rate of 0% stays 0 and
    // is not taken for none.
    EXPECT_EQ(p.vat_rate ? *p.vat_rate : -1, c.vat_rate);
    // The outer test asks whether a check was made, the inner one how it ended. Testing the
    // optional alone would report a failed check as "true".
    EXPECT_EQ(p.validation.vat_consistent ? (*p.validation.vat_consistent ? "true" : "false") : "-", c.consistent);
    // The whole list is compared, so an extra warning, another order or changed wording fails the
    // case.
    EXPECT_EQ(p.validation.warnings, c.warnings);
  }
}

TEST(InvoiceParser, VatLinesOfTheTextScan) {
  // Two of the four lines must drop out: 50% is not accepted as a VAT rate, and "VAT 21%" carries
  // no amount. The other two stay in the order of the text.
  const ParsedInvoice p = parse_invoice_text("Slijterij\nBTW 9% 0,50\nBTW 21% 1,05\nBTW 50% 3,00\nVAT 21%");
  EXPECT_EQ(p.vat_lines, (std::vector<VatLine>{{9, core::Decimal::parse("0.50")}, {21, core::Decimal::parse("1.05")}}));
}

TEST(InvoiceParser, TheVatTableOfTheLineBoxes) {
  // Builds the boxes of one header row and one data row, each as text, x, y, width and height.
  // Only the data row moves with row_y; the header stays near y 100. The cells are a few pixels
  // out of line and not listed from left to right, so neither equal y values nor the input order
  // can be relied on to form a row.
  const auto table = [](std::int32_t row_y) {
    return std::vector<OcrLine>{
        {"Winkel Oost", 10, 10, 200, 20},  {"BTW", 10, 100, 40, 20},     {"Netto", 100, 102, 60, 20},
        {"Bedrag", 200, 98, 60, 20},       {"Totaal", 300, 100, 60, 20}, {"12,10", 300, row_y, 50, 20},
        {"21%", 10, row_y + 3, 30, 20},    {"10,00", 100, row_y, 50, 20}, {"2,10", 200, row_y - 2, 40, 20},
    };
  };
  // Rows are 12 pixels high at a median height of 20: the cells of one row lie within 3.
  const std::vector<VatLine> expected = {{21, core::Decimal::parse("2.10")}};
  // The data row lies 200 pixels below the header here and is still read. Of its amounts 10.00,
  // 2.10 and 12.10, the VAT line must take 2.10.
  EXPECT_EQ(classify_table_columns(table(300)), expected);
  // Text and boxes disagree on purpose. The table's 21% line replaces the 9% line of the text; the
  // two are not merged.
  EXPECT_EQ(parse_invoice_text("Winkel Oost\nBTW 9% 0,90", table(300)).vat_lines, expected);
  EXPECT_TRUE(classify_table_columns(table(400)).empty());  // 300 pixels below the header
  // Then the text scan takes over.
  EXPECT_EQ(parse_invoice_text("Winkel Oost\nBTW 9% 0,90", table(400)).vat_lines,
            (std::vector<VatLine>{{9, core::Decimal::parse("0.90")}}));
  // Two amounts: the first; no header row: nothing.
  EXPECT_EQ(classify_table_columns({{"BTW netto", 0, 0, 10, 10}, {"21% 10,00", 0, 50, 10, 10}, {"2,10", 50, 52, 10, 10}}),
            (std::vector<VatLine>{{21, core::Decimal::parse("10.00")}}));
  EXPECT_TRUE(classify_table_columns({{"21% 10,00 2,10", 0, 50, 10, 10}}).empty());
}

TEST(SupplierKey, Normalisation) {
  // ASCII letters are lower-cased, each run of blanks and punctuation becomes one space, and the
  // ends are trimmed, so "B.V." and "b.v" both end as "b v". Other letters and number signs such
  // as ½ stay as they are, and a name of punctuation alone gives an empty key.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"BAKKERIJ JANSEN B.V.", "bakkerij jansen b v"},
      {"  Bakkerij   Jansen, b.v ", "bakkerij jansen b v"},
      {"Café Ödön 24/7", "café Ödön 24 7"},
      {"Ⅻ Roman ½", "Ⅻ roman ½"},
      {"...!!", ""},
      {"Tab\tand\nnewline", "tab and newline"},
  };
  for (const auto& [supplier, key] : cases) EXPECT_EQ(normalize_supplier(supplier), key) << supplier;
  // A supplier written once with Ö and once with ö therefore has two keys, and a rule stored under
  // one is not found under the other.
  EXPECT_NE(normalize_supplier("Ödön"), normalize_supplier("ödön"));  // no Unicode lower-casing
}

}  // namespace
}  // namespace brevanto::ocr
