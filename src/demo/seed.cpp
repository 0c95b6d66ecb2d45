/*
 * Fills one company with a small fixed set of demo bookkeeping inside a single database
 * transaction. Accounts, journals and relations come first, because the bookings and the recurring
 * template refer to them by id. Entries that already exist are skipped and not counted, whereas
 * the bookings are posted on every run through the journal service, after an optional wipe of the
 * company's old data. The counts returned tell what this run added, and nothing is kept until the
 * commit at the end.
 */
#include "demo/seed.h"

#include <array>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "companies/creation.h"
#include "core/clock.h"
#include "core/types.h"
#include "demo/store.h"
#include "journal/service.h"
#include "journal/store.h"
#include "ledger/journals.h"
#include "ledger/store.h"
#include "relations/store.h"

namespace brevanto::demo {
namespace {

using core::AccountType;
using core::DebitCredit;
using core::JournalType;

// Views onto literals, so the tables can be constexpr; the seeding copies them into strings for
// the store calls.
struct DemoAccount {
  std::string_view id;
  std::string_view description;
  AccountType type;
};

// Every account id used in the bookings and in the template lines must be listed here. The array
// size is fixed by hand: too small does not compile, too large leaves blank entries that the
// seeding loop would try to create.
constexpr std::array<DemoAccount, 9> kAccounts = {{
    {"11001", "Bank INGB", AccountType::Balance},
    {"13010", "Debiteuren", AccountType::Balance},
    {"15020", "BTW af te dragen hoog", AccountType::Balance},
    {"15220", "Voorbelasting", AccountType::Balance},
    {"16010", "Crediteuren", AccountType::Balance},
    {"40100", "Kantoorartikelen", AccountType::ProfitLoss},
    {"40200", "Software / SaaS", AccountType::ProfitLoss},
    {"80002", "Verkoop hoog 21%", AccountType::ProfitLoss},
    {"80003", "Verkoop binnen EU", AccountType::ProfitLoss},
}};

struct DemoJournal {
  std::string_view id;
  std::string_view description;
  JournalType type;
};

constexpr std::array<DemoJournal, 4> kJournals = {{
    {"VERKOOP", "Verkoopboek", JournalType::Sales},
    {"INKOOP", "Inkoopboek", JournalType::Purchase},
    {"BANK", "Bank INGB", JournalType::Bank},
    {"MEMO", "Memoriaal", JournalType::Memorial},
}};

struct DemoRelation {
  std::string_view id;
  std::string_view name;
  std::string_view country;
  std::string_view vat_number;
};

// One domestic and one foreign party on each side, customers and suppliers, so both kinds of sale
// and purchase have someone to book on.
constexpr std::array<DemoRelation, 4> kRelations = {{
    {"CUST-001", "Van Dalen Koffie BV", "NL", "NL001234567B01"},
    {"CUST-EU-001", "Berlin Retail GmbH", "DE", "DE987654321"},
    {"SUP-001", "Office Depot Nederland", "NL", "NL009876543B01"},
    {"SUP-EU-001", "Parisian Cloud SAS", "FR", "FR12345678901"},
}};

struct DemoLine {
  std::string account_id;
  // Text, so that it is parsed straight into a Decimal and never passes through a binary fraction.
  std::string amount;  // two decimals
  DebitCredit side;
  // Left empty on the bank and VAT lines, which belong to no single party.
  std::optional<std::string> relation_id;
  std::optional<std::string> reference;
};

struct DemoBooking {
  std::string journal_id;
  unsigned month;
  unsigned day;
  std::string description;
  std::vector<DemoLine> lines;
};

// The bookings in the order they are made; their texts say "2025" whatever the year.
std::vector<DemoBooking> demo_bookings() {
  const auto D = DebitCredit::Debit;
  const auto C = DebitCredit::Credit;
  // Debits and credits match in each booking: 121.00 against 21.00 + 100.00 in the first. Some
  // invoices are paid and others left open on purpose of the data: INV-001 and OD-2025-42 cancel
  // out, while INV-002 and INV-099 leave 2500.00 + 605.00 = 3105.00 on account 13010.
  std::vector<DemoBooking> bookings = {
      {"VERKOOP", 2, 15, "CUST-001 factuur 2025-001",
       {{"13010", "121.00", D, "CUST-001", "INV-001"},
        {"15020", "21.00", C, {}, {}},
        {"80002", "100.00", C, "CUST-001", "INV-001"}}},
      {"BANK", 3, 5, "CUST-001 betaling INV-001",
       {{"11001", "121.00", D, {}, {}}, {"13010", "121.00", C, "CUST-001", "INV-001"}}},
      {"VERKOOP", 5, 10, "CUST-EU-001 export invoice",
       {{"13010", "2500.00", D, "CUST-EU-001", "INV-002"}, {"80003", "2500.00", C, "CUST-EU-001", "INV-002"}}},
      {"INKOOP", 1, 20, "Office Depot bestelling",
       {{"40100", "82.64", D, "SUP-001", "OD-2025-42"},
        {"15220", "17.36", D, {}, {}},
        {"16010", "100.00", C, "SUP-001", "OD-2025-42"}}},
      {"BANK", 2, 5, "Office Depot betaling",
       {{"16010", "100.00", D, "SUP-001", "OD-2025-42"}, {"11001", "100.00", C, {}, {}}}},
  };
  // Three equal monthly invoices on the first of April, May and June. No payment follows, so 3 x
  // 50.00 = 150.00 stays open on account 16010.
  for (const auto& [month, reference] : {std::pair<unsigned, std::string>{4, "PAR-042"}, {5, "PAR-043"}, {6, "PAR-044"}}) {
    bookings.push_back({"INKOOP", month, 1, "Parisian Cloud " + reference,
                        {{"40200", "50.00", D, "SUP-EU-001", reference}, {"16010", "50.00", C, "SUP-EU-001", reference}}});
  }
  bookings.push_back({"VERKOOP", 8, 20, "CUST-001 factuur 2025-099 (open)",
                      {{"13010", "605.00", D, "CUST-001", "INV-099"},
                       {"15020", "105.00", C, {}, {}},
                       {"80002", "500.00", C, "CUST-001", "INV-099"}}});
  return bookings;
}

constexpr std::string_view kTemplateId = "tpl-saas-parisian";
// The lines are stored as JSON text, so the compiler checks nothing in them: ids must match the
// tables above and the two amounts must balance.
constexpr std::string_view kTemplateLines =
    R"([{"account_id":"40200","description":"Parisian Cloud SaaS","amount":"50.00","debit_credit":"Debit",)"
    R"("relation_id":"SUP-EU-001"},{"account_id":"16010","description":"Parisian Cloud SaaS","amount":"50.00",)"
    R"("debit_credit":"Credit","relation_id":"SUP-EU-001"}])";

// Rounds down to whole days since the epoch, which makes the day change at midnight UTC and not
// local time.
core::Date today_utc() {
  return core::Date::from_days(std::chrono::floor<std::chrono::days>(core::now()).time_since_epoch().count());
}

// One demo booking of the year, in the fiscal period holding its date, through the posting
// rules (validation, closed periods) inside the seeding's transaction.
void book_demo_transaction(const storage::SqliteStorage& storage, storage::DbTransaction& db,
                           const std::string& company_id, std::int32_t year, const DemoBooking& booking) {
  core::Transaction tx;
  tx.company_id = company_id;
  tx.journal_id = booking.journal_id;
  tx.description = booking.description;
  tx.date = core::Date::from_ymd(year, booking.month, booking.day);
  // Looked up over the open transaction, so it also sees what this run has written but not yet
  // committed.
  const journal::PeriodKey period = journal::period_of_date(storage, company_id, tx.date, &db);
  tx.fiscal_year = period.fiscal_year;
  tx.period_number = period.period_number;
  std::int64_t line_nr = 0;
  // Lines are numbered from 1 in the order listed, and all take the booking's date and
  // description.
  for (const DemoLine& line : booking.lines) {
    core::TransactionLine out;
    out.line_nr = ++line_nr;
    out.account_id = line.account_id;
    // One reference fills both fields; a line without one leaves both empty.
    out.doc_ref = line.reference;
    out.invoice_ref = line.reference;
    out.effective_date = tx.date;
    out.description = booking.description;
    out.amount = core::Decimal::parse(line.amount);
    out.debit_credit = line.side;
    out.relation_id = line.relation_id;
    tx.lines.push_back(std::move(out));
  }
  // Passing the transaction makes the posting part of the seeding, so a refused booking undoes the
  // whole run.
  journal::JournalService(storage).post_transaction(tx, &db);
}

}  // namespace

DemoSeedCounts seed_demo_company(const storage::SqliteStorage& storage, const std::string& company_id,
                                 bool wipe_existing, const std::optional<std::string>& creator) {
  DemoSeedCounts counts;
  // Every store call below runs on this transaction's connection (it is the thread's while
  // open), so the run commits whole or not at all.
  storage::DbTransaction db = storage.begin();
  // Inside the transaction, so a failure further on also brings the wiped data back.
  if (wipe_existing) wipe_bookkeeping(db.conn(), company_id);
  companies::ensure_new_company(db.conn(), company_id, "Demo Administratie VOF", "company_id", creator);

  for (const DemoAccount& a : kAccounts) {
    // Leaves an existing account as it is, even if its description or type differs from the table.
    if (ledger::account_exists(storage, company_id, std::string(a.id))) continue;
    ledger::create_account(storage, {company_id, std::string(a.id), std::string(a.description), a.type, {}, {}});
    ++counts.accounts;
  }
  for (const DemoJournal& j : kJournals) {
    if (ledger::get_journal(storage, company_id, std::string(j.id))) continue;
    ledger::create_journal(storage, {company_id, std::string(j.id), std::string(j.description), j.type});
    ++counts.journals;
  }
  for (const DemoRelation& r : kRelations) {
    if (relations::relation_exists(storage, company_id, std::string(r.id))) continue;
    core::Relation relation;
    relation.company_id = company_id;
    relation.id = r.id;
    relation.name = r.name;
    relation.tax_registration_country = r.country;
    relation.tax_ident = std::string(r.vat_number);
    relation.street_address.country = r.country;
    relations::create_relation(storage, relation, &db);
    ++counts.relations;
  }

  // Read once, so the bookings' year and the template's date come from the same day. The year is
  // the current one: a run in March also books the invoice of 20 August.
  const core::Date today = today_utc();
  const auto year = static_cast<std::int32_t>(today.year());
  for (const DemoBooking& booking : demo_bookings()) {
    book_demo_transaction(storage, db, company_id, year, booking);
    ++counts.transactions;
  }

  // The template's date lies 15 days ahead: seeded on 20 January, it is 4 February.
  if (!template_exists(db.conn(), std::string(kTemplateId))) {
    insert_recurring_template(db.conn(), {std::string(kTemplateId), company_id, "Parisian Cloud SaaS (maandelijks)",
                                          "Demo terugkerende boeking", "INKOOP", std::string(kTemplateLines),
                                          "SUP-EU-001", today.add_days(15)});
    ++counts.templates;
  }
  db.commit();
  return counts;
}

}  // namespace brevanto::demo
