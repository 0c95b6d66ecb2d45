#include "api/routes/annual_report/routes.h"

#include "api/routes/annual_report/handlers.h"

namespace brevanto::api {

// The group's one route table: every annual-report and partner concern adds its routes here.
RouteGroup annual_report_routes() {
  using namespace annual_report_handlers;
  RouteGroup group;
  group.get("/sections", list_sections)
      .post("/sections", create_section)
      .put("/sections/update", update_section)
      .del("/sections/delete", delete_section)
      .post("/sections/reorder", reorder_sections)
      .get("/sections/accounts", list_section_accounts)
      .post("/sections/accounts", add_section_account)
      .del("/sections/accounts/delete", remove_section_account)
      .post("/sections/accounts/bulk", bulk_add_section_accounts)
      .get("/suggest-mappings", suggest_mappings)
      .get("/reclassify-suggestions", reclassify_suggestions)
      .post("/auto-assign-mappings", auto_assign_mappings)
      .get("/texts", list_report_texts)
      .post("/texts", upsert_report_text)
      .get("/text-defaults", get_text_defaults)
      .get("/stakeholders", list_stakeholders)
      .post("/stakeholders", create_stakeholder)
      .put("/stakeholders/update", update_stakeholder)
      .del("/stakeholders/delete", delete_stakeholder)
      .get("/profit-shares", list_profit_shares)
      .post("/profit-shares", save_profit_share)
      .del("/profit-shares/delete", delete_profit_share)
      .get("/capital-mutations", compute_profit_shares)
      .post("/capital-mutations/book-correction", book_capital_correction)
      .post("/capital-mutations/book-voorraadmutation", book_stock_mutation)
      .get("/fixed-assets", list_fixed_assets)
      .post("/fixed-assets", create_fixed_asset)
      .put("/fixed-assets/update", update_fixed_asset)
      .del("/fixed-assets/delete", delete_fixed_asset)
      .post("/fixed-assets/calculate-depreciation", calculate_depreciation)
      .post("/fixed-assets/post-depreciation", post_depreciation)
      .get("/fixed-assets/kia", compute_kia)
      .post("/apply-template", apply_template)
      .get("/config/export", export_annual_report_config)
      .post("/config/import", import_annual_report_config)
      .get("/generate", generate_annual_report)
      .get("/pdf", download_annual_report_pdf)
      .get("/multi-year", multi_year_report);
  return group;
}

}  // namespace brevanto::api
