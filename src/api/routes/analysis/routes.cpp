#include "api/routes/analysis/routes.h"

#include "api/routes/analysis/handlers.h"

namespace brevanto::api {

RouteGroup analysis_routes() {
  using namespace analysis_handlers;
  RouteGroup group;
  group.get("/dimensions", kMember, list_dimensions)
      .post("/dimensions", needs("analysis.manage"), create_dimension)
      .post("/dimensions/update", needs("analysis.manage"), update_dimension)
      .post("/dimensions/delete", needs("analysis.manage"), delete_dimension)
      .get("/values", kMember, list_values)
      .post("/values", needs("analysis.manage"), create_value)
      .post("/values/update", needs("analysis.manage"), update_value)
      .post("/values/delete", needs("analysis.manage"), delete_value)
      .get("/lines", kMember, list_line_tags)
      .get("/lines/by-transaction", kMember, list_transaction_line_tags)
      .post("/lines/tag", needs("analysis.manage"), tag_line)
      .post("/lines/tag-batch", needs("analysis.manage"), tag_lines_batch)
      .post("/lines/untag", needs("analysis.manage"), untag_line)
      .get("/usage", kMember, get_value_usage);
  return group;
}

}  // namespace brevanto::api
