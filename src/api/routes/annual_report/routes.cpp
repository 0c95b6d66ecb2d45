#include "api/routes/annual_report/routes.h"

#include "api/routes/annual_report/handlers.h"

namespace brevanto::api {

// The group's one route table: every annual-report and partner concern adds its routes here.
RouteGroup annual_report_routes() {
  using namespace annual_report_handlers;
  RouteGroup group;
  group.get("/sections", kMember, list_sections)
      .post("/sections", needs("report.custom"), create_section)
      .put("/sections/update", needs("report.custom"), update_section)
      .del("/sections/delete", needs("report.custom"), delete_section)
      .post("/sections/reorder", needs("report.custom"), reorder_sections)
      .get("/sections/accounts", kMember, list_section_accounts)
      .post("/sections/accounts", needs("report.custom"), add_section_account)
      .del("/sections/accounts/delete", needs("report.custom"), remove_section_account)
      .post("/sections/accounts/bulk", needs("report.custom"), bulk_add_section_accounts)
      .get("/suggest-mappings", kMember, suggest_mappings)
      .get("/reclassify-suggestions", kMember, reclassify_suggestions)
      .post("/auto-assign-mappings", needs("report.custom"), auto_assign_mappings)
      .get("/texts", kMember, list_report_texts)
      .post("/texts", needs("report.custom"), upsert_report_text)
      .get("/text-defaults", kMember, get_text_defaults)
      .get("/stakeholders", kMember, list_stakeholders)
      .post("/stakeholders", needs("report.custom"), create_stakeholder)
      .put("/stakeholders/update", needs("report.custom"), update_stakeholder)
      .del("/stakeholders/delete", needs("report.custom"), delete_stakeholder)
      .get("/profit-shares", kMember, list_profit_shares)
      .post("/profit-shares", needs("report.custom"), save_profit_share)
      .del("/profit-shares/delete", needs("report.custom"), delete_profit_share)
      .get("/capital-mutations", kMember, compute_profit_shares)
      .post("/capital-mutations/book-correction", needs("booking.create"), book_capital_correction)
      .post("/capital-mutations/book-voorraadmutation", needs("booking.create"), book_stock_mutation)
      .get("/fixed-assets", kMember, list_fixed_assets)
      .post("/fixed-assets", needs("report.custom"), create_fixed_asset)
      .put("/fixed-assets/update", needs("report.custom"), update_fixed_asset)
      .del("/fixed-assets/delete", needs("report.custom"), delete_fixed_asset)
      .post("/fixed-assets/calculate-depreciation", kMember, calculate_depreciation)
      .post("/fixed-assets/post-depreciation", needs("booking.create"), post_depreciation)
      .get("/fixed-assets/kia", kMember, compute_kia)
      .post("/apply-template", needs("report.custom"), apply_template)
      .get("/config/export", kMember, export_annual_report_config)
      .post("/config/import", needs("report.custom"), import_annual_report_config)
      .get("/generate", kMember, generate_annual_report)
      .get("/pdf", kMember, download_annual_report_pdf)
      .get("/multi-year", kMember, multi_year_report);
  return group;
}

}  // namespace brevanto::api
