// Many bookings in one request, for holders of "booking.create" in the request's company:
// POST /api/v1/journals/book-batch (simple rows, each reported on its own) and POST
// /api/v1/journals/import-entries (prepared entries, tested as a whole, then posted one by
// one). Both answer 200 whatever became of the items.

#include <variant>

#include "api/app_state.h"
#include "api/error_reply.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/journals/handlers.h"
#include "journal/batch_wire.h"
#include "journal/import_wire.h"
#include "journal/wire.h"

namespace brevanto::api {
namespace {

// Turns one outcome into its wire form. An outcome holds a posted booking, a refusal already in
// words, or a DomainError that item_error_text must put into words. A further alternative in
// BatchRowOutcome would still compile here, but std::get would throw on it.
std::variant<journal::BatchRowPosted, journal::BatchRowFailed> row_reply(std::size_t index,
                                                                          const journal::BatchRowOutcome& outcome) {
  if (const auto* posted = std::get_if<journal::BatchPosted>(&outcome)) {
    return journal::BatchRowPosted{index, posted->id, posted->date};
  }
  const auto* refusal = std::get_if<std::string>(&outcome);
  return journal::BatchRowFailed{index,
                                 refusal != nullptr ? *refusal : item_error_text(std::get<core::DomainError>(outcome))};
}

// Keeps the order of the errors and both positions, so the caller can trace each message back to
// its entry and line.
std::vector<journal::ImportErrorReply> error_replies(const std::vector<journal::ImportError>& errors) {
  std::vector<journal::ImportErrorReply> replies;
  for (const journal::ImportError& error : errors) {
    replies.push_back({error.entry_index, error.line_index, error.message});
  }
  return replies;
}

}  // namespace

// The permission is tested once, for the resolved company, before the first row is booked; the
// same company then goes to every row.
Reply book_batch(RequestContext& ctx) {
  const auto body = json_body<journal::BatchBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, "booking.create");
  const std::vector<journal::BatchRowOutcome> outcomes =
      journal::book_batch(storage, company, body.items, caller_user(ctx));

  journal::BatchReply reply;
  reply.total = outcomes.size();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    reply.items.push_back(row_reply(i, outcomes[i]));
    // Only a posted row counts; both kinds of failure add 0. With three outcomes of which two are
    // posted, total is 3, success 2 and failed 1.
    reply.success += std::holds_alternative<journal::BatchPosted>(outcomes[i]) ? 1 : 0;
  }
  reply.failed = reply.total - reply.success;
  return json_reply(reply);
}

// Picks one of three reply shapes: refused with errors only, created with a count and ids, or
// partly posted with ids and errors together.
Reply import_journal_entries(RequestContext& ctx) {
  const auto body = json_body<journal::ImportEntriesBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, "booking.create");
  const auto outcome = journal::import_journal_entries(storage, company, body.entries, caller_user(ctx));

  // Must come before the std::get below, which would throw while the outcome holds a refusal.
  if (const auto* refused = std::get_if<journal::ImportRefused>(&outcome)) {
    return json_reply(journal::ImportRefusedReply{error_replies(refused->errors)});
  }
  const auto& posted = std::get<journal::ImportPosted>(outcome);
  if (posted.failures.empty()) return json_reply(journal::ImportCreated{posted.ids.size(), posted.ids});
  std::vector<journal::ImportErrorReply> errors;
  // These failures concern an entry as a whole, so they carry no line index, unlike the errors of
  // a refused import, which pass their own along.
  for (const auto& [entry_index, error] : posted.failures) {
    errors.push_back({entry_index, std::nullopt, item_error_text(error)});
  }
  // The ids are included so that the caller can see which entries are already in the books before
  // sending the rest again.
  return json_reply(journal::ImportPartlyPosted{posted.ids, std::move(errors)});
}

}  // namespace brevanto::api
