/*
 * Builds the two route tables for journals and for bookings. A row ties a method and path to an
 * access rule, a handler and an operation() description of what the request reads, answers and
 * refuses. Where one request can end in different ways, the row names several answer types:
 * "/book" gives Booked or DuplicateWarning. The types repeat what the handlers use, as with
 * TransactionListQuery here and in transaction_list, so a change of a handler's input or reply has
 * to be made in both places.
 */
#include "api/routes/journals/routes.h"

#include "api/routes/journals/handlers.h"
#include "api/routes/journals/records.h"
#include "approvals/wire.h"
#include "bank/brugstaat/wire.h"
#include "journal/batch_wire.h"
#include "journal/booking_wire.h"
#include "journal/bulk_wire.h"
#include "journal/import_wire.h"
#include "journal/wire.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"
#include "json/shared_replies.h"

namespace brevanto::api {
namespace {

// A bridge statement is a small workbook; the reader bounds what it unpacks from it.
constexpr std::size_t kWorkbookBodyLimit = 10 * 1024 * 1024;

}  // namespace

// Managing a journal asks "journal.manage", while the three booking routes ask "booking.create".
// "/book" declares refusals for a closed period, repeated line numbers and bad values;
// "/book-batch" declares none of these, since its rows are reported one by one inside BatchReply.
// "/import-entries" tests the whole set first but then books entry by entry, so a partly posted
// result is a regular answer beside created and refused.
RouteGroup journals_routes() {
  RouteGroup group;
  // The last row goes through route() because it passes a body limit of its own, 10 * 1024 * 1024
  // = 10485760 bytes. It reads form parts instead of a JSON body, and parse_saldibalans answers a
  // workbook it cannot read with SheetUnread, which is why that type stands among the answers.
  group
      .get("/", kMember, journal_list,
           operation("listJournals", "List the company's journals")
               .reads<json::CompanyQuery>()
               .answers<std::vector<core::Journal>>())
      .post("/", needs("journal.manage"), journal_create,
            operation("createJournal", "Create a journal, or hold its creation for approval")
                .reads<core::Journal>()
                .answers<json::Created, approvals::PendingApproval>()
                .refuses(409, "a journal of that id exists (error.already_exists)"))
      .put("/update", needs("journal.manage"), journal_update,
           operation("updateJournal", "Change a journal's description and type")
               .reads<core::Journal>()
               .answers<json::StatusReply<"updated">>())
      .del("/delete", needs("journal.manage"), journal_delete,
           operation("deleteJournal", "Delete a journal that no booking uses")
               .reads<json::IdCompanyQuery<json::OptText>>()
               .answers<json::StatusReply<"deleted">>())
      .post("/book", needs("booking.create"), book_journal_entry,
            operation("bookJournalEntry", "Book a journal entry, unless it looks like an earlier one")
                .reads<BookQuery, journal::BookingBody>()
                .answers<journal::Booked, journal::DuplicateWarning>()
                .refuses(403, "the entry's period is closed (error.period_closed)")
                .refuses(409, "two lines of one number (error.already_exists)")
                .refuses(422, "an amount, date or rate the books cannot take, or a period that is not the date's"))
      .post("/book-batch", needs("booking.create"), book_batch,
            operation("bookBatch", "Book simple rows one by one, each reported on its own")
                .reads<journal::BatchBody>()
                .answers<journal::BatchReply>())
      .post("/import-entries", needs("booking.create"), import_journal_entries,
            operation("importJournalEntries", "Test prepared entries as a whole, then book them one by one")
                .reads<journal::ImportEntriesBody>()
                .answers<journal::ImportCreated, journal::ImportPartlyPosted, journal::ImportRefusedReply>())
      .route("POST", "/parse-saldibalans", kMember, parse_saldibalans, kWorkbookBodyLimit, {},
             operation("parseBridgeStatement", "Read a bridge statement workbook and propose its entries")
                 .reads<>({file_part("file"), text_part("config")})
                 .answers<brugstaat::SheetRead, brugstaat::SheetUnread>());
  return group;
}

// Paths here are relative to the bookings group. The rows that take a booking's id from the query
// declare it as an optional integer; transaction_detail turns a missing id into 0 before the
// lookup. "/update" names "booking.update" here, and update_booking checks the same key again for
// the company it settles from the body, so the two strings must stay equal.
RouteGroup transactions_routes() {
  RouteGroup group;
  // The closed-period refusals look at different dates: "/update" and "/delete" at the booking's
  // own period, "/quick-book" at the date given, "/reverse" at today's. A March booking reversed
  // in June is thus refused when June is closed. "/pdf" declares its content type with sends()
  // because its reply is a document and not a JSON record.
  group
      .get("/", kMember, transaction_list,
           operation("listBookings", "List a page of the company's bookings, filtered and sorted")
               .reads<TransactionListQuery>()
               .answers<core::PaginatedResult<core::Transaction>>())
      .get("/get", kMember, transaction_detail,
           operation("getBooking", "One booking with its review state")
               .reads<json::IdCompanyQuery<std::optional<std::int64_t>>>()
               .answers<journal::BookingDetail>())
      .get("/pdf", kMember, transaction_pdf,
           operation("getBookingPdf", "One booking as a PDF document, shown inline")
               .reads<json::IdCompanyQuery<std::optional<std::int64_t>>>()
               .sends({"application/pdf"}))
      .put("/update", needs("booking.update"), update_booking,
           operation("updateBooking", "Change a booking, or hold the change for approval")
               .reads<journal::BookingBody>()
               .answers<journal::BookingChanged>()
               .refuses(403, "the booking's period is closed (error.period_closed)")
               .refuses(409, "two lines of one number (error.already_exists)")
               .refuses(404)
               .refuses(422, "an amount, date or rate the books cannot take, or a period that is not the date's"))
      .del("/delete", needs("booking.delete"), delete_booking,
           operation("deleteBooking", "Delete a booking outside a closed period")
               .reads<json::IdCompanyQuery<std::optional<std::int64_t>>>()
               .answers<json::StatusReply<"deleted">>()
               .refuses(401, "a request made with an API key: the route needs a session (error.auth.invalid_session)")
               .refuses(403, "the booking's period is closed (error.period_closed)"))
      .post("/reverse", needs("booking.reverse"), reverse_booking,
            operation("reverseBooking", "Book the reversal of a booking")
                .reads<ReverseBody>()
                .answers<journal::Reversal>()
                .refuses(403, "today's period is closed (error.period_closed)")
                .refuses(404))
      .post("/quick-book", needs("booking.create"), quick_book,
            operation("quickBook", "Book a sale or purchase from one gross amount")
                .reads<QuickBookBody>()
                .answers<journal::QuickBooked>()
                .refuses(403, "the date's period is closed (error.period_closed)")
                .refuses(422, "an amount or date the books cannot take"))
      .post("/review", needs("booking.review"), review_transaction,
            operation("reviewBooking", "Set a booking's review state")
                .reads<ReviewBody>()
                .answers<journal::ReviewSet>()
                .refuses(404))
      .post("/bulk", kMember, bulk_update_transactions,
            operation("reviewBookings", "Set the review state of many bookings, or delete them")
                .reads<journal::TransactionBulkBody>()
                .answers<journal::BulkReply>()
                .refuses(401, "a delete made with an API key: it needs a session (error.auth.invalid_session)"));
  return group;
}

}  // namespace brevanto::api
