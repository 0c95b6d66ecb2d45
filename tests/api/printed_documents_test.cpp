// The annual report and a booking printed for a company made at run time whose names are
// longer than their columns and hold letters the standard fonts lack, read back as a reader
// would (support/pdf_text.h): every amount whole beside its shortened label, nothing past the
// page's edge, every line of the booking with its totals, and no letter lost to a "?".

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "annual_report/report_pdf.h"
#include "annual_report_layout_stack.h"
#include "core/decimal.h"
#include "core/unicode.h"
#include "new_company.h"
#include "support/pdf_text.h"

namespace brevanto::testing {
namespace {

// Creates a company with overlong names, prints it through the PDF routes and checks the text runs
// read back by position. The fixture sets up accounts and maps them to report sections, and one
// long booking then gives every account an amount. The annual report test takes its expected
// amounts from the generate route's JSON, while the booking test recomputes them from pair_amount.
// Coordinates are measured from the bottom of the page, so rows further down have a smaller y.
constexpr const char* kCompany = "drukwerk";
// 70 characters, with letters outside the fonts' encoding and their nearest letters.
const std::string kCompanyName =
    "Inhuur \u015eahin Bouw & \u0141\u00f3d\u017a Logistics \u2014 Dvo\u0159\u00e1k Installatietechnieken B.V.";
const std::string kCompanyNamePrinted =
    "Inhuur Sahin Bouw & L\u00f3dz Logistics \u2014 Dvor\u00e1k Installatietechnieken B.V.";

struct Account {
  std::string id, type, description;  // descriptions of 89 characters
};
const Account kAccounts[] = {
    {"1000", "Balance", "Rekening-courant ING zakelijk \u015eahin & \u0141\u00f3d\u017a, inclusief de spaarrekening voor de btw van 24"},
    {"1300", "Balance", "Handelsdebiteuren binnenland en buitenland, Dvo\u0159\u00e1k groep, na aftrek van de voorziening 24"},
    {"1600", "Balance", "Handelscrediteuren voor inkopen van materialen, onderaanneming en inhuur van personeel NL"},
    {"4000", "ProfitLoss", "Inhuur van derden voor montage, onderhoud en storing bij \u0141\u00f3d\u017a Logistics en de vestigingen"},
    {"4100", "ProfitLoss", "Huisvestingskosten bedrijfshal, inclusief energie, schoonmaak, beveiliging, verzekeringen"},
    {"8000", "ProfitLoss", "Netto-omzet van installatiewerk en onderhoudscontracten voor zakelijke klanten in Holland"},
};

// The booking: 30 pairs of lines, the debit one onto an asset or a cost, the credit one onto
// the creditors or the revenue, pair k for 100.000 * k + 0,45.
constexpr int kPairs = 30;
// Pair 1 gives "100000.45" and pair 30 gives "3000000.45". The same text goes into the request and
// is expected in the booking's PDF, whereas the annual report formats its amounts differently.
std::string pair_amount(int k) { return std::to_string(100000 * k) + ".45"; }

class PrintedDocuments : public AnnualReportLayoutStack {
 protected:
  // The order matters: the accounts are created in the new company, and each section must exist
  // before accounts are mapped to it, because the mapping takes the section's id.
  PrintedDocuments() {
    create_company_as_boss(client(), kCompany, kCompanyName);
    add_journal_as_boss(client(), kCompany, "MEMO");
    for (const Account& account : kAccounts) {
      const HttpResponse reply =
          send("POST", std::string("/api/v1/ledger?company_id=") + kCompany,
               {{"company_id", kCompany}, {"id", account.id}, {"description", account.description},
                {"account_type", account.type}});
      EXPECT_EQ(reply.status, 200) << reply.body;
    }
    const std::pair<const char*, std::vector<const char*>> sections[] = {
        {"balance_assets", {"1000", "1300"}},
        {"balance_liabilities", {"1600"}},
        {"pl_revenue", {"8000"}},
        {"pl_expenses", {"4000", "4100"}},
    };
    for (const auto& [parent, accounts] : sections) {
      const std::int64_t id = section(parent, std::string("Rubriek ") + parent, kCompany);
      for (const char* account : accounts) {
        const HttpResponse mapped = map(id, account, {{"company_id", kCompany}});
        EXPECT_EQ(mapped.status, 200) << mapped.body;
      }
    }
  }

  // Both lines of a pair carry the same amount, so the booking balances. The remainders spread the
  // pairs over all six accounts: pair 1 debits 1300 and credits 8000, pair 2 debits 4000 and
  // credits 1600, pair 4 debits 1000.
  std::int64_t book_long_booking() {
    const char* debit_accounts[] = {"1000", "1300", "4000", "4100"};
    const char* credit_accounts[] = {"1600", "8000"};
    std::vector<BodyLine> lines;
    for (int k = 1; k <= kPairs; ++k) {
      lines.push_back({debit_accounts[k % 4], "Debit", pair_amount(k)});
      lines.push_back({credit_accounts[k % 2], "Credit", pair_amount(k)});
    }
    Json body = booking("2024-03-15", lines, "Inhuur \u015eahin \u0141\u00f3d\u017a Dvo\u0159\u00e1k");
    body["company_id"] = kCompany;
    return book_created(body, std::string("force=true&company_id=") + kCompany);
  }

  std::vector<std::vector<TextRun>> read_back(const std::string& target) {
    const HttpResponse reply = get(target);
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
    return read_pdf_pages(reply.body, db.dir.path());
  }
};

// No run passes the page's margin, none shows a "?".
void expect_readable(const std::vector<std::vector<TextRun>>& pages) {
  for (std::size_t p = 0; p < pages.size(); ++p) {
    for (const TextRun& run : pages[p]) {
      EXPECT_LE(run.x_end, 200) << "page " << p + 1 << ": " << run.text;
      // None of the names, labels or descriptions used here holds a question mark, so one found in
      // a run stands for a lost letter.
      EXPECT_EQ(run.text.find('?'), std::string::npos) << "page " << p + 1 << ": " << run.text;
    }
  }
}

// Returns the first run near the point, or null when there is none. The y tolerance of 0.3 keeps
// neighbouring rows apart, as the booking's rows are 5 apart. The pointer refers into the page and
// is valid only as long as that page is.
const TextRun* run_at(const std::vector<TextRun>& page, double x, double y) {
  const auto it = std::find_if(page.begin(), page.end(), [&](const TextRun& run) {
    return std::abs(run.x - x) < 1 && std::abs(run.y - y) < 0.3;
  });
  return it == page.end() ? nullptr : &*it;
}

TEST_F(PrintedDocuments, LongNamesAreShortenedBesideWholeAmounts) {
  // Guards the test data: with shorter names the shortening checked below would no longer be
  // exercised.
  for (const Account& account : kAccounts) ASSERT_EQ(core::char_count(account.description), 89u) << account.id;
  ASSERT_EQ(core::char_count(kCompanyName), 70u);
  book_long_booking();

  const HttpResponse generated = get(path("generate", std::string("company_id=") + kCompany + "&fiscal_year=2024"));
  ASSERT_EQ(generated.status, 200) << generated.body;
  const Json data = body_of(generated);
  std::map<std::string, std::string> printed_amount;  // account: its amount as the notes print it
  for (const char* side : {"balance", "profit_loss"}) {
    for (const auto& [area, group] : data[side].items()) {
      // Skips members of the side that are not groups of sections, which hold no account lines.
      if (!group.is_object() || !group.contains("sections")) continue;
      for (const Json& section : group["sections"]) {
        for (const Json& line : section.value("accounts", Json::array())) {
          printed_amount[line["account_id"]] =
              annual_report::format_amount_nl(core::Decimal::parse(line["current"].get<std::string>()));
        }
      }
    }
  }
  // Each account must have an amount here, or the lookups by label below would have nothing to
  // compare with.
  ASSERT_EQ(printed_amount.size(), std::size(kAccounts));

  const auto pages = read_back(path("pdf", std::string("company_id=") + kCompany + "&fiscal_year=2024"));
  ASSERT_GE(pages.size(), 6u);
  expect_readable(pages);
  EXPECT_EQ(at(pages[0], 20, 240), kCompanyNamePrinted);  // set smaller, whole
  EXPECT_EQ(at(pages[0], 20, 287), kCompanyNamePrinted + " \u2014 Jaarrekening 2024");

  // Each account line of the notes: its label shortened before the amounts, its amount whole.
  std::size_t found = 0;
  for (const std::vector<TextRun>& page : pages) {
    for (const TextRun& label : page) {
      // The result line stands in the same column as the account labels but starts with no account
      // id.
      if (std::abs(label.x - 24) > 1 || label.text.starts_with("Resultaat boekjaar")) continue;
      const std::string id = label.text.substr(0, 4);
      ASSERT_TRUE(printed_amount.count(id)) << label.text;
      ++found;
      // Labels must end at 142 because the amounts start at 145; without the gap, a long label
      // would run into its amount.
      EXPECT_LE(label.x_end, 142) << label.text;
      // The ellipsis takes three bytes in UTF-8, so the last three bytes are compared. The id
      // check above ensures that the label is at least four bytes long.
      EXPECT_EQ(label.text.substr(label.text.size() - 3), "\u2026") << label.text;
      EXPECT_EQ(label.text.find("\u015e"), std::string::npos) << label.text;
      const TextRun* amount = run_at(page, 145, label.y);
      ASSERT_NE(amount, nullptr) << label.text;
      EXPECT_EQ(amount->text, printed_amount[id]) << label.text;
      EXPECT_LE(amount->x_end, 172) << amount->text;
    }
  }
  // Without this count the loop would also pass when no label stood at the expected column.
  EXPECT_EQ(found, std::size(kAccounts));
  // The nearest letters stand where the fonts lack one.
  const auto has_run_starting = [&](const std::string& start) {
    return std::any_of(pages.begin(), pages.end(), [&](const std::vector<TextRun>& page) {
      return std::any_of(page.begin(), page.end(), [&](const TextRun& run) { return run.text.starts_with(start); });
    });
  };
  EXPECT_TRUE(has_run_starting("1000 Rekening-courant ING zakelijk Sahin & L\u00f3dz")) << "1000";
  EXPECT_TRUE(has_run_starting("1300 Handelsdebiteuren binnenland en buitenland, Dvor\u00e1k")) << "1300";
}

// A page holds 39 lines, from y 223 down to 33 in steps of 5, so the 60 lines need two pages.
TEST_F(PrintedDocuments, ALongBookingPrintsEveryLineAndItsTotals) {
  const std::int64_t id = book_long_booking();
  const auto pages =
      read_back("/api/v1/transactions/pdf?company_id=" + std::string(kCompany) + "&id=" + std::to_string(id));
  ASSERT_EQ(pages.size(), 2u);
  expect_readable(pages);

  core::Decimal debit_total, credit_total;
  int printed = 0;
  for (const std::vector<TextRun>& page : pages) {
    // The company name and the description are repeated at the top of each page.
    EXPECT_EQ(at(page, 20, 277), kCompanyNamePrinted);
    EXPECT_EQ(at(page, 20, 241), "Omschrijving: Inhuur Sahin L\u00f3dz Dvor\u00e1k");
    for (double y = 223; y > 30; y -= 5) {
      const std::string nr = at(page, 20, y);
      // The first row without a number ends the page's lines. The counter is not reset, so
      // numbering must continue on the next page.
      if (nr.empty()) break;
      ++printed;
      EXPECT_EQ(nr, std::to_string(printed));
      const int k = (printed + 1) / 2;
      const bool debit = printed % 2 == 1;
      EXPECT_EQ(at(page, debit ? 140 : 165, y), pair_amount(k)) << printed;
      EXPECT_EQ(at(page, debit ? 165 : 140, y), "") << printed;
      (debit ? debit_total : credit_total) += core::Decimal::parse(pair_amount(k));
    }
  }
  EXPECT_EQ(printed, 2 * kPairs);

  // Lines 40 to 60 on the second page, at 223 down to 123; the totals 12 mm under the last one.
  const TextRun* totaal = run_at(pages[1], 65, 111);
  ASSERT_NE(totaal, nullptr);
  EXPECT_EQ(totaal->text, "Totaal");
  EXPECT_EQ(at(pages[1], 140, 111), debit_total.to_string());
  EXPECT_EQ(at(pages[1], 165, 111), credit_total.to_string());
  // The pairs 1 to 30 add up to 465, giving 46500000, and 30 times 0.45 adds 13.50. The literal
  // checks the computed total independently of the loop.
  EXPECT_EQ(debit_total.to_string(), "46500013.50");
  EXPECT_EQ(credit_total, debit_total);
}

}  // namespace
}  // namespace brevanto::testing
