// Many bookings in one request, for holders of "booking.create" in the request's company:
// POST /api/v1/journals/book-batch (simple rows, each reported on its own) and POST
// /api/v1/journals/import-entries (prepared entries, tested as a whole, then posted one by
// one). Both answer 200 whatever became of the items.

#include <variant>

#include "api/app_state.h"
#include "api/error_reply.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/journals/handlers.h"
#include "journal/batch_wire.h"
#include "journal/import_wire.h"

namespace brevanto::api {
namespace {

void write_row_outcome(json::Writer& w, std::size_t index, const journal::BatchRowOutcome& outcome) {
  w.begin_object();
  w.key("index");
  w.unsigned_integer(index);
  w.key("status");
  if (const auto* posted = std::get_if<journal::BatchPosted>(&outcome)) {
    w.string("ok");
    w.key("id");
    w.integer(posted->id);
    w.key("date");
    w.date(posted->date);
  } else {
    w.string("failed");
    w.key("error");
    const auto* refusal = std::get_if<std::string>(&outcome);
    w.string(refusal != nullptr ? *refusal : item_error_text(std::get<core::DomainError>(outcome)));
  }
  w.end_object();
}

void write_import_errors(json::Writer& w, const std::vector<journal::ImportError>& errors) {
  w.key("errors");
  w.begin_array();
  for (const journal::ImportError& error : errors) {
    w.begin_object();
    w.key("entry_index");
    w.unsigned_integer(error.entry_index);
    if (error.line_index) {
      w.key("line_index");
      w.unsigned_integer(*error.line_index);
    }
    w.key("message");
    w.string(error.message);
    w.end_object();
  }
  w.end_array();
}

void write_ids(json::Writer& w, const std::vector<std::int64_t>& ids) {
  w.key("ids");
  w.begin_array();
  for (const std::int64_t id : ids) w.integer(id);
  w.end_array();
}

}  // namespace

Reply book_batch(RequestContext& ctx) {
  const auto body = json_body<journal::BatchBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, "booking.create");
  const std::vector<journal::BatchRowOutcome> outcomes =
      journal::book_batch(storage, company, body.items, caller_user(ctx));

  std::size_t success = 0;
  for (const auto& outcome : outcomes) success += std::holds_alternative<journal::BatchPosted>(outcome) ? 1 : 0;
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("done");
  w.key("total");
  w.unsigned_integer(outcomes.size());
  w.key("success");
  w.unsigned_integer(success);
  w.key("failed");
  w.unsigned_integer(outcomes.size() - success);
  w.key("items");
  w.begin_array();
  for (std::size_t i = 0; i < outcomes.size(); ++i) write_row_outcome(w, i, outcomes[i]);
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

Reply import_journal_entries(RequestContext& ctx) {
  const auto body = json_body<journal::ImportEntriesBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string company = request_company_context(ctx, body.company_id);
  require_caller_permission(ctx, company, "booking.create");
  const auto outcome = journal::import_journal_entries(storage, company, body.entries, caller_user(ctx));

  json::Writer w;
  w.begin_object();
  w.key("status");
  if (const auto* refused = std::get_if<journal::ImportRefused>(&outcome)) {
    w.string("validation_error");
    write_import_errors(w, refused->errors);
  } else {
    const auto& posted = std::get<journal::ImportPosted>(outcome);
    if (posted.failures.empty()) {
      w.string("created");
      w.key("count");
      w.unsigned_integer(posted.ids.size());
      write_ids(w, posted.ids);
    } else {
      w.string("partial_success");
      write_ids(w, posted.ids);
      std::vector<journal::ImportError> errors;
      for (const auto& [entry_index, error] : posted.failures) {
        errors.push_back({entry_index, std::nullopt, item_error_text(error)});
      }
      write_import_errors(w, errors);
    }
  }
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
