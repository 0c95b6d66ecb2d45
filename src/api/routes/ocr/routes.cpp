/*
 * Reads uploaded receipts into proposed booking fields and keeps the learned supplier rules of a
 * company. The status and extraction calls may start an outside program, so they run through one
 * wrapper that turns a lack of free readers into a busy reply. The rule calls go straight to
 * storage. Each handler settles the company first and checks the caller's rights in it before
 * doing its work.
 */
#include "api/routes/ocr/routes.h"

#include "api/app_state.h"
#include "api/error_reply.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "core/error.h"
#include "json/shared_queries.h"
#include "json/shared_replies.h"
#include "ocr/engine.h"
#include "ocr/extract.h"
#include "ocr/process.h"
#include "ocr/supplier_rules.h"
#include "ocr/wire.h"

namespace brevanto::api {
namespace {

// Asked on top of the read key, not instead of it: the handlers that change rules check both.
constexpr std::string_view kRuleWriteKey = "booking.create";
// Reading receipts is the office's work: a client of the office (group Klant) has no use of
// the recognition engines, and every extraction costs the machine a reader process.
constexpr std::string_view kReadKey = "mailbox.read";
// A reading that found every reader slot taken may come back after about this long.
constexpr std::chrono::seconds kBusyRetryAfter{10};

// Work that runs an outside program: when every reader slot is taken, "busy" at once.
Reply with_reader(const std::function<Reply()>& work) {
  // Only the busy signal is caught; other errors pass through to the caller. The work runs before
  // this function returns, so the handlers' lambdas may capture their locals by reference.
  try {
    return work();
  } catch (const ocr::ChildrenBusy&) {
    return busy_response("error.ocr.busy", kBusyRetryAfter);
  }
}

Reply ocr_status(RequestContext& ctx) {
  // The parsed query is not kept, as request_company_context works out the company from the
  // request.
  query<json::CompanyQuery>(ctx);
  require_caller_permission(ctx, request_company_context(ctx), kReadKey);
  // Even a status read goes through the wrapper, since asking whether the program answers can
  // itself find the readers taken.
  return with_reader([&] { return json_reply(ocr::ocr_status(ctx.app().storage)); });
}

// The file is the first part that carries a file name; a form without one is read as one file
// of all its parts.
ocr::Upload upload_of(const RequestContext& ctx, std::vector<FormPart>& parts) {
  // "file" is the declared name, but the choice below goes by the presence of a file name, so a
  // file sent under another field name is accepted too.
  reads_part(ctx, "file");
  for (FormPart& part : parts) {
    // The first match ends the search, and later files in the same form are ignored.
    if (!part.filename.empty()) return {std::move(part.filename), std::move(part.content)};
  }
  // The fallback needs a name of its own, as no part brought one. Contents are joined in order
  // with nothing between them: parts "ab" and "cd" give "abcd", and a form without parts gives an
  // empty upload.
  ocr::Upload upload{"upload.png", {}};
  for (const FormPart& part : parts) upload.bytes += part.content;
  return upload;
}

Reply ocr_extract(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const std::string company = request_company_context(ctx);
  require_caller_permission(ctx, company, kReadKey);
  const ocr::OcrSettings settings = ocr::read_ocr_settings(ctx.app().storage);
  // The setting is text, and only exactly "true" turns recognition on; "1" or "TRUE" counts as
  // off.
  if (settings.enabled != "true") throw core::DomainError::validation("error.ocr.disabled");
  // The limiter records the attempt as it checks it. Standing after the permission and the
  // setting, it does not count calls refused by those, but a call that later gets the busy reply
  // has been counted.
  if (ctx.app().feature_limiter->check_and_record(rate_limit_actor(ctx.request.headers), "ocr_extract")) {
    throw core::DomainError::rate_limited("error.ocr.rate_limited");
  }
  return with_reader([&] {
    const ocr::Extraction extraction =
        ocr::extract_document(ctx.app().storage, company, settings, upload_of(ctx, form_parts(ctx)));
    return json_reply(ocr::extraction_reply(extraction));
  });
}

// The body comes first because it may name the company in which both rights are then checked.
Reply learn_supplier_rule(RequestContext& ctx) {
  const auto body = json_body<ocr::LearnBody>(ctx);
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, kReadKey);
  require_caller_permission(ctx, company, kRuleWriteKey);
  // The pattern returned here, not the supplier as sent, goes into the reply. Deleting and
  // dismissing a rule both work by pattern, so a client can use it for those calls.
  const std::string pattern = ocr::learn_supplier_rule(
      ctx.app().storage, company, {body.supplier, body.account_id, body.vat_rate, body.relation_id});
  return json_reply(ocr::SupplierRuleLearned{pattern});
}

Reply list_supplier_rules(RequestContext& ctx) {
  const auto q = query<ocr::OcrRulesQuery>(ctx);
  // Without a company_id this is the company "default", not the one request_company_context would
  // give. The right is still checked in the company that results.
  const std::string company = q.company_id.value_or("default");
  require_caller_permission(ctx, company, kReadKey);
  return json_reply(ocr::SupplierRuleList{ocr::list_supplier_rules(ctx.app().storage, company, q.supplier)});
}

Reply delete_supplier_rule(RequestContext& ctx) {
  // The company and the pattern both come from the query, as this request reads no body.
  const auto q = query<ocr::OcrRuleDeleteQuery>(ctx);
  const std::string company = q.company_id.value_or("default");
  require_caller_permission(ctx, company, kReadKey);
  require_caller_permission(ctx, company, kRuleWriteKey);
  // A missing pattern is passed on as an empty text and not refused at this point.
  ocr::delete_supplier_rule(ctx.app().storage, company, q.supplier_pattern.value_or(""));
  return json_reply(json::StatusReply<"deleted">{});
}

// Dismissing takes its company from the body, like learning and unlike deleting.
Reply dismiss_supplier_rule(RequestContext& ctx) {
  const auto body = json_body<ocr::DismissRuleBody>(ctx);
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, kReadKey);
  require_caller_permission(ctx, company, kRuleWriteKey);
  return json_reply(
      ocr::SupplierRuleDismissed{ocr::dismiss_supplier_rule(ctx.app().storage, company, body.supplier_pattern)});
}

}  // namespace

// The routes that change rules name just "booking.create", while their handlers also ask for
// "mailbox.read"; a caller with the first key alone passes the route and is stopped in the
// handler. The 503 entries belong to the two calls that go through with_reader, and the 429 to the
// one with a limiter.
RouteGroup ocr_routes() {
  RouteGroup group;
  group
      .get("/status", needs("mailbox.read"), ocr_status,
           operation("getOcrStatus", "Whether text recognition is on, and whether its program answers")
               .reads<json::CompanyQuery>()
               .answers<ocr::OcrStatus>()
               .refuses(503, "every reader of uploads is busy (error.ocr.busy)"))
      .post("/extract", needs("mailbox.read"), ocr_extract,
            operation("extractReceipt", "Read an uploaded receipt or invoice into proposed booking fields")
                .reads<json::CompanyQuery>({file_part("file")})
                .answers<ocr::ExtractionReply>()
                .refuses(429)
                .refuses(503, "every reader of uploads is busy (error.ocr.busy)"))
      .post("/learn", needs("booking.create"), learn_supplier_rule,
            operation("learnSupplierRule", "Remember the account, VAT rate and relation of a supplier's receipts")
                .reads<ocr::LearnBody>()
                .answers<ocr::SupplierRuleLearned>())
      .get("/rules", needs("mailbox.read"), list_supplier_rules,
           operation("listSupplierRules", "List the learned supplier rules, most used first")
               .reads<ocr::OcrRulesQuery>()
               .answers<ocr::SupplierRuleList>())
      .del("/rules", needs("booking.create"), delete_supplier_rule,
           operation("deleteSupplierRule", "Delete the learned rule of one supplier pattern")
               .reads<ocr::OcrRuleDeleteQuery>()
               .answers<json::StatusReply<"deleted">>()
               .refuses(404))
      .post("/rules/dismiss", needs("booking.create"), dismiss_supplier_rule,
            operation("dismissSupplierRule", "Stop suggesting the learned rule of one supplier pattern")
                .reads<ocr::DismissRuleBody>()
                .answers<ocr::SupplierRuleDismissed>()
                .refuses(404));
  return group;
}

}  // namespace brevanto::api
