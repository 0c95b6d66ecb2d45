// The tags that put transaction lines under analysis values: tag one line or a batch in one
// database transaction, untag, read the tags of a line or a transaction, and count a value's
// use. The writes need "analysis.manage", as every write of the group does.

#include "analysis/store.h"
#include "analysis/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/analysis/handlers.h"
#include "api/routes/analysis/queries.h"
#include "json/shared_replies.h"

namespace brevanto::api::analysis_handlers {

Reply tag_line(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<analysis::TagPayload>(ctx);
  const analysis::TagBatchItem tag{body.transaction_id, body.line_nr, body.dimension_id, body.value_id};
  analysis::tag_lines(ctx.app().storage, managed_company(ctx, body.company_id), {&tag, 1});
  return json_reply(json::StatusReply<"tagged">{});
}

Reply tag_lines_batch(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<analysis::TagBatchPayload>(ctx);
  analysis::tag_lines(ctx.app().storage, managed_company(ctx, body.company_id), body.tags, "tags");
  return json_reply(analysis::LinesTagged{body.tags.size()});
}

Reply untag_line(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<analysis::UntagPayload>(ctx);
  analysis::untag_line(ctx.app().storage, managed_company(ctx, body.company_id), body.transaction_id, body.line_nr,
                       body.dimension_id);
  return json_reply(json::StatusReply<"untagged">{});
}

Reply list_line_tags(RequestContext& ctx) {
  const auto q = query<LineTagsQuery>(ctx);
  return json_reply(analysis::LineTagList{analysis::line_tags(ctx.app().storage, ctx.company, q.transaction_id, q.line_nr)});
}

Reply list_transaction_line_tags(RequestContext& ctx) {
  const auto q = query<json::TransactionIdQuery<>>(ctx);
  return json_reply(
      analysis::TransactionLineTagList{analysis::transaction_line_tags(ctx.app().storage, ctx.company, q.transaction_id)});
}

Reply get_value_usage(RequestContext& ctx) {
  const auto q = query<ValueUsageQuery>(ctx);
  return json_reply(analysis::value_usage(ctx.app().storage, ctx.company, q.value_id));
}

}  // namespace brevanto::api::analysis_handlers
