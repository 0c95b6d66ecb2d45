// Reading needs "client.view" or "report.view" in the company, posting "client.view" or one of
// the booking keys; resolving and reopening need no key but the accountant's role there.

#include "api/routes/questions/routes.h"

#include <algorithm>
#include <array>

#include "access/permissions.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "core/error.h"
#include "json/shared_queries.h"
#include "json/shared_replies.h"
#include "questions/threads.h"
#include "questions/wire.h"

namespace brevanto::api {
namespace {

// Holding one key of a list is enough. Whoever has only "report.view" can read threads but not
// post, and whoever has only "booking.create" can post but not read.
constexpr std::array<std::string_view, 2> kReadingKeys = {"client.view", "report.view"};
constexpr std::array<std::string_view, 4> kPostingKeys = {"client.view", "booking.review", "booking.update",
                                                          "booking.create"};

// Whether the session user may read (or post to) the company's threads. Never throws.
bool can_access_questions(const AppState& state, const Headers& headers, const std::string& company_id,
                          bool for_posting) {
  // Comes before the session check, so single-user mode passes without a session or any key.
  if (state.single_user) return true;
  const std::optional<std::string> user = verified_session_user(headers, state.storage);
  // A request without a verified user is refused here like one without the key, so
  // require_question_access answers both with error.permission_denied, not error.unauthorized.
  if (!user) return false;
  const auto holds = [&](std::string_view key) { return access::has_permission(state.storage, company_id, *user, key); };
  return for_posting ? std::ranges::any_of(kPostingKeys, holds) : std::ranges::any_of(kReadingKeys, holds);
}

// Turns the yes or no of can_access_questions into an exception, so a handler that gets past this
// call has access to the threads of company_id.
void require_question_access(const RequestContext& ctx, const std::string& company_id, bool for_posting) {
  if (!can_access_questions(ctx.app(), ctx.request.headers, company_id, for_posting)) {
    throw core::DomainError::access_denied("error.permission_denied");
  }
}

// Gives the name to write under. Single-user mode has no exemption here: without a verified
// session user this throws even where can_access_questions said yes.
std::string require_user(const RequestContext& ctx) {
  auto user = verified_session_user(ctx.request.headers, ctx.app().storage);
  if (!user) throw core::DomainError::auth_failed("error.unauthorized");
  return *user;
}

// The session user, who must write as accountant in the company.
std::string require_accountant(const RequestContext& ctx, const std::string& company_id) {
  std::string user = require_user(ctx);
  // The role is looked up for this company, so an accountant elsewhere does not pass. Resolving
  // and reopening share the check and therefore also its error text.
  if (questions::question_author_role(ctx.app().storage, company_id, user) != "accountant") {
    throw core::DomainError::access_denied("error.question.client_cannot_resolve");
  }
  return user;
}

// Nothing of the parsed query is kept: the company comes from request_company_context, and the
// access check runs on that company before the thread is read.
Reply get_question_thread(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const std::string company = request_company_context(ctx);
  require_question_access(ctx, company, false);
  return json_reply(questions::thread_reply(questions::read_thread(ctx.app().storage, company, id)));
}

// The company is taken from the body, not from the query as in the other handlers. Access is
// checked before the text, so a caller without a posting key learns about the permission and not
// about the message. The user is still required afterwards, because in single-user mode the access
// check passes without one, and a message needs an author.
Reply post_question(RequestContext& ctx) {
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const auto body = json_body<questions::PostMessageBody>(ctx);
  const std::string company = body_company(ctx, body.company_id);
  require_question_access(ctx, company, true);
  const std::string text = questions::message_text(body.body);
  const std::string user = require_user(ctx);
  return json_reply(questions::post_message(ctx.app().storage, company, id, user, text));
}

// Does not call require_question_access: the accountant role takes the place of the keys. The user
// it returns is handed on to resolve_thread with the booking's id.
Reply resolve_question_thread(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const std::string company = request_company_context(ctx);
  const std::string user = require_accountant(ctx, company);
  return json_reply(questions::ThreadResolved{questions::resolve_thread(ctx.app().storage, company, id, user)});
}

Reply reopen_question_thread(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const std::int64_t id = path_param<std::int64_t>(ctx, "id");
  const std::string company = request_company_context(ctx);
  // Called for its check alone; unlike resolving, reopening passes no user to the store.
  require_accountant(ctx, company);
  questions::reopen_thread(ctx.app().storage, company, id);
  return json_reply(json::StatusReply<"reopened">{});
}

// Uses the reading keys, as the single thread does. The status filter goes to list_threads just as
// it was parsed.
Reply list_question_threads(RequestContext& ctx) {
  const auto filter = query<json::StatusQuery>(ctx);
  const std::string company = request_company_context(ctx);
  require_question_access(ctx, company, false);
  return json_reply(questions::ThreadList{questions::list_threads(ctx.app().storage, company, filter.status)});
}

}  // namespace

// All five routes are guarded by kMember alone; the narrower rules sit in the handlers, so a new
// route has to make its own access check. The three routes that describe a 401 are those whose
// handlers call require_user, directly or through require_accountant.
RouteGroup questions_routes() {
  constexpr std::string_view kNeedsSession = "an API key has no user to write as (error.unauthorized)";
  RouteGroup group;
  group
      .get("/transactions/:id/questions", kMember, get_question_thread,
           operation("getQuestionThread", "The question thread of a booking, its messages oldest first")
               .reads<json::CompanyQuery>()
               .path_param<std::int64_t>("id")
               .answers<questions::ThreadReply>())
      .post("/transactions/:id/questions", kMember, post_question,
            operation("postQuestion", "Post a message to a booking's question thread, opening it")
                .reads<questions::PostMessageBody>()
                .path_param<std::int64_t>("id")
                .answers<questions::PostedMessage>()
                .refuses(401, kNeedsSession))
      .post("/transactions/:id/questions/resolve", kMember, resolve_question_thread,
            operation("resolveQuestionThread", "Mark a booking's question thread resolved, as the accountant")
                .reads<json::CompanyQuery>()
                .path_param<std::int64_t>("id")
                .answers<questions::ThreadResolved>()
                .refuses(401, kNeedsSession))
      .post("/transactions/:id/questions/reopen", kMember, reopen_question_thread,
            operation("reopenQuestionThread", "Open a booking's resolved question thread again, as the accountant")
                .reads<json::CompanyQuery>()
                .path_param<std::int64_t>("id")
                .answers<json::StatusReply<"reopened">>()
                .refuses(401, kNeedsSession))
      .get("/questions/threads", kMember, list_question_threads,
           operation("listQuestionThreads", "List the company's question threads, the latest message first")
               .reads<json::StatusQuery>()
               .answers<questions::ThreadList>());
  return group;
}

}  // namespace brevanto::api
