#pragma once
// The big and the small company of the read benchmarks, side by side on one server: company
// "default" with 595,053 posted two-line bookings (1,190,106 lines) over five years, 1,000
// accounts, 2,000 relations and 4,947 open items, and company "small" of the same shape with
// 238 bookings (476 lines) and a few open items. Written straight into the tables in one
// transaction per company; the migrations' triggers keep the totals the database holds.
//
// The books of each company, over the five years up to this one, in date order:
//   - a few opening entries (journal BEGIN, period 0) on the first day of the first year;
//   - sales invoices (VERK: debtor account 1300 with the relation and invoice "F<n>" against
//     revenue), each paid by the next booking (BANK: bank 1100 against 1300, same relation,
//     invoice and amount), except the ones left open;
//   - purchase invoices (INK: expense against creditor account 1600, invoice "I<n>"), each paid
//     by the next booking likewise, except the ones left open;
//   - cash sales (KAS), and memorial bookings between balance and result accounts, about one
//     booking in forty in US dollars (an exchange rate, and the lines' euro amounts beside them).
// Descriptions name the relation and one of a set of words, so a text search finds a share of
// them; the word "Zonnepaneel" only about one booking in 10,000.
//
//   seed_big_and_small(storage);                      // the sizes of the read benchmarks
//   seed_company(storage, "other", "Ander BV", 5000);  // one more company of another size
//
// The text indexes are built after the rows (with_text_indexes_rebuilt): kept by their triggers
// inside the seed's one long transaction they would cost more for every booking than the seed
// itself, and a rebuild gives the same index in one pass.

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/catalogue.h"
#include "companies/store.h"
#include "core/clock.h"
#include "core/date.h"
#include "ledger_seed.h"
#include "storage/sqlite_storage.h"

namespace brevanto::bench {

constexpr int kBigBookings = 595'053;
constexpr int kSmallBookings = 238;
constexpr int kBigOpenItems = 4'947;
constexpr int kCompanyAccounts = 1'000;
constexpr int kCompanyRelations = 2'000;
constexpr int kCompanyYears = 5;
inline const char* const kSmallCompany = "small";

// The five years the books span: this year and the four before it.
inline int last_book_year() { return static_cast<int>(core::today_local().year()); }
inline int first_book_year() { return last_book_year() - kCompanyYears + 1; }

// The accounts: cash 1000, bank 1100, debtors 1300, VAT 1500, creditors 1600, then balance
// accounts "0nnnn" up to 599 and result accounts "4nnnn" (expenses below 800, revenue above).
inline std::string company_account_id(int n) {
  switch (n) {
    case 0: return "1000";
    case 1: return "1100";
    case 2: return "1300";
    case 3: return "1500";
    case 4: return "1600";
    default: return office_account_id(n);
  }
}
inline std::string expense_account(std::int64_t n) { return office_account_id(600 + static_cast<int>(n % 200)); }
inline std::string revenue_account(std::int64_t n) { return office_account_id(800 + static_cast<int>(n % 200)); }
inline std::string balance_account(std::int64_t n) { return office_account_id(5 + static_cast<int>(n % 595)); }

inline std::string company_relation_id(std::int64_t n) {
  char id[16];
  std::snprintf(id, sizeof id, "R%04d", static_cast<int>(n % kCompanyRelations));
  return id;
}

inline const std::array<const char*, 20>& description_words() {
  static const std::array<const char*, 20> words = {
      "huur",     "advies",   "onderhoud", "licentie", "transport", "drukwerk", "verzekering",
      "energie",  "catering", "software",  "training", "schoonmaak", "reparatie", "abonnement",
      "marketing", "telefoon", "kantoor",  "materiaal", "porto",     "reiskosten"};
  return words;
}
inline std::string description_word(std::int64_t t) {
  if (t % 10'007 == 0) return "Zonnepaneel";
  return description_words()[static_cast<std::size_t>((t * 7) % 20)];
}

namespace detail {

inline void insert_booking(storage::Connection& conn, const std::string& company, std::int64_t id,
                           const std::string& journal, const std::string& description, int year, int period,
                           const std::string& date, const std::string& currency,
                           const std::optional<std::string>& rate) {
  storage::execute(conn,
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date, currency, exchange_rate, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?7 || ' 09:00:00', ?7 || ' 09:00:00')",
                   company, id, journal, description, period, year, date, currency, rate);
}

inline void insert_line(storage::Connection& conn, const std::string& company, std::int64_t id, int line_nr,
                        const std::string& account, const std::string& description, const std::string& amount,
                        const std::optional<std::string>& base_amount, const std::optional<std::string>& relation,
                        const std::optional<std::string>& invoice, int year, int period, const std::string& date) {
  storage::execute(conn,
                   "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                   "description, amount, debit_credit, base_amount, relation_id, invoice_ref, tx_fiscal_year, "
                   "tx_period_number, tx_is_posted, tx_date) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 1, ?5)",
                   company, id, line_nr, account, date, description, amount, line_nr == 1 ? "Debit" : "Credit",
                   base_amount, relation, invoice, year, period);
}

}  // namespace detail

// One company of `bookings` bookings in the shape above, with the system groups of a company and
// the bench user (u1) in its "Admin" group. Invoice k (counted from 0 over sales and purchases)
// stays open when k % 30 == 7, for the first open_items such k: at most about one in thirty.
inline void seed_company(const storage::SqliteStorage& storage, const std::string& company, const std::string& name,
                         int bookings, int open_items) {
  {
    // In the writers' turn, as every write of the seed: the log keeper copies the long log of the
    // company before back in that turn, and a write outside it would meet it in SQLite's lock.
    storage::DbTransaction made = storage.begin();
    companies::ensure_company(storage, company, name);
    made.commit();
  }
  access::seed_permissions(storage);
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  storage::execute(conn,
                   "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
                   "SELECT ?1, 'u1', id FROM groups WHERE company_id = ?1 AND name = 'Admin'",
                   company);
  for (int a = 0; a < kCompanyAccounts; ++a) {
    storage::execute(conn,
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES (?1, ?2, ?3, ?4)",
                     company, company_account_id(a), "Rekening " + std::to_string(a),
                     a < 600 ? "Balance" : "ProfitLoss");
  }
  for (int r = 0; r < kCompanyRelations; ++r) {
    storage::execute(conn, "INSERT INTO relations (company_id, id, name, street_address_city) VALUES (?1, ?2, ?3, ?4)",
                     company, company_relation_id(r),
                     std::string(r % 2 == 0 ? "Bakkerij " : "Studio ") + description_words()[r % 20] + " " +
                         std::to_string(r),
                     r % 3 == 0 ? "Utrecht" : "Zwolle");
  }
  for (const auto& [id, type] : std::array<std::pair<const char*, const char*>, 6>{
           {{"VERK", "Sales"}, {"INK", "Purchase"}, {"BANK", "Bank"}, {"KAS", "Cash"}, {"MEMO", "Memorial"},
            {"BEGIN", "Opening"}}}) {
    storage::execute(conn, "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, ?2, ?2, ?3)",
                     company, id, type);
  }
  const int first_year = first_book_year();
  for (int year = first_year; year <= last_book_year(); ++year) {
    for (unsigned p = 1; p <= 12; ++p) {
      storage::execute(conn,
                       "INSERT INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, "
                       "end_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       company, year, p, "Periode " + std::to_string(p),
                       seed_date(year, static_cast<int>(p), 1),
                       seed_date(year, static_cast<int>(p), static_cast<int>(core::days_in_month(year, p))));
    }
  }

  const core::Date first_day = core::Date::from_ymd(first_year, 1, 1);
  const std::int64_t span_days = core::Date::from_ymd(last_book_year(), 12, 31).days_since_epoch() -
                                 first_day.days_since_epoch() + 1;
  constexpr int kOpeningEntries = 5;
  std::int64_t invoice_count = 0;
  int left_open = 0;
  bool settle_next = false;  // the booking before was an invoice to be paid by this one
  std::string open_relation, open_invoice, open_amount;
  bool open_is_sale = false;
  for (std::int64_t t = 1; t <= bookings; ++t) {
    const core::Date day = t <= kOpeningEntries ? first_day : first_day.add_days((t - 1) * span_days / bookings);
    const std::string date = day.to_string();
    const int year = static_cast<int>(day.year());
    const int period = t <= kOpeningEntries ? 0 : static_cast<int>(day.month());
    const std::string amount = seed_amount(t);
    const std::string relation = company_relation_id(t * 13);
    const std::string word = description_word(t);
    auto booking = [&](const char* journal, const std::string& description, const std::string& currency = "EUR",
                       const std::optional<std::string>& rate = std::nullopt) {
      detail::insert_booking(conn, company, t, journal, description, year, period, date, currency, rate);
    };
    auto line = [&](int nr, const std::string& account, const std::string& text, const std::string& value,
                    const std::optional<std::string>& relation_id = std::nullopt,
                    const std::optional<std::string>& invoice = std::nullopt,
                    const std::optional<std::string>& base = std::nullopt) {
      detail::insert_line(conn, company, t, nr, account, text, value, base, relation_id, invoice, year, period, date);
    };
    if (t <= kOpeningEntries) {
      booking("BEGIN", "Beginbalans " + std::to_string(t));
      line(1, t == 1 ? "1100" : balance_account(t), "Beginbalans", amount);
      line(2, balance_account(t + 300), "Beginbalans", amount);
      continue;
    }
    if (settle_next) {
      settle_next = false;
      const std::string text = "Betaling " + open_invoice + " " + open_relation;
      booking("BANK", text);
      if (open_is_sale) {
        line(1, "1100", text, open_amount);
        line(2, "1300", text, open_amount, open_relation, open_invoice);
      } else {
        line(1, "1600", text, open_amount, open_relation, open_invoice);
        line(2, "1100", text, open_amount);
      }
      continue;
    }
    switch (t % 8) {
      case 0:
      case 2: {  // an invoice, a sale or a purchase
        const bool sale = t % 8 == 0;
        const std::string invoice = (sale ? "F" : "I") + std::to_string(t);
        const std::string text = (sale ? "Factuur " : "Inkoop ") + invoice + " " + word + " " + relation;
        booking(sale ? "VERK" : "INK", text);
        if (sale) {
          line(1, "1300", text, amount, relation, invoice);
          line(2, revenue_account(t), word, amount, relation);
        } else {
          line(1, expense_account(t), word, amount, relation);
          line(2, "1600", text, amount, relation, invoice);
        }
        const bool stays_open = invoice_count % 30 == 7 && left_open < open_items;
        ++invoice_count;
        if (stays_open) {
          ++left_open;
        } else {
          settle_next = true;
          open_relation = relation;
          open_invoice = invoice;
          open_amount = amount;
          open_is_sale = sale;
        }
        break;
      }
      case 4: {  // a cash sale
        const std::string text = "Kassa " + word;
        booking("KAS", text);
        line(1, "1000", text, amount);
        line(2, revenue_account(t), text, amount);
        break;
      }
      default: {  // a memorial booking, every twentieth in dollars
        const std::string text = "Memoriaal " + word + " " + std::to_string(t);
        if (t % 20 == 1) {
          booking("MEMO", text, "USD", "0.9");
          const std::string base = std::to_string((t % 997 + 1) * 9 / 10) + ".00";
          const std::string dollars = std::to_string(t % 997 + 1) + ".00";
          line(1, expense_account(t), text, dollars, std::nullopt, std::nullopt, base);
          line(2, balance_account(t), text, dollars, std::nullopt, std::nullopt, base);
        } else {
          booking("MEMO", text);
          line(1, t % 3 == 0 ? expense_account(t) : balance_account(t), text, amount);
          line(2, balance_account(t * 7), text, amount);
        }
        break;
      }
    }
  }
  storage::execute(conn,
                   "INSERT INTO sequences (company_id, name, value) VALUES (?1, 'transaction_id', ?2) "
                   "ON CONFLICT DO UPDATE SET value = excluded.value",
                   company, bookings);
  db.commit();
}

// Runs seed with the insert triggers of the text indexes (the full-text tables and the triggers
// that write into them, as the schema has them) set aside, then puts them back and rebuilds each
// index from its table.
template <class Seed>
void with_text_indexes_rebuilt(const storage::SqliteStorage& storage, Seed&& seed) {
  std::vector<std::string> indexes;
  std::vector<std::pair<std::string, std::string>> triggers;  // name, statement
  {
    storage::DbTransaction db = storage.begin();
    storage::query(db.conn(),
                   "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE 'CREATE VIRTUAL TABLE%fts5%'",
                   [&](const storage::Row& row) { indexes.push_back(row.text("name")); });
    for (const std::string& index : indexes) {
      storage::query(db.conn(),
                     "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND sql LIKE '%AFTER INSERT%' "
                     "AND sql LIKE '%INSERT INTO ' || ?1 || ' %'",
                     [&](const storage::Row& row) { triggers.emplace_back(row.text("name"), row.text("sql")); },
                     index);
    }
    for (const auto& [name, sql] : triggers) db.conn().exec("DROP TRIGGER \"" + name + "\"");
    db.commit();
  }
  seed();
  storage::DbTransaction db = storage.begin();
  for (const auto& [name, sql] : triggers) db.conn().exec(sql);
  for (const std::string& index : indexes) {
    db.conn().exec("INSERT INTO " + index + " (" + index + ") VALUES ('rebuild')");
  }
  db.commit();
}

// The big company ("default") and the small one ("small") of the read benchmarks.
inline void seed_big_and_small(const storage::SqliteStorage& storage) {
  with_text_indexes_rebuilt(storage, [&] {
    seed_company(storage, "default", "Groot BV", kBigBookings, kBigOpenItems);
    seed_company(storage, kSmallCompany, "Klein BV", kSmallBookings, kBigOpenItems);
  });
}

}  // namespace brevanto::bench
