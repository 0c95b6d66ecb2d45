// The report layout: sections, their account mappings, the texts, the default texts of a legal
// form and the default layout. Every change needs "report.custom" (the annual-report
// configuration) in the company it writes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/default_layout.h"
#include "annual_report/layout.h"
#include "annual_report/report_wire.h"
#include "annual_report/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/annual_report/handlers.h"
#include "json/shared_queries.h"

namespace brevanto::api::annual_report_handlers {
namespace {

namespace ar = brevanto::annual_report;

// One key for every change in this module, whether it reaches the check through writing_company or
// require_caller_permission.
constexpr std::string_view kConfigureLayout = "report.custom";

}  // namespace

Reply list_sections(RequestContext& ctx) {
  const auto q = query<ar::SectionListQuery>(ctx);
  return json_reply(ar::list_sections(storage_of(ctx), ctx.company, q.parent));
}

Reply create_section(RequestContext& ctx) {
  const auto body = json_body<ar::CreateSectionBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kConfigureLayout);
  // The new section's id comes from the storage call and goes straight into the reply, so a create
  // that throws sends no "created".
  return json_reply(ar::SectionStatus<"created">{ar::create_section(storage_of(ctx), company, body)});
}

Reply update_section(RequestContext& ctx) {
  const auto body = json_body<ar::UpdateSectionBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kConfigureLayout);
  ar::update_section(storage_of(ctx), company, body);
  return json_reply(ar::SectionStatus<"updated">{body.id});
}

// Works on ctx.company, since a DELETE has no body to name another. The check must stay ahead of
// the delete, because it stops the handler by throwing.
Reply delete_section(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<std::int64_t>>(ctx);
  require_caller_permission(ctx, ctx.company, kConfigureLayout);
  ar::delete_section(storage_of(ctx), ctx.company, q.id);
  return json_reply(ar::SectionStatus<"deleted">{q.id});
}

Reply reorder_sections(RequestContext& ctx) {
  const auto body = json_body<ar::ReorderBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kConfigureLayout);
  ar::reorder_sections(storage_of(ctx), company, body.items);
  // Counts the items the body sent, not rows found to have changed: a body with three items
  // answers 3.
  return json_reply(ar::SectionsReordered{body.items.size()});
}

Reply list_section_accounts(RequestContext& ctx) {
  const auto q = query<ar::SectionQuery>(ctx);
  return json_reply(ar::list_section_accounts(storage_of(ctx), ctx.company, q.section_id));
}

Reply add_section_account(RequestContext& ctx) {
  const auto body = json_body<ar::AddSectionAccountBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kConfigureLayout);
  // An absent sort_order becomes 0. The mapping carries its own company, which is why
  // put_section_accounts takes no company argument.
  const ar::SectionAccount mapping{body.section_id, company, body.account_id, body.sub_label,
                                   body.sort_order.value_or(0)};
  // A span of one element, so a single mapping goes through the same storage call as the bulk
  // route and follows the same rules.
  ar::put_section_accounts(storage_of(ctx), {&mapping, 1});
  return json_reply(ar::SectionAccountAdded{body.section_id, body.account_id});
}

Reply bulk_add_section_accounts(RequestContext& ctx) {
  const auto body = json_body<ar::BulkMappingBody>(ctx);
  // Every company the request names is judged before anything is read or written.
  const std::string company = writing_company(ctx, body.company_id, kConfigureLayout);
  // The mappings are first gathered here and written by one call after the loop, so a refusal in
  // the middle of the list leaves nothing written.
  std::vector<ar::SectionAccount> mappings;
  mappings.reserve(body.mappings.size());
  for (const ar::BulkMappingItem& item : body.mappings) {
    // An item without a company takes the body's, which is already checked. With company "a" in
    // the body and the items naming none, "b" and none, the mappings go to "a", "b" and "a", and
    // the key is checked once more, for "b". If "b" is refused, the exception leaves before
    // put_section_accounts and the two items for "a" are not written either.
    const std::string item_company = item.company_id ? writing_company(ctx, item.company_id, kConfigureLayout) : company;
    mappings.push_back({item.section_id, item_company, item.account_id, item.sub_label, item.sort_order.value_or(0)});
  }
  ar::put_section_accounts(storage_of(ctx), mappings);
  return json_reply(ar::MappingsApplied{mappings.size()});
}

Reply remove_section_account(RequestContext& ctx) {
  const auto q = query<ar::SectionAccountQuery>(ctx);
  require_caller_permission(ctx, ctx.company, kConfigureLayout);
  ar::remove_section_account(storage_of(ctx), ctx.company, q.section_id, q.account_id);
  return json_reply(json::StatusReply<"removed">{});
}

// The query is read for its checks alone and the result is dropped; the company has already been
// settled in ctx.company.
Reply list_report_texts(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return json_reply(ar::ReportTexts{ar::list_report_texts(storage_of(ctx), ctx.company)});
}

Reply upsert_report_text(RequestContext& ctx) {
  const auto body = json_body<ar::UpsertTextBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kConfigureLayout);
  ar::save_report_text(storage_of(ctx), company, body.key, body.value);
  return json_reply(ar::TextSaved{body.key});
}

// The texts depend only on the legal form, so neither the storage nor the company is consulted.
Reply get_text_defaults(RequestContext& ctx) {
  const auto q = query<ar::LegalFormQuery>(ctx);
  return json_reply(ar::ReportTexts{ar::default_texts(q.legal_form)});
}

// A POST that takes its input from the query string, so the company is ctx.company and the key is
// checked there directly. The reply repeats the legal form beside the result of writing its
// layout.
Reply apply_template(RequestContext& ctx) {
  const auto q = query<ar::ApplyTemplateQuery>(ctx);
  require_caller_permission(ctx, ctx.company, kConfigureLayout);
  return json_reply(
      ar::TemplateApplied{q.legal_form, ar::apply_annual_report_template(storage_of(ctx), ctx.company, q.legal_form)});
}

}  // namespace brevanto::api::annual_report_handlers
