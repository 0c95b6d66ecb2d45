#pragma once
// SqliteStorage: the handle on the one database file. Copies are cheap and share the pool.
// Repository operations are scoped to one company and throw core::DomainError; a "get" of
// a missing row returns std::nullopt.
//
// Operations that write several rows take an optional DbTransaction* so that a caller can
// run them inside a database transaction it already holds (claim an item, then post it,
// as one unit). With nullptr they run in a transaction of their own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/types.h"
#include "storage/sqlite.h"

namespace brevanto::storage {

struct TransactionFilter {
  std::optional<std::string> journal_id;
  std::optional<std::string> search;
  std::optional<std::int32_t> fiscal_year;
  std::optional<std::uint8_t> period_number;
  std::optional<core::Date> date_from;
  std::optional<core::Date> date_to;
  bool posted_only = false;
};

struct LedgerAccountFilter {
  std::optional<std::string> search;
  std::optional<core::AccountType> account_type;
  std::optional<std::string> category;
};

class SqliteStorage {
 public:
  // url: "sqlite:" followed by the file path. Creates a missing file (never a folder),
  // opens one connection at once so an unusable database is reported here.
  static SqliteStorage connect(std::string_view url, PoolOptions options = {});

  PooledConnection acquire() const;
  DbTransaction begin() const;  // BEGIN IMMEDIATE on a pooled connection
  const std::string& path() const;

  // Replays every migration script, then checks the company triggers. Never throws.
  void migrate() const;
  // Logs rows whose company_id names no company and returns how many there are. Never
  // throws (a failing count counts as none), changes nothing.
  std::uint64_t check_company_integrity() const;

  // --- transactions ---
  std::optional<core::Transaction> get_transaction(const std::string& company_id, std::int64_t id) const;
  core::PaginatedResult<core::Transaction> list_transactions(const std::string& company_id,
                                                            const TransactionFilter& filter,
                                                            const core::ListParams& params) const;
  // Draws the next number and stores header and lines; returns the new id.
  std::int64_t create_transaction(const core::Transaction& tx, DbTransaction* db = nullptr) const;
  void update_transaction(const core::Transaction& tx, DbTransaction* db = nullptr) const;
  void delete_transaction(const std::string& company_id, std::int64_t id, DbTransaction* db = nullptr) const;
  std::int64_t next_transaction_id(const std::string& company_id, std::int32_t fiscal_year,
                                   DbTransaction* db = nullptr) const;

  // --- fiscal periods ---
  std::optional<core::FiscalPeriod> get_fiscal_period(const std::string& company_id, std::int32_t fiscal_year,
                                                      std::uint8_t period_number, DbTransaction* db = nullptr) const;
  std::vector<core::FiscalPeriod> list_fiscal_periods(const std::string& company_id, std::int32_t fiscal_year) const;
  void close_fiscal_period(const std::string& company_id, std::int32_t fiscal_year, std::uint8_t period_number) const;
  void close_fiscal_year(const std::string& company_id, std::int32_t fiscal_year) const;
  std::int64_t count_closed_periods(const std::string& company_id) const;
  std::pair<std::int64_t, std::int64_t> period_status_counts(const std::string& company_id,
                                                             std::int32_t fiscal_year) const;  // (open, closed)
  void create_fiscal_periods(const std::string& company_id, std::int32_t fiscal_year) const;

  // --- journals ---
  std::optional<core::Journal> get_journal(const std::string& company_id, const std::string& id) const;
  std::vector<core::Journal> list_journals(const std::string& company_id) const;
  void create_journal(const core::Journal& journal) const;
  void update_journal(const core::Journal& journal) const;
  void delete_journal(const std::string& company_id, const std::string& id) const;

  // --- ledger accounts ---
  std::optional<core::LedgerAccount> get_ledger_account(const std::string& company_id, const std::string& id) const;
  core::PaginatedResult<core::LedgerAccount> list_ledger_accounts(const std::string& company_id,
                                                                 const LedgerAccountFilter& filter,
                                                                 const core::ListParams& params) const;
  void create_ledger_account(const core::LedgerAccount& account) const;
  void update_ledger_account(const core::LedgerAccount& account) const;
  void delete_ledger_account(const std::string& company_id, const std::string& id) const;
  bool ledger_account_exists(const std::string& company_id, const std::string& id) const;
  core::AccountBalance account_balance(const std::string& company_id, const std::string& account_id,
                                       std::int32_t fiscal_year, std::optional<std::uint8_t> up_to_period) const;

  // --- relations ---
  std::optional<core::Relation> get_relation(const std::string& company_id, const std::string& id) const;
  core::PaginatedResult<core::Relation> list_relations(const std::string& company_id,
                                                      const std::optional<std::string>& search,
                                                      const core::ListParams& params) const;
  void create_relation(const core::Relation& relation, DbTransaction* db = nullptr) const;
  void update_relation(const core::Relation& relation, DbTransaction* db = nullptr) const;
  void delete_relation(const std::string& company_id, const std::string& id) const;
  bool relation_exists(const std::string& company_id, const std::string& id) const;

  // --- VAT codes ---
  std::optional<core::VatCode> get_vat_code(const std::string& company_id, const std::string& id) const;
  std::vector<core::VatCode> list_vat_codes(const std::string& company_id) const;
  void create_vat_code(const core::VatCode& code) const;
  void update_vat_code(const core::VatCode& code) const;
  void delete_vat_code(const std::string& company_id, const std::string& id) const;

 private:
  explicit SqliteStorage(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  std::shared_ptr<Pool> pool_;
};

// Runs fn(Connection&) as one unit: inside a savepoint of the caller's transaction when
// given (a failure takes back fn's writes only, the caller's stay), else inside a new
// transaction that is committed when fn returns.
template <class F>
auto with_transaction(const SqliteStorage& storage, DbTransaction* db, F&& fn) {
  auto in_unit = [&](Connection& conn, auto& unit, auto finish) {
    if constexpr (std::is_void_v<decltype(fn(conn))>) {
      fn(conn);
      finish(unit);
    } else {
      auto result = fn(conn);
      finish(unit);
      return result;
    }
  };
  if (db != nullptr) {
    Savepoint savepoint(db->conn());
    return in_unit(db->conn(), savepoint, [](Savepoint& s) { s.release(); });
  }
  DbTransaction own = storage.begin();
  return in_unit(own.conn(), own, [](DbTransaction& t) { t.commit(); });
}

// The company-scoped tables whose company trigger migrate() checks and whose rows the
// start-up scans for orphans.
extern const std::vector<std::string_view> TENANT_TABLES;

// Settings: the company's value, else company "default"'s, else the caller's default.
std::string get_setting(const SqliteStorage& storage, const std::string& company_id, const std::string& key,
                        const std::string& default_value);

// Creates the company row when missing; never changes an existing row.
void ensure_company(const SqliteStorage& storage, const std::string& id, const std::string& name);
// Removes a company and every row that belongs to it, all or nothing.
void purge_company(const SqliteStorage& storage, const std::string& company_id);

}  // namespace brevanto::storage
