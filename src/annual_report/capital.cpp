/*
 * Works out partners' capital for a fiscal year and posts the two bookings that move a balance to
 * a wanted figure. The statement path takes the net result once, then combines it per partner with
 * the account movements and the year's share. Both booking paths run alike: read the amounts, open
 * a transaction, measure the difference, stop when it is zero, check the accounts, post two
 * opposite lines, commit, then notify approvers. Signs differ by side: capital and result count
 * credit minus debit, stock counts debit minus credit.
 */
#include "annual_report/capital.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "annual_report/fields.h"
#include "annual_report/partner_store.h"
#include "approvals/engine.h"
#include "core/error.h"
#include "core/money.h"
#include "core/validation.h"
#include "journal/booking.h"
#include "journal/references.h"
#include "ledger/store.h"
#include "storage/account_totals.h"

namespace brevanto::annual_report {
namespace {

using core::DebitCredit;
using core::Decimal;
using SideAmounts = std::vector<std::pair<std::string, std::string>>;

// Splits the lines into opening and the rest, then sums both groups by side. Opening lines of 1000
// credit and 200 debit with other lines of 300 debit and 50 credit give opening 800, withdrawals
// 300, contributions 50. The opening is netted, while withdrawals and contributions stay gross.
CapitalMovements movements_of(storage::Connection& conn, const std::string& company_id,
                              const std::vector<std::string>& account_ids, std::int32_t fiscal_year) {
  SideAmounts opening;
  SideAmounts other;
  for (BookedLine& line : lines_on_accounts(conn, company_id, account_ids, fiscal_year)) {
    // Either sign is enough: a line of an Opening journal booked in period 3 still belongs to the
    // opening balance and must not show up as a contribution or withdrawal.
    const bool is_opening = line.period_number == 0 || line.journal_type == "Opening";
    (is_opening ? opening : other).emplace_back(std::move(line.debit_credit), std::move(line.amount));
  }
  const auto [opening_debit, opening_credit] = core::sum_debit_credit(opening);
  const auto [withdrawals, contributions] = core::sum_debit_credit(other);
  return CapitalMovements{exact_sub(opening_credit, opening_debit), withdrawals, contributions};
}

// The result from the kept totals of the profit-and-loss accounts outside period 0, less the
// lines of the opening journals' bookings there; with the scale the sum of the lines has (that
// of the most precise one). Nothing when the totals do not hold the year exactly.
std::optional<Decimal> kept_net_result(storage::Connection& conn, const std::string& company_id,
                                       std::int32_t fiscal_year) {
  storage::KeptTotalsQuery query;
  query.fiscal_years = {fiscal_year};
  query.first_period = 1;
  query.accounts = profit_loss_accounts(conn, company_id);
  // Without profit-and-loss accounts the result is a real zero, not an absent one, so net_result
  // does not go on to add up lines.
  if (query.accounts->empty()) return Decimal{};
  const storage::Savepoint snapshot(conn);  // the kept totals and the lines left out in one state of the books
  const std::optional<std::vector<storage::KeptTotal>> kept = storage::kept_posted_totals(conn, company_id, query);
  // An absent value, unlike zero, sends net_result to the sum over the separate lines.
  if (!kept) return std::nullopt;
  storage::KeptNet net;
  for (const storage::KeptTotal& t : *kept) net.add(t);
  // Starting at period 1 drops period 0, but lines of an opening journal in a later period are
  // still inside the kept totals, so they are taken out one by one here.
  for (const BookedLine& line : opening_result_lines(conn, company_id, fiscal_year)) {
    net.leave_out(line.debit_credit, core::parse_decimal_or_zero(line.amount));
  }
  // The sign is turned so that both ways of net_result agree: credit above debit is a profit and
  // comes out positive.
  return -net.value();
}

// Tries the kept totals first and adds up the lines when those cannot answer. Both ways must leave
// out the same opening lines and use the same sign, or the result would depend on which one ran.
// With 500 credit and 300 debit the result is 200; a loss is negative.
Decimal net_result(storage::Connection& conn, const std::string& company_id, std::int32_t fiscal_year) {
  // The test is on the optional, not on the amount, so a kept result of zero is returned as well.
  if (std::optional<Decimal> kept = kept_net_result(conn, company_id, fiscal_year)) return *kept;
  SideAmounts rows;
  for (BookedLine& line : result_lines(conn, company_id, fiscal_year)) {
    rows.emplace_back(std::move(line.debit_credit), std::move(line.amount));
  }
  const auto [debit, credit] = core::sum_debit_credit(rows);
  return exact_sub(credit, debit);
}

// An amount in a correction body, in cents (core::book_amount); a text that does not read has
// its own Dutch refusal, the text repeated as sent.
Decimal body_amount(const std::string& value, std::string_view field) {
  if (auto parsed = Decimal::parse_wire(value)) return core::book_amount(*parsed, field);
  throw core::DomainError::validation(std::string(field) + " '" + value + "' is geen geldig getal");
}

// Two lines of |difference|: the first account takes the first side when the difference is
// positive, the other side when it is negative.
void add_lines(core::Transaction& tx, const Decimal& difference, DebitCredit first_side,
               std::pair<std::string, std::string> first, std::pair<std::string, std::string> second) {
  const DebitCredit other_side = first_side == DebitCredit::Debit ? DebitCredit::Credit : DebitCredit::Debit;
  const bool positive = difference.is_positive();
  const auto line = [&](std::pair<std::string, std::string> account_and_text, DebitCredit side) {
    core::TransactionLine l;
    // Numbering follows the lines already present, so the first line of an empty transaction gets
    // 1.
    l.line_nr = static_cast<std::int64_t>(tx.lines.size()) + 1;
    l.account_id = std::move(account_and_text.first);
    l.description = std::move(account_and_text.second);
    l.effective_date = tx.date;
    // The sign of the difference lives in the chosen side; the amount itself is not negative.
    l.amount = difference.abs();
    l.debit_credit = side;
    tx.lines.push_back(std::move(l));
  };
  line(std::move(first), positive ? first_side : other_side);
  line(std::move(second), positive ? other_side : first_side);
}

// Creates the journal when missing and posts, inside the caller's transaction; the id.
std::int64_t post(const storage::SqliteStorage& storage, storage::DbTransaction& db, core::Transaction& tx,
                  const std::string& journal_description, const std::string& journal_type,
                  const std::optional<std::string>& maker, std::optional<approvals::BookingApproval>& approval) {
  ensure_journal(db.conn(), tx.company_id, tx.journal_id, journal_description, journal_type);
  approval = journal::post_with_approval(storage, tx, db, core::Balance::required, maker);
  return tx.id;
}

}  // namespace

CapitalMovements capital_account_movements(const storage::SqliteStorage& storage, const std::string& company_id,
                                           const std::vector<std::string>& account_ids, std::int32_t fiscal_year) {
  // The acquired connection is a temporary that lives until the end of this full expression, so it
  // stays held while the movements are read.
  return movements_of(*storage.acquire(), company_id, account_ids, fiscal_year);
}

CapitalStatement capital_statement(const storage::SqliteStorage& storage, const std::string& company_id,
                                   std::int32_t fiscal_year) {
  auto conn = storage.acquire();
  CapitalStatement out;
  out.fiscal_year = fiscal_year;
  out.net_result = net_result(*conn, company_id, fiscal_year);

  std::map<std::string, const ProfitShareRow*> of_year;
  const std::vector<ProfitShareRow> shares = list_profit_share_rows(*conn, company_id, fiscal_year);
  // The map points into shares, which must therefore outlive it and stay unchanged. If a
  // stakeholder had two rows, the later one would win.
  for (const ProfitShareRow& share : shares) of_year[share.stakeholder_id] = &share;

  for (const Stakeholder& s : list_stakeholder_rows(*conn, company_id)) {
    PartnerCapital p;
    p.stakeholder_id = s.id;
    p.name = s.name;
    p.role = s.role;
    const auto year_row = of_year.find(s.id);
    const bool has_year = year_row != of_year.end();
    // The year's own percentage goes before the partner's standing one; without a row for the year
    // there is no interest either.
    p.share_pct = stored_amount(has_year ? year_row->second->share_pct : s.share_pct);
    p.interest_allowance = has_year ? stored_amount(year_row->second->fixed_interest_amount) : Decimal{};
    if (s.capital_account_id) p.account_ids.push_back(*s.capital_account_id);
    if (s.current_account_id) p.account_ids.push_back(*s.current_account_id);
    // A partner without accounts stays in the statement with an error text. Its share and interest
    // are filled in, but the movements, profit share and closing balance are not calculated.
    if (p.account_ids.empty()) {
      p.error = "geen kapitaal- of rekening-courantrekening gekoppeld";
      out.partners.push_back(std::move(p));
      continue;
    }
    p.movements = movements_of(*conn, company_id, p.account_ids, fiscal_year);
    // The percentage is turned into a fraction first: 25 of a result of 20000 gives 5000. A loss
    // gives a negative amount, which lowers the closing balance.
    p.profit_share_amount = exact_mul(out.net_result, p.share_pct / Decimal(100));
    const CapitalMovements& m = p.movements;
    // Opening 1000, contributions 200, withdrawals 300, interest 50 and profit share 5000 close at
    // 5950.
    p.closing_balance = exact_add(
        exact_add(exact_sub(exact_add(m.opening_balance, m.contributions), m.withdrawals), p.interest_allowance),
        p.profit_share_amount);
    out.partners.push_back(std::move(p));
  }
  return out;
}

CorrectionOutcome book_capital_correction(const storage::SqliteStorage& storage, const std::string& company_id,
                                          const BookCorrectionBody& body, const std::optional<std::string>& maker) {
  // Read before the transaction begins, so an unreadable amount is refused without taking the
  // write lock.
  const Decimal target = body_amount(body.target_opening_balance, "target_opening_balance");
  const std::string year = std::to_string(body.fiscal_year);
  const std::string journal_id =
      body.journal_id.value_or(storage::get_setting(storage, company_id, "opening_journal", "BEGIN"));

  CorrectionOutcome out;
  std::optional<approvals::BookingApproval> approval;
  {
    storage::DbTransaction db = storage.begin();
    const std::optional<Stakeholder> partner = find_stakeholder(db.conn(), company_id, body.stakeholder_id);
    if (!partner) throw core::DomainError::not_found("Stakeholder", body.stakeholder_id);
    const OptText account = body.target_account_id ? body.target_account_id : partner->capital_account_id;
    if (!account) {
      throw core::DomainError::validation(
          "Geen target_account_id opgegeven en vennoot heeft geen capital_account_id");
    }
    if (*account == body.offset_account_id) {
      throw core::DomainError::validation("target_account_id en offset_account_id moeten verschillend zijn");
    }
    // The target is compared with capital and current account together, although the difference is
    // posted on one account. With 800 on capital, -100 on current and a target of 1000, the
    // difference is 300. A partner with neither account is measured on the target account itself.
    std::vector<std::string> measured;
    if (partner->capital_account_id) measured.push_back(*partner->capital_account_id);
    if (partner->current_account_id) measured.push_back(*partner->current_account_id);
    if (measured.empty()) measured.push_back(*account);

    out.current = movements_of(db.conn(), company_id, measured, body.fiscal_year).opening_balance;
    out.target = target;
    out.difference = exact_sub(target, *out.current);
    out.account_id = *account;
    out.counter_account_id = body.offset_account_id;
    // Nothing has been written yet, so leaving without a commit loses nothing. The outcome carries
    // the measured figures and no transaction id.
    if (out.difference.is_zero()) return out;

    const std::optional<core::Date> date = core::calendar_day(body.fiscal_year, 1, 1);
    if (!date) throw core::DomainError::validation("error.invalid_date|year=" + year + "&month=1&day=1");
    // The setting name in a refusal follows where the account came from: the request, or the
    // partner's own record, in which case the stakeholder id goes along. The offset account may be
    // of any type.
    const journal::SettingAccount needed[] = {
        body.target_account_id
            ? journal::SettingAccount{"target_account_id", out.account_id, core::AccountType::Balance}
            : journal::SettingAccount{"capital_account_id", out.account_id, core::AccountType::Balance,
                                      std::pair<std::string, std::string>{"stakeholder_id", partner->id}},
        {"offset_account_id", out.counter_account_id, std::nullopt},
    };
    journal::require_references(db.conn(), company_id, "capital", std::nullopt, needed);

    core::Transaction tx;
    tx.company_id = company_id;
    tx.journal_id = journal_id;
    tx.description = body.description.value_or("Kapitaal-correctie " + partner->name + " volgens accountant " + year);
    // Period 0 makes movements_of count the lines as opening even when the request names a journal
    // of another type.
    tx.period_number = 0;
    tx.fiscal_year = body.fiscal_year;
    tx.date = *date;
    // Capital grows on the credit side: from 800 to a target of 1000 credits the account 200 and
    // debits the offset account 200.
    add_lines(tx, out.difference, DebitCredit::Credit, {out.account_id, "Correctie opening 1-1-" + year},
              {out.counter_account_id, "Tegenrekening kapitaal-correctie " + partner->name});
    out.transaction_id = post(storage, db, tx, "Opening balance", "Opening", maker, approval);
    db.commit();
  }
  // Sent after the commit, so approvers hear of a booking that is really stored. The zero case has
  // returned by now, so post has assigned approval.
  approvals::notify_booking_approvers(storage, *approval);
  return out;
}

CorrectionOutcome book_stock_mutation(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const BookVoorraadMutationBody& body, const std::optional<std::string>& maker) {
  if (body.voorraad_account_id == body.kostprijs_account_id) {
    throw core::DomainError::validation("voorraad_account_id en kostprijs_account_id moeten verschillend zijn");
  }
  std::optional<Decimal> given;
  std::optional<Decimal> target;
  // When both amounts are given, the mutation amount wins and the target is not even read.
  if (body.mutation_amount) {
    given = body_amount(*body.mutation_amount, "mutation_amount");
  } else if (body.target_closing_balance) {
    target = body_amount(*body.target_closing_balance, "target_closing_balance");
  } else {
    throw core::DomainError::validation("Geef mutation_amount óf target_closing_balance mee");
  }
  const std::string year = std::to_string(body.fiscal_year);
  const std::string journal_id =
      body.journal_id.value_or(storage::get_setting(storage, company_id, "memo_journal", "MEMO"));

  CorrectionOutcome out;
  // Filled in before any measuring, so an outcome without a booking still names both accounts.
  out.account_id = body.voorraad_account_id;
  out.counter_account_id = body.kostprijs_account_id;
  std::optional<approvals::BookingApproval> approval;
  {
    storage::DbTransaction db = storage.begin();
    const journal::SettingAccount needed[] = {
        {"voorraad_account_id", out.account_id, core::AccountType::Balance},
        {"kostprijs_account_id", out.counter_account_id, core::AccountType::ProfitLoss},
    };
    journal::require_references(db.conn(), company_id, "capital", std::nullopt, needed);
    if (given) {
      // A given mutation needs no measuring, so current and target stay empty in the outcome.
      out.difference = *given;
    } else {
      // The transaction's connection serves this read too (the thread holds it).
      const core::AccountBalance balance =
          ledger::account_balance(storage, company_id, body.voorraad_account_id, body.fiscal_year, std::nullopt);
      // Stock is an asset, so its balance is debit minus credit, the reverse of the capital
      // accounts.
      out.current = exact_sub(balance.debit, balance.credit);
      out.target = target;
      out.difference = exact_sub(*target, *out.current);
    }
    if (out.difference.is_zero()) return out;

    const std::uint8_t period = body.period_number.value_or(12);
    // Periods outside the calendar still need a month: 0 becomes January and 13 becomes December.
    const unsigned month = std::clamp<unsigned>(period, 1, 12);
    // Day 28 exists in every month, so no month lengths are needed. Period 12 gives 31 December,
    // period 2 gives 28 February and period 13 gives 28 December.
    const std::optional<core::Date> date = core::calendar_day(body.fiscal_year, month, period == 12 ? 31 : 28);
    if (!date) {
      throw core::DomainError::validation("Ongeldige periode/datum: " + std::to_string(period) + "/" + year);
    }

    core::Transaction tx;
    tx.company_id = company_id;
    tx.journal_id = journal_id;
    tx.description = body.description.value_or("Voorraadmutatie " + year + " (correctie naar target)");
    // The period is stored as given, not the clamped month: period 13 stays 13 with a date in
    // December.
    tx.period_number = period;
    tx.fiscal_year = body.fiscal_year;
    tx.date = *date;
    // Stock grows on the debit side: from 5000 to a target of 4200 the difference is -800, so
    // stock is credited and cost of sales debited 800.
    add_lines(tx, out.difference, DebitCredit::Debit, {out.account_id, "Voorraad correctie"},
              {out.counter_account_id, "Kostprijs aanpassing"});
    out.transaction_id = post(storage, db, tx, "Memoriaal", "Memorial", maker, approval);
    db.commit();
  }
  approvals::notify_booking_approvers(storage, *approval);
  return out;
}

}  // namespace brevanto::annual_report
