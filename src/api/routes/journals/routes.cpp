#include "api/routes/journals/routes.h"

#include "api/routes/journals/handlers.h"
#include "json/writer.h"

namespace brevanto::api {
namespace {

// A bridge statement is a small workbook; the reader bounds what it unpacks from it.
constexpr std::size_t kWorkbookBodyLimit = 10 * 1024 * 1024;

}  // namespace

RouteGroup journals_routes() {
  RouteGroup group;
  group.get("/", kMember, journal_list)
      .post("/", needs("journal.manage"), journal_create)
      .put("/update", needs("journal.manage"), journal_update)
      .del("/delete", needs("journal.manage"), journal_delete)
      .post("/book", needs("booking.create"), book_journal_entry)
      .post("/book-batch", needs("booking.create"), book_batch)
      .post("/import-entries", needs("booking.create"), import_journal_entries)
      .route("POST", "/parse-saldibalans", kMember, parse_saldibalans, kWorkbookBodyLimit);
  return group;
}

RouteGroup transactions_routes() {
  RouteGroup group;
  group.get("/", kMember, transaction_list)
      .get("/get", kMember, transaction_detail)
      .get("/pdf", kMember, transaction_pdf)
      .put("/update", needs("booking.update"), update_booking)
      .del("/delete", needs("booking.delete"), delete_booking)
      .post("/reverse", needs("booking.reverse"), reverse_booking)
      .post("/quick-book", needs("booking.create"), quick_book)
      .post("/review", needs("booking.review"), review_transaction)
      .post("/bulk", kMember, bulk_update_transactions);
  return group;
}

}  // namespace brevanto::api
