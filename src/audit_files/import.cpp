/*
 * Brings an audit file into the books by reading the same source twice, so the source must give
 * the same content both times. The first reading yields the file's lists and lets FileFacts gather
 * what its transactions show. Inside one database transaction, missing base records are then
 * added, opening entries already stored are weighed against those of the file, and the second
 * reading books each transaction as it arrives. The helpers above the import turn the file's
 * records into the shapes the books use and work out how far a booking is from balancing.
 * Approvers are notified only after the commit.
 */
#include "audit_files/import.h"

#include <algorithm>
#include <map>
#include <set>

#include "approvals/engine.h"
#include "audit_files/reader.h"
#include "audit_files/setup.h"
#include "companies/creation.h"
#include "companies/fiscal_year.h"
#include "core/error.h"
#include "journal/booking.h"
#include "ledger/journals.h"
#include "ledger/store.h"
#include "relations/store.h"
#include "storage/sqlite.h"
#include "storage/statistics.h"
#include "vat/store.h"

namespace brevanto::audit_files {
namespace {

// Opening entries of a year: period 0, or a journal the company types Opening.
constexpr std::string_view kCountOpeningEntries =
    "SELECT COUNT(*) FROM transactions t LEFT JOIN journals j ON t.company_id = j.company_id AND t.journal_id = j.id "
    "WHERE t.company_id = ?1 AND t.fiscal_year = ?2 AND (t.period_number = 0 OR j.journal_type = 'Opening')";
// Has to run before kDeleteOpeningTransactions: the lines are found through their transactions'
// rows, so with those gone first this would match nothing.
constexpr std::string_view kDeleteOpeningLines =
    "DELETE FROM transaction_lines WHERE company_id = ?1 AND transaction_id IN ( SELECT t.id FROM transactions t "
    "LEFT JOIN journals j ON t.company_id = j.company_id AND t.journal_id = j.id WHERE t.company_id = ?1 AND "
    "t.fiscal_year = ?2 AND (t.period_number = 0 OR j.journal_type = 'Opening') )";
// Picks the same bookings as the two statements above, with a subquery on journals in place of the
// join. Period 0 counts in whichever journal it stands, and an Opening journal counts in every
// period of the year.
constexpr std::string_view kDeleteOpeningTransactions =
    "DELETE FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 AND (period_number = 0 OR journal_id IN "
    "(SELECT id FROM journals WHERE company_id = ?1 AND journal_type = 'Opening'))";

core::Relation to_relation(const std::string& company_id, const AuditRelation& r) {
  core::Relation relation;
  relation.company_id = company_id;
  relation.id = r.id;
  relation.name = r.name;
  relation.contact = r.contact;
  relation.telephone = r.telephone;
  relation.fax = r.fax;
  relation.email = r.email;
  relation.website = r.website;
  relation.commerce_nr = r.commerce_nr;
  // The one field given a fallback: a relation for which the file states no country is stored as
  // Dutch.
  relation.tax_registration_country = r.tax_registration_country.value_or("NL");
  relation.tax_ident = r.tax_ident;
  relation.street_address = r.street_address;
  relation.postal_address = r.postal_address;
  relation.bank_accounts = r.bank_accounts;
  return relation;
}

// A file states a line's side and its amount with a sign; the books keep amounts that are
// never negative, so a negative amount is the same amount on the other side.
void book_side(core::TransactionLine& line, const core::Decimal& amount, core::DebitCredit side) {
  // A debit of -25.00 becomes a credit of 25.00, so debit minus credit is -25.00 before and after.
  if (amount.is_negative()) side = side == core::DebitCredit::Debit ? core::DebitCredit::Credit : core::DebitCredit::Debit;
  line.amount = amount.abs();
  line.debit_credit = side;
}

// A line without a relation of its own that books on a relation's own account is that
// relation's: the file tells it through the account (own_account_relations).
core::Transaction to_transaction(const std::string& company_id, std::int32_t fiscal_year, const AuditTransaction& t,
                                 const std::string& journal_id,
                                 const std::map<std::string, std::string>& own_account_relations) {
  // The journal comes from the caller and not from t, because the file's opening balance is booked
  // in a journal of the company's choosing. No id is set here.
  core::Transaction tx;
  tx.company_id = company_id;
  tx.journal_id = journal_id;
  tx.description = t.description;
  tx.period_number = t.period_number;
  tx.fiscal_year = fiscal_year;
  tx.date = t.date;
  for (const AuditTransactionLine& l : t.lines) {
    core::TransactionLine line;
    line.line_nr = l.line_nr;
    line.account_id = l.account_id;
    line.description = l.description;
    line.doc_ref = l.doc_ref;
    line.relation_id = l.relation_id;
    // The relation named on the line itself wins; the account is looked up only when there is
    // none, and an account without an owner leaves the line without a relation.
    if (!line.relation_id) {
      if (const auto owner = own_account_relations.find(l.account_id); owner != own_account_relations.end()) {
        line.relation_id = owner->second;
      }
    }
    line.invoice_ref = l.invoice_ref;
    book_side(line, l.amount, l.debit_credit);
    line.effective_date = l.effective_date;
    tx.lines.push_back(std::move(line));
  }
  return tx;
}

// Zero for a booking that balances. A debit of 100.00 against credits of 60.00 and 30.00 gives
// 10.00; with more credit than debit the result is negative.
core::Decimal debit_minus_credit(const core::Transaction& tx) {
  core::Decimal difference;
  for (const core::TransactionLine& line : tx.lines) {
    difference += line.debit_credit == core::DebitCredit::Debit ? line.amount : -line.amount;
  }
  return difference;
}

}  // namespace

// Counts in the outcome cover what this import added, not what the file holds. The mode matters
// only when both the file and the books have opening entries: "overwrite" removes the stored ones,
// "keep_existing" leaves out the file's, and any other value books the file's beside them.
ImportOutcome import_audit_file(const storage::SqliteStorage& storage, const std::string& company_id,
                                const core::ByteSource& source, const std::string& mode,
                                const std::optional<std::string>& creator) {
  // The first reading checks the whole file before anything is written, and learns what it
  // says of the company.
  FileFacts facts;
  // The facts are complete only once this returns; the VAT codes, the company setup and the
  // opening check below all depend on them.
  const AuditFileData file = read_audit_file(source, [&](const AuditTransaction& t) { facts.add(t); });

  ImportOutcome outcome;
  outcome.company_name = file.company_name;
  outcome.fiscal_year = file.fiscal_year;
  outcome.total_debit = file.total_debit;
  outcome.total_credit = file.total_credit;
  const std::int32_t year = file.fiscal_year;
  // Declared outside the block so that it outlives the database transaction and can be worked
  // through after the commit.
  std::vector<approvals::BookingApproval> approvals;
  {
    storage::DbTransaction db = storage.begin();
    companies::ensure_new_company(db.conn(), company_id, file.company_name, "company_id", creator);
    companies::create_fiscal_periods(storage, company_id, year, &db);
    for (const AuditRelation& r : file.relations) {
      // A relation already stored under this id stays as it is, and the file's details for it are
      // not merged in. Accounts, VAT codes and journals follow the same rule.
      if (relations::relation_exists(storage, company_id, r.id)) continue;
      relations::create_relation(storage, to_relation(company_id, r), &db);
      ++outcome.relations;
    }
    for (const AuditAccount& a : file.accounts) {
      if (ledger::account_exists(storage, company_id, a.id)) continue;
      ledger::create_account(storage, {company_id, a.id, a.description, a.account_type, a.category, a.rgs_code});
      // One of the three lead values is enough to store them, with the others passed on as absent.
      if (a.lead_code || a.lead_description || a.lead_reference) {
        ledger::set_account_lead(storage, company_id, a.id, {a.lead_code, a.lead_description, a.lead_reference});
      }
      ++outcome.ledger_accounts;
    }
    for (const AuditVatCode& v : file.vat_codes) {
      if (vat::get_code(storage, company_id, v.id)) continue;
      vat::create_code(storage, file_vat_code(storage, company_id, v, facts));
      ++outcome.vat_codes;
    }
    std::set<std::string> opening_journals;
    for (const AuditJournal& j : file.journals) {
      // Noted before the check for an existing journal, since the file's own type decides below
      // which of its bookings are opening entries, even when the journal is already there.
      if (j.journal_type == core::JournalType::Opening) opening_journals.insert(j.id);
      if (ledger::get_journal(storage, company_id, j.id)) continue;
      ledger::create_journal(storage, {company_id, j.id, j.description, j.journal_type});
      ++outcome.journals;
    }
    set_up_company(storage, db, company_id, file, facts);
    // The file's opening balance goes into the company's opening journal, as the year-end
    // close's does.
    const std::string opening_journal = storage::get_setting(storage, company_id, "opening_journal", "BEGIN");
    // Created only when there is an opening balance to put in it. Its Opening type also lets the
    // statements at the top find its bookings in a later import.
    if (file.opening_balance && !ledger::get_journal(storage, company_id, opening_journal)) {
      ledger::create_journal(storage, {company_id, opening_journal, "Opening balance", core::JournalType::Opening});
      ++outcome.journals;
    }

    // An Opening journal that is merely listed in the file does not count; it must also appear
    // among the journals for which facts saw transactions.
    const bool file_has_opening =
        file.opening_balance || facts.period_zero() ||
        std::any_of(opening_journals.begin(), opening_journals.end(),
                    [&](const std::string& id) { return facts.journal_transactions().contains(id); });
    // Counted before the first booking of this import, or the file's own opening entries would
    // pass for an overlap.
    const std::int64_t stored_opening = storage::query_int(db.conn(), kCountOpeningEntries, company_id, year);
    outcome.opening_balance_overlap_detected = file_has_opening && stored_opening > 0;
    // Without an overlap the outcome says "merge" whatever was asked: "overwrite" with 0 stored
    // opening entries deletes nothing and is reported as "merge".
    outcome.opening_balance_mode_applied = outcome.opening_balance_overlap_detected ? mode : "merge";
    if (outcome.opening_balance_overlap_detected && mode == "overwrite") {
      storage::execute(db.conn(), kDeleteOpeningLines, company_id, year);
      storage::execute(db.conn(), kDeleteOpeningTransactions, company_id, year);
    }
    const bool skip_opening = outcome.opening_balance_overlap_detected && mode == "keep_existing";
    const std::map<std::string, std::string> own_accounts = own_account_relations(file);
    const auto book = [&](const AuditTransaction& t, const std::string& journal_id) {
      // Tests the journal the file names, not the one booked in, because opening_journals holds
      // the file's ids. The counter goes up once per transaction, not per line.
      if (skip_opening && (t.period_number == 0 || opening_journals.contains(t.journal_id))) {
        ++outcome.opening_balance_rows_skipped;
        return;
      }
      if (t.lines.empty()) return;  // the format allows a transaction without lines; it books nothing
      core::Transaction tx = to_transaction(company_id, year, t, journal_id, own_accounts);
      // The books show what the other program held, even where its transactions do not balance.
      approvals::BookingApproval approval =
          journal::post_with_approval(storage, tx, db, core::Balance::as_stated, creator);
      // Bookings that met no approval rule are dropped here, so nobody is notified of them.
      if (!approval.rules.empty()) approvals.push_back(std::move(approval));
      // Comes after the posting because the entry names the booking by tx.id, which to_transaction
      // leaves unset. Past kMaxUnbalancedNamed only the count goes on rising, so it can exceed the
      // length of the list.
      if (const core::Decimal difference = debit_minus_credit(tx); !difference.is_zero()) {
        if (outcome.unbalanced.size() < kMaxUnbalancedNamed) {
          outcome.unbalanced.push_back({journal_id, t.nr, tx.id, t.date, difference});
        }
        ++outcome.unbalanced_count;
      }
      outcome.transaction_lines += static_cast<std::int64_t>(t.lines.size());
      ++outcome.transactions;
    };
    // Taken from the first reading and booked ahead of the file's other transactions.
    if (file.opening_balance) book(*file.opening_balance, opening_journal);
    // The second reading books the transactions as they come.
    read_audit_file(source, [&](const AuditTransaction& t) { book(t, t.journal_id); });
    // Reached only when the whole second reading has been booked; an exception from any posting
    // leaves the block before this.
    db.commit();
  }
  // Waits for the commit so that no approver hears of a booking that was never stored.
  for (const approvals::BookingApproval& approval : approvals) approvals::notify_booking_approvers(storage, approval);
  storage::refresh_statistics(storage);  // the books may have grown many times over
  return outcome;
}

}  // namespace brevanto::audit_files
