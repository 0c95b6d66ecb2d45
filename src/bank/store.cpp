/*
 * Reads and writes the bank tables through fixed SQL: import profiles, staged bank lines, and what
 * the matcher and the open-items lists need. Functions that take a storage::Connection run on the
 * caller's connection, so staging an upload can put its duplicate checks and inserts in one
 * transaction; those that take the storage acquire a connection themselves. A staged line leaves
 * 'unbooked' through the claim or the dismissal, and both updates test for that status, so the
 * first one wins. Open items are worked out from the ledger's lines: the SQL narrows the read to
 * items that may be unsettled, and load_open_items nets their debits and credits.
 */
#include "bank/store.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

#include "bank/date_pattern.h"
#include "core/error.h"
#include "core/message_key.h"
#include "core/unicode.h"
#include "storage/row_readers.h"

namespace brevanto::bank {
namespace {

using storage::Row;

// The star is harmless to the order of the table's columns, because profile_of reads each one by
// name.
constexpr std::string_view kListProfiles = "SELECT * FROM bank_profiles ORDER BY is_builtin DESC, name";

constexpr std::string_view kFindProfile = "SELECT * FROM bank_profiles WHERE id = ?1";

// The row is always written with is_builtin 0, which is what turns a replaced built-in profile
// into a user profile. REPLACE removes the old row of the id and inserts a new one, so a column
// not listed here would fall back to its default instead of keeping its value.
constexpr std::string_view kSaveProfile =
    "INSERT OR REPLACE INTO bank_profiles (id, name, description, delimiter, has_header, date_column, date_format, "
    "amount_column, description_column, counterparty_name_column, counterparty_iban_column, reference_column, "
    "amount_is_signed, credit_debit_column, is_builtin) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 0)";

constexpr std::string_view kProfileIsBuiltin = "SELECT is_builtin FROM bank_profiles WHERE id = ?1";

constexpr std::string_view kDeleteProfile = "DELETE FROM bank_profiles WHERE id = ?1";

// The unique index on (company_id, dedup_hash) covers every status, so a line that was booked
// or dismissed is never staged again.
constexpr std::string_view kInsertStaging =
    "INSERT OR IGNORE INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
    "counterparty_name, counterparty_iban, bank_account_iban, suggested_account_id, suggested_relation_id, "
    "suggested_invoice_ref, dedup_hash, currency) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

// The fingerprints arrive as one JSON array in ?2, so the statement's text stays the same however
// many there are. EXISTS can stop at the first hit.
constexpr std::string_view kAnyStaged =
    "SELECT EXISTS (SELECT 1 FROM bank_staging_lines WHERE company_id = ?1 "
    "AND dedup_hash IN (SELECT value FROM json_each(?2)))";

constexpr std::string_view kListStaging =
    "SELECT id, statement_date, amount, debit_credit, description, counterparty_name, counterparty_iban, "
    "bank_account_iban, suggested_account_id, suggested_relation_id, suggested_invoice_ref, imported_at "
    "FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked' "
    "ORDER BY imported_at DESC, statement_date DESC, id DESC";

// The condition is the one of kListStaging. Change both together, or the count no longer equals
// the length of the list.
constexpr std::string_view kCountStaging =
    "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked'";

// The status test keeps a booked line from being turned into a dismissed one, and makes a second
// dismissal of the same line change no row.
constexpr std::string_view kDismissStaging =
    "UPDATE bank_staging_lines SET status = 'dismissed' WHERE company_id = ?1 AND id = ?2 AND status = 'unbooked'";

// A line's fingerprint holds its date, so the accounts of one day's lines are all a booking of
// that day can match; the date's index keeps the read to them.
constexpr std::string_view kStagedAccounts =
    "SELECT DISTINCT bank_account_iban FROM bank_staging_lines WHERE company_id = ?1 AND statement_date = ?2 "
    "AND bank_account_iban IS NOT NULL";

// The status is returned and not filtered on, so the caller can tell a booked or dismissed line
// from an unknown one.
constexpr std::string_view kFindStaged =
    "SELECT id, status, description, currency FROM bank_staging_lines WHERE company_id = ?1 AND dedup_hash = ?2";

// Lines a bank connection staged carry the provider's key ("psd2:...") in dedup_hash; the
// range keeps to them, the date to the index.
constexpr std::string_view kFindConnectionLines =
    "SELECT id, status, description, currency, dedup_hash FROM bank_staging_lines WHERE company_id = ?1 "
    "AND statement_date = ?2 AND amount = ?3 AND debit_credit = ?4 AND description = ?5 "
    "AND dedup_hash >= 'psd2:' AND dedup_hash < 'psd2;' ORDER BY id LIMIT 1000";

// The status condition makes the claim count once, whichever booking gets there first.
constexpr std::string_view kClaimStaged =
    "UPDATE bank_staging_lines SET status = 'booked', booked_transaction_id = ?1, booked_at = datetime('now') "
    "WHERE company_id = ?2 AND dedup_hash = ?3 AND status = 'unbooked'";

constexpr std::string_view kMatchRelations =
    "SELECT id, name FROM relations WHERE company_id = ?1 ORDER BY id LIMIT 100000";

constexpr std::string_view kRelationAccounts =
    "SELECT relation_id, account_nr FROM relation_bank_accounts WHERE company_id = ?1";

constexpr std::string_view kTemplatePatterns =
    "SELECT match_iban, match_name_contains, lines, relation_id FROM booking_templates "
    "WHERE company_id = ?1 AND (match_iban IS NOT NULL OR match_name_contains IS NOT NULL) ORDER BY id";

// The bookings of the opening journals, which only carry items over: a handful, found through
// the journals' index. The open items leave them out by their numbers; looking up the booking
// and journal of every line instead would read two more tables per line.
const std::string kOpeningBookings =
    "(SELECT id FROM transactions WHERE company_id = ?1 AND journal_id IN "
    "(SELECT id FROM journals WHERE company_id = ?1 AND journal_type = 'Opening'))";

// Every item's lines, from their own index alone, which holds every column read; the period is
// the one each line carries from its booking.
const std::string kOpenItemsOfLines =
    "FROM transaction_lines tl INDEXED BY idx_tl_invoice_ref "
    "WHERE tl.company_id = ?1 AND tl.account_id IN (SELECT value FROM json_each(?2)) "
    "AND tl.invoice_ref IS NOT NULL AND tl.invoice_ref <> '' AND tl.tx_period_number <> 0 "
    "AND tl.transaction_id NOT IN " + kOpeningBookings + " ";

// The items on the accounts (?2) whose relation key meets `relation` and that are not known to
// be settled (open_item_balances, through its index of the others), with those that the
// opening journals' bookings carry: the balance counts those bookings, the open items do not.
std::string items_not_settled(const std::string& relation) {
  // A relation key is '' for lines without a relation and '=' plus the id otherwise, so the two
  // cases cannot meet. The typeof test also takes in a NULL balance, for which "balance <> 0" is
  // not true. The second half is needed when an opening booking hides an open amount: 100 debit
  // carried over and 100 credit paid give balance 0, yet without the opening booking 100 is left.
  // UNION must not become UNION ALL, since an item found by both halves would have its lines read
  // twice and its sums doubled.
  return "SELECT account_id, relation_key, invoice_ref FROM open_item_balances INDEXED BY idx_open_item_balances_open "
         "WHERE company_id = ?1 AND (balance <> 0 OR typeof(balance) <> 'integer' OR unkept <> 0) "
         "AND account_id IN (SELECT value FROM json_each(?2)) AND " + relation + " UNION "
         "SELECT account_id, relation_key, invoice_ref FROM (SELECT account_id, invoice_ref, "
         "CASE WHEN relation_id IS NULL THEN '' ELSE '=' || relation_id END AS relation_key FROM transaction_lines "
         "INDEXED BY sqlite_autoindex_transaction_lines_1 WHERE company_id = ?1 AND transaction_id IN " + kOpeningBookings + " "
         "AND invoice_ref IS NOT NULL AND invoice_ref <> '' AND account_id IN (SELECT value FROM json_each(?2))) "
         "WHERE " + relation;
}

// The lines of those items, each item a range of the lines' index: the settled items of a
// relation, however many, are never read.
std::string lines_not_settled(const std::string& relation) {
  // CROSS JOIN makes SQLite walk the items first and look up the lines of each. The CASE undoes
  // the key: '=R7' becomes 'R7' and '' becomes NULL. IS is used in place of = because NULL = NULL
  // is not true, which would lose the lines without a relation.
  return "FROM (" + items_not_settled(relation) + ") i "
         "CROSS JOIN transaction_lines tl INDEXED BY idx_tl_invoice_ref ON tl.company_id = ?1 "
         "AND tl.invoice_ref = i.invoice_ref AND tl.account_id = i.account_id "
         "AND tl.relation_id IS (CASE WHEN i.relation_key = '' THEN NULL ELSE substr(i.relation_key, 2) END) "
         "WHERE tl.tx_period_number <> 0 AND tl.transaction_id NOT IN " + kOpeningBookings + " ";
}

// Whether a transaction is posted does not matter here: an unposted invoice is still owed.
// The matcher wants items with at least a cent open, so the settled ones stay unread.
const std::string kOpenItemLines =
    "SELECT tl.relation_id, tl.invoice_ref, tl.account_id, tl.debit_credit, tl.transaction_id, "
    "COALESCE(tl.base_amount, tl.amount) AS amount " +
    lines_not_settled("relation_key IN (SELECT '=' || value FROM json_each(?3))");

// Whether a transaction is posted does not matter: a booking held for approval still owes.
const std::string kListColumns =
    "SELECT tl.account_id, tl.relation_id, tl.invoice_ref, tl.debit_credit, "
    "COALESCE(tl.base_amount, tl.amount) AS amount, tl.effective_date ";
// A NULL ?3 switches the relation test off, so this one statement serves both the whole company
// and a single relation. These strings are built in the order of their definitions, so
// kOpeningBookings, kOpenItemsOfLines and kListColumns have to stay above the ones that use them.
const std::string kOpenItemListLines = kListColumns + kOpenItemsOfLines + "AND (?3 IS NULL OR tl.relation_id = ?3)";
// The condition holds whenever this statement is chosen, which is when no relation is given. It
// also keeps ?3 in the text, so the same three values can be bound as for the other two.
const std::string kUnsettledListLines = kListColumns + lines_not_settled("?3 IS NULL");
// The '=' puts the plain relation id into the form of a relation key.
const std::string kUnsettledRelationLines = kListColumns + lines_not_settled("relation_key = '=' || ?3");

constexpr std::string_view kRelationNames = "SELECT id, name FROM relations WHERE company_id = ?1";

std::optional<ColumnIndex> opt_column(const Row& row, std::string_view name) { return row.opt_integer(name); }

// Column indexes are taken over as stored, negative or too large ones included, because a reader
// of the profile treats such an index as an absent cell.
BankProfile profile_of(const Row& row) {
  BankProfile p;
  p.id = row.text("id");
  p.name = row.text("name");
  p.description = row.opt_text("description");
  // A NULL delimiter is handed on as an empty text and so ends up as a comma.
  p.delimiter = delimiter_of(row.opt_text("delimiter").value_or(""));
  p.has_header = row.integer("has_header") != 0;
  p.date_column = row.integer("date_column");
  p.date_format = row.text("date_format");
  p.amount_column = row.integer("amount_column");
  p.description_column = row.integer("description_column");
  p.counterparty_name_column = opt_column(row, "counterparty_name_column");
  p.counterparty_iban_column = opt_column(row, "counterparty_iban_column");
  p.reference_column = opt_column(row, "reference_column");
  p.amount_is_signed = row.integer("amount_is_signed") != 0;
  p.credit_debit_column = opt_column(row, "credit_debit_column");
  p.is_builtin = row.integer("is_builtin") != 0;
  return p;
}

// The account of a template's first line; none when the lines do not read as a non-empty
// array or that line names no account.
OptText first_line_account(std::string_view lines) {
  // Without exceptions, text that is not JSON, the empty text included, gives a discarded value.
  // That value is not an array, so the next check turns it away.
  const nlohmann::json parsed = nlohmann::json::parse(lines, nullptr, /*allow_exceptions=*/false);
  // The order matters: front() may only be called once the array is known to hold an element.
  if (!parsed.is_array() || parsed.empty() || !parsed.front().is_object()) return std::nullopt;
  const auto account = parsed.front().find("account_id");
  if (account == parsed.front().end() || !account->is_string()) return std::nullopt;
  std::string id = account->get<std::string>();
  // An empty id counts as no account, so the template is left out and never proposes a blank
  // account.
  if (id.empty()) return std::nullopt;
  return id;
}

// An absent amount and one that does not parse both count as 0, so such a line adds nothing to a
// sum and does not stop the read. Blanks around the number are dropped first: " 12.50 " gives
// 12.50.
core::Decimal amount_or_zero(const OptText& text) {
  return text ? core::Decimal::try_parse(core::trim(*text)).value_or(core::Decimal(0)) : core::Decimal(0);
}

}  // namespace

std::vector<BankProfile> list_bank_profiles(const storage::SqliteStorage& storage) {
  std::vector<BankProfile> profiles;
  // The connection handle is a temporary that lives to the end of the full expression, hence for
  // the whole walk over the rows. Functions that run several statements, or ask for changes()
  // afterwards, keep it in a local instead.
  storage::query(*storage.acquire(), kListProfiles, [&](const Row& row) { profiles.push_back(profile_of(row)); });
  return profiles;
}

std::optional<BankProfile> find_bank_profile(const storage::SqliteStorage& storage, const std::string& id) {
  std::optional<BankProfile> profile;
  storage::query(*storage.acquire(), kFindProfile, [&](const Row& row) { profile = profile_of(row); }, id);
  return profile;
}

void save_bank_profile(const storage::SqliteStorage& storage, const SaveProfileBody& p) {
  // A pattern the statement reader cannot take would refuse every upload with the profile.
  if (const OptText why = date_pattern_fault(p.date_format)) {
    throw core::DomainError::validation("error.bank.invalid_date_format|field=date_format&reason=" +
                                        core::key_param_value(*why));
  }
  // The values are bound by position, ?1 to ?14 of kSaveProfile. Several neighbours have the same
  // type, so swapping two of them would still compile and would store them in each other's
  // columns.
  storage::execute(*storage.acquire(), kSaveProfile, p.id, p.name, p.description, p.delimiter, p.has_header,
                   p.date_column, p.date_format, p.amount_column, p.description_column, p.counterparty_name_column,
                   p.counterparty_iban_column, p.reference_column, p.amount_is_signed, p.credit_debit_column);
}

void delete_bank_profile(const storage::SqliteStorage& storage, const std::string& id) {
  // The check, the delete and changes() share this connection, since changes() tells about the
  // last write made on the connection it is asked of.
  auto conn = storage.acquire();
  // Stays false for an unknown id, which therefore gets past the check and is reported as not
  // found once the delete has removed no row.
  bool builtin = false;
  storage::query(*conn, kProfileIsBuiltin, [&](const Row& row) { builtin = row.integer_at(0) != 0; }, id);
  if (builtin) throw core::DomainError::validation("error.bank.builtin_readonly");
  storage::execute(*conn, kDeleteProfile, id);
  if (conn->changes() == 0) throw core::DomainError::not_found("BankProfile", id);
}

bool insert_staging_line(storage::Connection& conn, const std::string& company_id, const StagingInsert& line) {
  storage::execute(conn, kInsertStaging, company_id, line.statement_date, line.amount, line.debit_credit,
                   line.description, line.counterparty_name, line.counterparty_iban, line.bank_account_iban,
                   line.suggested_account_id, line.suggested_relation_id, line.suggested_invoice_ref, line.dedup_hash,
                   line.currency);
  // An ignored insert changes 0 rows. OR IGNORE passes over a row not only for a duplicate but
  // also for a NOT NULL or CHECK conflict, so false means "no row added" and does not by itself
  // prove a duplicate. Ask before any other write on the connection.
  return conn.changes() > 0;
}

bool any_staged(storage::Connection& conn, const std::string& company_id, const std::vector<std::string>& hashes) {
  // No fingerprints means no match, answered without running a statement.
  if (hashes.empty()) return false;
  // The vector becomes a JSON array such as ["a1","b2"], the form json_each unpacks in kAnyStaged.
  nlohmann::ordered_json list = hashes;
  return storage::query_int(conn, kAnyStaged, company_id, list.dump()) != 0;
}

std::vector<StagingLine> list_staging_lines(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::vector<StagingLine> lines;
  storage::query(
      *storage.acquire(), kListStaging,
      [&](const Row& row) {
        // The values fill StagingLine by position, so their order here has to follow its fields.
        // Many are optional texts, and a swap among those would go unnoticed by the compiler.
        lines.push_back({row.integer("id"), storage::stored_date(row, "statement_date"),
                         storage::stored_decimal(row, "amount"), row.text("debit_credit"),
                         row.text("description"), row.opt_text("counterparty_name"),
                         row.opt_text("counterparty_iban"), row.opt_text("bank_account_iban"),
                         row.opt_text("suggested_account_id"), row.opt_text("suggested_relation_id"),
                         row.opt_text("suggested_invoice_ref"), row.text("imported_at")});
      },
      company_id);
  return lines;
}

std::int64_t count_staging_lines(const storage::SqliteStorage& storage, const std::string& company_id) {
  return storage::query_int(*storage.acquire(), kCountStaging, company_id);
}

std::int64_t dismiss_staging_lines(const storage::SqliteStorage& storage, const std::string& company_id,
                                   const std::vector<std::int64_t>& ids) {
  auto conn = storage.acquire();
  std::int64_t dismissed = 0;
  for (const std::int64_t id : ids) {
    storage::execute(*conn, kDismissStaging, company_id, id);
    dismissed += conn->changes();
  }
  return dismissed;
}

std::vector<std::string> staged_account_ibans(storage::Connection& conn, const std::string& company_id,
                                              const std::string& statement_date) {
  std::vector<std::string> ibans;
  storage::query(
      conn, kStagedAccounts, [&](const Row& row) { ibans.push_back(row.text("bank_account_iban")); }, company_id,
      statement_date);
  return ibans;
}

// Empty when the company has no line of this fingerprint. At most one row can match, as the
// fingerprint is unique within a company.
std::optional<StagedLine> find_staged_line(storage::Connection& conn, const std::string& company_id,
                                           const std::string& dedup_hash) {
  std::optional<StagedLine> line;
  storage::query(
      conn, kFindStaged,
      [&](const Row& row) {
        line = StagedLine{row.integer("id"), row.text("status"), row.text("description"), row.opt_text("currency")};
      },
      company_id, dedup_hash);
  return line;
}

// The character ';' directly follows ':', so the range from 'psd2:' up to but not including
// 'psd2;' takes in the keys that begin with 'psd2:'. Several lines may share date, amount,
// direction and description, hence a list, cut off at 1000.
std::vector<ConnectionLine> find_connection_lines(storage::Connection& conn, const std::string& company_id,
                                                  const std::string& date, const std::string& amount,
                                                  CreditDebit direction, const std::string& description) {
  std::vector<ConnectionLine> lines;
  storage::query(
      conn, kFindConnectionLines,
      [&](const Row& row) {
        // The inner braces fill the StagedLine part, and the provider's key follows it, so a
        // caller can claim exactly the line it picks.
        lines.push_back({{row.integer("id"), row.text("status"), row.text("description"), row.opt_text("currency")},
                         row.text("dedup_hash")});
      },
      company_id, date, amount, direction == CreditDebit::Credit ? "Credit" : "Debit", description);
  return lines;
}

bool claim_staged_line(storage::Connection& conn, const std::string& company_id, const std::string& dedup_hash,
                       std::int64_t transaction_id) {
  // The transaction comes first here, unlike in the function's own parameters, because ?1 is the
  // value being set and ?2 and ?3 pick the line.
  storage::execute(conn, kClaimStaged, transaction_id, company_id, dedup_hash);
  // False covers both an unknown fingerprint and a line that is already booked or dismissed;
  // find_staged_line can tell them apart.
  return conn.changes() > 0;
}

std::vector<MatchRelation> load_match_relations(const storage::SqliteStorage& storage, const std::string& company_id) {
  auto conn = storage.acquire();
  std::vector<MatchRelation> relations;
  // Holds positions in `relations` and not pointers, which would dangle when the vector grows.
  std::unordered_map<std::string, std::size_t> index;
  storage::query(
      *conn, kMatchRelations,
      [&](const Row& row) {
        // Has to come before the push_back: the size at this moment is the position the relation
        // is about to take, 0 for the first one.
        index.emplace(row.text("id"), relations.size());
        relations.push_back({row.text("id"), row.text("name"), {}});
      },
      company_id);
  // Accounts of relations beyond the first 100000 find no entry and are passed over.
  storage::query(
      *conn, kRelationAccounts,
      [&](const Row& row) {
        const auto found = index.find(row.text("relation_id"));
        if (found != index.end()) relations[found->second].account_numbers.push_back(row.text("account_nr"));
      },
      company_id);
  return relations;
}

std::vector<TemplatePattern> load_template_patterns(const storage::SqliteStorage& storage,
                                                    const std::string& company_id) {
  std::vector<TemplatePattern> patterns;
  storage::query(
      *storage.acquire(), kTemplatePatterns,
      [&](const Row& row) {
        // A template without lines is read as having an empty text, which yields no account, so it
        // is skipped like one whose lines are malformed.
        OptText account = first_line_account(row.opt_text("lines").value_or(""));
        if (!account) return;
        patterns.push_back({std::move(*account), row.opt_text("match_iban"), row.opt_text("match_name_contains"),
                            row.opt_text("relation_id")});
      },
      company_id);
  return patterns;
}

// Adds up the debits and credits of each combination of relation, invoice reference and account,
// and makes an item of each group whose difference is at least a cent. The same reference on two
// accounts therefore gives two separate items.
std::vector<OpenItem> load_open_items(const storage::SqliteStorage& storage, const std::string& company_id,
                                      const std::set<std::string>& relations) {
  // Without relations no item could be proposed, so neither the accounts nor the lines are read.
  if (relations.empty()) return {};
  // One side of an item: its total and the lowest transaction id on it. The id starts at the
  // largest possible value so that the first line's id replaces it in std::min.
  struct Side {
    core::Decimal sum;
    std::int64_t first_transaction = std::numeric_limits<std::int64_t>::max();
  };
  struct Sums {
    Side debit, credit;
  };
  // The map is ordered, so the items come out by relation, then invoice reference, then account,
  // whatever order the rows arrive in.
  std::map<std::tuple<std::string, std::string, std::string>, Sums> groups;
  storage::query(
      *storage.acquire(), kOpenItemLines,
      [&](const Row& row) {
        // The relation is present on every row here: the keys asked for all start with '=', and
        // lines without a relation have the empty key.
        Sums& sums = groups[{row.text("relation_id"), row.text("invoice_ref"), row.text("account_id")}];
        const OptText side = row.opt_text("debit_credit");
        // Any other text, and an absent one, belongs to neither side, and the line is left out of
        // both the sums and the transaction id.
        Side* counted = side == "Debit" ? &sums.debit : side == "Credit" ? &sums.credit : nullptr;
        if (counted == nullptr) return;
        counted->sum += amount_or_zero(row.opt_text("amount"));
        counted->first_transaction = std::min(counted->first_transaction, row.integer("transaction_id"));
      },
      company_id, ledger::all_relation_accounts(storage, company_id).json(), nlohmann::json(relations).dump());
  static const core::Decimal kCent = core::Decimal::from_parts(1, 2);
  std::vector<OpenItem> items;
  for (auto& [key, sums] : groups) {
    // Debits of 121.00 and credits of 100.00 leave 21.00 open. A purchase invoice with 50.00
    // credit and no debit gives -50.00, which is reported below as 50.00.
    const core::Decimal open = sums.debit.sum - sums.credit.sum;
    // The test is on the size without its sign, so -0.01 is kept while 0.004 and an exact 0 are
    // dropped.
    if (open.abs() < kCent) continue;
    const bool owed_to_us = open > core::Decimal(0);
    // The transaction reported comes from the side that outweighs the other, so it points at the
    // earliest booking by id on the invoice's side and not at a payment.
    const Side& opened = owed_to_us ? sums.debit : sums.credit;
    // The direction is that of the bank line that would settle the item: money coming in (Credit)
    // for what is owed to the company, money going out (Debit) for what it owes.
    items.push_back({std::get<0>(key), std::get<1>(key), open.abs(), std::get<2>(key), opened.first_transaction,
                     owed_to_us ? CreditDebit::Credit : CreditDebit::Debit});
  }
  return items;
}

void for_each_open_item_line(const storage::SqliteStorage& storage, const std::string& company_id,
                             const ledger::RelationAccounts& accounts, const OptText& relation_id,
                             bool settled_too, const std::function<void(const OpenItemLine&)>& visit) {
  // settled_too decides first, since kOpenItemListLines handles a present and an absent relation
  // alike. Only the narrowed read needs a statement for each case. All three take the company, the
  // accounts as JSON and the relation as ?1 to ?3, so a new one must do the same.
  storage::query(
      *storage.acquire(),
      settled_too ? kOpenItemListLines : relation_id ? kUnsettledRelationLines : kUnsettledListLines,
      [&](const Row& row) {
        // The line passed to `visit` is a temporary, gone when the call returns, so a visitor
        // copies what it wants to keep. The amount goes out as stored text, without being parsed,
        // and the calls happen while the connection is still in use.
        visit({row.text("account_id"), row.opt_text("relation_id"), row.text("invoice_ref"),
               row.opt_text("debit_credit"), row.opt_text("amount"), row.text("effective_date")});
      },
      company_id, accounts.json(), relation_id);
}

std::unordered_map<std::string, std::string> relation_names(const storage::SqliteStorage& storage,
                                                            const std::string& company_id) {
  std::unordered_map<std::string, std::string> names;
  storage::query(
      *storage.acquire(), kRelationNames, [&](const Row& row) { names.emplace(row.text("id"), row.text("name")); },
      company_id);
  return names;
}

// Each name repeats its constant's name and is plain text, so renaming a constant means changing
// it here too.
storage::NamedStatements bank_store_statements() {
  return {{"kOpenItemLines", kOpenItemLines},
          {"kOpenItemListLines", kOpenItemListLines},
          {"kUnsettledListLines", kUnsettledListLines},
          {"kUnsettledRelationLines", kUnsettledRelationLines},
          {"kStagedAccounts", kStagedAccounts}};
}

}  // namespace brevanto::bank
