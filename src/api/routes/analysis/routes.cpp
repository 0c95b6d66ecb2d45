/*
 * Builds the table of the analysis routes, where each entry joins a path, an access rule, a
 * handler and a description of what the operation reads, answers and refuses. Reads are open to
 * kMember, and writes ask for "analysis.manage". The handlers name their query and body types
 * themselves when they extract them, so a type changed in a handler must be changed in its entry
 * too. Writes list json::CompanyQuery beside their body because the handlers read the query string
 * as well.
 */
#include "api/routes/analysis/routes.h"

#include "analysis/wire.h"
#include "api/routes/analysis/handlers.h"
#include "api/routes/analysis/queries.h"
#include "json/shared_bodies.h"
#include "json/shared_queries.h"
#include "json/shared_replies.h"

namespace brevanto::api {
namespace {

// Shared by the create and the update of a value, so both describe their 422 in the same words.
// The error keys in the text are what tell a refused date from a refused amount, as the status is
// the same for both.
constexpr std::string_view kUntakenValue = "a date or budget the books cannot take (error.date.*, error.amount.*)";

}  // namespace

// The using-directive lets the table name the handlers without their namespace. The paths are
// relative to the group, so "/values/update" is served below "/api/v1/analysis".
RouteGroup analysis_routes() {
  using namespace analysis_handlers;
  // No path here carries an id: updates and deletes are POSTs to paths of their own, and the
  // deletes take json::IdPayload as their body. The access rule in an entry does not replace
  // managed_company in the handler, because the body may name another company than the query does
  // and the permission has to hold in the company that is written. The text given to StatusReply
  // is part of its type, so StatusReply<"tagged"> in an entry must match the one that the handler
  // returns.
  RouteGroup group;
  group
      .get("/dimensions", kMember, list_dimensions,
           operation("listDimensions", "List the company's analysis dimensions")
               .reads<json::CompanyQuery>()
               .answers<analysis::DimensionList>())
      .post("/dimensions", needs("analysis.manage"), create_dimension,
            operation("createDimension", "Add an analysis dimension")
                .reads<json::CompanyQuery, analysis::DimensionPayload>()
                .answers<json::IdCreated>()
                .refuses(409, "the company has a dimension of that code (error.already_exists)"))
      .post("/dimensions/update", needs("analysis.manage"), update_dimension,
            operation("updateDimension", "Change the members of a dimension that the body gives")
                .reads<json::CompanyQuery, analysis::UpdateDimensionPayload>()
                .answers<json::StatusReply<"updated">>()
                .refuses(409, "the company has another dimension of that code (error.already_exists)"))
      .post("/dimensions/delete", needs("analysis.manage"), delete_dimension,
            operation("deleteDimension", "Delete a dimension and its values while no line carries them")
                .reads<json::CompanyQuery, json::IdPayload>()
                .answers<json::StatusReply<"deleted">>()
                .refuses(404))
      .get("/values", kMember, list_values,
           operation("listDimensionValues", "List the values of the dimensions, or of one")
               .reads<DimensionValuesQuery>()
               .answers<analysis::ValueList>())
      .post("/values", needs("analysis.manage"), create_value,
            operation("createDimensionValue", "Add a value to a dimension")
                .reads<json::CompanyQuery, analysis::ValuePayload>()
                .answers<json::IdCreated>()
                .refuses(409, "the dimension has a value of that code (error.already_exists)")
                .refuses(422, kUntakenValue))
      .post("/values/update", needs("analysis.manage"), update_value,
            operation("updateDimensionValue", "Change the members of a value that the body gives")
                .reads<json::CompanyQuery, analysis::UpdateValuePayload>()
                .answers<json::StatusReply<"updated">>()
                .refuses(409, "the dimension has another value of that code (error.already_exists)")
                .refuses(422, kUntakenValue))
      .post("/values/delete", needs("analysis.manage"), delete_value,
            operation("deleteDimensionValue", "Delete a value that no line carries")
                .reads<json::CompanyQuery, json::IdPayload>()
                .answers<json::StatusReply<"deleted">>()
                .refuses(404))
      .get("/lines", kMember, list_line_tags,
           operation("listLineTags", "The tags of one transaction line")
               .reads<LineTagsQuery>()
               .answers<analysis::LineTagList>())
      .get("/lines/by-transaction", kMember, list_transaction_line_tags,
           operation("listTransactionLineTags", "The tags of every line of one transaction")
               .reads<json::TransactionIdQuery<>>()
               .answers<analysis::TransactionLineTagList>())
      .post("/lines/tag", needs("analysis.manage"), tag_line,
            operation("tagLine", "Put a transaction line under a value of a dimension")
                .reads<json::CompanyQuery, analysis::TagPayload>()
                .answers<json::StatusReply<"tagged">>())
      .post("/lines/tag-batch", needs("analysis.manage"), tag_lines_batch,
            operation("tagLines", "Tag many transaction lines at once, all or none")
                .reads<json::CompanyQuery, analysis::TagBatchPayload>()
                .answers<analysis::LinesTagged>())
      .post("/lines/untag", needs("analysis.manage"), untag_line,
            operation("untagLine", "Take a transaction line from under its value of a dimension")
                .reads<json::CompanyQuery, analysis::UntagPayload>()
                .answers<json::StatusReply<"untagged">>())
      .get("/usage", kMember, get_value_usage,
           operation("getDimensionValueUsage", "How many transactions and lines carry a value")
               .reads<ValueUsageQuery>()
               .answers<analysis::ValueUsage>());
  return group;
}

}  // namespace brevanto::api
