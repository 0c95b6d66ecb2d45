#include "api/routes/journals/routes.h"

#include "api/routes/journals/handlers.h"
#include "api/routes/journals/records.h"
#include "journal/batch_wire.h"
#include "journal/booking_wire.h"
#include "journal/bulk_wire.h"
#include "journal/import_wire.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"
#include "json/writer.h"

namespace brevanto::api {
namespace {

// A bridge statement is a small workbook; the reader bounds what it unpacks from it.
constexpr std::size_t kWorkbookBodyLimit = 10 * 1024 * 1024;

}  // namespace

RouteGroup journals_routes() {
  RouteGroup group;
  group.get("/", kMember, journal_list, reads<json::CompanyQuery>())
      .post("/", needs("journal.manage"), journal_create, reads<core::Journal>())
      .put("/update", needs("journal.manage"), journal_update, reads<core::Journal>())
      .del("/delete", needs("journal.manage"), journal_delete, reads<json::IdCompanyQuery<json::OptText>>())
      .post("/book", needs("booking.create"), book_journal_entry, reads<BookQuery, journal::BookingBody>())
      .post("/book-batch", needs("booking.create"), book_batch, reads<journal::BatchBody>())
      .post("/import-entries", needs("booking.create"), import_journal_entries, reads<journal::ImportEntriesBody>())
      .route("POST", "/parse-saldibalans", kMember, parse_saldibalans, kWorkbookBodyLimit, {},
             reads<>({file_part("file"), text_part("config")}));
  return group;
}

RouteGroup transactions_routes() {
  RouteGroup group;
  group.get("/", kMember, transaction_list, reads<TransactionListQuery>())
      .get("/get", kMember, transaction_detail, reads<json::IdCompanyQuery<std::optional<std::int64_t>>>())
      .get("/pdf", kMember, transaction_pdf, reads<json::IdCompanyQuery<std::optional<std::int64_t>>>())
      .put("/update", needs("booking.update"), update_booking, reads<journal::BookingBody>())
      .del("/delete", needs("booking.delete"), delete_booking, reads<json::IdCompanyQuery<std::optional<std::int64_t>>>())
      .post("/reverse", needs("booking.reverse"), reverse_booking, reads<ReverseBody>())
      .post("/quick-book", needs("booking.create"), quick_book, reads<QuickBookBody>())
      .post("/review", needs("booking.review"), review_transaction, reads<ReviewBody>())
      .post("/bulk", kMember, bulk_update_transactions, reads<journal::TransactionBulkBody>());
  return group;
}

}  // namespace brevanto::api
