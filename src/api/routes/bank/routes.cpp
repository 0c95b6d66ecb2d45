/*
 * Builds the route table for bank statements, booking, open items, import profiles and the staging
 * inbox. Each entry joins a path to the right it needs, its handler and its API description. The
 * statement upload also carries a size limit and a check of its own, since its body can be large.
 */
#include "api/routes/bank/routes.h"

#include "api/routes/bank/handlers.h"
#include "api/routes/bank/records.h"
#include "bank/open_items.h"
#include "bank/wire.h"
#include "json/shared_queries.h"

namespace brevanto::api {

// A year's statement of a busy account runs to tens of megabytes; the form's framing comes on
// top. The refusal of a larger one is the JSON error reply the client shows. Only a caller who
// may import statements sends that much.
constexpr std::size_t kStatementBodyLimit = 64 * 1024 * 1024 + 64 * 1024;

// The record types named in a description are those its handler reads and answers with, so a
// change of either has to be made in both places.
RouteGroup bank_routes() {
  RouteGroup group;
  // The limit comes to 67108864 + 65536 = 67174400 bytes. statement_import_company is handed over
  // as the check for the upload, and parse_bank_statement calls it again to learn the company.
  group.form_upload("/parse", needs("bank.import"), parse_bank_statement, kStatementBodyLimit,
                    statement_import_company,
                    operation("readBankStatement", "Read an uploaded bank statement, stage its new lines and match them")
                        .reads<BankParseQuery>({file_part("file")})
                        .answers<bank::BankStatementFile>()
                        .refuses(422));
  // Reads of a company's data take kMember, and writes take a named right that the handler checks
  // again for the company it settles on, which for booking and dismissing can come from the body.
  // Profiles belong to no company: any user may list them, but changing them takes the
  // installation-wide right. A right changed here must be changed in the handler too.
  group
      .post("/book", needs("booking.create"), book_bank_entries,
            operation("bookBankEntries", "Book bank lines, each on its counter account or the invoices it settles")
                .reads<bank::BookRequest>()
                .answers<bank::EntriesBooked>()
                .refuses(403, "a line's date is in a closed period or year (error.period_closed)")
                .refuses(422, "an amount or date the books cannot take (error.amount.*, error.date.*)"))
      .get("/profiles", kAnyUser, list_bank_profiles,
           operation("listBankProfiles", "List the installation's bank import profiles").answers<bank::BankProfileList>())
      .post("/profiles", needs_installation("admin.settings"), save_bank_profile,
            operation("saveBankProfile", "Add or replace a bank import profile of the installation")
                .reads<bank::SaveProfileBody>()
                .answers<bank::BankProfileSaved>()
                .refuses(401, kSessionOnly))
      .del("/profiles/delete", needs_installation("admin.settings"), delete_bank_profile,
           operation("deleteBankProfile", "Delete a bank import profile of the installation")
               .reads<json::IdQuery<std::optional<std::string>>>()
               .answers<json::StatusReply<"deleted">>()
               .refuses(401, kSessionOnly))
      .get("/open-items", kMember, list_open_items,
           operation("listOpenItems", "List the invoices not yet settled, latest first")
               .reads<bank::OpenItemsQuery>()
               .answers<bank::OpenItemsList>())
      .get("/open-items/summary", kMember, open_items_summary,
           operation("summarizeOpenItems", "Total the invoices not yet settled per relation")
               .reads<bank::OpenItemsQuery>()
               .answers<bank::OpenItemsSummary>())
      .get("/staging", kMember, list_staging_lines,
           operation("listStagedBankLines", "List the bank lines waiting to be booked")
               .reads<json::CompanyQuery>()
               .answers<bank::StagingLineList>())
      .get("/staging/count", kMember, count_staging_lines,
           operation("countStagedBankLines", "Count the bank lines waiting to be booked")
               .reads<json::CompanyQuery>()
               .answers<bank::StagingCount>())
      .post("/staging/dismiss", needs("booking.review"), dismiss_staging_lines,
            operation("dismissStagedBankLines", "Put waiting bank lines aside")
                .reads<bank::StagingDismissBody>()
                .answers<bank::StagingDismissed>());
  return group;
}

}  // namespace brevanto::api
