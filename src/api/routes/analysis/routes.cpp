#include "api/routes/analysis/routes.h"

#include "api/routes/analysis/handlers.h"

namespace brevanto::api {

RouteGroup analysis_routes() {
  using namespace analysis_handlers;
  RouteGroup group;
  group.get("/dimensions", list_dimensions)
      .post("/dimensions", create_dimension)
      .post("/dimensions/update", update_dimension)
      .post("/dimensions/delete", delete_dimension)
      .get("/values", list_values)
      .post("/values", create_value)
      .post("/values/update", update_value)
      .post("/values/delete", delete_value)
      .get("/lines", list_line_tags)
      .get("/lines/by-transaction", list_transaction_line_tags)
      .post("/lines/tag", tag_line)
      .post("/lines/tag-batch", tag_lines_batch)
      .post("/lines/untag", untag_line)
      .get("/usage", get_value_usage);
  return group;
}

}  // namespace brevanto::api
