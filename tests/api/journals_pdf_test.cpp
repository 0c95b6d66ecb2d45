// The booking PDF over HTTP, read back as a reader would (support/pdf_text.h): the runs and
// rules are checked at their places.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/clock.h"
#include "fixtures.h"
#include "journal/store.h"
#include "journals_stack.h"
#include "support/pdf_text.h"

namespace brevanto::testing {
namespace {

// Each test writes a booking into the database, fetches its PDF over HTTP and compares the text
// found at fixed page positions. The path is `line` to build rows, `store` to save them and return
// the id, `fetch` to request the page, then `read_back` for a single page or `read_pdf_pages` when
// there are more. Positions are millimetres with y counted up from the bottom, so lower rows have
// smaller y. The layout is the shared contract: the first row sits at 223, rows are 5 apart, and
// the totals follow the last row.
core::TransactionLine line(std::int64_t nr, const std::string& side, const std::string& amount,
                           const std::string& description = "regel") {
  core::TransactionLine l;
  l.line_nr = nr;
  l.account_id = "4000";
  l.effective_date = core::Date::from_ymd(2024, 1, 5);
  l.description = description;
  l.amount = core::Decimal::parse(amount);
  l.debit_credit = side == "Debit" ? core::DebitCredit::Debit : core::DebitCredit::Credit;
  return l;
}

class BookingPdf : public JournalsStack {
 protected:
  // Stores a booking straight into the company's books: the booking road refuses bookings
  // without lines or out of balance, which the page must still print.
  std::int64_t store(std::vector<core::TransactionLine> lines, const std::string& company = "acme") {
    core::Transaction tx;
    tx.company_id = company;
    tx.journal_id = "MEMO";
    tx.description = "Huur januari";
    tx.period_number = 1;
    tx.fiscal_year = 2024;
    tx.date = core::Date::from_ymd(2024, 1, 5);
    tx.lines = std::move(lines);
    return journal::create_transaction(db.storage, tx);
  }

  // An empty `company` leaves `company_id` out of the query altogether, so the server picks the
  // company itself.
  HttpResponse fetch(std::int64_t id, const std::string& company = "acme") {
    return get("/api/v1/transactions/pdf?id=" + std::to_string(id) +
               (company.empty() ? "" : "&company_id=" + company));
  }

  // The runs of the page of a successful reply.
  std::vector<TextRun> read_back(const HttpResponse& reply) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. A failed request therefore carries on into the parser, with the reply body in the
    // failure message.
    EXPECT_EQ(reply.status, 200) << reply.body;
    const std::vector<std::vector<TextRun>> pages = read_pdf_pages(reply.body, db.dir.path());
    EXPECT_EQ(pages.size(), 1u);
    // Guards `front()`, which is undefined on an empty vector, when the reply held no readable
    // page.
    return pages.empty() ? std::vector<TextRun>{} : pages.front();
  }

  // Holds the time still from construction, so the minute in the page footer equals the one the
  // test formats later, even if a real minute passes in between.
  core::FixedClock clock{core::now()};
};

TEST_F(BookingPdf, ABookingWithoutLinesHasItsHeaderHeadingsAndZeroTotals) {
  const std::int64_t id = store({});
  const HttpResponse reply = fetch(id);
  const std::vector<TextRun> runs = read_back(reply);
  EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
  EXPECT_EQ(reply.header("Content-Disposition"), "inline; filename=\"boeking-" + std::to_string(id) + ".pdf\"");

  const struct {
    double x, y;
    std::string text;
  } expected[] = {
      {20, 277, "Acme BV"},
      {20, 259, "Boeking #" + std::to_string(id)},
      {20, 251, "Datum: 2024-01-05"},
      {100, 251, "Dagboek: MEMO"},
      {20, 246, "Periode: 1 / Boekjaar: 2024"},
      {20, 241, "Omschrijving: Huur januari"},
      {20, 231, "#"},
      {30, 231, "Rekening"},
      {65, 231, "Omschrijving"},
      {140, 231, "Debet"},
      {165, 231, "Credit"},
      {65, 216, "Totaal"},
      {140, 216, "0.00"},
      {165, 216, "0.00"},
      {20, 10, "Gegenereerd op " + core::format_local_minute(core::now())},
  };
  for (const auto& e : expected) EXPECT_EQ(at(runs, e.x, e.y), e.text) << e.x << ", " << e.y;
  // The list is exhaustive: a run printed anywhere else on the page makes the counts differ.
  EXPECT_EQ(runs.size(), std::size(expected));
  const std::vector<Rule> rules = rules_of(reply.body);
  // The third rule and the totals hang from the next free row: 2 and 7 below it. Without lines
  // that row is the first, 223, giving 221 for the rule and 216 for the totals.
  for (const double y : {267.0, 228.0, 221.0}) EXPECT_TRUE(has_rule(rules, y)) << y;
  EXPECT_EQ(rules.size(), 3u);
}

TEST_F(BookingPdf, AmountsShowTwoDecimalsCutUnderTheirSideAndDescriptionsAreCutAtACharacter) {
  // The description limit is 40 bytes, not characters. 39 a's plus the two-byte é make 41, and
  // cutting at 40 would split the é, so it is dropped whole; 41 b's simply lose the last one.
  const std::string a39(39, 'a'), b41(41, 'b');
  // 1.239 must print as 1.23, since rounding would give 1.24. The zero amounts, on either side,
  // leave both columns blank, unlike a zero total.
  const std::int64_t id = store({line(1, "Debit", "100"), line(2, "Credit", "1.239"),
                                 line(3, "Debit", "12.5", "\u20ac 12,50 caf\u00e9"), line(4, "Debit", "0"),
                                 line(5, "Credit", "0.00", a39 + "\u00e9"), line(6, "Credit", "0", b41)});
  const std::vector<TextRun> runs = read_back(fetch(id));
  const struct {
    double y;
    std::string nr, description, debit, credit;
  } expected[] = {
      {223, "1", "regel", "100.00", ""},
      {218, "2", "regel", "", "1.23"},
      {213, "3", "\u20ac 12,50 caf\u00e9", "12.50", ""},
      {208, "4", "regel", "", ""},
      {203, "5", a39, "", ""},  // é took bytes 40 and 41
      {198, "6", std::string(40, 'b'), "", ""},
      {186, "", "Totaal", "112.50", "1.23"},
  };
  // An expected empty string means no text at that place, so an amount printed in the wrong column
  // fails too.
  for (const auto& e : expected) {
    EXPECT_EQ(at(runs, 20, e.y), e.nr) << e.y;
    EXPECT_EQ(at(runs, 30, e.y), e.nr.empty() ? "" : "4000") << e.y;
    EXPECT_EQ(at(runs, 65, e.y), e.description) << e.y;
    EXPECT_EQ(at(runs, 140, e.y), e.debit) << e.y;
    EXPECT_EQ(at(runs, 165, e.y), e.credit) << e.y;
  }
}

TEST_F(BookingPdf, EveryLineIsPrintedThirtyNineToAPageUnderTheSameHeadingAndAllAreTotalled) {
  std::vector<core::TransactionLine> lines;
  for (int nr = 1; nr <= 80; ++nr) {
    lines.push_back(line(nr, nr % 2 == 1 ? "Debit" : "Credit", std::to_string(nr), "regel " + std::to_string(nr)));
  }
  const std::int64_t id = store(lines);
  const HttpResponse reply = fetch(id);
  // ASSERT here and on the page count, since the checks below index up to `pages[2]`.
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::vector<std::vector<TextRun>> pages = read_pdf_pages(reply.body, db.dir.path());
  ASSERT_EQ(pages.size(), 3u);
  for (const std::vector<TextRun>& page : pages) {
    EXPECT_EQ(at(page, 20, 277), "Acme BV");
    EXPECT_EQ(at(page, 20, 259), "Boeking #" + std::to_string(id));
    EXPECT_EQ(at(page, 20, 241), "Omschrijving: Huur januari");
    EXPECT_EQ(at(page, 140, 231), "Debet");
  }
  // Lines 1-39, 40-78 and 79-80, each page from 223 mm down to 33 mm at most.
  for (int nr = 1; nr <= 80; ++nr) {
    const std::vector<TextRun>& page = pages[static_cast<std::size_t>((nr - 1) / 39)];
    const double y = 223 - 5 * ((nr - 1) % 39);
    EXPECT_EQ(at(page, 20, y), std::to_string(nr)) << nr;
    EXPECT_EQ(at(page, 65, y), "regel " + std::to_string(nr)) << nr;
    EXPECT_EQ(at(page, nr % 2 == 1 ? 140 : 165, y), std::to_string(nr) + ".00") << nr;
  }
  // The totals only after the last line: 1 + 3 + ... + 79 and 2 + 4 + ... + 80.
  for (std::size_t p = 0; p < 2; ++p) {
    EXPECT_FALSE(std::any_of(pages[p].begin(), pages[p].end(), [](const TextRun& run) { return run.text == "Totaal"; }));
  }
  // Two rows on the last page leave 213 as the next free row, hence totals at 206 and their rule
  // at 211.
  EXPECT_EQ(at(pages[2], 65, 206), "Totaal");
  EXPECT_EQ(at(pages[2], 140, 206), "1600.00");
  EXPECT_EQ(at(pages[2], 165, 206), "1640.00");
  EXPECT_TRUE(has_rule(rules_of(reply.body), 211));
}

TEST_F(BookingPdf, LongTextsStayInTheirColumnsAndLargeAmountsStayWhole) {
  const std::string name(70, 'W');
  storage::execute(*db.storage.acquire(), "UPDATE companies SET name = ?1 WHERE id = 'acme'", name);
  // 40 M's just fit the byte limit, so only the column width can shorten this description.
  core::TransactionLine wide = line(1, "Debit", "123456789012345.67", std::string(40, 'M'));
  wide.account_id = std::string(30, '9');
  const std::int64_t id = store({wide, line(2, "Credit", "123456789012345.67")});
  const std::vector<TextRun> runs = read_back(fetch(id));
  // Each `end` lies short of the next column's start where there is one: 62 before 65, 137 before
  // 140, 162 before 165. An amount has to fit without losing a digit, while an empty `whole` marks
  // a text that must be shortened.
  const struct {
    double x, y, end;  // the run at (x, y) ends before `end`
    std::string whole;  // its text when it must stay whole
  } columns[] = {
      {20, 277, 190, ""},
      {30, 223, 62, ""},
      {65, 223, 137, ""},
      {140, 223, 162, "123456789012345.67"},
      {165, 218, 200, "123456789012345.67"},
      {140, 206, 162, "123456789012345.67"},
  };
  for (const auto& c : columns) {
    // Looks up the run itself, within 1 mm, because the check needs its right edge as well as its
    // text.
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const TextRun& r) {
      return std::abs(r.x - c.x) < 1 && std::abs(r.y - c.y) < 1;
    });
    ASSERT_NE(run, runs.end()) << c.x << ", " << c.y;
    EXPECT_LE(run->x_end, c.end) << run->text;
    if (!c.whole.empty()) {
      EXPECT_EQ(run->text, c.whole);
    } else {
      // The ellipsis takes three bytes in UTF-8, so the last three bytes are compared.
      EXPECT_EQ(run->text.substr(run->text.size() - 3), "\u2026") << run->text;
    }
  }
}

TEST_F(BookingPdf, TheCompanyNameHeadsThePageElseTheCompanyId) {
  const std::int64_t in_default = store({}, "default");
  EXPECT_EQ(at(read_back(fetch(in_default, "")), 20, 277), "Mijn Administratie");

  const std::int64_t in_acme = store({});
  // The company row goes only after the booking is stored; the booking must still print, headed by
  // the bare id.
  storage::execute(*db.storage.acquire(), "DELETE FROM companies WHERE id = 'acme'");
  EXPECT_EQ(at(read_back(fetch(in_acme)), 20, 277), "acme");
}

TEST_F(BookingPdf, AnAbsentBookingIsNotFound) {
  const std::int64_t id = store({});
  // A missing id is looked up as 0. Another company's booking gets the same answer as one that
  // does not exist, so the reply does not reveal it.
  const struct {
    std::string target, error;
  } cases[] = {
      {"/api/v1/transactions/pdf?company_id=acme", "error.not_found / Transaction '0' not found"},
      {"/api/v1/transactions/pdf?company_id=acme&id=999", "error.not_found / Transaction '999' not found"},
      {"/api/v1/transactions/pdf?company_id=beta&id=" + std::to_string(id),
       "error.not_found / Transaction '" + std::to_string(id) + "' not found"},
  };
  for (const auto& c : cases) {
    const HttpResponse reply = get(c.target);
    EXPECT_EQ(reply.status, 404) << c.target;
    EXPECT_EQ(error_of(reply), c.error) << c.target;
  }
  // An id that is not a number is a bad request, not an absent booking.
  EXPECT_EQ(get("/api/v1/transactions/pdf?company_id=acme&id=x").status, 400);
}

}  // namespace
}  // namespace brevanto::testing
