#include "audit_files/gather.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "companies/store.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/validation.h"
#include "journal/store.h"
#include "ledger/journals.h"
#include "ledger/store.h"
#include "relations/store.h"
#include "vat/store.h"

namespace brevanto::audit_files {
namespace {

constexpr std::uint32_t kPageSize = 100000;

constexpr std::string_view kHasPostedTransactions =
    "SELECT EXISTS (SELECT 1 FROM transactions WHERE company_id = ?1 AND journal_id = ?2 AND fiscal_year = ?3 "
    "AND is_posted = 1)";
// The amounts of every posted line of the year, read from the lines' own copy of their
// booking's year and flag (one covering index).
constexpr std::string_view kYearLineAmounts =
    "SELECT debit_credit, amount, base_amount, rowid FROM transaction_lines "
    "WHERE company_id = ?1 AND tx_fiscal_year = ?2 AND tx_is_posted = 1";
constexpr std::string_view kBookingOfLine = "SELECT transaction_id FROM transaction_lines WHERE rowid = ?1";
constexpr std::string_view kPostedJournalIds =
    "SELECT DISTINCT journal_id FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 AND is_posted = 1";
// One journal's posted bookings of the year, newest number first, with their lines in order
// (a booking without lines comes as one row without a line). The journal index holds the
// order, so nothing is sorted.
constexpr std::string_view kJournalTransactions =
    "SELECT t.id, t.description, t.period_number, t.date, tl.line_nr, tl.account_id, tl.doc_ref, tl.effective_date, "
    "tl.description, tl.amount, tl.debit_credit, tl.relation_id, tl.invoice_ref, tl.base_amount "
    "FROM transactions t LEFT JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "WHERE t.company_id = ?1 AND t.journal_id = ?2 AND t.fiscal_year = ?3 AND t.is_posted = 1 "
    "ORDER BY t.id DESC, tl.line_nr";

// Every row of a paged list: pages are read until one comes back short, so no row beyond the
// first page is ever dropped.
template <class T, class ReadPage>
std::vector<T> read_all(ReadPage read_page) {
  std::vector<T> rows;
  core::ListParams params;
  params.per_page = kPageSize;
  for (params.page = 1;; ++params.page) {
    core::PaginatedResult<T> page = read_page(params);
    const std::size_t got = page.items.size();
    rows.insert(rows.end(), std::make_move_iterator(page.items.begin()), std::make_move_iterator(page.items.end()));
    if (got < kPageSize) return rows;
  }
}

core::Date year_day(std::int32_t year, unsigned month, unsigned day) {
  if (auto date = core::calendar_day(year, month, day)) return *date;
  throw core::DomainError::validation("error.invalid_date|year=" + std::to_string(year) +
                                      "&month=" + std::to_string(month) + "&day=" + std::to_string(day));
}

// The stored values read as the shared row readers read them: a date or amount that does not
// read fails the file, a base amount that does not read counts as absent.
core::Date stored_date(const storage::Row& row, int i) {
  core::DateParse parsed = core::parse_date(row.view_at(i));
  if (!parsed.date) throw core::DomainError::storage("Invalid date in DB: " + parsed.error);
  return *parsed.date;
}

core::Decimal stored_amount(const storage::Row& row, int i) {
  try {
    return core::Decimal::parse(row.view_at(i));
  } catch (const core::DecimalParseError& e) {
    throw core::DomainError::storage("Invalid amount in DB: " + std::string(e.what()));
  }
}

std::optional<core::Decimal> stored_base_amount(const storage::Row& row, int i) {
  if (row.type_at(i) != storage::ColumnType::Text) return std::nullopt;
  return core::Decimal::try_parse(row.view_at(i));
}

core::DebitCredit stored_side(const storage::Row& row, int i) {
  const std::string_view side = row.view_at(i);
  const auto debit_credit = core::debit_credit_from_string(side);
  if (!debit_credit) throw core::DomainError::storage("Invalid debit_credit: " + std::string(side));
  return *debit_credit;
}

// The text columns are copied into the strings of the booking before, whose room is reused.
void read_required_text(const storage::Row& row, int i, std::string_view column, std::string& to) {
  if (row.type_at(i) == storage::ColumnType::Null) {
    throw core::DomainError::storage("NULL value in required column " + std::string(column));
  }
  to.assign(row.view_at(i));
}

void read_optional_text(const storage::Row& row, int i, std::optional<std::string>& to) {
  if (row.type_at(i) == storage::ColumnType::Null) {
    to.reset();
  } else if (to) {
    to->assign(row.view_at(i));
  } else {
    to.emplace(row.view_at(i));
  }
}

void add_to_totals(XafTotals& totals, core::DebitCredit side, const core::Decimal& amount) {
  ++totals.lines;
  (side == core::DebitCredit::Debit ? totals.debit : totals.credit) += amount;
}

// The totals of the posted lines of the year whose booking's journal is in the file.
XafTotals year_totals(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                      const std::vector<core::Journal>& all_journals) {
  XafTotals totals;
  std::optional<std::pair<std::int64_t, core::Decimal>> bad_line;  // (rowid, amount): the first found
  auto conn = storage.acquire();
  storage::query(
      *conn, kYearLineAmounts,
      [&](const storage::Row& row) {
        const core::Decimal amount = stored_amount(row, 1);
        const std::optional<core::Decimal> base = stored_base_amount(row, 2);
        const core::Decimal& file_value = base ? *base : amount;
        if (!core::has_book_decimals(file_value) && !bad_line) bad_line = {row.integer_at(3), file_value};
        add_to_totals(totals, stored_side(row, 0), file_value);
      },
      company_id, year);
  // The format holds cents: an amount stored with more (by an older release) would make the
  // file invalid, so there is no file until that booking is corrected.
  if (bad_line) {
    const std::int64_t booking = storage::query_int(*conn, kBookingOfLine, bad_line->first);
    throw core::DomainError::export_error("XAF: booking " + std::to_string(booking) + " has an amount with " +
                                          core::book_decimals_reason() + ": " + bad_line->second.to_string());
  }
  // Bookings of a journal the company no longer has are not in the file: their lines come off.
  std::set<std::string, std::less<>> known;
  for (const core::Journal& j : all_journals) known.insert(j.id);
  std::vector<std::string> unknown;
  storage::query(
      *conn, kPostedJournalIds,
      [&](const storage::Row& row) {
        if (!known.contains(row.view_at(0))) unknown.emplace_back(row.view_at(0));
      },
      company_id, year);
  for (const std::string& journal_id : unknown) {
    for_each_xaf_transaction(storage, company_id, year, journal_id, [&](const core::Transaction& t) {
      for (const core::TransactionLine& l : t.lines) {
        --totals.lines;
        (l.debit_credit == core::DebitCredit::Debit ? totals.debit : totals.credit) -= file_amount(l);
      }
    });
  }
  return totals;
}

// Holds a read transaction on the connection for as long as it lives.
class ReadTransaction {
 public:
  explicit ReadTransaction(storage::Connection& conn) : conn_(conn), own_(!conn.in_transaction()) {
    if (own_) conn_.exec("BEGIN");
  }
  ~ReadTransaction() {
    if (!own_) return;
    try {
      conn_.exec("ROLLBACK");
    } catch (const std::exception&) {
      // the pool rolls back whatever is left open when the connection comes back
    }
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  storage::Connection& conn_;
  bool own_;
};

// Hands the bookings of the file from the thread that reads them to the one that writes the
// file, in batches, so that reading and writing go on at the same time. Only kBatches batches
// exist, each reused with the room of its bookings, so memory stays bounded whatever the year
// holds. Whichever side fails first stops the other, and its fault is the export's.
class TransactionPipe {
 public:
  TransactionPipe() {
    for (Batch& b : batches_) free_.push_back(&b);
  }

  // The reading side: a copy of the booking, and the end of a journal's bookings.
  void put(const core::Transaction& t) {
    if (filling_ == nullptr) filling_ = take(free_);
    if (filling_->count == filling_->transactions.size()) filling_->transactions.emplace_back();
    filling_->transactions[filling_->count++] = t;
    if (filling_->count == kBatchSize) send(false);
  }
  void end_journal() {
    if (filling_ == nullptr) filling_ = take(free_);
    send(true);
  }

  // The writing side: the bookings of the next journal, in the order they were put.
  void take_journal(const TransactionVisitor& visit) {
    for (bool last = false; !last;) {
      Batch* b = take(full_);
      for (std::size_t i = 0; i < b->count; ++i) visit(b->transactions[i]);
      last = b->ends_journal;
      b->count = 0;
      const std::lock_guard lock(mutex_);
      free_.push_back(b);
      changed_.notify_all();
    }
  }

  // Ends both sides; the first fault given is kept.
  void stop(std::exception_ptr fault) {
    const std::lock_guard lock(mutex_);
    if (!fault_) fault_ = std::move(fault);
    stopped_ = true;
    changed_.notify_all();
  }
  void rethrow_fault() const {
    if (fault_) std::rethrow_exception(fault_);
  }

 private:
  static constexpr std::size_t kBatchSize = 256;
  static constexpr std::size_t kBatches = 4;
  struct Stopped {};  // thrown on the side the other one stopped
  struct Batch {
    std::vector<core::Transaction> transactions;  // the first count are in use
    std::size_t count = 0;
    bool ends_journal = false;
  };

  Batch* take(std::deque<Batch*>& from) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || !from.empty(); });
    if (stopped_) throw Stopped{};
    Batch* b = from.front();
    from.pop_front();
    return b;
  }
  void send(bool ends_journal) {
    filling_->ends_journal = ends_journal;
    const std::lock_guard lock(mutex_);
    if (stopped_) throw Stopped{};
    full_.push_back(std::exchange(filling_, nullptr));
    changed_.notify_all();
  }

  Batch batches_[kBatches];
  Batch* filling_ = nullptr;  // the reading side's own
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch*> free_;
  std::deque<Batch*> full_;
  bool stopped_ = false;
  std::exception_ptr fault_;
};

}  // namespace

XafExport gather_xaf_export(const storage::SqliteStorage& storage, const std::string& company_id,
                            std::int32_t year) {
  XafExport data;
  data.relations = read_all<core::Relation>(
      [&](const core::ListParams& p) { return relations::list_relations(storage, company_id, std::nullopt, p); });
  data.ledger_accounts = read_all<core::LedgerAccount>(
      [&](const core::ListParams& p) { return ledger::list_accounts(storage, company_id, {}, p); });
  data.vat_codes = vat::list_codes(storage, company_id);
  data.periods = journal::list_fiscal_periods(storage, company_id, year);
  std::vector<core::Journal> journals = ledger::list_journals(storage, company_id);
  for (const core::Journal& j : journals) {
    if (storage::query_int(*storage.acquire(), kHasPostedTransactions, company_id, j.id, year) != 0) {
      data.journals.push_back(j);
    }
  }
  data.totals = year_totals(storage, company_id, year, journals);
  data.fiscal_year = year;
  data.start_date = year_day(year, 1, 1);
  data.end_date = year_day(year, 12, 31);
  data.currency_code = storage::get_setting(storage, company_id, "default_currency", "EUR");
  data.date_created = core::today_local();
  data.software_desc = "Brevanto";
  data.software_version = "0.95.24";
  data.company_ident = company_id;
  try {
    data.company_name = companies::company_name(storage, company_id).value_or(company_id);
  } catch (const core::DomainError&) {
    data.company_name = company_id;
  }
  data.tax_registration_country = "NL";
  data.address.country = "NL";
  return data;
}

void for_each_xaf_transaction(const storage::SqliteStorage& storage, const std::string& company_id,
                              std::int32_t year, const std::string& journal_id, const TransactionVisitor& visit) {
  // One booking object for the whole journal: its lines (and their strings) are overwritten by
  // the next booking's, so a row costs no allocation once the lines have room enough.
  core::Transaction tx;
  tx.company_id = company_id;
  tx.journal_id = journal_id;
  tx.fiscal_year = year;
  std::size_t line_count = 0;
  bool open = false;
  const auto hand_over = [&] {
    tx.lines.resize(line_count);
    visit(tx);
  };
  storage::query(
      *storage.acquire(), kJournalTransactions,
      [&](const storage::Row& row) {
        const std::int64_t id = row.integer_at(0);
        if (!open || tx.id != id) {
          if (open) hand_over();
          tx.id = id;
          read_required_text(row, 1, "description", tx.description);
          tx.period_number = static_cast<std::uint8_t>(static_cast<std::int32_t>(row.integer_at(2)));
          tx.date = stored_date(row, 3);
          line_count = 0;
          open = true;
        }
        if (row.type_at(4) == storage::ColumnType::Null) return;  // a booking without lines
        if (line_count == tx.lines.size()) tx.lines.emplace_back();
        core::TransactionLine& l = tx.lines[line_count++];
        l.amount = stored_amount(row, 9);
        l.debit_credit = stored_side(row, 10);
        l.effective_date = stored_date(row, 7);
        l.base_amount = stored_base_amount(row, 13);
        l.line_nr = row.integer_at(4);
        read_required_text(row, 5, "account_id", l.account_id);
        read_optional_text(row, 6, l.doc_ref);
        read_required_text(row, 8, "description", l.description);
        read_optional_text(row, 11, l.relation_id);
        read_optional_text(row, 12, l.invoice_ref);
      },
      company_id, journal_id, year);
  if (open) hand_over();
}

void stream_xaf_export(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                       core::ByteSink& sink) {
  storage::PooledConnection conn = storage.acquire();
  const storage::ConnectionScope scope(storage, *conn);
  const ReadTransaction snapshot(*conn);
  const XafExport data = gather_xaf_export(storage, company_id, year);
  // The books are read on this thread, which holds the connection and its snapshot; the text
  // is written on another, one journal after the other as the file orders them.
  TransactionPipe pipe;
  {
    const std::jthread writer([&] {
      try {
        write_xaf_32(sink, data, [&](const core::Journal&, const TransactionVisitor& visit) { pipe.take_journal(visit); });
      } catch (...) {
        pipe.stop(std::current_exception());
      }
    });
    try {
      for (const core::Journal& journal : data.journals) {
        for_each_xaf_transaction(storage, company_id, year, journal.id,
                                 [&](const core::Transaction& t) { pipe.put(t); });
        pipe.end_journal();
      }
    } catch (...) {
      pipe.stop(std::current_exception());
    }
  }
  pipe.rethrow_fault();
}

}  // namespace brevanto::audit_files
