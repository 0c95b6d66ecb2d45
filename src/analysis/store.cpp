/*
 * Runs the SQL behind dimensions, values and line tags, each statement bound to the company as ?1.
 * Writes pass a payload's members as numbered parameters, and reads turn each row into a model
 * record through a callback. Single statements run on a connection acquired for the call, while
 * the counted delete and the tagging run in a database transaction, because their steps must stand
 * or fall together. Existence probes serve to name the reference that a failed write got wrong. No
 * state is held here beyond the constant statements.
 */
#include "analysis/store.h"

#include "core/clock.h"
#include "core/error.h"
#include "storage/references.h"
#include "storage/row_readers.h"

namespace brevanto::analysis {
namespace {

using storage::Connection;
using storage::execute;
using storage::query;
using storage::query_int;
using storage::Row;
using storage::SqliteStorage;

// row_to_dimension reads these columns by name, so a column renamed or dropped here must change
// there too. The code settles the order among dimensions with the same sort_order, such as the
// default 0.
constexpr std::string_view kListDimensions =
    "SELECT id, code, name, description, icon, sort_order, active, created_at, updated_at "
    "FROM analysis_dimensions WHERE company_id = ?1 ORDER BY sort_order, code";

// The parameter numbers follow the argument order of the execute call in insert_dimension. A
// column added in the middle shifts each number after it, and both places must change together.
constexpr std::string_view kInsertDimension =
    "INSERT INTO analysis_dimensions (company_id, id, code, name, description, icon, sort_order, active) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// NULL keeps code, name, sort_order and active; description and icon come with a flag each,
// so that a member given as null (cleared) and a member left out (kept) stay apart.
constexpr std::string_view kUpdateDimension =
    "UPDATE analysis_dimensions SET code = COALESCE(?3, code), name = COALESCE(?4, name), "
    "description = CASE WHEN ?5 THEN ?6 ELSE description END, icon = CASE WHEN ?7 THEN ?8 ELSE icon END, "
    "sort_order = COALESCE(?9, sort_order), active = COALESCE(?10, active), updated_at = ?11 "
    "WHERE company_id = ?1 AND id = ?2";

// With the company in the condition, an id that belongs to another company matches no row and
// counts as not found.
constexpr std::string_view kDeleteDimension = "DELETE FROM analysis_dimensions WHERE company_id = ?1 AND id = ?2";

// Two switches sit in the condition: a NULL ?2 turns the dimension filter off, and a true ?3 lets
// values of any status through. With ?2 NULL and ?3 false the list holds the active values of all
// the company's dimensions.
constexpr std::string_view kListValues =
    "SELECT id, dimension_id, code, name, description, parent_id, status, start_date, end_date, lead_user_id, "
    "budget_amount, created_at, updated_at FROM analysis_values "
    "WHERE company_id = ?1 AND (?2 IS NULL OR dimension_id = ?2) AND (?3 OR status = 'active') ORDER BY code";

// The status is not among the columns, so a new value takes the table's default whatever the
// caller sends.
constexpr std::string_view kInsertValue =
    "INSERT INTO analysis_values (company_id, id, dimension_id, code, name, description, parent_id, start_date, "
    "end_date, lead_user_id, budget_amount) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// As kUpdateDimension: NULL keeps code, name and status; the six clearable columns have a flag.
constexpr std::string_view kUpdateValue =
    "UPDATE analysis_values SET code = COALESCE(?3, code), name = COALESCE(?4, name), "
    "description = CASE WHEN ?5 THEN ?6 ELSE description END, "
    "parent_id = CASE WHEN ?7 THEN ?8 ELSE parent_id END, status = COALESCE(?9, status), "
    "start_date = CASE WHEN ?10 THEN ?11 ELSE start_date END, end_date = CASE WHEN ?12 THEN ?13 ELSE end_date END, "
    "lead_user_id = CASE WHEN ?14 THEN ?15 ELSE lead_user_id END, "
    "budget_amount = CASE WHEN ?16 THEN ?17 ELSE budget_amount END, updated_at = ?18 "
    "WHERE company_id = ?1 AND id = ?2";

// Counts over all transactions of the company, since one tag anywhere is enough to keep the value
// from being deleted.
constexpr std::string_view kCountValueTags =
    "SELECT COUNT(*) FROM transaction_line_analysis WHERE company_id = ?1 AND value_id = ?2";

constexpr std::string_view kDeleteValue = "DELETE FROM analysis_values WHERE company_id = ?1 AND id = ?2";

// The three probes share one shape, the company as ?1 and the id as ?2, because naming_references
// takes them interchangeably beside a member name and its value.
constexpr std::string_view kTransactionExists = "SELECT 1 FROM transactions WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kDimensionExists = "SELECT 1 FROM analysis_dimensions WHERE company_id = ?1 AND id = ?2";
constexpr std::string_view kValueExists = "SELECT 1 FROM analysis_values WHERE company_id = ?1 AND id = ?2";

// The keys guard the transaction, the dimension and the value, but not that the value is one of
// the dimension's: the SELECT yields no row for a value of the company that belongs to another
// dimension. An unknown value or dimension still yields the row, so that its key refuses it.
constexpr std::string_view kTagLine =
    "INSERT OR REPLACE INTO transaction_line_analysis (company_id, transaction_id, line_nr, dimension_id, value_id) "
    "SELECT ?1, ?2, ?3, ?4, ?5 WHERE NOT EXISTS "
    "(SELECT 1 FROM analysis_values WHERE company_id = ?1 AND id = ?5 AND dimension_id <> ?4) "
    "OR NOT EXISTS (SELECT 1 FROM analysis_dimensions WHERE company_id = ?1 AND id = ?4)";

// Transaction, line and dimension are enough to find the tag, as a line holds one value per
// dimension.
constexpr std::string_view kUntagLine =
    "DELETE FROM transaction_line_analysis "
    "WHERE company_id = ?1 AND transaction_id = ?2 AND line_nr = ?3 AND dimension_id = ?4";

// Codes and names are joined in from the current rows and not kept in the tag, so a renamed
// dimension or value shows its new name on old lines as well. The joins repeat the company, which
// keeps an equal id in another company out.
constexpr std::string_view kLineTags =
    "SELECT t.dimension_id, d.code AS dimension_code, d.name AS dimension_name, t.value_id, v.code AS value_code, "
    "v.name AS value_name FROM transaction_line_analysis t "
    "JOIN analysis_dimensions d ON d.company_id = t.company_id AND d.id = t.dimension_id "
    "JOIN analysis_values v ON v.company_id = t.company_id AND v.id = t.value_id "
    "WHERE t.company_id = ?1 AND t.transaction_id = ?2 AND t.line_nr = ?3 ORDER BY d.sort_order, d.code";

// As kLineTags without the line condition: the line number becomes a column and leads the order,
// so the tags of one line come out next to each other.
constexpr std::string_view kTransactionLineTags =
    "SELECT t.line_nr, t.dimension_id, d.code AS dimension_code, d.name AS dimension_name, d.icon AS dimension_icon, "
    "t.value_id, v.code AS value_code, v.name AS value_name FROM transaction_line_analysis t "
    "JOIN analysis_dimensions d ON d.company_id = t.company_id AND d.id = t.dimension_id "
    "JOIN analysis_values v ON v.company_id = t.company_id AND v.id = t.value_id "
    "WHERE t.company_id = ?1 AND t.transaction_id = ?2 ORDER BY t.line_nr, d.sort_order, d.code";

// One statement, so the two numbers agree; both come from the (company_id, value_id) index.
constexpr std::string_view kValueUsage =
    "SELECT COUNT(DISTINCT transaction_id), COUNT(*) FROM transaction_line_analysis "
    "WHERE company_id = ?1 AND value_id = ?2";

// The initialisers are positional and must keep the order in which Dimension declares its members.
// Several neighbours are strings, so two swapped ones would still compile.
Dimension row_to_dimension(const Row& row) {
  return Dimension{row.text("id"),         row.text("code"),
                   row.text("name"),       row.opt_text("description"),
                   row.opt_text("icon"),   row.integer("sort_order"),
                   row.integer("active") != 0, row.text("created_at"),
                   row.text("updated_at")};
}

// Positional like row_to_dimension. Status is passed on as the stored text, while dates and the
// budget go through the storage readers, which take the column's name as well as the row.
Value row_to_value(const Row& row) {
  return Value{row.text("id"),           row.text("dimension_id"),    row.text("code"),
               row.text("name"),         row.opt_text("description"), row.opt_text("parent_id"),
               row.text("status"),       storage::stored_opt_date(row, "start_date"),
               storage::stored_opt_date(row, "end_date"), row.opt_text("lead_user_id"),
               storage::stored_opt_decimal(row, "budget_amount"), row.text("created_at"),
               row.text("updated_at")};
}

// The time an update stamps, in RFC 3339 (the rows' defaults are SQLite's own form).
std::string update_stamp() { return core::format_rfc3339_utc(core::now()); }

}  // namespace

std::vector<Dimension> list_dimensions(const SqliteStorage& storage, const std::string& company_id) {
  std::vector<Dimension> dimensions;
  // The acquired connection is a temporary that lives to the end of the full statement, so it is
  // held until the last row has been read.
  query(*storage.acquire(), kListDimensions, [&](const Row& row) { dimensions.push_back(row_to_dimension(row)); },
        company_id);
  return dimensions;
}

void insert_dimension(const SqliteStorage& storage, const std::string& company_id, const std::string& id,
                      const DimensionPayload& d) {
  execute(*storage.acquire(), kInsertDimension, company_id, id, d.code, d.name, d.description, d.icon, d.sort_order,
          d.active);
}

void update_dimension(const SqliteStorage& storage, const std::string& company_id, const UpdateDimensionPayload& c) {
  // For description and icon the flag and the value travel as a pair. A body with "icon": null
  // gives a true flag and no value, so the CASE writes NULL; a body without icon gives a false
  // flag and the old icon stays. An empty code or name optional binds as NULL, which COALESCE
  // turns into the old value.
  execute(*storage.acquire(), kUpdateDimension, company_id, c.id, c.code, c.name, c.description.given,
          c.description.value, c.icon.given, c.icon.value, c.sort_order, c.active, update_stamp());
}

bool delete_dimension(const SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  // The connection is kept in a variable because the change count belongs to the connection that
  // ran the delete; a second acquire might give another one.
  auto conn = storage.acquire();
  execute(*conn, kDeleteDimension, company_id, id);
  // SQLite's count leaves out rows removed by foreign key actions, so this tells whether the
  // dimension itself was there, not how many values went with it.
  return conn->changes() > 0;
}

std::vector<Value> list_values(const SqliteStorage& storage, const std::string& company_id, const OptText& dimension_id,
                               bool include_archived) {
  // An empty id is turned into no id and binds as NULL, which lists all dimensions. Bound as it
  // stands, it would be compared with dimension_id like a real id.
  const OptText dimension = dimension_id && !dimension_id->empty() ? dimension_id : std::nullopt;
  std::vector<Value> values;
  query(*storage.acquire(), kListValues, [&](const Row& row) { values.push_back(row_to_value(row)); }, company_id,
        dimension, include_archived);
  return values;
}

void insert_value(const SqliteStorage& storage, const std::string& company_id, const std::string& id,
                  const ValuePayload& v) {
  auto conn = storage.acquire();
  // The insert runs inside naming_references, so that an unknown dimension is reported as
  // "dimension_id" with the value given instead of SQLite's general foreign key text.
  storage::naming_references(*conn, company_id, {{"dimension_id", v.dimension_id, kDimensionExists}}, [&] {
    execute(*conn, kInsertValue, company_id, id, v.dimension_id, v.code, v.name, v.description, v.parent_id,
            v.start_date, v.end_date, v.lead_user_id, v.budget_amount);
  });
}

void update_value(const SqliteStorage& storage, const std::string& company_id, const UpdateValuePayload& c) {
  // The arguments must keep the order of kUpdateValue's numbers: flag and value pairs at ?5 to ?8,
  // the status alone at ?9, then pairs from ?10 to ?17 and the time stamp at ?18. The number of
  // changed rows is not looked at, so an unknown id passes silently.
  execute(*storage.acquire(), kUpdateValue, company_id, c.id, c.code, c.name, c.description.given,
          c.description.value, c.parent_id.given, c.parent_id.value, c.status, c.start_date.given,
          c.start_date.value, c.end_date.given, c.end_date.value, c.lead_user_id.given, c.lead_user_id.value,
          c.budget_amount.given, c.budget_amount.value, update_stamp());
}

ValueDeletion delete_unused_value(const SqliteStorage& storage, const std::string& company_id, const std::string& id) {
  // Count and delete share the transaction's connection. Acquiring another one inside would take
  // the delete out of the lock that makes the count hold.
  return storage::with_transaction(storage, nullptr, [&](Connection& conn) {
    // An unknown value has no tags either, so it passes this test and shows up below as a delete
    // that changed nothing.
    if (query_int(conn, kCountValueTags, company_id, id) > 0) return ValueDeletion::InUse;
    execute(conn, kDeleteValue, company_id, id);
    return conn.changes() > 0 ? ValueDeletion::Deleted : ValueDeletion::NotFound;
  });
}

void tag_lines(const SqliteStorage& storage, const std::string& company_id, std::span<const TagBatchItem> tags,
               std::string_view list_member) {
  // An empty list has nothing to write, so it returns before a transaction is opened.
  if (tags.empty()) return;
  storage::with_transaction(storage, nullptr, [&](Connection& conn) {
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const TagBatchItem& tag = tags[i];
      // The prefix carries its index, counted from 0, and the dot, so the names below need only be
      // appended. Without a list member it is empty and the plain member name remains.
      const std::string member =
          list_member.empty() ? std::string() : std::string(list_member) + "[" + std::to_string(i) + "].";
      storage::naming_references(conn, company_id,
                                 {{member + "transaction_id", std::to_string(tag.transaction_id), kTransactionExists},
                                  {member + "dimension_id", tag.dimension_id, kDimensionExists},
                                  {member + "value_id", tag.value_id, kValueExists}},
                                 [&] {
                                   // REPLACE removes the row that conflicts on the table's key
                                   // before inserting, so tagging again with another value moves
                                   // the line. Two items in one list for the same line and
                                   // dimension leave the later one.
                                   execute(conn, kTagLine, company_id, tag.transaction_id, tag.line_nr,
                                           tag.dimension_id, tag.value_id);
                                 });
      // The insert changes nothing only when its SELECT yields no row. Take a value of dimension A
      // tagged under an existing dimension B: the first NOT EXISTS fails because the value has
      // another dimension, the second because B exists. The keys raise no error in that case, so
      // it is refused here, and the throw leaves the transaction, which undoes the earlier items.
      if (conn.changes() == 0) throw storage::invalid_reference(member + "value_id", tag.value_id);
    }
  });
}

void untag_line(const SqliteStorage& storage, const std::string& company_id, std::int64_t transaction_id,
                std::int64_t line_nr, const std::string& dimension_id) {
  execute(*storage.acquire(), kUntagLine, company_id, transaction_id, line_nr, dimension_id);
}

std::vector<LineTag> line_tags(const SqliteStorage& storage, const std::string& company_id,
                               std::int64_t transaction_id, std::int64_t line_nr) {
  std::vector<LineTag> tags;
  // No matching tag means the callback never runs, so an unknown transaction or line gives an
  // empty list and no error.
  query(
      *storage.acquire(), kLineTags,
      [&](const Row& row) {
        tags.push_back(LineTag{row.text("dimension_id"), row.text("dimension_code"), row.text("dimension_name"),
                               row.text("value_id"), row.text("value_code"), row.text("value_name")});
      },
      company_id, transaction_id, line_nr);
  return tags;
}

std::vector<TransactionLineTag> transaction_line_tags(const SqliteStorage& storage, const std::string& company_id,
                                                      std::int64_t transaction_id) {
  std::vector<TransactionLineTag> tags;
  query(
      *storage.acquire(), kTransactionLineTags,
      [&](const Row& row) {
        // An icon that is no text (a blob) shows as none.
        const OptText icon = row.type("dimension_icon") == storage::ColumnType::Text
                                 ? row.opt_text("dimension_icon")
                                 : std::nullopt;
        tags.push_back(TransactionLineTag{row.integer("line_nr"), row.text("dimension_id"),
                                          row.text("dimension_code"), row.text("dimension_name"), icon,
                                          row.text("value_id"), row.text("value_code"), row.text("value_name")});
      },
      company_id, transaction_id);
  return tags;
}

ValueUsage value_usage(const SqliteStorage& storage, const std::string& company_id, const std::string& value_id) {
  ValueUsage usage;
  query(
      *storage.acquire(), kValueUsage,
      [&](const Row& row) { usage = ValueUsage{row.integer_at(0), row.integer_at(1)}; }, company_id, value_id);
  return usage;
}

}  // namespace brevanto::analysis
