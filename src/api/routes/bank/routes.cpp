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

RouteGroup bank_routes() {
  RouteGroup group;
  group.form_upload("/parse", needs("bank.import"), parse_bank_statement, kStatementBodyLimit,
                    statement_import_company, reads<BankParseQuery>({file_part("file")}).refuses(422));
  group.post("/book", needs("booking.create"), book_bank_entries, reads<bank::BookRequest>())
      .get("/profiles", kAnyUser, list_bank_profiles)
      .post("/profiles", needs_installation("admin.settings"), save_bank_profile, reads<bank::SaveProfileBody>())
      .del("/profiles/delete", needs_installation("admin.settings"), delete_bank_profile, reads<json::IdQuery<std::optional<std::string>>>())
      .get("/open-items", kMember, list_open_items, reads<bank::OpenItemsQuery>())
      .get("/open-items/summary", kMember, open_items_summary, reads<bank::OpenItemsQuery>())
      .get("/staging", kMember, list_staging_lines, reads<json::CompanyQuery>())
      .get("/staging/count", kMember, count_staging_lines, reads<json::CompanyQuery>())
      .post("/staging/dismiss", needs("booking.review"), dismiss_staging_lines, reads<bank::StagingDismissBody>());
  return group;
}

}  // namespace brevanto::api
