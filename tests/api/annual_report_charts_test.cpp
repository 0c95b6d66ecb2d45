// The annual report as a new user makes it, on every built-in chart: a company made through
// the route, the chart applied, the default layout of a legal form applied and every account
// assigned automatically, nothing mapped by hand. Two years of trade are booked (equity, a
// fixed asset and its depreciation, a sale on account with VAT, a purchase on credit with
// VAT, stock bought where the chart has purchases, bank) and both closed. The report then
// shows the ledger's results, balances in both columns before and after each close, and the
// closed year's balance sheet stays as it was. An account taken out of the layout on purpose
// is named with its amounts, in the data and on the PDF.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "annual_report/report_pdf.h"
#include "chart_companies_stack.h"
#include "support/pdf_text.h"

namespace brevanto::testing {
namespace {

struct ChartCase {
  std::string chart;
  std::string legal_form;
};

// Every chart, and every legal form of the default layout once at least.
const std::vector<ChartCase> kCharts = {
    {"algemeen", "eenmanszaak"}, {"bouw", "vof"},       {"creatief", "maatschap"}, {"detailhandel", "cv"},
    {"groothandel", "bv"},       {"horeca", "nv"},      {"transport", "stichting"}, {"verhuur", "vereniging"},
    {"zorg", "cooperatie"},      {"zzp-dienst", "bv"}};

class AnnualReportCharts : public ChartCompaniesStack {
 protected:
  // The lowest id of the chart's balance accounts of the category whose description matches.
  std::string balance_account(const std::string& company, const std::string& category,
                              const std::string& description_like = "%") const {
    return text("SELECT MIN(id) FROM ledger_accounts WHERE company_id = '" + company +
                "' AND account_type = 'Balance' AND category = '" + category + "' AND description LIKE '" +
                description_like + "'")
        .value_or("");
  }

  // A company on the chart with the default layout of the legal form, every account assigned.
  void laid_out_company(const std::string& company, const ChartCase& c) {
    new_company(company);
    apply_chart(company, c.chart);
    const HttpResponse applied = client().send(
        "POST", path("apply-template", "company_id=" + company + "&legal_form=" + c.legal_form), as("boss"));
    ASSERT_EQ(applied.status, 200) << applied.body;
    const HttpResponse assigned = write("POST", "auto-assign-mappings", {{"company_id", company}});
    ASSERT_EQ(assigned.status, 200) << assigned.body;
    const std::int64_t accounts =
        count("SELECT COUNT(*) FROM ledger_accounts WHERE company_id = '" + company + "'");
    EXPECT_EQ(assigned.body, R"({"status":"ok","added":)" + std::to_string(accounts) +
                                 R"(,"skipped_already_mapped":0,"skipped_no_match":0})");
    // A balance account among profit and loss (or the other way round) would move the result.
    EXPECT_EQ(text("SELECT COALESCE(GROUP_CONCAT(la.id || ' ' || s.label), '') FROM annual_report_section_accounts sa "
                   "JOIN annual_report_sections s ON s.id = sa.section_id "
                   "JOIN ledger_accounts la ON la.company_id = sa.company_id AND la.id = sa.account_id "
                   "WHERE sa.company_id = '" + company + "' AND (la.account_type = 'Balance') <> "
                   "(s.parent LIKE 'balance%')"),
              "");
  }

  // A year of trade: equity brought in, a fixed asset bought and depreciated, a sale on account
  // and a purchase on credit (with VAT where the chart has VAT accounts), stock bought where it
  // has purchases, part of each paid. Revenue of `revenue` against 1,650.00 of costs.
  void year_of_trade(const std::string& company, const std::string& year, const std::string& revenue,
                     const std::string& vat) {
    const std::string bank = balance_account(company, "Liquide middelen", "Bank%");
    const std::string debtors = balance_account(company, "Vorderingen");
    const std::string creditors = balance_account(company, "Schulden kort", "Crediteuren");
    const std::string vat_payable = balance_account(company, "BTW", "%af te dragen%");
    const std::string vat_claim = balance_account(company, "BTW", "%voorbelasting%");
    const std::string asset = balance_account(company, "Vaste activa");
    const std::string depreciation = balance_account(company, "Vaste activa", "Afschrijving%");
    const std::string purchases = first_account(company, "Inkoop");
    book_in(company, "MEMO", year + "-01-02", {{bank, "Debit", "20000.00"}, {"20000", "Credit", "20000.00"}});
    book_in(company, "BANK", year + "-01-10", {{asset, "Debit", "6000.00"}, {bank, "Credit", "6000.00"}});
    if (vat_payable.empty()) {
      book_in(company, "VERKOOP", year + "-03-01",
              {{debtors, "Debit", revenue}, {first_account(company, "Omzet"), "Credit", revenue}});
    } else {
      const std::string gross = (core::Decimal::parse(revenue) + core::Decimal::parse(vat)).to_string();
      book_in(company, "VERKOOP", year + "-03-01",
              {{debtors, "Debit", gross}, {first_account(company, "Omzet"), "Credit", revenue},
               {vat_payable, "Credit", vat}});
    }
    book_in(company, "BANK", year + "-04-01", {{bank, "Debit", "500.00"}, {debtors, "Credit", "500.00"}});
    if (vat_claim.empty()) {
      book_in(company, "INKOOP", year + "-05-01", {{"47100", "Debit", "300.00"}, {creditors, "Credit", "300.00"}});
    } else {
      book_in(company, "INKOOP", year + "-05-01",
              {{"47100", "Debit", "300.00"}, {vat_claim, "Debit", "63.00"}, {creditors, "Credit", "363.00"}});
    }
    book_in(company, "BANK", year + "-06-01", {{creditors, "Debit", "200.00"}, {bank, "Credit", "200.00"}});
    book_in(company, "INKOOP", year + "-07-01",
            {{purchases.empty() ? "47100" : purchases, "Debit", "150.00"}, {bank, "Credit", "150.00"}});
    book_in(company, "MEMO", year + "-12-31", {{"48000", "Debit", "1200.00"}, {depreciation, "Credit", "1200.00"}});
  }

  // The report of 2024 answers the ledger's results, leaves nothing out and balances.
  Json expect_report_agrees(const std::string& company) {
    const HttpResponse reply = get(path("generate", "company_id=" + company + "&fiscal_year=2024"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json data = body_of(reply);
    const Json& result = data["profit_loss"]["result_before_tax"];
    EXPECT_EQ(amount(result["current"]), amount(report(company, "profit-loss", 2024)["net_result"]));
    EXPECT_EQ(amount(result["previous"]), amount(report(company, "profit-loss", 2023)["net_result"]));
    EXPECT_EQ(data["unmapped_accounts"]["accounts"], Json::array());
    const Json& check = data["balance"]["check"];
    EXPECT_EQ(check["balanced_current"], true) << check.dump();
    EXPECT_EQ(check["balanced_previous"], true) << check.dump();
    return data;
  }

  // The PDF of 2024 prints both balance totals, equal and not empty, no label of amounts twice
  // on a page (but the year heads over assets and liabilities) and no notice of a report left
  // incomplete.
  void expect_pdf_complete(const std::string& company, const Json& data) {
    const HttpResponse pdf = get(path("pdf", "company_id=" + company + "&fiscal_year=2024"));
    ASSERT_EQ(pdf.status, 200) << pdf.body;
    const Json& check = data["balance"]["check"];
    const std::string totals = " | " + annual_report::format_amount_nl(amount(check["assets_current"])) + " | " +
                               annual_report::format_amount_nl(amount(check["assets_previous"]));
    ASSERT_NE(totals, " | - | -");
    std::vector<std::string> rows;
    for (const std::vector<TextRun>& page : read_pdf_pages(pdf.body, db.dir.path())) {
      std::vector<std::string> labels;
      for (const std::string& row : page_rows(page)) {
        rows.push_back(row);
        const std::size_t amounts = row.find(" | ");
        if (amounts != std::string::npos && row != "2024 | 2023") labels.push_back(row.substr(0, amounts));
      }
      std::sort(labels.begin(), labels.end());
      const auto twice = std::adjacent_find(labels.begin(), labels.end());
      EXPECT_EQ(twice == labels.end() ? "" : *twice, "") << "printed twice on one page";
    }
    for (const std::string& total : {"Totaal activa" + totals, "Totaal passiva" + totals}) {
      EXPECT_NE(std::find(rows.begin(), rows.end(), total), rows.end()) << total;
    }
    for (const std::string& row : rows) EXPECT_EQ(row.find("onvolledig"), std::string::npos) << row;
  }

  // The year's balance sheet, in which no equity account (the result accounts among them)
  // stands as an asset.
  Json balance_sheet(const std::string& company, int year) const {
    const Json sheet = report(company, "balance-sheet", year);
    for (const Json& line : sheet["assets"]) {
      EXPECT_NE(text("SELECT category FROM ledger_accounts WHERE company_id = '" + company + "' AND id = '" +
                     line["account_id"].get<std::string>() + "'"),
                "Eigen vermogen")
          << year << ": " << sheet.dump();
    }
    return sheet;
  }
};

TEST_F(AnnualReportCharts, EveryChartsReportEqualsTheLedgerAndBalancesBeforeAndAfterTheClose) {
  for (const ChartCase& c : kCharts) {
    SCOPED_TRACE(c.chart + " " + c.legal_form);
    const std::string company = "r-" + c.chart;
    laid_out_company(company, c);
    year_of_trade(company, "2023", "5000.00", "1050.00");  // a profit of 3,350.00
    year_of_trade(company, "2024", "1000.00", "210.00");   // a loss of 650.00

    expect_report_agrees(company);
    const Json sheet_2023 = balance_sheet(company, 2023);
    ASSERT_EQ(close_in(company, 2023).status, 200);
    EXPECT_EQ(balance_sheet(company, 2023), sheet_2023);
    // 2024 now opens with 2023's balances: its own column changes, and still balances.
    const Json before = expect_report_agrees(company);
    const Json sheet_2024 = balance_sheet(company, 2024);
    const HttpResponse closed = close_in(company, 2024);
    ASSERT_EQ(closed.status, 200) << closed.body;
    EXPECT_FALSE(body_of(closed).contains("result_booking_id")) << closed.body;
    EXPECT_EQ(balance_sheet(company, 2024), sheet_2024);
    const Json after = expect_report_agrees(company);
    EXPECT_EQ(after["balance"], before["balance"]);
    expect_pdf_complete(company, after);
  }
}

TEST_F(AnnualReportCharts, AnAccountLeftOutIsNamedWithItsAmountsInTheDataAndOnThePdf) {
  const std::string company = "u-algemeen";
  laid_out_company(company, {"algemeen", "bv"});
  year_of_trade(company, "2023", "5000.00", "1050.00");
  ASSERT_EQ(close_in(company, 2023).status, 200);
  year_of_trade(company, "2024", "1000.00", "210.00");
  const std::string section = text("SELECT section_id FROM annual_report_section_accounts WHERE company_id = '" +
                                   company + "' AND account_id = '02000'")
                                  .value_or("");
  ASSERT_EQ(send("DELETE", path("sections/accounts/delete", "company_id=" + company + "&section_id=" + section +
                                                                 "&account_id=02000"),
                 Json::object())
                .status,
            200);

  const std::string query = "company_id=" + company + "&fiscal_year=2024";
  const Json data = body_of(get(path("generate", query)));
  EXPECT_EQ(data["unmapped_accounts"].dump(),
            R"({"accounts":[{"account_id":"02000","description":"Inventaris","current":"12000.00",)"
            R"("previous":"6000.00"}],"total_current":"12000.00","total_previous":"6000.00"})");
  const Json& check = data["balance"]["check"];
  EXPECT_EQ(check["diff_current"], "-12000.00") << check.dump();
  EXPECT_EQ(check["diff_previous"], "-6000.00") << check.dump();

  const HttpResponse pdf = get(path("pdf", query));
  ASSERT_EQ(pdf.status, 200) << pdf.body;
  const std::vector<std::vector<TextRun>> pages = read_pdf_pages(pdf.body, db.dir.path());
  ASSERT_GE(pages.size(), 2u);
  const std::vector<std::string> cover = page_rows(pages[0]);
  EXPECT_EQ(cover.back(), "Let op: deze jaarrekening is onvolledig (zie de balans)");
  const std::vector<std::string> balance = page_rows(pages[1]);
  ASSERT_GE(balance.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(balance.end() - 5, balance.end()),
            (std::vector<std::string>{
                "Let op: deze jaarrekening is onvolledig",
                "Rekeningen met een saldo die in geen rubriek staan (debet min credit)",
                "02000 Inventaris | 12.000,00 | 6.000,00",
                "Totaal niet opgenomen | 12.000,00 | 6.000,00",
                "Verschil activa en passiva | (12.000,00) | (6.000,00)",
            }));
}

}  // namespace
}  // namespace brevanto::testing
