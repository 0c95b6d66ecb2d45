/*
 * Builds the table of the annual-report routes, each entry joining a method, a path, an access
 * rule, a handler and a description of its input, answers and refusals. Layout, texts, partners,
 * fixed assets, configuration transfer and the finished report share the one group. GET routes are
 * open to kMember; PUT and DELETE routes ask for "report.custom", and the POST routes that write
 * ask for that or for "booking.create". The handlers extract their input by type on their own, so
 * reads<> must be kept equal to what the handler names in query<> or json_body<>.
 */
#include "api/routes/annual_report/routes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/asset_wire.h"
#include "annual_report/config_wire.h"
#include "annual_report/mapping_wire.h"
#include "annual_report/partner_wire.h"
#include "annual_report/report_wire.h"
#include "annual_report/wire.h"
#include "api/routes/annual_report/handlers.h"
#include "json/shared_queries.h"
#include "json/shared_replies.h"

namespace brevanto::api {

// The group's one route table: every annual-report and partner concern adds its routes here.
RouteGroup annual_report_routes() {
  using namespace annual_report_handlers;
  namespace ar = brevanto::annual_report;
  // Given with the 403 of the three routes that make entries: the capital correction, the stock
  // mutation and the year's depreciation. The status alone does not say that the period is the
  // cause, so the text names the error key by which a client can tell. These constants are local
  // to the function, but they view string literals, which live as long as the program, so a
  // description may keep the view after the function has returned. A text put together at run time
  // in a local string would not have that property.
  constexpr std::string_view kPeriodClosed = "the entry's period is closed (error.period_closed)";
  // Given with the 422 of saving a profit share and of both corrections, whose bodies can hold
  // amounts. The asterisk stands for the rest of the key, so the text covers a family of errors
  // rather than one. The other 422 routes do not use it: the asset routes have the wider text
  // below, the depreciation booking uses kBooksCannotTake, and the configuration import has a text
  // of its own because its error also names the element in the document that was refused.
  constexpr std::string_view kAmountRefused = "an amount the books cannot take (error.amount.*)";
  // Given with the 422 of creating and of updating a fixed asset. It is wider than kAmountRefused
  // because an asset also carries dates, and because a price below zero is refused even though the
  // books could hold such an amount. Both routes share the text, so a rule that comes to apply to
  // only one of them needs a separate text there.
  constexpr std::string_view kAssetRefused =
      "an amount or date the books cannot take, or a price below zero (error.amount.*, error.date.*)";
  // The access rule follows what a route does, not its method: calculate-depreciation is a POST
  // but only computes, so kMember is enough, while post-depreciation beside it books and needs
  // "booking.create". A rule stated here does not replace the handler's own check, since a body
  // may name another company than the request's. Where answers<> lists several types, the handler
  // visits a variant with those alternatives; post-depreciation, for example, answers that it
  // posted, had posted already, or found no depreciation. The PDF route declares sends() with a
  // media type instead, as its reply is a file and not JSON.
  RouteGroup group;
  group
      .get("/sections", kMember, list_sections,
           operation("listReportSections", "List the report sections, of one parent or of all")
               .reads<ar::SectionListQuery>()
               .answers<std::vector<ar::AnnualReportSection>>())
      .post("/sections", needs("report.custom"), create_section,
            operation("createReportSection", "Add a section to the report layout")
                .reads<ar::CreateSectionBody>()
                .answers<ar::SectionStatus<"created">>())
      .put("/sections/update", needs("report.custom"), update_section,
           operation("updateReportSection", "Change a report section; absent members keep their values")
               .reads<ar::UpdateSectionBody>()
               .answers<ar::SectionStatus<"updated">>()
               .refuses(404))
      .del("/sections/delete", needs("report.custom"), delete_section,
           operation("deleteReportSection", "Delete a report section with its account mappings")
               .reads<json::IdCompanyQuery<std::int64_t>>()
               .answers<ar::SectionStatus<"deleted">>())
      .post("/sections/reorder", needs("report.custom"), reorder_sections,
            operation("reorderReportSections", "Give report sections their new positions")
                .reads<ar::ReorderBody>()
                .answers<ar::SectionsReordered>())
      .get("/sections/accounts", kMember, list_section_accounts,
           operation("listSectionAccounts", "List the accounts mapped to a report section")
               .reads<ar::SectionQuery>()
               .answers<std::vector<ar::SectionAccount>>())
      .post("/sections/accounts", needs("report.custom"), add_section_account,
            operation("addSectionAccount", "Map an account to a report section, out of any other")
                .reads<ar::AddSectionAccountBody>()
                .answers<ar::SectionAccountAdded>()
                .refuses(404))
      .del("/sections/accounts/delete", needs("report.custom"), remove_section_account,
           operation("removeSectionAccount", "Take an account out of a report section")
               .reads<ar::SectionAccountQuery>()
               .answers<json::StatusReply<"removed">>()
               .refuses(404))
      .post("/sections/accounts/bulk", needs("report.custom"), bulk_add_section_accounts,
            operation("mapSectionAccounts", "Map many accounts to report sections at once")
                .reads<ar::BulkMappingBody>()
                .answers<ar::MappingsApplied>()
                .refuses(404))
      .get("/suggest-mappings", kMember, suggest_mappings,
           operation("suggestSectionMappings", "Propose a report section for each account, with why")
               .reads<json::CompanyQuery>()
               .answers<ar::MappingProposals>())
      .get("/reclassify-suggestions", kMember, reclassify_suggestions,
           operation("suggestReclassifications", "The accounts whose description points to another section")
               .reads<json::FiscalYearQuery<std::optional<std::int32_t>>>()
               .answers<ar::ReclassificationReport>())
      .post("/auto-assign-mappings", needs("report.custom"), auto_assign_mappings,
            operation("autoAssignSectionMappings", "Map every unmapped account to the section that fits it")
                .reads<ar::AutoAssignBody>()
                .answers<ar::AutoAssignResult>())
      .get("/texts", kMember, list_report_texts,
           operation("listReportTexts", "The company's report texts by key")
               .reads<json::CompanyQuery>()
               .answers<ar::ReportTexts>())
      .post("/texts", needs("report.custom"), upsert_report_text,
            operation("saveReportText", "Save one report text under its key")
                .reads<ar::UpsertTextBody>()
                .answers<ar::TextSaved>())
      .get("/text-defaults", kMember, get_text_defaults,
           operation("getDefaultReportTexts", "The default report texts of a legal form")
               .reads<ar::LegalFormQuery>()
               .answers<ar::ReportTexts>())
      .get("/stakeholders", kMember, list_stakeholders,
           operation("listStakeholders", "List the company's stakeholders")
               .reads<json::CompanyQuery>()
               .answers<std::vector<ar::Stakeholder>>())
      .post("/stakeholders", needs("report.custom"), create_stakeholder,
            operation("createStakeholder", "Add a stakeholder with a share of the result")
                .reads<ar::CreateStakeholderBody>()
                .answers<json::Created>())
      .put("/stakeholders/update", needs("report.custom"), update_stakeholder,
           operation("updateStakeholder", "Change a stakeholder; absent members keep their values")
               .reads<ar::UpdateStakeholderBody>()
               .answers<ar::IdUpdated>()
               .refuses(404))
      .del("/stakeholders/delete", needs("report.custom"), delete_stakeholder,
           operation("deleteStakeholder", "Delete a stakeholder with their profit shares")
               .reads<json::IdCompanyQuery<std::string>>()
               .answers<json::StatusReply<"deleted">>())
      .get("/profit-shares", kMember, list_profit_shares,
           operation("listProfitShares", "List the partners' profit shares, of one fiscal year or of all")
               .reads<json::FiscalYearQuery<std::optional<std::int32_t>>>()
               .answers<ar::ProfitShareList>())
      .post("/profit-shares", needs("report.custom"), save_profit_share,
            operation("saveProfitShare", "Save a partner's share and fixed interest for one fiscal year")
                .reads<ar::ProfitShareRow>()
                .answers<ar::ProfitShareSaved>()
                .refuses(422, kAmountRefused))
      .del("/profit-shares/delete", needs("report.custom"), delete_profit_share,
           operation("deleteProfitShare", "Delete one profit share")
               .reads<json::IdQuery<std::int64_t>>()
               .answers<json::StatusReply<"deleted">>())
      .get("/capital-mutations", kMember, compute_profit_shares,
           operation("getCapitalStatement", "The partners' capital movements and shares of the year's result")
               .reads<json::FiscalYearQuery<>>()
               .answers<ar::CapitalStatementReply>())
      .post("/capital-mutations/book-correction", needs("booking.create"), book_capital_correction,
            operation("bookCapitalCorrection", "Book what brings a partner's opening capital to its target")
                .reads<ar::BookCorrectionBody>()
                .answers<ar::CorrectionBooked<ar::CapitalCorrection>, ar::CorrectionNoOp<ar::CapitalCorrection>>()
                .refuses(403, kPeriodClosed)
                .refuses(404)
                .refuses(422, kAmountRefused))
      .post("/capital-mutations/book-voorraadmutation", needs("booking.create"), book_stock_mutation,
            operation("bookStockMutation", "Book the year's change of the stock against the cost of sales")
                .reads<ar::BookVoorraadMutationBody>()
                .answers<ar::CorrectionBooked<ar::StockMutation>, ar::CorrectionNoOp<ar::StockMutation>>()
                .refuses(403, kPeriodClosed)
                .refuses(422, kAmountRefused)
                .refuses(404, "an account the body names that the chart does not hold (error.not_found)"))
      .get("/fixed-assets", kMember, list_fixed_assets,
           operation("listFixedAssets", "List the fixed-asset register, of one category or year")
               .reads<ar::FixedAssetListQuery>()
               .answers<std::vector<ar::FixedAsset>>())
      .post("/fixed-assets", needs("report.custom"), create_fixed_asset,
            operation("createFixedAsset", "Add an asset to the fixed-asset register")
                .reads<ar::CreateFixedAssetBody>()
                .answers<json::Created>()
                .refuses(422, kAssetRefused))
      .put("/fixed-assets/update", needs("report.custom"), update_fixed_asset,
           operation("updateFixedAsset", "Change a fixed asset; absent members keep their values")
               .reads<ar::UpdateFixedAssetBody>()
               .answers<ar::IdUpdated>()
               .refuses(404)
               .refuses(422, kAssetRefused))
      .del("/fixed-assets/delete", needs("report.custom"), delete_fixed_asset,
           operation("deleteFixedAsset", "Delete an asset from the fixed-asset register")
               .reads<json::IdCompanyQuery<std::string>>()
               .answers<json::StatusReply<"deleted">>())
      .post("/fixed-assets/calculate-depreciation", kMember, calculate_depreciation,
            operation("calculateDepreciation", "The depreciation schedule of a year, without booking it")
                .reads<json::YearQuery<>>()
                .answers<ar::DepreciationSchedule>())
      .post("/fixed-assets/post-depreciation", needs("booking.create"), post_depreciation,
            operation("postDepreciation", "Book a year's depreciation of the register once, as one entry")
                .reads<json::YearQuery<>>()
                .answers<ar::DepreciationPosted, ar::DepreciationAlreadyPosted, ar::NoDepreciation>()
                .refuses(403, kPeriodClosed)
                .refuses(422, kBooksCannotTake))
      .get("/fixed-assets/kia", kMember, compute_kia,
           operation("computeInvestmentDeduction", "The small-business investment deduction of a year")
               .reads<json::YearQuery<>>()
               .answers<ar::KiaReport>())
      .post("/apply-template", needs("report.custom"), apply_template,
            operation("applyReportTemplate", "Write the default layout of a legal form into a company without sections")
                .reads<ar::ApplyTemplateQuery>()
                .answers<ar::TemplateApplied>()
                .refuses(409, "the company has report sections already (error.already_exists)"))
      .get("/config/export", kMember, export_annual_report_config,
           operation("exportReportConfiguration", "The company's annual-report configuration as one document")
               .reads<json::ConfigExportQuery>()
               .answers<ar::AnnualReportConfigDocument>())
      .post("/config/import", needs("report.custom"), import_annual_report_config,
            operation("importReportConfiguration", "Read an exported configuration into a company, whole or not at all")
                .reads<ar::ConfigImportBody>()
                .answers<ar::ConfigImported>()
                .refuses(422, "an asset's or profit share's amount or date that the books cannot take, naming the "
                              "element's member (error.amount.*, error.date.*)")
                .refuses(401, kSessionOnly))
      .get("/generate", kMember, generate_annual_report,
           operation("generateAnnualReport", "The annual report's data set of a fiscal year, the year before beside it")
               .reads<ar::AnnualReportQuery>()
               .answers<ar::AnnualReportData>()
               .refuses(404, "a mapped account that the ledger lacks (error.not_found)"))
      .get("/pdf", kMember, download_annual_report_pdf,
           operation("getAnnualReportPdf", "The annual report of a fiscal year as a PDF, shown inline")
               .reads<ar::AnnualReportQuery>()
               .sends({"application/pdf"})
               .refuses(404, "a mapped account that the ledger lacks (error.not_found)"))
      .get("/multi-year", kMember, multi_year_report,
           operation("getMultiYearOverview", "The report sections' totals side by side over several fiscal years")
               .reads<json::MultiYearQuery>()
               .answers<ar::MultiYearReport>());
  // The table above is one chained statement that ends with the multi-year route, so a new entry
  // goes before that semicolon. Its handler has to be declared in handlers.h, where the
  // using-directive at the top of this function finds it. A route that writes needs the same key
  // in its entry and in its handler: "report.custom" for configuration, "booking.create" for
  // entries in the books.
  return group;
}

}  // namespace brevanto::api
