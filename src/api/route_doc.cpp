/*
 * Turns a route's registration into the list of refusals the route may answer with, and holds a
 * reply to that registration. The chain methods of RouteDoc each append one entry and pass the
 * document on by move. route_refusals derives entries from what the route reads and who may call
 * it, then adds the listed ones, merged by status. unnamed_reply compares a reply with the
 * registered replies first, and turns to those refusals only when no reply has its status. Nothing
 * is kept between calls: each result depends on the arguments alone.
 */
#include <algorithm>
#include <map>

#include "api/router.h"
#include "core/unicode.h"

namespace brevanto::api {
namespace {

// A form wins over a body record: a route that names both gets none of the refusals derived for
// JSON bodies (415, and 422 on members).
bool reads_json_body(const Route& route) { return route.doc.body.has_value() && route.doc.form.empty(); }

// file_upload counts by itself, so an upload route that names no form parts is still treated as
// one that takes a body.
bool takes_body(const Route& route) { return reads_json_body(route) || !route.doc.form.empty() || route.file_upload; }

bool reads_anything(const Route& route) {
  return route.doc.query || takes_body(route) || !route.doc.path.empty();
}

// A query member of a date or an amount, which its reader refuses as Validation (422).
bool reads_date_or_amount(const RecordDoc& record) {
  return std::any_of(record.query_members.begin(), record.query_members.end(),
                     [](const json::QueryMember& m) { return (m.flags & json::kChecked) != 0; });
}

// A query record leaves `body` null, which decides the table to search: the members of the body's
// type, or else query_members.
bool has_member(const RecordDoc& record, std::string_view name) {
  if (record.body) {
    const json::TypeDoc& type = record.body();
    return std::any_of(type.members, type.members + type.member_count,
                       [&](const json::MemberDesc& m) { return m.name == name; });
  }
  return std::any_of(record.query_members.begin(), record.query_members.end(),
                     [&](const json::QueryMember& m) { return m.name == name; });
}

// Why a listed status happens, where its registration gives no reason.
std::string usual_reason(int status) {
  switch (status) {
    case 401: return "credentials that do not hold for the route (error.auth_failed, or the key of the refusal)";
    case 403: return "the caller may not do this here (error.access_denied, or the key of the refusal)";
    case 404: return "no record has the id the request names (error.not_found)";
    case 409: return "a record of that key exists already (error.already_exists)";
    case 422: return "a value the books cannot take (the key of the refusal)";
    case 429: return "too many attempts for now (error.rate_limited, or the route's own key)";
    case 502: return "an outside service could not be reached (the key of the refusal)";
    case 503: return "too much of this work runs already: try again after retry-after";
    default: return "the key of the refusal says why";
  }
}

// "application/pdf" of "application/pdf; charset=x", in lower case.
std::string media_type(std::string_view content_type) {
  // Without a ';' find gives npos and substr keeps the whole text. A missing header comes in as
  // empty text and stays empty, which in_form and form_name read as "no content type".
  return core::ascii_lower(core::trim_ascii(content_type.substr(0, content_type.find(';'))));
}

// The kind of a ReplyDoc follows from which field is set, tested in this order: a type (JSON),
// media types (a file), or neither, which stands for a reply without a body.
bool matches(const ReplyDoc& doc, const Reply& reply) {
  if (doc.status != reply.status) return false;
  // Compares addresses, not contents. This relies on type_doc<T>() giving the same object each
  // time, as json_reply stores that address; the same JSON text sent through Reply::json with
  // another mark does not match.
  if (doc.type) return reply.written_as == &doc.type();
  if (!doc.media_types.empty()) {
    const std::string sent = media_type(reply.header("content-type").value_or(""));
    // Both sides pass through media_type, so a registered "text/csv" matches a sent "Text/CSV;
    // charset=utf-8". The mark kFileBody is needed as well: the right content type alone does not
    // pass.
    return reply.written_as == &kFileBody && std::any_of(doc.media_types.begin(), doc.media_types.end(),
                                                         [&](std::string_view type) { return media_type(type) == sent; });
  }
  // An empty body that still states a content type is not taken for a reply without a body.
  return reply.body.empty() && !reply.body_file && !reply.has_header("content-type");
}

// A refusal in one of the forms its status is listed with: the JSON error reply, a plain-text
// refusal of the readers, or no body.
bool in_form(const RefusalDoc& refusal, const Reply& reply) {
  const std::string type = media_type(reply.header("content-type").value_or(""));
  // The content type picks the form. Any type besides these two, such as text/html, fits no form
  // and makes the refusal one that is not listed.
  if (type == "application/json") return refusal.json;
  if (type == "text/plain") return refusal.text;
  return type.empty() && reply.body.empty() && !reply.body_file && refusal.bare;
}

std::string form_name(const Reply& reply) {
  const std::string type = media_type(reply.header("content-type").value_or(""));
  if (type.empty() && reply.body.empty() && !reply.body_file) return "without a body";
  return "as " + type;
}

}  // namespace

// The && lets the chain run only on a temporary or moved document. Entries add up: after
// answers<T>() and sends(...) both stand for status 200, and a reply may match either.
RouteDoc RouteDoc::sends(std::vector<std::string_view> media_types) && {
  replies.push_back({200, nullptr, std::move(media_types),
                     {{"content-disposition", "the name of the file, and whether it is shown (inline) or saved "
                                              "(attachment)"}}});
  return std::move(*this);
}

RouteDoc RouteDoc::answers_empty(int status, std::vector<HeaderDoc> headers) && {
  replies.push_back({status, nullptr, {}, std::move(headers)});
  return std::move(*this);
}

// The reason is kept as a view, so its text must outlive the route, as a string literal does. An
// empty one is replaced by usual_reason when the refusals are gathered.
RouteDoc RouteDoc::refuses(int status, std::string_view why) && {
  refusals.push_back({status, why});
  return std::move(*this);
}

RouteDoc RouteDoc::explains(std::string_view name, std::string_view description) && {
  parameters.push_back({name, description});
  return std::move(*this);
}

std::vector<RefusalDoc> route_refusals(const Route& route) {
  std::map<int, RefusalDoc> by_status;
  const auto add = [&](int status, std::string reason, bool json, bool text, bool bare) {
    // The first use of a status creates its entry, and later ones only widen it. A route with a
    // JSON body gets 422 as plain text for a member that does not read, and as JSON too once the
    // body names company_id.
    RefusalDoc& doc = by_status[status];
    doc.status = status;
    doc.json = doc.json || json;
    doc.text = doc.text || text;
    doc.bare = doc.bare || bare;
    // Keeps each reason once: a route with a path parameter that also lists refuses(404) without a
    // reason would otherwise show the usual text twice.
    if (std::find(doc.reasons.begin(), doc.reasons.end(), reason) == doc.reasons.end()) {
      doc.reasons.push_back(std::move(reason));
    }
  };
  const bool logged_in = route.access.kind != Access::Kind::Public;
  // AnyUser asks only for an identified caller, so such a route that reads nothing gets no 400,
  // while a Member route that reads nothing does.
  const bool judged = logged_in && route.access.kind != Access::Kind::AnyUser;
  if (reads_anything(route) || judged) {
    add(400, "a value the route refuses (error.validation, or the key of the refusal)", true, false, false);
  }
  if (reads_anything(route)) {
    add(400, "a query, path or body that does not read (plain text, naming what failed)", false, true, false);
  }
  if (logged_in) {
    add(401, "no valid session or API key (no body); a client keeps its session on any other 401", false, false,
        true);
    add(403,
        "the caller may not use the request's company, or may only read there and the route writes (no body); or "
        "lacks what the route needs there (error.access_denied, error.permission_denied)",
        true, false, true);
  }
  // A path parameter of any name brings the 404, but a query does so only through a member called
  // exactly "id".
  if (!route.doc.path.empty() || (route.doc.query && has_member(*route.doc.query, "id"))) {
    add(404, usual_reason(404), true, false, false);
  }
  if (route.doc.query && reads_date_or_amount(*route.doc.query)) {
    add(422, "a date or amount in the query that the books do not take (error.date.*, error.amount.*)", true, false,
        false);
  }
  // A caller without credentials has its body held to kAnonymousBodyLimit on every route, also on
  // one that reads none.
  add(413,
      takes_body(route)
          ? "a body larger than the route takes, or than 64 KiB from a caller without credentials "
            "(error.request.too_large, or error.upload.too_large for uploads)"
          : "a body larger than 64 KiB from a caller without credentials, or than the route's limit from any "
            "other, though the route reads none (error.request.too_large)",
      true, false, false);
  if (reads_json_body(route)) {
    add(415, "a body without `Content-Type: application/json` (plain text)", false, true, false);
    add(422, "a body whose members do not read as the route's record (plain text, naming the member)", false, true,
        false);
    // The body can be dereferenced here because reads_json_body has already found it present.
    if (has_member(*route.doc.body, "company_id")) {
      add(422, "a body that names another company than the query (error.company.query_mismatch)", true, false,
          false);
    }
  }
  add(500, "an internal failure (error.internal, error.storage, error.storage_damaged)", true, false, true);
  add(503,
      "the server has no room for the connection (error.server_busy, with retry-after), the database is busy "
      "(error.storage_busy) or its file has gone (error.storage_gone)",
      true, false, false);
  // Listed refusals always count as JSON. On a route that needs a login, refuses(401) therefore
  // adds the JSON form to the bare one derived above, and in_form then accepts both.
  for (const StatusDoc& listed : route.doc.refusals) {
    add(listed.status, listed.why.empty() ? usual_reason(listed.status) : std::string(listed.why), true, false, false);
  }
  // Work turned away for now says when to come back.
  by_status[503].headers = {{"retry-after", "the seconds after which to try again, where the refusal gives it"}};
  std::vector<RefusalDoc> out;
  // The map runs in ascending status, which gives the result its order. 413, 500 and 503 are added
  // without a condition, so the list is never empty.
  for (auto& [status, doc] : by_status) out.push_back(std::move(doc));
  return out;
}

std::optional<std::string> unnamed_reply(const Route& route, const Reply& reply) {
  if (route.doc.replies.empty()) return std::nullopt;
  const std::string where = route.method + " " + route.path;
  const auto& replies = route.doc.replies;
  // A status that a reply names is judged by the replies alone: if the body does not match, the
  // refusals are not asked, even when one of them lists the same status.
  if (std::any_of(replies.begin(), replies.end(), [&](const ReplyDoc& doc) { return doc.status == reply.status; })) {
    if (std::any_of(replies.begin(), replies.end(), [&](const ReplyDoc& doc) { return matches(doc, reply); })) {
      return std::nullopt;
    }
    return "the route " + where + " answers " + std::to_string(reply.status) +
           " with a body its registration does not name";
  }
  for (const RefusalDoc& refusal : route_refusals(route)) {
    // Each status occurs once in the list, so the first entry that has it settles the matter.
    if (refusal.status != reply.status) continue;
    if (in_form(refusal, reply)) return std::nullopt;
    return "the route " + where + " answers " + std::to_string(reply.status) + " " + form_name(reply) +
           ", which its registration does not list";
  }
  return "the route " + where + " answers " + std::to_string(reply.status) + ", which its registration does not list";
}

}  // namespace brevanto::api
