#pragma once
// The handlers of the annual-report group, by module. A GET or DELETE works on the request's
// company (the query's company_id, admitted by the authentication layer); a POST or PUT with
// a body on the body's company_id once the caller may use it.

#include <string>
#include <string_view>

#include "api/extract.h"
#include "api/router.h"
#include "json/shared_queries.h"
#include "storage/sqlite_storage.h"

namespace brevanto::api::annual_report_handlers {

// Shared by the group's handlers: the company named in the body, once the caller may use it and
// holds the key there.
std::string writing_company(const RequestContext& ctx, const json::OptText& from_body, std::string_view key);

// layout.cpp: sections, their account mappings, the texts and the default layout.
Reply list_sections(RequestContext& ctx);
Reply create_section(RequestContext& ctx);
Reply update_section(RequestContext& ctx);
Reply delete_section(RequestContext& ctx);
Reply reorder_sections(RequestContext& ctx);
Reply list_section_accounts(RequestContext& ctx);
Reply add_section_account(RequestContext& ctx);
Reply remove_section_account(RequestContext& ctx);
Reply bulk_add_section_accounts(RequestContext& ctx);
Reply list_report_texts(RequestContext& ctx);
Reply upsert_report_text(RequestContext& ctx);
Reply get_text_defaults(RequestContext& ctx);
Reply apply_template(RequestContext& ctx);

// mapping_tools.cpp: proposed sections, automatic assignment, reclassification, multi-year.
Reply suggest_mappings(RequestContext& ctx);
Reply auto_assign_mappings(RequestContext& ctx);
Reply reclassify_suggestions(RequestContext& ctx);
Reply multi_year_report(RequestContext& ctx);

// fixed_assets.cpp: the register and its depreciation.
Reply list_fixed_assets(RequestContext& ctx);
Reply create_fixed_asset(RequestContext& ctx);
Reply update_fixed_asset(RequestContext& ctx);
Reply delete_fixed_asset(RequestContext& ctx);
Reply calculate_depreciation(RequestContext& ctx);
Reply post_depreciation(RequestContext& ctx);

// partners.cpp: stakeholders, profit shares, the capital statement and the corrections.
Reply list_stakeholders(RequestContext& ctx);
Reply create_stakeholder(RequestContext& ctx);
Reply update_stakeholder(RequestContext& ctx);
Reply delete_stakeholder(RequestContext& ctx);
Reply list_profit_shares(RequestContext& ctx);
Reply save_profit_share(RequestContext& ctx);
Reply delete_profit_share(RequestContext& ctx);
Reply compute_profit_shares(RequestContext& ctx);
Reply book_capital_correction(RequestContext& ctx);
Reply book_stock_mutation(RequestContext& ctx);

// kia.cpp: the small-business investment deduction.
Reply compute_kia(RequestContext& ctx);

// config.cpp: the configuration document, exported and imported.
Reply export_annual_report_config(RequestContext& ctx);
Reply import_annual_report_config(RequestContext& ctx);

// report_data.cpp: the report's data set.
Reply generate_annual_report(RequestContext& ctx);

// pdf.cpp: the report as a PDF.
Reply download_annual_report_pdf(RequestContext& ctx);

}  // namespace brevanto::api::annual_report_handlers
