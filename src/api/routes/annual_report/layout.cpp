// The report layout: sections, their account mappings, the texts, the default texts of a legal
// form and the default layout. Every change needs "report.custom" (the annual-report
// configuration) in the company it writes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "annual_report/default_layout.h"
#include "annual_report/layout.h"
#include "annual_report/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/annual_report/handlers.h"
#include "json/shared_queries.h"

namespace brevanto::api::annual_report_handlers {
namespace {

namespace ar = brevanto::annual_report;

constexpr std::string_view kConfigureLayout = "report.custom";

// 200 {"status":"<status>","<key>":<number>}
Reply status_and_number(std::string_view status, std::string_view key, std::int64_t value) {
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string(status);
  w.key(key);
  w.integer(value);
  w.end_object();
  return Reply::json(200, w.take());
}

// {"<key>":"<value>",...} in the order given.
Reply texts_reply(const std::vector<ar::ReportText>& texts) {
  json::Writer w;
  w.begin_object();
  for (const ar::ReportText& t : texts) {
    w.key(t.key);
    w.string(t.value);
  }
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace

Reply list_sections(RequestContext& ctx) {
  const auto q = query<ar::SectionListQuery>(ctx);
  return Reply::json(200, json::to_json(ar::list_sections(storage_of(ctx), ctx.company, q.parent)));
}

Reply create_section(RequestContext& ctx) {
  const auto body = json_body<ar::CreateSectionBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kConfigureLayout);
  return status_and_number("created", "id", ar::create_section(storage_of(ctx), company, body));
}

Reply update_section(RequestContext& ctx) {
  const auto body = json_body<ar::UpdateSectionBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kConfigureLayout);
  ar::update_section(storage_of(ctx), company, body);
  return status_and_number("updated", "id", body.id);
}

Reply delete_section(RequestContext& ctx) {
  const auto q = query<json::IdCompanyQuery<std::int64_t>>(ctx);
  require_caller_permission(ctx, ctx.company, kConfigureLayout);
  ar::delete_section(storage_of(ctx), ctx.company, q.id);
  return status_and_number("deleted", "id", q.id);
}

Reply reorder_sections(RequestContext& ctx) {
  const auto body = json_body<ar::ReorderBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kConfigureLayout);
  ar::reorder_sections(storage_of(ctx), company, body.items);
  return status_and_number("reordered", "count", static_cast<std::int64_t>(body.items.size()));
}

Reply list_section_accounts(RequestContext& ctx) {
  const auto q = query<ar::SectionQuery>(ctx);
  return Reply::json(200, json::to_json(ar::list_section_accounts(storage_of(ctx), ctx.company, q.section_id)));
}

Reply add_section_account(RequestContext& ctx) {
  const auto body = json_body<ar::AddSectionAccountBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kConfigureLayout);
  const ar::SectionAccount mapping{body.section_id, company, body.account_id, body.sub_label,
                                   body.sort_order.value_or(0)};
  ar::put_section_accounts(storage_of(ctx), {&mapping, 1});
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("added");
  w.key("section_id");
  w.integer(body.section_id);
  w.key("account_id");
  w.string(body.account_id);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply bulk_add_section_accounts(RequestContext& ctx) {
  const auto body = json_body<ar::BulkMappingBody>(ctx);
  // Every company the request names is judged before anything is read or written.
  const std::string company = writing_company(ctx, body.company_id, kConfigureLayout);
  std::vector<ar::SectionAccount> mappings;
  mappings.reserve(body.mappings.size());
  for (const ar::BulkMappingItem& item : body.mappings) {
    const std::string item_company = item.company_id ? writing_company(ctx, item.company_id, kConfigureLayout) : company;
    mappings.push_back({item.section_id, item_company, item.account_id, item.sub_label, item.sort_order.value_or(0)});
  }
  ar::put_section_accounts(storage_of(ctx), mappings);
  return status_and_number("applied", "count", static_cast<std::int64_t>(mappings.size()));
}

Reply remove_section_account(RequestContext& ctx) {
  const auto q = query<ar::SectionAccountQuery>(ctx);
  require_caller_permission(ctx, ctx.company, kConfigureLayout);
  ar::remove_section_account(storage_of(ctx), ctx.company, q.section_id, q.account_id);
  return status_reply("removed");
}

Reply list_report_texts(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return texts_reply(ar::list_report_texts(storage_of(ctx), ctx.company));
}

Reply upsert_report_text(RequestContext& ctx) {
  const auto body = json_body<ar::UpsertTextBody>(ctx);
  const std::string company = writing_company(ctx, body.company_id, kConfigureLayout);
  ar::save_report_text(storage_of(ctx), company, body.key, body.value);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("saved");
  w.key("key");
  w.string(body.key);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply get_text_defaults(RequestContext& ctx) {
  const auto q = query<ar::LegalFormQuery>(ctx);
  return texts_reply(ar::default_texts(q.legal_form));
}

Reply apply_template(RequestContext& ctx) {
  const auto q = query<ar::ApplyTemplateQuery>(ctx);
  require_caller_permission(ctx, ctx.company, kConfigureLayout);
  const ar::AppliedTemplate applied = ar::apply_annual_report_template(storage_of(ctx), ctx.company, q.legal_form);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("applied");
  w.key("legal_form");
  w.string(q.legal_form);
  w.key("sections_created");
  w.integer(applied.sections_created);
  w.key("texts_created");
  w.integer(applied.texts_created);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api::annual_report_handlers
