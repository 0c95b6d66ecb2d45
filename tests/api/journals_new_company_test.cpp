// Booking in a company made at run time: its creator books, reads back and reverses there at
// once; a bookkeeper of another company is refused. What the server owns is never read from a
// body, and texts the books cannot carry are refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

// Works in the company "klant", made through the API before each test, so what the server keeps
// per company must be set up by those calls and cannot come from the seeded data of "acme".
// Requests therefore have to name "klant" in the query and in the body.
class JournalsNewCompany : public JournalsStack {
 protected:
  // The company comes first because the journal and accounts are created inside it. Both accounts
  // and the journal MEMO are needed for the standard entry to be booked.
  JournalsNewCompany() {
    create_company_as_boss(client(), "klant", "Klant BV");
    add_journal_as_boss(client(), "klant", "MEMO");
    add_accounts_as_boss(client(), "klant", {"1000", "8000"});
  }
  // A balanced booking of 100.00. The company is set afterwards, over whatever the shared builder
  // filled in. It names no other journal, so it relies on the MEMO made above.
  static Json entry() {
    Json body = booking("2024-03-15", {{"1000", "Debit", "100.00"}, {"8000", "Credit", "100.00"}}, "Omzet maart");
    body["company_id"] = "klant";
    return body;
  }
};

TEST_F(JournalsNewCompany, ItsCreatorBooksReadsAndReversesThere) {
  // Sent without "force", so the booking must pass whatever checks that would skip.
  const HttpResponse booked = book(entry(), "company_id=klant");
  ASSERT_EQ(body_of(booked).value("status", ""), "created") << booked.body;
  const std::int64_t id = body_of(booked)["id"];

  const Json stored = body_of(get("/api/v1/transactions/get?company_id=klant&id=" + std::to_string(id)));
  EXPECT_EQ(stored.value("description", ""), "Omzet maart");
  EXPECT_EQ(stored["lines"].size(), 2u);
  // The total has to count the first booking of a company that had none.
  EXPECT_EQ(body_of(get("/api/v1/transactions?company_id=klant")).value("total", 0), 1);

  const HttpResponse reversed =
      send("POST", "/api/v1/transactions/reverse?company_id=klant", {{"company_id", "klant"}, {"id", id}});
  EXPECT_EQ(body_of(reversed).value("status", ""), "reversed") << reversed.body;
  // The original stays and the reversal is a booking of its own, which makes two; the next count
  // shows that neither went to "acme".
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), 0);

  EXPECT_EQ(book(entry(), "company_id=klant", as("bea")).status, 403) << "a bookkeeper of acme only";
  // Still two, so the refused attempt stored nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'"), 2);
}

// Only the reversal says that a booking reverses another: a body's "reverses_id" is not read,
// on the booking road nor on the change, and the real reversal still goes through.
TEST_F(JournalsNewCompany, ABodyNamingTheBookingItReversesIsAnOrdinaryBooking) {
  // A real booking is made first, so the id claimed below exists and the claim cannot fail merely
  // for pointing nowhere.
  const std::int64_t original = book_created(entry(), "company_id=klant&force=true");
  Json claims = booking("2024-03-16", {{"1000", "Debit", "3.00"}, {"8000", "Credit", "3.00"}}, "Geen storno");
  claims["company_id"] = "klant";
  claims["reverses_id"] = original;
  const std::int64_t ordinary = book_created(claims, "company_id=klant&force=true");
  // Reads the stored link straight from the table, with "none" for NULL, so a missing link can be
  // compared as text.
  const auto link = [&](std::int64_t id) {
    return text("SELECT IFNULL(reverses_id, 'none') FROM transactions WHERE company_id = 'klant' AND id = " +
                std::to_string(id));
  };
  EXPECT_EQ(link(ordinary), "none");
  // The body still carries "reverses_id" when it is sent again as a change, so the update is put
  // to the same test as the creation.
  claims["id"] = ordinary;
  EXPECT_EQ(body_of(send("PUT", "/api/v1/transactions/update?company_id=klant", claims)).value("status", ""),
            "updated");
  EXPECT_EQ(link(ordinary), "none");

  const HttpResponse reversed =
      send("POST", "/api/v1/transactions/reverse?company_id=klant", {{"company_id", "klant"}, {"id", original}});
  ASSERT_EQ(body_of(reversed).value("status", ""), "reversed") << reversed.body;
  // The column does get filled when the reversal itself writes it, which shows that "none" above
  // was no accident of the query.
  EXPECT_EQ(link(body_of(reversed)["reversal_id"]), std::to_string(original));
}

// The list's answers in a company made at run time, after bookings are made, moved to another
// journal and year, and deleted: under every filter, order and page, the total and the page's
// bookings are those a count and an ordered read of the bookings themselves give.
TEST_F(JournalsNewCompany, TheListAnswersWhatTheBookingsSayUnderEveryFilter) {
  add_journal_as_boss(client(), "klant", "VERK", "Sales");
  const char* rows[][3] = {{"2023-11-20", "MEMO", "Huur november"}, {"2023-12-05", "VERK", "Factuur 1"},
                           {"2024-01-10", "MEMO", "Huur januari"},  {"2024-01-15", "VERK", "Factuur 2"},
                           {"2024-01-31", "VERK", "Factuur 3"},     {"2024-02-02", "MEMO", "Huur februari"},
                           {"2024-03-03", "VERK", "Factuur 4"}};
  // Kept in the order of the rows, so ids[2] is the third row, "Huur januari", also after it has
  // been moved.
  std::vector<std::int64_t> ids;
  for (const auto& row : rows) {
    Json body = booking(row[0], {{"1000", "Debit", "10.00"}, {"8000", "Credit", "10.00"}}, row[2]);
    body["company_id"] = "klant";
    body["journal_id"] = row[1];
    ids.push_back(book_created(body, "company_id=klant&force=true"));
  }
  // Takes the third row from MEMO in January 2024 to VERK in December 2023. Journal, year and
  // period change together, so a total kept under the old combination and one under the new must
  // both follow.
  Json moved = booking("2023-12-28", {{"1000", "Debit", "12.00"}, {"8000", "Credit", "12.00"}}, "Huur verplaatst");
  moved["company_id"] = "klant";
  moved["journal_id"] = "VERK";
  moved["id"] = ids[2];
  ASSERT_EQ(body_of(send("PUT", "/api/v1/transactions/update?company_id=klant", moved)).value("status", ""),
            "updated");
  // Removes "Factuur 3", the fifth row, which leaves six bookings.
  const HttpResponse deleted = send(
      "DELETE", "/api/v1/transactions/delete?company_id=klant&id=" + std::to_string(ids[4]), Json(nullptr));
  ASSERT_EQ(deleted.status, 200) << deleted.body;

  // What the list answers, and the same read from the bookings: "<total> [<ids>]".
  const auto listed = [&](const std::string& query) {
    // A reply without a total gives -1, which no count can equal, so an error cannot pass for an
    // empty list.
    const Json page = body_of(get("/api/v1/transactions?company_id=klant&" + query));
    std::string text = std::to_string(page.value("total", -1)) + " [";
    // A comma follows each id, the last included, to match the form the SQL side builds.
    for (const Json& tx : page["items"]) text += std::to_string(tx["id"].get<std::int64_t>()) + ",";
    return text + "]";
  };
  // Builds the expected answer from the bookings themselves. The page size of 2 is fixed here and
  // must stay equal to the per_page of the queries: page 3 skips 2 * (3 - 1) = 4 rows.
  const auto counted = [&](const std::string& where, const std::string& order, int page) {
    const std::string from = " FROM transactions WHERE company_id = 'klant'" + where;
    // The rows are ordered and cut in the inner SELECT before they are joined. Past the last page
    // nothing is left to join, and IFNULL turns that into an empty text, giving for example "6
    // []".
    return std::to_string(count("SELECT COUNT(*)" + from)) + " [" +
           text("SELECT IFNULL(group_concat(id || ',', ''), '') FROM (SELECT id" + from + " ORDER BY " + order +
                " LIMIT 2 OFFSET " + std::to_string(2 * (page - 1)) + ")")
               .value_or("") +
           "]";
  };
  // Each filter is written twice, as the query and as the SQL condition that means the same; a new
  // one needs both. Journal KAS and year 2031 match nothing and check that the total is then 0.
  const struct {
    std::string query;
    std::string where;
  } filters[] = {
      {"", ""},
      {"fiscal_year=2023", " AND fiscal_year = 2023"},
      {"fiscal_year=2024", " AND fiscal_year = 2024"},
      {"fiscal_year=2024&period_number=1", " AND fiscal_year = 2024 AND period_number = 1"},
      {"period_number=12", " AND period_number = 12"},
      {"journal_id=VERK", " AND journal_id = 'VERK'"},
      {"journal_id=VERK&fiscal_year=2023", " AND journal_id = 'VERK' AND fiscal_year = 2023"},
      {"journal_id=MEMO&fiscal_year=2024&period_number=2",
       " AND journal_id = 'MEMO' AND fiscal_year = 2024 AND period_number = 2"},
      {"journal_id=KAS", " AND journal_id = 'KAS'"},
      {"fiscal_year=2031", " AND fiscal_year = 2031"},
      {"search=huur", " AND description LIKE '%huur%'"},
  };
  // Sorting by date is descending unless told otherwise, and bookings of one date fall back to the
  // higher id first.
  const struct {
    std::string query;
    std::string order;
  } orders[] = {{"", "id DESC"}, {"&sort_dir=asc", "id ASC"}, {"&sort_by=date", "date DESC, id DESC"}};
  for (const auto& filter : filters) {
    for (const auto& order : orders) {
      // Unfiltered, six bookings fill exactly three pages of two. Under the narrower filters the
      // later pages lie beyond the end and must come back empty with the total unchanged.
      for (int page = 1; page <= 3; ++page) {
        const std::string query = filter.query + order.query + "&per_page=2&page=" + std::to_string(page);
        EXPECT_EQ(listed(query), counted(filter.where, order.order, page)) << query;
      }
    }
  }
  // The fixture's own figures: six bookings, three of 2023 (one moved there), two of them in VERK.
  EXPECT_EQ(listed("per_page=50"), "6 [" + std::to_string(ids[6]) + "," + std::to_string(ids[5]) + "," +
                                        std::to_string(ids[3]) + "," + std::to_string(ids[2]) + "," +
                                        std::to_string(ids[1]) + "," + std::to_string(ids[0]) + ",]");
  // The total stands before the first space, so two characters are enough to compare it. The three
  // are the first two rows and the moved one.
  EXPECT_EQ(listed("fiscal_year=2023&per_page=50").substr(0, 2), "3 ");
  // The moved booking comes first, as it has the higher id, although both are December bookings.
  EXPECT_EQ(listed("journal_id=VERK&fiscal_year=2023&per_page=50"),
            "2 [" + std::to_string(ids[2]) + "," + std::to_string(ids[1]) + ",]");
}

// A NUL character in a booking's texts is refused naming the member, and nothing is stored.
TEST_F(JournalsNewCompany, TextsWithANulCharacterAreRefused) {
  // The function spoils one member of a good body, and the text beside it is the name the refusal
  // must give for that member.
  struct Case {
    std::string member;
    std::function<void(Json&)> put;
  };
  // The length is given because a text built from the literal alone would end at the NUL and be
  // just "a".
  const std::string nul("a\0b", 3);
  const std::vector<Case> cases = {
      {"description", [&](Json& b) { b["description"] = nul; }},
      {"lines[1].description", [&](Json& b) { b["lines"][1]["description"] = nul; }},
      {"lines[0].invoice_ref", [&](Json& b) { b["lines"][0]["invoice_ref"] = nul; }},
      {"lines[0].doc_ref", [&](Json& b) { b["lines"][0]["doc_ref"] = nul; }},
  };
  for (const Case& c : cases) {
    // A fresh body for each case, so the fault of the previous one is gone and the member named
    // can be the new one alone.
    Json body = entry();
    c.put(body);
    const HttpResponse reply = book(body, "company_id=klant&force=true");
    EXPECT_EQ(reply.status, 422) << c.member << ": " << reply.body;
    // Lines are counted from 0 in the name: "lines[1].description" is the second line.
    EXPECT_EQ(body_of(reply)["error_params"], Json({{"field", c.member}})) << reply.body;
  }
  // The requests carried "force=true", and that did not let the texts through either.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'"), 0);
}

// Rates that would not read back are refused naming the member; a rate that does not read,
// written into the table behind the server's back, refuses a foreign line naming its row
// instead of converting it to nothing.
TEST_F(JournalsNewCompany, RatesThatDoNotReadAreRefusedAndNeverConvertAsZero) {
  struct Case {
    const char* rate;
    const char* date;
    const char* field;
  };
  // Each row has one bad member and a good other one, so the field named is beyond doubt.
  // "2027-02-30" has the right form but is no day, "12,50" has a decimal comma, and "1e400" is
  // beyond what a double can hold. Zero and negative rates are numbers, yet refused too.
  const Case cases[] = {
      {"0.92", "2027-02-30", "date"}, {"0.92", "31-12-2027", "date"}, {"0.92", "", "date"},
      {"12,50", "2027-01-05", "rate"}, {"1e400", "2027-01-05", "rate"}, {"0", "2027-01-05", "rate"},
      {"-10.00", "2027-01-05", "rate"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = send("POST", "/api/v1/currency/rates?company_id=klant",
                                    {{"from_currency", "USD"}, {"rate", c.rate}, {"date", c.date}});
    EXPECT_EQ(reply.status, 422) << c.rate << " on " << c.date << ": " << reply.body;
    EXPECT_EQ(body_of(reply)["error_params"], Json({{"field", c.field}})) << reply.body;
  }
  // Counts over every company, so a rate stored in the wrong place would be noticed as well.
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 0);

  // Written past the check that the requests above met. It is dated before the booking of 15
  // March, so it is the rate the conversion picks.
  add_rate("USD", "EUR", "1,08", "2024-03-01");
  Json body = entry();
  body["currency"] = "USD";
  const HttpResponse reply = book(body, "company_id=klant&force=true");
  EXPECT_EQ(reply.status, 400) << reply.body;
  EXPECT_EQ(body_of(reply)["error_key"], "error.currency.rate_unreadable");
  // The date is that of the rate's row, 1 March, not that of the booking, so the reader is led to
  // the row that has to be corrected.
  EXPECT_EQ(body_of(reply)["error_params"], Json({{"currency", "USD"}, {"to", "EUR"}, {"date", "2024-03-01"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'klant'"), 0);
}


// A write that refers to a row the company does not have is refused 400 with
// error.invalid_reference naming the member and the value, and nothing of it is stored.
TEST_F(JournalsNewCompany, EachWriteNamesTheMemberAndTheValueThatReferToNothing) {
  // An existing booking, so a tag on it can fail only by its dimension or its value.
  const std::int64_t transaction = book_created(entry(), "company_id=klant&force=true");
  // Posts a row that must succeed and returns its id. A failure is reported but does not stop the
  // test, and the id is then an empty text.
  const auto created = [&](const std::string& route, Json body) {
    body["company_id"] = "klant";
    const HttpResponse reply = send("POST", route + "?company_id=klant", body);
    EXPECT_EQ(reply.status, 200) << route << ": " << reply.body;
    return body_of(reply).value("id", "");
  };
  // The dimension has to exist before its value, which refers to it.
  const std::string dimension = created("/api/v1/analysis/dimensions", {{"code", "KP"}, {"name", "Kostenplaats"}});
  const std::string value =
      created("/api/v1/analysis/values", {{"dimension_id", dimension}, {"code", "A"}, {"name", "A"}});
  const auto tag = [&](std::int64_t transaction_id, const std::string& value_id) {
    return Json{
        {"transaction_id", transaction_id}, {"line_nr", 1}, {"dimension_id", dimension}, {"value_id", value_id}};
  };
  struct Case {
    const char* method;
    const char* route;
    Json body;
    std::string field;
    std::string value;
  };
  // A copy with the dimension alone replaced; the booking and the value in it still exist.
  Json tag_of_no_dimension = tag(transaction, value);
  tag_of_no_dimension["dimension_id"] = "dim_none";
  // Each body has one reference to nothing among otherwise good members. In the batch the first
  // tag is good and the second is not, so the name carries the index 1, and the good tag must not
  // be stored either. The relation is an update of an id that does not exist; its bank account is
  // there to show that no part of it is written.
  const std::vector<Case> cases = {
      {"POST", "/api/v1/vat/rates",
       {{"vat_code_id", "ZZ"}, {"rate", "21"}, {"valid_from", "2024-01-01"}}, "vat_code_id", "ZZ"},
      {"POST", "/api/v1/analysis/lines/tag", tag(transaction, "av_none"), "value_id", "av_none"},
      {"POST", "/api/v1/analysis/lines/tag", tag_of_no_dimension, "dimension_id", "dim_none"},
      {"POST", "/api/v1/analysis/lines/tag", tag(999, value), "transaction_id", "999"},
      {"POST", "/api/v1/analysis/lines/tag-batch",
       {{"tags", Json::array({tag(transaction, value), tag(999, value)})}}, "tags[1].transaction_id", "999"},
      {"POST", "/api/v1/analysis/values", {{"dimension_id", "dim_none"}, {"code", "B"}, {"name", "B"}},
       "dimension_id", "dim_none"},
      {"POST", "/api/v1/annual-report/profit-shares",
       {{"stakeholder_id", "st_none"}, {"fiscal_year", 2024}, {"share_pct", "50"}}, "stakeholder_id", "st_none"},
      {"POST", "/api/v1/anomalies/dismiss", {{"transaction_id", 999}, {"anomaly_type", "amount_outlier"}},
       "transaction_id", "999"},
      {"PUT", "/api/v1/relations/update",
       {{"id", "R9"},
        {"name", "Niemand"},
        {"tax_registration_country", "NL"},
        {"street_address", {{"street", "Markt 1"}, {"city", "Delft"}, {"postal_code", "2611 GS"}, {"country", "NL"}}},
        {"bank_accounts", Json::array({{{"account_nr", "NL01"}}})}},
       "id",
       "R9"},
  };
  for (const Case& c : cases) {
    Json body = c.body;
    // The company is added here for all cases, which is why none of the bodies above has it.
    body["company_id"] = "klant";
    const HttpResponse reply = send(c.method, std::string(c.route) + "?company_id=klant", body);
    EXPECT_EQ(reply.status, 400) << c.route << ": " << reply.body;
    EXPECT_EQ(error_of(reply), "error.invalid_reference / Invalid reference to a related record") << c.route;
    // The value is given back as text even where the body held a number: 999 becomes "999".
    EXPECT_EQ(body_of(reply)["error_params"], Json({{"field", c.field}, {"value", c.value}})) << c.route;
  }
  // The tables the refused writes would have filled. Values are left out because the test stored
  // one itself.
  const std::vector<std::string> untouched = {"vat_rate_periods",      "transaction_line_analysis",
                                              "partner_profit_shares", "anomaly_dismissals",
                                              "relations",             "relation_bank_accounts"};
  for (const std::string& table : untouched) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + table + " WHERE company_id = 'klant'"), 0) << table;
  }
  // The one value is "A", made at the start; the refused "B" would have made it two.
  EXPECT_EQ(count("SELECT COUNT(*) FROM analysis_values WHERE company_id = 'klant'"), 1);
}

}  // namespace
}  // namespace brevanto::testing
