#include "api/routes/analysis/routes.h"

#include "analysis/wire.h"
#include "api/routes/analysis/handlers.h"
#include "api/routes/analysis/queries.h"
#include "json/shared_bodies.h"
#include "json/shared_queries.h"

namespace brevanto::api {

RouteGroup analysis_routes() {
  using namespace analysis_handlers;
  RouteGroup group;
  group.get("/dimensions", kMember, list_dimensions, reads<json::CompanyQuery>())
      .post("/dimensions", needs("analysis.manage"), create_dimension, reads<json::CompanyQuery, analysis::DimensionPayload>()
              .refuses(409))
      .post("/dimensions/update", needs("analysis.manage"), update_dimension, reads<json::CompanyQuery, analysis::UpdateDimensionPayload>()
              .refuses(409))
      .post("/dimensions/delete", needs("analysis.manage"), delete_dimension, reads<json::CompanyQuery, json::IdPayload>()
              .refuses(404))
      .get("/values", kMember, list_values, reads<DimensionValuesQuery>())
      .post("/values", needs("analysis.manage"), create_value, reads<json::CompanyQuery, analysis::ValuePayload>()
              .refuses(409))
      .post("/values/update", needs("analysis.manage"), update_value, reads<json::CompanyQuery, analysis::UpdateValuePayload>())
      .post("/values/delete", needs("analysis.manage"), delete_value, reads<json::CompanyQuery, json::IdPayload>()
              .refuses(404))
      .get("/lines", kMember, list_line_tags, reads<LineTagsQuery>())
      .get("/lines/by-transaction", kMember, list_transaction_line_tags, reads<json::TransactionIdQuery<>>())
      .post("/lines/tag", needs("analysis.manage"), tag_line, reads<json::CompanyQuery, analysis::TagPayload>())
      .post("/lines/tag-batch", needs("analysis.manage"), tag_lines_batch, reads<json::CompanyQuery, analysis::TagBatchPayload>())
      .post("/lines/untag", needs("analysis.manage"), untag_line, reads<json::CompanyQuery, analysis::UntagPayload>())
      .get("/usage", kMember, get_value_usage, reads<ValueUsageQuery>());
  return group;
}

}  // namespace brevanto::api
