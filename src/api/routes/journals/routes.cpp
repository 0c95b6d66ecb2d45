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
  group.get("/", journal_list)
      .post("/", journal_create)
      .put("/update", journal_update)
      .del("/delete", journal_delete)
      .post("/book", book_journal_entry)
      .post("/book-batch", book_batch)
      .post("/import-entries", import_journal_entries)
      .route("POST", "/parse-saldibalans", parse_saldibalans, kWorkbookBodyLimit);
  return group;
}

RouteGroup transactions_routes() {
  RouteGroup group;
  group.get("/", transaction_list)
      .get("/get", transaction_detail)
      .get("/pdf", transaction_pdf)
      .put("/update", update_booking)
      .del("/delete", delete_booking)
      .post("/reverse", reverse_booking)
      .post("/quick-book", quick_book)
      .post("/review", review_transaction)
      .post("/bulk", bulk_update_transactions);
  return group;
}

}  // namespace brevanto::api
