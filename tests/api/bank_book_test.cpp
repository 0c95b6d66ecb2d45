// Booking bank lines over HTTP: the lines of each entry, the splits and their tolerance, the
// staged lines claimed in the same unit as the postings (so an entry is booked once, whoever
// sends it again, and a refused request books none of its entries), and the approval gate of
// each entry.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "bank/upload.h"
#include "bank_stack.h"
#include "fixtures.h"
#include "journal/store.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {

// Each test here posts bank entries to the booking route as JSON and then reads the database back
// as short strings to compare. entry builds one bank line, book wraps a list of them in a request,
// and lines_of, transactions and staging show what the request left behind. Tests about staged
// lines upload a CSV first; an entry then claims a waiting line whose date, amount, side and
// description agree with its own. Expected ids such as 1, 2 and 3 rest on each test starting
// without transactions or staged lines.
Json entry(const std::string& date, const std::string& amount, const std::string& credit_debit,
           const std::string& description, const std::string& counter = "8000") {
  // The amount is kept as text because the route refuses a JSON number. Tests add the optional
  // fields, such as relation_id, invoice_ref or splits, to the object returned here.
  return {{"date", date},
          {"amount", amount},
          {"credit_debit", credit_debit},
          {"description", description},
          {"counter_account_id", counter}};
}

// The constructor runs anew for each test, so the accounts are there before any test body starts.
// The journal is a parameter of book because the approval tests need VERK, which their rule names,
// while the others book in MEMO without a rule.
class BankBook : public BankStack {
 protected:
  // The bank account and the counter accounts the entries below book onto.
  BankBook() { add_accounts({"1100", "4000", "8000"}); }

  // The entries booked in "acme" on bank account 1100, journal MEMO, fiscal year 2024.
  HttpResponse book(const std::vector<Json>& entries, const std::string& journal = "MEMO",
                    const HeaderList& headers = as("boss")) const {
    // The company stands in the query and in the body. The test on callers needs the two to
    // differ, so it builds its own request instead of using this helper.
    return send("POST", "/api/v1/bank/book?company_id=acme",
                {{"company_id", "acme"},
                 {"journal_id", journal},
                 {"bank_account_id", "1100"},
                 {"fiscal_year", 2024},
                 {"entries", Json(entries)}},
                headers);
  }
  // The lines of a booking: "nr account side amount relation invoice doc description", one
  // per line in order ("-" for none).
  std::string lines_of(std::int64_t id) const {
    // The inner query puts the lines in order before they are joined. The ifnull calls matter: in
    // SQLite, joining text with NULL gives NULL, and group_concat leaves NULL out, so a line
    // without a relation would vanish from the result instead of showing "-".
    return text("SELECT group_concat(line, ' | ') FROM (SELECT line_nr || ' ' || account_id || ' ' || debit_credit || "
                "' ' || amount || ' ' || ifnull(relation_id, '-') || ' ' || ifnull(invoice_ref, '-') || ' ' || "
                "ifnull(doc_ref, '-') || ' ' || description AS line FROM transaction_lines WHERE company_id = 'acme' "
                "AND transaction_id = " +
                std::to_string(id) + " ORDER BY line_nr)")
        .value_or("");
  }
  // Only bookings of "acme" are counted; the test on callers counts over all companies, since one
  // of its requests names another.
  std::int64_t transactions() const { return count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"); }
  // "status:booked_transaction_id" of each staged line, by id.
  std::string staging() const {
    // An unbooked line has no transaction id; without the ifnull its whole text would be NULL and
    // the line would drop out of the list, hiding exactly the lines that still wait.
    return text("SELECT group_concat(s, ' ') FROM (SELECT status || ':' || ifnull(booked_transaction_id, '-') AS s "
                "FROM bank_staging_lines WHERE company_id = 'acme' ORDER BY id)")
        .value_or("");
  }
};

TEST_F(BankBook, EachEntryIsOneBookingOnTheBankAndTheCounterAccount) {
  // Money received debits the bank account and credits the counter account; money paid does the
  // reverse. The relation and invoice set here must show up on the counter line only, where the
  // invoice also serves as the document reference.
  Json paid_in = entry("2024-03-15", "100.00", "Credit", "Ontvangst");
  paid_in["relation_id"] = "R1";
  paid_in["invoice_ref"] = "F1";
  const HttpResponse reply = book({paid_in, entry("2024-03-16", "20.50", "Debit", "Koffie", "4000"),
                                   entry("2024-03-17", "5", "credit", "Kleine letters", "4000")});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"status":"booked","count":3})");
  EXPECT_EQ(lines_of(1), "1 1100 Debit 100.00 - - - Ontvangst | 2 8000 Credit 100.00 R1 F1 F1 Ontvangst");
  EXPECT_EQ(lines_of(2), "1 1100 Credit 20.50 - - - Koffie | 2 4000 Debit 20.50 - - - Koffie");
  // Only "Credit" exactly is money received; the amount is booked in cents.
  EXPECT_EQ(lines_of(3), "1 1100 Credit 5.00 - - - Kleine letters | 2 4000 Debit 5.00 - - - Kleine letters");
  EXPECT_EQ(text("SELECT journal_id || ' ' || fiscal_year || '/' || period_number || ' ' || date || ' ' || "
                 "description || ' ' || is_posted FROM transactions WHERE id = 1"),
            "MEMO 2024/3 2024-03-15 Ontvangst 1");

  // An empty list is a success that books nothing, so the count of transactions stays at the three
  // from above.
  const HttpResponse empty = book({});
  EXPECT_EQ(empty.body, R"({"status":"booked","count":0})");
  EXPECT_EQ(transactions(), 3);
}

TEST_F(BankBook, AnEntryIsBookedInTheFiscalPeriodThatHoldsItsDate) {
  // The start month is not passed to create_fiscal_periods, so the setting has to be stored before
  // the periods are made. With a year that starts in April, February 2025 is the eleventh month of
  // fiscal year 2024, hence 2024/11.
  set_setting("acme", "fiscal_year_start_month", "4");
  journal::create_fiscal_periods(db.storage, "acme", 2024);
  // The request says fiscal year 2024 for both entries, yet the date decides. January 2026 lies
  // outside the periods made above, so it falls back to 2026/1.
  ASSERT_EQ(book({entry("2025-02-10", "5.00", "Debit", "Februari"), entry("2026-01-10", "5.00", "Debit", "Later")})
                .status,
            200);
  // Where no period row holds the date yet: its calendar year and month.
  EXPECT_EQ(text("SELECT group_concat(fiscal_year || '/' || period_number, ' ') FROM transactions"), "2024/11 2026/1");
}

TEST_F(BankBook, SplitsGiveOneCounterLinePerInvoiceAndMustAddUpToTheAmount) {
  Json split = entry("2024-04-02", "100.00", "Credit", "Bakker");
  split["relation_id"] = "R1";
  // The splits bring their own invoices, so this reference must appear in none of the booked
  // lines.
  split["invoice_ref"] = "niet gebruikt";
  split["splits"] = {{{"invoice_ref", "F1"}, {"amount", "50.00"}},
                     {{"invoice_ref", "F2"}, {"amount", "30.00"}},
                     {{"invoice_ref", "F3"}, {"amount", "20.00"}}};
  ASSERT_EQ(book({split}).status, 200);
  EXPECT_EQ(lines_of(1),
            "1 1100 Debit 100.00 - - - Bakker | 2 8000 Credit 50.00 R1 F1 F1 Bakker (factuur F1) | "
            "3 8000 Credit 30.00 R1 F2 F2 Bakker (factuur F2) | 4 8000 Credit 20.00 R1 F3 F3 Bakker (factuur F3)");

  struct Case {
    std::string third;
    int status;
    std::string key;
    std::string error;
  };
  // With 50.00 and 30.00 unchanged, 19.98 gives 99.98, which is 0.02 off and too far. 19.995 gives
  // 99.995, only 0.005 off, so it passes the sum check and is stopped by the check on decimals,
  // with a different status and key.
  const std::vector<Case> cases = {
      // Beyond the tolerance: refused before anything is posted.
      {"19.98", 400, "error.validation", "Som van splits (99.98) klopt niet met bank-regel bedrag (100.00)"},
      // Within it, but more decimals than the books keep: refused naming the split, never rounded.
      {"19.995", 422, "error.amount.too_many_decimals", "error.amount.too_many_decimals|field=splits[2].amount&max=2"},
  };
  for (const Case& c : cases) {
    split["splits"][2]["amount"] = c.third;
    const HttpResponse reply = book({split});
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(body_of(reply)["error_key"], c.key) << reply.body;
    EXPECT_EQ(body_of(reply)["error"], c.error) << reply.body;
  }
  // An empty list of splits is not the same as no splits: its sum of 0 is held against the amount
  // and refused, rather than the whole amount going to the counter account.
  split["splits"] = Json::array();
  EXPECT_EQ(body_of(book({split}))["error"], "Som van splits (0) klopt niet met bank-regel bedrag (100.00)");
  EXPECT_EQ(transactions(), 1);
}

TEST_F(BankBook, TheStagedLineIsMarkedWithItsBooking) {
  // The sign in the file becomes the side: -40.00 is staged as a Debit of 40.00, which is why the
  // entry below sends a positive amount.
  upload_csv({"2024-03-01,125.50,Huur maart,Verhuur BV,", "2024-03-02,-40.00,Telefoon,,"});
  ASSERT_EQ(staging(), "unbooked:- unbooked:-");

  // The texts as staged, but another amount: booked, and the line waits on.
  ASSERT_EQ(book({entry("2024-03-01", "125.05", "Credit", "Huur maart")}).status, 200);
  EXPECT_EQ(staging(), "unbooked:- unbooked:-");

  // The booking of 125.05 above took transaction id 1, so these two get 2 and 3.
  ASSERT_EQ(book({entry("2024-03-01", "125.50", "Credit", "Huur maart"), entry("2024-03-02", "40.00", "Debit", "Telefoon")})
                .status,
            200);
  EXPECT_EQ(staging(), "booked:2 booked:3");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_staging_lines WHERE booked_at IS NOT NULL"), 2);
  EXPECT_EQ(body_of(get("/api/v1/bank/staging/count?company_id=acme"))["count"], 0);
}

TEST_F(BankBook, ALineStagedWithTheAmountAsTheFileWroteItIsKnownAtAnyScale) {
  // Staged by an earlier release, which kept the places the file wrote ("-7" and "40,5").
  const auto stage_as_before = [&](const std::string& date, const std::string& amount, const std::string& side,
                                   const std::string& description) {
    // The fingerprint is taken over the amount as parsed from "7" or "40.5", and the row is
    // inserted directly, because an upload would read the amount at the currency's places. The
    // IBAN must equal the one given to the upload below for the lines to be recognised as the
    // same.
    const std::string hash = bank::bank_line_fingerprint(
        "acme", "NL99ACME0000000001", *core::try_parse_date(date), core::Decimal::parse(amount),
        side == "Credit" ? bank::CreditDebit::Credit : bank::CreditDebit::Debit, description);
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
                     "bank_account_iban, dedup_hash) VALUES ('acme', ?1, ?2, ?3, ?4, 'NL99ACME0000000001', ?5)",
                     date, amount, side, description, hash);
  };
  stage_as_before("2024-03-04", "7", "Debit", "Koffie");
  stage_as_before("2024-03-05", "40.5", "Credit", "Rente");
  // The same lines in a file, read at the currency's places: nothing is staged twice.
  upload_csv({"2024-03-04,-7,Koffie,,", "2024-03-05,40.50,Rente,,"}, "account_iban=NL99ACME0000000001");
  // Two lines and not four: the upload recognised "7" and 7.00, and 40.5 and 40.50, as the same
  // amounts.
  ASSERT_EQ(staging(), "unbooked:- unbooked:-");
  // Booked with the amounts as listed or as the currency writes them, each claims its line.
  ASSERT_EQ(book({entry("2024-03-04", "7.00", "Debit", "Koffie"), entry("2024-03-05", "40.5", "Credit", "Rente")})
                .status,
            200);
  EXPECT_EQ(staging(), "booked:1 booked:2");
}

TEST_F(BankBook, AnEntrySentAgainIsRefusedAndTheRequestBooksNothing) {
  upload_csv({"2024-03-01,125.50,Huur maart,,", "2024-03-05,10.00,Rente,,", "2024-03-06,-3.00,Kosten,,"});
  const Json huur = entry("2024-03-01", "125.50", "Credit", "Huur maart");
  ASSERT_EQ(book({huur}).status, 200);

  const HttpResponse again = book({huur});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(body_of(again)["error_key"], "error.bank.already_booked") << again.body;
  // The refusal names the row id of the staged line and the position of the entry in the request,
  // counted from 0.
  EXPECT_EQ(body_of(again)["error_params"], (Json{{"staging_line_id", 1}, {"entry", 0}})) << again.body;
  EXPECT_EQ(transactions(), 1);

  // The booked entry among unbooked ones: named, and none of them is booked.
  const Json rente = entry("2024-03-05", "10.00", "Credit", "Rente");
  const Json kosten = entry("2024-03-06", "3.00", "Debit", "Kosten");
  // The unbooked rente comes before the refused entry on purpose: it shows that entries ahead of
  // the refusal are not kept either.
  const HttpResponse mixed = book({rente, huur, kosten});
  EXPECT_EQ(body_of(mixed)["error_key"], "error.bank.already_booked") << mixed.body;
  EXPECT_EQ(body_of(mixed)["error_params"], (Json{{"staging_line_id", 1}, {"entry", 1}})) << mixed.body;
  EXPECT_EQ(transactions(), 1);
  EXPECT_EQ(staging(), "booked:1 unbooked:- unbooked:-");

  // Without the booked one, the rest is booked as a whole.
  EXPECT_EQ(book({rente, kosten}).body, R"({"status":"booked","count":2})");
  // The new bookings continue at 2 and 3, so the refused requests used up no transaction ids.
  EXPECT_EQ(staging(), "booked:1 booked:2 booked:3");
}

TEST_F(BankBook, TwoRequestsAtOnceBookAnEntryOnce) {
  upload_csv({"2024-03-01,125.50,Huur maart,,"});
  const std::vector<Json> entries = {entry("2024-03-01", "125.50", "Credit", "Huur maart")};
  HttpResponse replies[2];
  // Each thread writes only its own reply, and both are joined before the replies are read, so no
  // lock is needed.
  std::thread first([&] { replies[0] = book(entries); });
  std::thread second([&] { replies[1] = book(entries); });
  first.join();
  second.join();
  // Either request may win, so the outcomes are compared without regard to order. A success is
  // kept as its body and a refusal as its error key; a reply without a key is kept whole, so that
  // an unexpected failure shows in the test output.
  std::multiset<std::string> outcomes;
  for (const HttpResponse& reply : replies) outcomes.insert(reply.status == 200 ? reply.body : body_of(reply).value("error_key", reply.body));
  EXPECT_EQ(outcomes, (std::multiset<std::string>{R"({"status":"booked","count":1})", "error.bank.already_booked"}));
  EXPECT_EQ(transactions(), 1);
  EXPECT_EQ(staging(), "booked:1");
}

TEST_F(BankBook, IdenticalStagedLinesAreBookedOneAfterTheOther) {
  // Equal lines within one file are separate payments, so all four are staged.
  upload_csv({"2024-03-01,-4.50,Pinbetaling koffie,,", "2024-03-01,-4.50,Pinbetaling koffie,,",
              "2024-03-02,-4.50,Pinbetaling thee,,", "2024-03-02,-4.50,Pinbetaling thee,,"});
  ASSERT_EQ(staging(), "unbooked:- unbooked:- unbooked:- unbooked:-");
  const Json koffie = entry("2024-03-01", "4.50", "Debit", "Pinbetaling koffie", "4000");
  ASSERT_EQ(book({koffie}).status, 200);
  // Of two equal lines the one with the lowest id is claimed first.
  EXPECT_EQ(staging(), "booked:1 unbooked:- unbooked:- unbooked:-");
  ASSERT_EQ(book({koffie}).status, 200);
  EXPECT_EQ(staging(), "booked:1 booked:2 unbooked:- unbooked:-");
  // Both koffie lines are taken now, so a third equal entry is refused instead of being booked
  // without a staged line.
  EXPECT_EQ(body_of(book({koffie}))["error_key"], "error.bank.already_booked");
  // Both repeats in one request: each entry claims the next line of the text.
  const Json thee = entry("2024-03-02", "4.50", "Debit", "Pinbetaling thee", "4000");
  ASSERT_EQ(book({thee, thee}).status, 200);
  EXPECT_EQ(staging(), "booked:1 booked:2 booked:3 booked:4");
  EXPECT_EQ(transactions(), 4);
}

TEST_F(BankBook, AHardRuleHoldsTheBookingAndMailsTheApprovers) {
  TempDir mail_dir;
  SmtpSinkOptions options;
  SmtpSink sink(mail_dir.path(), options);
  configure_smtp(db.storage, sink, "none", options);
  // The approver needs an address before the booking is made, or there would be no one to mail.
  storage::execute(*db.storage.acquire(), "UPDATE users SET email = 'boss@example.nl' WHERE id = 'boss'");
  add_rule("r-hard", R"({"type":"journal","journal_id":"VERK"})", "hard");
  upload_csv({"2024-03-01,125.50,Huur maart,,"});

  // The request succeeds although the booking is held: it is stored with is_posted 0 beside a
  // pending approval request.
  ASSERT_EQ(book({entry("2024-03-01", "125.50", "Credit", "Huur maart")}, "VERK").status, 200);
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE id = 1"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE status = 'pending' AND transaction_id = 1"), 1);
  // The staged line is claimed while the approval is still pending, so the same entry cannot be
  // booked a second time in the meantime.
  EXPECT_EQ(staging(), "booked:1");
  const auto messages = sink.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["to"], "boss@example.nl");
  EXPECT_EQ(messages[0]["subject"], "Goedkeuring gevraagd: boeking #1 in dagboek VERK");
}

TEST_F(BankBook, AnEntryWhoseGateFailsLeavesNoBooking) {
  add_rule("r-hard", R"({"type":"journal","journal_id":"VERK"})", "hard");
  upload_csv({"2024-03-01,125.50,Huur maart,,"});
  // Dropped only after the rule and the upload are in place, so the request gets as far as the
  // approval gate and fails there. The transaction, its lines and the claim on the staged line
  // must then all be undone together.
  storage::execute(*db.storage.acquire(), "DROP TABLE approval_requests");
  const HttpResponse reply = book({entry("2024-03-01", "125.50", "Credit", "Huur maart")}, "VERK");
  EXPECT_EQ(reply.status, 500) << reply.body;
  EXPECT_EQ(transactions(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines"), 0);
  EXPECT_EQ(staging(), "unbooked:-");
}

TEST_F(BankBook, OnlyCallersWhoMayBookInTheCompanyBook) {
  testing::add_user(db.storage, "kees");
  add_session(db.storage, "s-kees", "kees");
  link_company(db.storage, "kees", "acme");
  // The link gives kees access to the company, so his refusal comes from what his group may do and
  // not from the company being out of reach.
  join_group(db.storage, "kees", "acme", "Klant");
  struct Case {
    std::string user;
    std::string company;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"bea", "elders", 403, "error.access_denied.company"},  // a company outside her reach
      {"kees", "acme", 400, "error.permission_denied"},       // a client never books
  };
  for (const Case& c : cases) {
    const HttpResponse reply =
        send("POST", "/api/v1/bank/book?company_id=acme",
             {{"company_id", c.company},
              {"journal_id", "MEMO"},
              {"bank_account_id", "1100"},
              {"fiscal_year", 2024},
              {"entries", Json::array({entry("2024-03-01", "1.00", "Debit", "x")})}},
             as(c.user));
    EXPECT_EQ(reply.status, c.status) << c.user << " " << reply.body;
    EXPECT_NE(reply.body.find(c.error), std::string::npos) << reply.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
}

TEST_F(BankBook, UnreadableDatesAndAmountsAreRefusedAsTheJsonErrorReply) {
  add_accounts({"1100", "8000"});
  Json number = entry("2024-03-02", "1", "Debit", "Getal");
  // Replaces the text amount with a real JSON number; the refusal quotes the value and asks for
  // text.
  number["amount"] = 12.5;
  Json split = entry("2024-03-02", "100.00", "Credit", "Verdeeld");
  // The first split is readable, so the error must point at the second one, which is index 1.
  split["splits"] = {{{"invoice_ref", "F1"}, {"amount", "60.00"}}, {{"invoice_ref", "F2"}, {"amount", "40,00"}}};
  struct Case {
    std::string name;
    Json bad;
    std::string key, error, field;
  };
  const std::vector<Case> cases = {
      {"a day February lacks", entry("2024-02-30", "1.00", "Debit", "x"), "error.import",
       "Invalid date: input is out of range", "date"},
      {"a date with a time", entry("2024-03-02T10:00:00", "1.00", "Debit", "x"), "error.import",
       "Invalid date: trailing input", "date"},
      {"thousands and a decimal comma", entry("2024-03-02", "1.234,56", "Debit", "x"), "error.import",
       "Invalid amount: Invalid decimal: unknown character", "amount"},
      {"a JSON number", number, "error.import",
       "Invalid amount: 12.5 is a JSON number; send the amount as text, such as \"125.50\"", "amount"},
      {"a split with a decimal comma", split, "error.validation",
       "Invalid split[1].amount '40,00': Invalid decimal: unknown character", "splits[1].amount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refused entry is named, and the good one before it is not booked either.
    const HttpResponse reply = book({entry("2024-03-01", "5.00", "Debit", "Eerst"), c.bad});
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.header("content-type"), "application/json");
    const Json body = body_of(reply);
    EXPECT_EQ(body.value("error_key", ""), c.key) << reply.body;
    EXPECT_EQ(body.value("error", ""), c.error) << reply.body;
    EXPECT_EQ(body["error_params"], (Json{{"field", c.field}, {"entry", 1}})) << reply.body;
  }
  // Checked after all cases: every request opened with a bookable entry, and none of those was
  // kept.
  EXPECT_EQ(transactions(), 0);
}

}  // namespace
}  // namespace brevanto::testing
