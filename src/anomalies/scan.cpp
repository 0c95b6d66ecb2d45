/*
 * Feeds the journal of the last few fiscal years through the detector and turns its findings into
 * groups per transaction, newest first, without the dismissed ones. Transactions in quarters with
 * a filed VAT return serve as history, the others are the targets. A scan keeps its groups and
 * their count under the books generation read before it began, and the list, the ready JSON reply
 * and the count are answered from those while they hold. Relation names are filled in afterwards,
 * at each answer, because they can change without a new generation.
 */
#include "anomalies/scan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

#include "anomalies/wire.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/money.h"
#include "json/writer.h"
#include "storage/books_figures.h"
#include "storage/references.h"
#include "storage/row_readers.h"

namespace brevanto::anomalies {
namespace {

// UNION drops repeats, so an account that serves several VAT codes, or both sides of one, comes
// back once.
constexpr std::string_view kVatAccounts =
    "SELECT to_pay_account_id AS account_id FROM vat_codes WHERE company_id = ?1 AND to_pay_account_id IS NOT NULL "
    "UNION SELECT to_claim_account_id FROM vat_codes WHERE company_id = ?1 AND to_claim_account_id IS NOT NULL";
// The presence of a row is enough to make a quarter count as filed; no status column is looked at.
constexpr std::string_view kFiledQuarters =
    "SELECT fiscal_year, period_number FROM vat_return_status WHERE company_id = ?1 AND period_type = 'quarter'";
constexpr std::string_view kAccounts = "SELECT id, account_type, description FROM ledger_accounts WHERE company_id = ?1";
// The transactions scanned. Reversed transactions and their reversals cancel out; neither is a
// finding nor history.
constexpr std::string_view kTransactions =
    "SELECT t.id, t.date, t.fiscal_year, t.period_number FROM transactions t "
    "WHERE t.company_id = ?1 AND t.fiscal_year >= ?2 AND t.reverses_id IS NULL "
    "AND NOT EXISTS (SELECT 1 FROM transactions rv WHERE rv.company_id = t.company_id AND rv.reverses_id = t.id)";
// The lines from the first scanned transaction on, grouped by transaction in line order (the
// primary key's order, so nothing is sorted); those of transactions not scanned are skipped.
constexpr std::string_view kLines =
    "SELECT transaction_id, account_id, relation_id, invoice_ref, COALESCE(base_amount, amount) "
    "FROM transaction_lines WHERE company_id = ?1 AND transaction_id >= ?2 ORDER BY transaction_id, line_nr";
// The ids travel as one JSON array in a single parameter, so the statement stays the same for
// whatever number of transactions is shown.
constexpr std::string_view kHeaders =
    "SELECT id, date, description, journal_id FROM transactions "
    "WHERE company_id = ?1 AND id IN (SELECT value FROM json_each(?2))";
constexpr std::string_view kRelationNames =
    "SELECT id, name FROM relations WHERE company_id = ?1 AND id IN (SELECT value FROM json_each(?2))";
constexpr std::string_view kDismissals =
    "SELECT transaction_id, anomaly_type FROM anomaly_dismissals WHERE company_id = ?1";
// Dismissing again what is already dismissed replaces the row that holds the same key, with the
// new time and user.
constexpr std::string_view kDismiss =
    "INSERT OR REPLACE INTO anomaly_dismissals (company_id, transaction_id, anomaly_type, dismissed_at, dismissed_by) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kTransactionExists = "SELECT 1 FROM transactions WHERE company_id = ?1 AND id = ?2";

struct ScannedTransaction {
  std::int64_t id;
  core::Date date;
  bool target;
};

struct TxHeader {
  core::Date date;
  std::string description;
  std::string journal_id;
};

// Integer division toward zero: periods 1-3 quarter 1, ..., period 0 (opening) quarter 1,
// period 13 quarter 5.
std::int64_t quarter_of(std::int64_t period) { return (period - 1) / 3 + 1; }

// Gives "1520 — VAT payable" for an account with that description, and the bare id when the
// description is missing or empty.
std::string vat_label(const std::string& account, const std::unordered_map<std::string, std::string>& descriptions) {
  const auto found = descriptions.find(account);
  if (found == descriptions.end() || found->second.empty()) return account;
  return account + " \u2014 " + found->second;
}

// The company id comes last, after a number, so a bar inside an id cannot make the keys of two
// companies equal. The year is part of the key because a new calendar year moves the scan's start.
std::string first_year_key(const std::string& company_id, std::int64_t first_year) {
  return "anomaly_groups|" + std::to_string(first_year) + "|" + company_id;
}

// The groups of the last scan, kept per books generation.
std::string list_key(const std::string& company_id, std::int64_t first_year) {
  return "anomaly_list|" + std::to_string(first_year) + "|" + company_id;
}

// In 2025 this gives 2021, so five fiscal years up to the current one are read. The query sets no
// upper bound, so later fiscal years are included too.
std::int64_t first_scanned_year() { return core::today_local().year() - 4; }

template <class Names>
std::string name_of(const Names& names, const std::string& id) {
  const auto found = names.find(id);
  return found == names.end() ? std::string() : found->second;
}

// Does one full scan on a single connection: load the accounts and filed quarters, pick the
// transactions, stream their lines to the detector, drop dismissed findings, then group, sort and
// keep the result. The relation names stay empty here; callers that show them add them.
std::vector<AnomalyGroup> scan_from(const storage::SqliteStorage& storage, const std::string& company_id,
                                    std::int64_t first_year) {
  // Read before the books are: a write from here on makes the remembered count stale.
  const std::uint64_t generation = storage::books_generation(storage);
  auto conn = storage.acquire();

  std::set<std::string> vat_accounts;
  storage::query(*conn, kVatAccounts, [&](const storage::Row& row) {
    if (auto id = row.text_at(0)) vat_accounts.insert(std::move(*id));
  }, company_id);

  std::set<std::pair<std::int64_t, std::int64_t>> filed;
  storage::query(*conn, kFiledQuarters, [&](const storage::Row& row) {
    filed.emplace(row.integer_at(0), row.integer_at(1));
  }, company_id);

  std::unordered_map<std::string, AccountClass> classes;
  std::unordered_map<std::string, std::string> account_descriptions;
  storage::query(*conn, kAccounts, [&](const storage::Row& row) {
    std::string id(row.view_at(0));
    AccountClass cls = AccountClass::Other;
    // The VAT test comes first, so a profit-and-loss account that a VAT code uses is classed as
    // VAT and not as profit and loss.
    if (vat_accounts.contains(id)) {
      cls = AccountClass::Vat;
    } else if (row.type_at(1) == storage::ColumnType::Text && row.view_at(1) == "ProfitLoss") {
      cls = AccountClass::ProfitLoss;
    }
    // Must run before the id is moved into the class map on the next line.
    if (row.type_at(2) != storage::ColumnType::Null) account_descriptions.try_emplace(id, row.view_at(2));
    classes.emplace(std::move(id), cls);
  }, company_id);
  // A VAT account that is missing from the chart is still a VAT account.
  for (const std::string& id : vat_accounts) classes[id] = AccountClass::Vat;

  std::vector<ScannedTransaction> scanned;
  storage::query(*conn, kTransactions, [&](const storage::Row& row) {
    // A transaction in fiscal year 2024, period 5, falls in quarter (5 - 1) / 3 + 1 = 2; with
    // (2024, 2) among the filed quarters it is history, otherwise it is a target.
    const bool target = !filed.contains({row.integer_at(2), quarter_of(row.integer_at(3))});
    scanned.push_back({row.integer_at(0), core::try_parse_date(row.view_at(1)).value_or(core::Date{}), target});
  }, company_id, first_year);
  // The query promises no order, while the walk below needs ascending ids to keep step with the
  // lines, and the first element must hold the lowest id because the line query starts there.
  std::sort(scanned.begin(), scanned.end(),
            [](const ScannedTransaction& a, const ScannedTransaction& b) { return a.id < b.id; });

  AnomalyDetector detector;
  if (!scanned.empty()) {
    std::vector<AnomalyLine> lines;  // of the current transaction
    std::size_t at = 0;             // the current transaction in scanned, when lines is not empty
    // Hands over the collected lines with the target flag found at the current position, so it has
    // to run before that position moves on. With no lines collected it does nothing, which covers
    // the first row and rows after a skipped transaction.
    auto flush = [&] {
      if (!lines.empty()) detector.add_transaction(lines, scanned[at].target);
      lines.clear();
    };
    storage::query(*conn, kLines, [&](const storage::Row& row) {
      const std::int64_t tx = row.integer_at(0);
      if (!lines.empty() && lines.front().transaction_id == tx) {
        // another line of the current transaction
      } else {
        flush();
        while (at < scanned.size() && scanned[at].id < tx) ++at;
        if (at == scanned.size() || scanned[at].id != tx) return;  // not scanned
      }
      AnomalyLine line;
      line.transaction_id = tx;
      line.account_id = row.view_at(1);
      if (row.type_at(2) != storage::ColumnType::Null) line.relation_id = std::string(row.view_at(2));
      if (row.type_at(3) != storage::ColumnType::Null) line.invoice_ref = std::string(row.view_at(3));
      line.amount = core::parse_decimal_or_zero(row.view_at(4));
      // Each line takes the date of its transaction, since the line query does not read one.
      line.date = scanned[at].date;
      const auto cls = classes.find(line.account_id);
      line.account_class = cls == classes.end() ? AccountClass::Other : cls->second;
      lines.push_back(std::move(line));
    }, company_id, scanned.front().id);
    // The last transaction has no following row to trigger its hand-over.
    flush();
  }
  const std::vector<AnomalyFinding> findings = detector.findings();

  std::set<std::pair<std::int64_t, std::string>> dismissed;
  storage::query(*conn, kDismissals, [&](const storage::Row& row) {
    dismissed.emplace(row.integer_at(0), row.text_at(1).value_or(""));
  }, company_id);

  // These point into the findings vector, which therefore has to stay alive and unchanged until
  // the groups are built.
  std::vector<const AnomalyFinding*> shown;
  std::set<std::int64_t> transactions;
  for (const AnomalyFinding& finding : findings) {
    // A dismissal covers a transaction and a kind, not a single finding: with amount_outlier
    // dismissed for transaction 42, all its outliers disappear, while a duplicate invoice on it
    // still shows.
    if (dismissed.contains({finding.transaction_id, std::string(finding.kind_name())})) continue;
    shown.push_back(&finding);
    transactions.insert(finding.transaction_id);
  }

  // Headers only for what is shown.
  std::unordered_map<std::int64_t, TxHeader> headers;
  // The ids come from a set, so a transaction with several findings is asked for once.
  if (!shown.empty()) {
    json::Writer ids;
    ids.begin_array();
    for (const std::int64_t id : transactions) ids.integer(id);
    ids.end_array();
    storage::query(*conn, kHeaders, [&](const storage::Row& row) {
      headers.try_emplace(row.integer_at(0), TxHeader{storage::stored_date(row.view_at(1)), row.text_at(2).value_or(""),
                                                      row.text_at(3).value_or("")});
    }, company_id, ids.take());
  }

  std::vector<AnomalyGroup> groups;
  std::unordered_map<std::int64_t, std::size_t> group_of;
  for (const AnomalyFinding* finding : shown) {
    // Works on a copy, because the account ids in it are overwritten with labels below while the
    // detector's findings are const.
    ShownAnomaly item{*finding, {}, {}};
    std::visit(
        [&](auto& detail) {
          using T = std::decay_t<decltype(detail)>;
          if constexpr (std::is_same_v<T, AmountOutlier> || std::is_same_v<T, AccountVatCombo>) {
            item.account_description = name_of(account_descriptions, detail.account_id);
          }
          if constexpr (std::is_same_v<T, AccountVatCombo>) {
            for (auto* list : {&detail.vat_accounts, &detail.usual_vat_accounts}) {
              for (std::string& account : *list) account = vat_label(account, account_descriptions);
            }
          }
        },
        item.finding.detail);
    // The map holds positions and not pointers, as the vector may reallocate while it grows. The
    // size passed in is the index the new group gets, so the push has to follow directly when the
    // entry was added.
    const auto [it, added] = group_of.try_emplace(finding->transaction_id, groups.size());
    if (added) {
      // A transaction without a header row gets an empty header here, so its findings still
      // appear.
      const TxHeader& header = headers[finding->transaction_id];
      groups.push_back({finding->transaction_id, header.date, header.description, header.journal_id, {}});
    }
    groups[it->second].anomalies.push_back(std::move(item));
  }
  // The operands are swapped to sort descending: latest date first and, on the same date, the
  // highest transaction id first. The positions in the map above no longer hold after this.
  std::sort(groups.begin(), groups.end(), [](const AnomalyGroup& a, const AnomalyGroup& b) {
    return std::tie(b.date, b.transaction_id) < std::tie(a.date, a.transaction_id);
  });
  // Count and groups are stored with the generation read at the top, not a fresh one, so a write
  // made during the scan cannot pass them off as current.
  storage::keep_books_figure(storage, first_year_key(company_id, first_year),
                             static_cast<std::int64_t>(groups.size()), generation);
  storage::keep_books_value(storage, list_key(company_id, first_year), groups, generation);
  return groups;
}

// Returns a pointer into the finding, valid only as long as the finding itself, and null for the
// two kinds that concern an account.
const std::string* relation_of(const AnomalyFinding& finding) {
  if (const auto* d = std::get_if<DuplicateInvoice>(&finding.detail)) return &d->relation_id;
  if (const auto* d = std::get_if<PossibleDuplicate>(&finding.detail)) return &d->relation_id;
  return nullptr;
}

// The relations of the duplicate kinds, in id order.
std::vector<std::string> relations_of(const std::vector<AnomalyGroup>& groups) {
  std::set<std::string> relations;
  for (const AnomalyGroup& group : groups) {
    for (const ShownAnomaly& item : group.anomalies) {
      if (const std::string* id = relation_of(item.finding)) relations.insert(*id);
    }
  }
  return {relations.begin(), relations.end()};
}

// The names of the relations, read at every answer: the relations are no part of the books, so
// a name changes without a new generation.
RelationNames relation_names(const storage::SqliteStorage& storage, const std::string& company_id,
                             const std::vector<std::string>& relations) {
  RelationNames names;
  if (relations.empty()) return names;
  storage::query(*storage.acquire(), kRelationNames, [&](const storage::Row& row) {
    if (row.type_at(1) != storage::ColumnType::Null) names.try_emplace(std::string(row.view_at(0)), row.view_at(1));
  }, company_id, nlohmann::json(relations).dump());
  return names;
}

void name_relations(const storage::SqliteStorage& storage, const std::string& company_id,
                    std::vector<AnomalyGroup>& groups) {
  const RelationNames names = relation_names(storage, company_id, relations_of(groups));
  for (AnomalyGroup& group : groups) {
    for (ShownAnomaly& item : group.anomalies) {
      if (const std::string* id = relation_of(item.finding)) item.relation_name = name_of(names, *id);
    }
  }
}

// The list's reply with what it was written from beside the books: the relations it names.
struct KeptReply {
  std::vector<std::string> relations;
  RelationNames names;
  std::string json;
};

std::string reply_key(const std::string& company_id, std::int64_t first_year) {
  return "anomaly_reply|" + std::to_string(first_year) + "|" + company_id;
}

}  // namespace

std::vector<AnomalyGroup> scan_anomalies(const storage::SqliteStorage& storage, const std::string& company_id) {
  const std::uint64_t generation = storage::books_generation(storage);
  const std::int64_t first_year = first_scanned_year();
  const auto kept =
      storage::kept_books_value<std::vector<AnomalyGroup>>(storage, list_key(company_id, first_year), generation);
  // The kept groups are shared and const, so they are copied before the names are written into
  // them.
  std::vector<AnomalyGroup> groups = kept ? *kept : scan_from(storage, company_id, first_year);
  name_relations(storage, company_id, groups);
  return groups;
}

// Tries the cheapest source first: the kept JSON, then the kept groups, then a full scan.
// Whichever is used, the generation read at the start labels the reply that is kept.
std::shared_ptr<const std::string> anomaly_list_reply(const storage::SqliteStorage& storage,
                                                      const std::string& company_id) {
  const std::uint64_t generation = storage::books_generation(storage);
  const std::int64_t first_year = first_scanned_year();
  const std::string key = reply_key(company_id, first_year);
  if (const auto kept = storage::kept_books_value<KeptReply>(storage, key, generation)) {
    // Only the names are read again. After a rename the comparison fails and the JSON is rebuilt,
    // but from the kept groups if they are there, without a new scan.
    if (relation_names(storage, company_id, kept->relations) == kept->names) {
      // The returned pointer aims at the string but shares ownership of the whole kept reply, so
      // the text stays valid for the caller without being copied.
      return {kept, &kept->json};
    }
  }
  std::shared_ptr<const std::vector<AnomalyGroup>> groups =
      storage::kept_books_value<std::vector<AnomalyGroup>>(storage, list_key(company_id, first_year), generation);
  if (!groups) groups = std::make_shared<const std::vector<AnomalyGroup>>(scan_from(storage, company_id, first_year));
  KeptReply reply;
  reply.relations = relations_of(*groups);
  reply.names = relation_names(storage, company_id, reply.relations);
  reply.json = json::to_json(anomaly_list(*groups, reply.names));
  auto shared = std::make_shared<const KeptReply>(std::move(reply));
  storage::keep_books_any(storage, key, shared, generation);
  return {shared, &shared->json};
}

// Scans in the call itself only when no count has been kept for this company and first year.
// Otherwise it answers with the kept count at once, even an outdated one, and asks for a recount.
std::int64_t count_anomaly_groups(const storage::SqliteStorage& storage, const std::string& company_id) {
  const std::uint64_t generation = storage::books_generation(storage);
  const std::int64_t first_year = first_scanned_year();
  std::string key = first_year_key(company_id, first_year);
  const std::optional<storage::KeptFigure> kept = storage::last_books_figure(storage, key);
  if (!kept) return static_cast<std::int64_t>(scan_from(storage, company_id, first_year).size());
  // A scan of large books takes seconds: the start screen shows the last count meanwhile.
  if (kept->generation != generation) {
    // Company and year are captured by value, so the callback does not depend on this call's
    // arguments. Its result needs no return, as the scan stores the new count itself.
    storage::recount_books_figure(storage, std::move(key), [company_id, first_year](const storage::SqliteStorage& s) {
      scan_from(s, company_id, first_year);
    });
  }
  return kept->figure;
}

// Accepts exactly the names the findings report, since a dismissal is matched on that text during
// a scan.
void require_anomaly_kind(std::string_view anomaly_type) {
  if (std::find(kAnomalyKindNames.begin(), kAnomalyKindNames.end(), anomaly_type) == kAnomalyKindNames.end()) {
    throw core::DomainError::validation("error.invalid_anomaly_type");
  }
}

void dismiss_anomaly(const storage::SqliteStorage& storage, const std::string& company_id,
                     std::int64_t transaction_id, const std::string& anomaly_type,
                     const std::optional<std::string>& dismissed_by) {
  // Checked before a connection is taken, so an unknown kind throws without touching the database.
  require_anomaly_kind(anomaly_type);
  auto conn = storage.acquire();
  // Describes the transaction as a reference of this company, with the query that tells whether it
  // exists, for the wrapper that runs the insert.
  const storage::Reference transaction{"transaction_id", std::to_string(transaction_id), kTransactionExists};
  storage::naming_references(*conn, company_id, {transaction}, [&] {
    storage::execute(*conn, kDismiss, company_id, transaction_id, anomaly_type,
                     core::format_sqlite_timestamp(core::now()), dismissed_by);
  });
}

}  // namespace brevanto::anomalies
