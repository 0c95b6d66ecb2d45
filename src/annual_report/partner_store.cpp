/*
 * Runs the SQL for stakeholders, profit shares and the booked lines of their accounts, and turns
 * rows into the model's structs. Statements are constants with numbered parameters, so the
 * argument order of a call has to match the numbers in its text. Two helpers carry the shared
 * work: stakeholder_from_row serves the list and the single lookup, and booked_lines runs the
 * three line queries, which return the same four columns. Amounts and percentages pass through as
 * texts; no arithmetic happens here. Nothing here opens a transaction, so grouping several calls
 * into one is up to the caller.
 */
#include "annual_report/partner_store.h"

#include "json/writer.h"

namespace brevanto::annual_report {
namespace {

using storage::Connection;
using storage::Row;

// Selects the same columns as kFindStakeholder, because stakeholder_from_row reads both by column
// name; a column added to one is needed in the other.
constexpr std::string_view kListStakeholders =
    "SELECT id, company_id, name, role, share_pct, capital_account_id, current_account_id, interest_rate_pct, "
    "sort_order FROM stakeholders WHERE company_id = ?1 ORDER BY sort_order, name";

constexpr std::string_view kFindStakeholder =
    "SELECT id, company_id, name, role, share_pct, capital_account_id, current_account_id, interest_rate_pct, "
    "sort_order FROM stakeholders WHERE company_id = ?1 AND id = ?2";

constexpr std::string_view kFindStakeholderByName = "SELECT id FROM stakeholders WHERE company_id = ?1 AND name = ?2";

// Numbered like kUpdateStakeholder (?1 id, ?2 company, ?3 to ?9 the rest), so both functions pass
// the same argument list.
constexpr std::string_view kInsertStakeholder =
    "INSERT INTO stakeholders (id, company_id, name, role, share_pct, capital_account_id, current_account_id, "
    "interest_rate_pct, sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

constexpr std::string_view kUpdateStakeholder =
    "UPDATE stakeholders SET name = ?3, role = ?4, share_pct = ?5, capital_account_id = ?6, current_account_id = ?7, "
    "interest_rate_pct = ?8, sort_order = ?9 WHERE id = ?1 AND company_id = ?2";

// Takes the id first and the company second, the reverse of kFindStakeholder; both are texts, so
// swapped arguments would compile and simply match nothing.
constexpr std::string_view kDeleteStakeholder = "DELETE FROM stakeholders WHERE id = ?1 AND company_id = ?2";

constexpr std::string_view kClearShares = "DELETE FROM partner_profit_shares WHERE company_id = ?1";
constexpr std::string_view kClearStakeholders = "DELETE FROM stakeholders WHERE company_id = ?1";

// Yields the same columns as kAllShares, since one row reader serves both. The company is not
// selected; the reader fills it in from its argument.
constexpr std::string_view kSharesOfYear =
    "SELECT id, stakeholder_id, fiscal_year, share_pct, fixed_interest_amount, notes FROM partner_profit_shares "
    "WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY stakeholder_id";

constexpr std::string_view kAllShares =
    "SELECT id, stakeholder_id, fiscal_year, share_pct, fixed_interest_amount, notes FROM partner_profit_shares "
    "WHERE company_id = ?1 ORDER BY fiscal_year DESC, stakeholder_id";

// ON CONFLICT needs a unique index over exactly these three columns. An update keeps the existing
// row's id, and RETURNING gives the id in both cases: saving 40.00 and then 50.00 for one partner
// and year leaves one row, holding 50.00, under the first id.
constexpr std::string_view kUpsertShare =
    "INSERT INTO partner_profit_shares (company_id, stakeholder_id, fiscal_year, share_pct, fixed_interest_amount, "
    "notes, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now')) "
    "ON CONFLICT(company_id, stakeholder_id, fiscal_year) DO UPDATE SET share_pct = excluded.share_pct, "
    "fixed_interest_amount = excluded.fixed_interest_amount, notes = excluded.notes, updated_at = datetime('now') "
    "RETURNING id";

constexpr std::string_view kDeleteShare = "DELETE FROM partner_profit_shares WHERE id = ?1 AND company_id = ?2";

// The account ids travel as one JSON array, so the text stays one cached statement.
constexpr std::string_view kLinesOnAccounts =
    "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount, t.period_number, j.journal_type "
    "FROM transaction_lines tl JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "LEFT JOIN journals j ON tl.company_id = j.company_id AND t.journal_id = j.id "
    "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 "
    "AND tl.account_id IN (SELECT value FROM json_each(?3))";

// A booking without a journal row has a NULL journal_type from the LEFT JOIN. NULL <> 'Opening' is
// not true in SQL, so without the IS NULL test those lines would drop out of the result.
constexpr std::string_view kResultLines =
    "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount, t.period_number, j.journal_type "
    "FROM transaction_lines tl JOIN transactions t ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "JOIN ledger_accounts la ON tl.company_id = la.company_id AND tl.account_id = la.id "
    "LEFT JOIN journals j ON tl.company_id = j.company_id AND t.journal_id = j.id "
    "WHERE tl.company_id = ?1 AND t.fiscal_year = ?2 AND t.is_posted = 1 AND la.account_type = 'ProfitLoss' "
    "AND t.period_number <> 0 AND (j.journal_type IS NULL OR j.journal_type <> 'Opening')";

// The result lines of the year's bookings in an opening journal outside period 0, through the
// journals' index: the kept totals hold them, the result does not.
constexpr std::string_view kOpeningResultLines =
    "SELECT tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount, t.period_number, j.journal_type "
    "FROM journals j CROSS JOIN transactions t ON t.company_id = j.company_id AND t.journal_id = j.id "
    "CROSS JOIN transaction_lines tl ON tl.company_id = t.company_id AND tl.transaction_id = t.id "
    "JOIN ledger_accounts la ON tl.company_id = la.company_id AND tl.account_id = la.id "
    "WHERE j.company_id = ?1 AND j.journal_type = 'Opening' AND t.fiscal_year = ?2 AND t.is_posted = 1 "
    "AND t.period_number <> 0 AND la.account_type = 'ProfitLoss'";

constexpr std::string_view kProfitLossAccounts =
    "SELECT id FROM ledger_accounts WHERE company_id = ?1 AND account_type = 'ProfitLoss'";

// OR IGNORE makes the call repeatable: a second insert of the same company and id leaves the first
// description and type in place.
constexpr std::string_view kEnsureJournal =
    "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES (?1, ?2, ?3, ?4)";

// Columns are found by name, but the struct is filled by position, so the order here must follow
// the members of Stakeholder. The last three texts are nullable and stay absent when NULL.
Stakeholder stakeholder_from_row(const Row& row) {
  return Stakeholder{row.text("id"),
                     row.text("company_id"),
                     row.text("name"),
                     row.text("role"),
                     row.text("share_pct"),
                     row.opt_text("capital_account_id"),
                     row.opt_text("current_account_id"),
                     row.opt_text("interest_rate_pct"),
                     row.integer("sort_order")};
}

// The statement given must return debit_credit, amount, period_number and journal_type under these
// names. ids is the JSON array for ?3 and is passed only with a statement that has that parameter.
std::vector<BookedLine> booked_lines(Connection& conn, std::string_view sql, const std::string& company_id,
                                     std::int32_t fiscal_year, const std::optional<std::string>& ids) {
  std::vector<BookedLine> lines;
  const auto take = [&](const Row& row) {
    // The amount is NULL only when both the base amount and the amount are; it then becomes an
    // empty text, so the line is still returned.
    lines.push_back(BookedLine{row.text("debit_credit"), row.opt_text("amount").value_or(""),
                               row.integer("period_number"), row.opt_text("journal_type")});
  };
  if (ids) {
    storage::query(conn, sql, take, company_id, fiscal_year, *ids);
  } else {
    storage::query(conn, sql, take, company_id, fiscal_year);
  }
  return lines;
}

}  // namespace

std::vector<Stakeholder> list_stakeholder_rows(Connection& conn, const std::string& company_id) {
  std::vector<Stakeholder> rows;
  storage::query(conn, kListStakeholders, [&](const Row& row) { rows.push_back(stakeholder_from_row(row)); },
                 company_id);
  return rows;
}

// Both company and id must match, so an id that belongs to another company gives nothing.
std::optional<Stakeholder> find_stakeholder(Connection& conn, const std::string& company_id, const std::string& id) {
  std::optional<Stakeholder> found;
  storage::query(conn, kFindStakeholder, [&](const Row& row) { found = stakeholder_from_row(row); }, company_id, id);
  return found;
}

std::optional<std::string> find_stakeholder_by_name(Connection& conn, const std::string& company_id,
                                                    const std::string& name) {
  std::optional<std::string> found;
  // The callback runs for each row, and names may repeat within a company; the test keeps the
  // first id instead of letting later rows overwrite it.
  storage::query(
      conn, kFindStakeholderByName, [&](const Row& row) { if (!found) found = row.text("id"); }, company_id, name);
  return found;
}

void insert_stakeholder(Connection& conn, const Stakeholder& s) {
  storage::execute(conn, kInsertStakeholder, s.id, s.company_id, s.name, s.role, s.share_pct, s.capital_account_id,
                   s.current_account_id, s.interest_rate_pct, s.sort_order);
}

void update_stakeholder_row(Connection& conn, const Stakeholder& s) {
  storage::execute(conn, kUpdateStakeholder, s.id, s.company_id, s.name, s.role, s.share_pct, s.capital_account_id,
                   s.current_account_id, s.interest_rate_pct, s.sort_order);
}

bool delete_stakeholder_row(Connection& conn, const std::string& company_id, const std::string& id) {
  storage::execute(conn, kDeleteStakeholder, id, company_id);
  // The count belongs to the delete just run, so it has to be read before another statement on
  // this connection changes it.
  return conn.changes() > 0;
}

// Shares go first because their rows name stakeholders; in this order no share is left pointing at
// a deleted partner. These are two statements, so a caller that needs both or neither must hold a
// transaction.
void clear_partners(Connection& conn, const std::string& company_id) {
  storage::execute(conn, kClearShares, company_id);
  storage::execute(conn, kClearStakeholders, company_id);
}

std::vector<ProfitShareRow> list_profit_share_rows(Connection& conn, const std::string& company_id,
                                                   std::optional<std::int32_t> fiscal_year) {
  std::vector<ProfitShareRow> rows;
  // Shared by both queries below. The year is read as 64 bits and narrowed to the 32 bits of the
  // model.
  const auto take = [&](const Row& row) {
    rows.push_back(ProfitShareRow{row.integer("id"), company_id, row.text("stakeholder_id"),
                                  static_cast<std::int32_t>(row.integer("fiscal_year")), row.text("share_pct"),
                                  row.text("fixed_interest_amount"), row.opt_text("notes")});
  };
  if (fiscal_year) {
    storage::query(conn, kSharesOfYear, take, company_id, *fiscal_year);
  } else {
    storage::query(conn, kAllShares, take, company_id);
  }
  return rows;
}

// The company comes from the argument; the id and company_id inside r are not used, so a body
// cannot choose the row or the company through them.
std::int64_t upsert_profit_share(Connection& conn, const std::string& company_id, const ProfitShareRow& r) {
  return storage::query_int(conn, kUpsertShare, company_id, r.stakeholder_id, r.fiscal_year, r.share_pct,
                            r.fixed_interest_amount, r.notes);
}

bool delete_profit_share_row(Connection& conn, const std::string& company_id, std::int64_t id) {
  storage::execute(conn, kDeleteShare, id, company_id);
  return conn.changes() > 0;
}

// Writing the ids through the JSON writer escapes quotes and the like inside them. An empty list
// becomes [], for which json_each yields no rows, so the result is empty. With ["A","A"] the IN
// test still returns each line of A once.
std::vector<BookedLine> lines_on_accounts(Connection& conn, const std::string& company_id,
                                          const std::vector<std::string>& account_ids, std::int32_t fiscal_year) {
  json::Writer ids;
  ids.begin_array();
  for (const std::string& id : account_ids) ids.string(id);
  ids.end_array();
  return booked_lines(conn, kLinesOnAccounts, company_id, fiscal_year, ids.take());
}

std::vector<BookedLine> result_lines(Connection& conn, const std::string& company_id, std::int32_t fiscal_year) {
  return booked_lines(conn, kResultLines, company_id, fiscal_year, std::nullopt);
}

// Together with result_lines this splits the year's posted result lines outside period 0 without
// overlap: a period 3 line in an opening journal comes from here, one in another journal or in
// none comes from there.
std::vector<BookedLine> opening_result_lines(Connection& conn, const std::string& company_id,
                                             std::int32_t fiscal_year) {
  return booked_lines(conn, kOpeningResultLines, company_id, fiscal_year, std::nullopt);
}

std::vector<std::string> profit_loss_accounts(Connection& conn, const std::string& company_id) {
  std::vector<std::string> ids;
  // Reads by position, so id has to stay the first column of the statement.
  storage::query(conn, kProfitLossAccounts, [&](const Row& row) { ids.push_back(row.text_at(0).value_or("")); },
                 company_id);
  return ids;
}

void ensure_journal(Connection& conn, const std::string& company_id, const std::string& journal_id,
                    const std::string& description, const std::string& journal_type) {
  storage::execute(conn, kEnsureJournal, company_id, journal_id, description, journal_type);
}

}  // namespace brevanto::annual_report
