#include "api/routes/annual_report/routes.h"

#include "annual_report/asset_wire.h"
#include "annual_report/partner_wire.h"
#include "annual_report/report_wire.h"
#include "annual_report/wire.h"
#include "api/routes/annual_report/handlers.h"
#include "json/shared_queries.h"

namespace brevanto::api {

// The group's one route table: every annual-report and partner concern adds its routes here.
RouteGroup annual_report_routes() {
  using namespace annual_report_handlers;
  RouteGroup group;
  group.get("/sections", kMember, list_sections, reads<annual_report::SectionListQuery>())
      .post("/sections", needs("report.custom"), create_section, reads<annual_report::CreateSectionBody>())
      .put("/sections/update", needs("report.custom"), update_section, reads<annual_report::UpdateSectionBody>()
              .refuses(404))
      .del("/sections/delete", needs("report.custom"), delete_section, reads<json::IdCompanyQuery<std::int64_t>>())
      .post("/sections/reorder", needs("report.custom"), reorder_sections, reads<annual_report::ReorderBody>())
      .get("/sections/accounts", kMember, list_section_accounts, reads<annual_report::SectionQuery>())
      .post("/sections/accounts", needs("report.custom"), add_section_account, reads<annual_report::AddSectionAccountBody>()
              .refuses(404))
      .del("/sections/accounts/delete", needs("report.custom"), remove_section_account, reads<annual_report::SectionAccountQuery>()
              .refuses(404))
      .post("/sections/accounts/bulk", needs("report.custom"), bulk_add_section_accounts, reads<annual_report::BulkMappingBody>()
              .refuses(404))
      .get("/suggest-mappings", kMember, suggest_mappings, reads<json::CompanyQuery>())
      .get("/reclassify-suggestions", kMember, reclassify_suggestions, reads<json::FiscalYearQuery<std::optional<std::int32_t>>>())
      .post("/auto-assign-mappings", needs("report.custom"), auto_assign_mappings, reads<annual_report::AutoAssignBody>())
      .get("/texts", kMember, list_report_texts, reads<json::CompanyQuery>())
      .post("/texts", needs("report.custom"), upsert_report_text, reads<annual_report::UpsertTextBody>())
      .get("/text-defaults", kMember, get_text_defaults, reads<annual_report::LegalFormQuery>())
      .get("/stakeholders", kMember, list_stakeholders, reads<json::CompanyQuery>())
      .post("/stakeholders", needs("report.custom"), create_stakeholder, reads<annual_report::CreateStakeholderBody>())
      .put("/stakeholders/update", needs("report.custom"), update_stakeholder, reads<annual_report::UpdateStakeholderBody>()
              .refuses(404))
      .del("/stakeholders/delete", needs("report.custom"), delete_stakeholder, reads<json::IdCompanyQuery<std::string>>())
      .get("/profit-shares", kMember, list_profit_shares, reads<json::FiscalYearQuery<std::optional<std::int32_t>>>())
      .post("/profit-shares", needs("report.custom"), save_profit_share, reads<annual_report::ProfitShareRow>())
      .del("/profit-shares/delete", needs("report.custom"), delete_profit_share, reads<json::IdQuery<std::int64_t>>())
      .get("/capital-mutations", kMember, compute_profit_shares, reads<json::FiscalYearQuery<>>())
      .post("/capital-mutations/book-correction", needs("booking.create"), book_capital_correction,
          reads<annual_report::BookCorrectionBody>().refuses(404))
      .post("/capital-mutations/book-voorraadmutation", needs("booking.create"), book_stock_mutation, reads<annual_report::BookVoorraadMutationBody>())
      .get("/fixed-assets", kMember, list_fixed_assets, reads<annual_report::FixedAssetListQuery>())
      .post("/fixed-assets", needs("report.custom"), create_fixed_asset, reads<annual_report::CreateFixedAssetBody>())
      .put("/fixed-assets/update", needs("report.custom"), update_fixed_asset, reads<annual_report::UpdateFixedAssetBody>()
              .refuses(404))
      .del("/fixed-assets/delete", needs("report.custom"), delete_fixed_asset, reads<json::IdCompanyQuery<std::string>>())
      .post("/fixed-assets/calculate-depreciation", kMember, calculate_depreciation, reads<json::YearQuery<>>())
      .post("/fixed-assets/post-depreciation", needs("booking.create"), post_depreciation, reads<json::YearQuery<>>())
      .get("/fixed-assets/kia", kMember, compute_kia, reads<json::YearQuery<>>())
      .post("/apply-template", needs("report.custom"), apply_template, reads<annual_report::ApplyTemplateQuery>()
              .refuses(409))
      .get("/config/export", kMember, export_annual_report_config, reads<json::ConfigExportQuery>())
      .post("/config/import", needs("report.custom"), import_annual_report_config, reads<annual_report::ConfigImportBody>())
      .get("/generate", kMember, generate_annual_report, reads<brevanto::annual_report::AnnualReportQuery>()
              .refuses(404))
      .get("/pdf", kMember, download_annual_report_pdf, reads<brevanto::annual_report::AnnualReportQuery>()
              .refuses(404))
      .get("/multi-year", kMember, multi_year_report, reads<json::MultiYearQuery>());
  return group;
}

}  // namespace brevanto::api
