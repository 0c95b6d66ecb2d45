// The ledger card of one account: the posted lines booked on it in a fiscal year, in booking
// order, each with the journal, date and description of its transaction. A page query and a
// count query, one after the other; an account that does not exist has no lines.

#include <algorithm>
#include <limits>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/routes/ledger/handlers.h"
#include "api/routes/ledger/queries.h"
#include "json/writer.h"

namespace brevanto::api::ledger_handlers {
namespace {

constexpr std::string_view kFromWhere =
    " FROM transaction_lines tl JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
    "WHERE tl.company_id = ?1 AND tl.account_id = ?2 AND t.fiscal_year = ?3 AND t.is_posted = 1";

const std::string kPage = "SELECT tl.transaction_id, tl.line_nr, t.journal_id, t.date AS tx_date, "
                          "t.description AS tx_desc, tl.description, tl.amount, tl.debit_credit, tl.relation_id, "
                          "tl.doc_ref" + std::string(kFromWhere) +
                          " ORDER BY t.date, t.id, tl.line_nr LIMIT ?4 OFFSET ?5";

const std::string kCount = "SELECT COUNT(*)" + std::string(kFromWhere);

void text(json::Writer& w, std::string_view name, const storage::Row& row, std::string_view column) {
  w.key(name);
  w.string(row.text(column));
}

void text_or_null(json::Writer& w, std::string_view name, const storage::Row& row, std::string_view column) {
  w.key(name);
  if (auto value = row.opt_text(column)) {
    w.string(*value);
  } else {
    w.null();
  }
}

void write_entry(json::Writer& w, const storage::Row& row) {
  w.begin_object();
  w.key("transaction_id");
  w.integer(row.integer("transaction_id"));
  w.key("line_nr");
  w.integer(row.integer("line_nr"));
  text(w, "journal_id", row, "journal_id");
  text(w, "date", row, "tx_date");
  text(w, "tx_description", row, "tx_desc");
  text(w, "description", row, "description");
  text(w, "amount", row, "amount");  // the stored text, in the line's own currency
  text(w, "debit_credit", row, "debit_credit");
  text_or_null(w, "relation_id", row, "relation_id");
  text_or_null(w, "doc_ref", row, "doc_ref");
  w.end_object();
}

}  // namespace

Reply list_account_entries(RequestContext& ctx) {
  const auto q = query<LedgerEntriesQuery>(ctx);
  const std::string account = q.id.value_or("");
  const std::int32_t year = q.fiscal_year.value_or(kDefaultFiscalYear);
  const std::uint32_t page = q.page.value_or(1);
  const std::uint32_t per_page = q.per_page.value_or(kDefaultPerPage);
  // Page 0 lies before the first row; the offset is not cut to 32 bits, so a far page is empty.
  const core::ListParams params{std::nullopt, std::nullopt, page, page == 0 ? 0 : per_page};
  const std::uint64_t offset =
      std::min<std::uint64_t>(params.offset(), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));

  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  auto conn = ctx.app().storage.acquire();
  storage::query(*conn, kPage, [&](const storage::Row& row) { write_entry(w, row); }, ctx.company, account, year,
                 params.per_page, offset);
  w.end_array();
  w.key("total");
  w.integer(storage::query_int(*conn, kCount, ctx.company, account, year));
  w.key("page");
  w.unsigned_integer(page);
  w.key("per_page");
  w.unsigned_integer(per_page);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api::ledger_handlers
