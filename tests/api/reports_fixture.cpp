/*
 * Sets up the server and an administrator's session, then gives the report tests two ways in:
 * bookings, accounts, relations and settings go straight into the storage, while companies and
 * reads go over HTTP with the headers kept in admin. Every booking passes through book_on, which
 * turns the short Line values into a transaction and hands back its id.
 */
#include "reports_fixture.h"
#include "ledger/store.h"
#include "relations/store.h"

#include "journal/store.h"

namespace brevanto::testing {

// The user and the membership are in place before the server starts, and the login follows the
// start; its session fills admin, which get and create_company send along.
Reports::Reports() {
  add_user("admin", "secret-1");
  join("admin", "default", "Admin");
  start();
  admin = with_session(login("admin", "secret-1"));
}

void Reports::account(const std::string& company, const std::string& id, const std::string& description,
                      core::AccountType type, std::optional<std::string> category) const {
  ledger::create_account(db.storage, {company, id, description, type, std::move(category), std::nullopt});
}

void Reports::relation(const std::string& company, const std::string& id, const std::string& name) const {
  core::Relation r;
  r.company_id = company;
  r.id = id;
  r.name = name;
  r.street_address.country = "NL";
  relations::create_relation(db.storage, r);
}

// The period doubles as the month: period 3 of 2024 is dated 2024-03-01. Period 0 has no month and
// takes 1 January, but is still booked as period 0.
std::int64_t Reports::book(const std::string& company, std::int32_t year, std::uint8_t period,
                           const std::vector<Line>& lines, bool posted) const {
  return book_on(company, core::Date::from_ymd(year, period == 0 ? 1 : period, 1), year, period, lines, "M", posted);
}

// Date, year and period are stored as given and not derived from each other, so a test can date a
// line freely within a fiscal year.
std::int64_t Reports::book_on(const std::string& company, core::Date date, std::int32_t year, std::uint8_t period,
                              const std::vector<Line>& lines, const std::string& journal, bool posted) const {
  core::Transaction tx;
  tx.company_id = company;
  tx.journal_id = journal;
  tx.description = "booking";
  tx.fiscal_year = year;
  tx.period_number = period;
  tx.date = date;
  for (const Line& line : lines) {
    core::TransactionLine l;
    // The size is read before the line is added, so numbering starts at 1.
    l.line_nr = static_cast<std::int64_t>(tx.lines.size()) + 1;
    l.account_id = line.account;
    l.effective_date = tx.date;
    l.description = "line";
    l.amount = core::Decimal::parse(line.amount);
    // Any side other than 'D' books a credit.
    l.debit_credit = line.side == 'D' ? core::DebitCredit::Debit : core::DebitCredit::Credit;
    l.relation_id = line.relation;
    if (line.base_amount) l.base_amount = core::Decimal::parse(*line.base_amount);
    l.invoice_ref = line.invoice_ref;
    tx.lines.push_back(l);
  }
  const std::int64_t id = journal::create_transaction(db.storage, tx);
  // A held-back booking is first created like any other and then switched off in its row, so it
  // has a normal id and lines.
  if (!posted) {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "UPDATE transactions SET is_posted = 0 WHERE company_id = ?1 AND id = ?2", company, id);
  }
  return id;
}

void Reports::set_setting(const std::string& company, const std::string& key, const std::string& value) const {
  auto conn = db.storage.acquire();
  storage::execute(*conn, "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)", company, key,
                   value);
}

void Reports::create_company(const std::string& id, const std::string& name) const {
  // Works on a copy, so that the content type does not stick to the headers of later requests.
  HeaderList headers = admin;
  headers.emplace_back("Content-Type", "application/json");
  const HttpResponse created = client().send("POST", "/api/v1/companies", headers,
                                             R"({"id":")" + id + R"(","name":")" + name + R"("})");
  EXPECT_EQ(created.status, 200) << created.body;
}

// The checks do not stop the test: after a wrong status the body is still parsed and returned, and
// the target in the message tells which request failed.
Json Reports::get_json(const std::string& target) const {
  HttpResponse reply = get(target);
  EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/json") << target;
  return body_of(reply);
}

}  // namespace brevanto::testing
