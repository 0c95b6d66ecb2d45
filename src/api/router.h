#pragma once
// Our router over the transport: method + path with ":param" segments, route groups mounted
// under prefixes, and layers (functions around the dispatch) that wrap every route, a route's
// answer to a method it does not serve (405) included. A path that no route has is not
// answered here: handle() returns nothing and the caller's fallback answers it.
//
// Every route states who may call it where it is registered (Access); the authentication
// layer holds each request to that statement before the handler runs, so a route cannot be
// added unguarded:
//
//   group.get("/changes", kMember, list_recap_changes)
//       .post("/book", needs("booking.create"), book_journal_entry)
//       .post("/restart", needs_installation("admin.users"), restart_app);
//
// Every route also says, where it is registered, what it reads and how it answers (RouteDoc),
// and the API reference (api/reference.h) is written from that alone:
//
//   group.post("/book", needs("booking.create"), book_journal_entry,
//              operation("bookJournalEntry", "Book a journal entry, unless it looks like an earlier one")
//                  .reads<BookQuery, journal::BookingBody>()
//                  .answers<journal::Booked, journal::DuplicateWarning>()
//                  .refuses(409, "two lines of one number (error.already_exists)"));
//
// Registering a route (every route of the server names its replies, id and summary):
//
// - operation(id, summary) starts the registration: the id in lower camel case from the
//   handler's role ("listBookings", "getBookingPdf"), unique among all routes (a mount refuses
//   an id given twice), and stable once published; the summary one line of what it does.
// - reads<Query, Body>(parts) names the records the handler reads, as json_body<T> and query<T>
//   read them; a form names its parts (file_part, text_part), which the handler looks up with
//   is_part (or reads_part when it takes the part whatever its name). Every ":name" of the path
//   is typed with .path_param<T>("name") (std::string, or an integer type) and read with
//   path_param<T>(ctx, "name"): an untyped one is refused where it is registered.
// - answers<Types...>() names the JSON replies: one type, or several when the handler answers
//   one of them (the reference writes oneOf, so give alternatives a member that tells them
//   apart, such as a constant "status"). The handler returns json_reply(value) (api/replies.h)
//   of exactly such a type; Reply::json with a text of its own does not pass. A reply of
//   another status than 200 names it: answers<T>(201), answered with json_reply(value, 201).
// - A reply type is a record declared in its subsystem's wire.h (json/record.h) with written<>
//   members in the order the reply has always had: a member that is always the same text is
//   constant<"created">("status") (constant_flag<true> for a flag), an absent optional member
//   left out is kOmitWhenAbsent, the members of another record in place are spread<&T::m>(),
//   and a list of rows of several shapes is a std::vector<std::variant<A, B>>. A list under
//   "items" is json::Items<T, "NameList">, {"status":"deleted"} json::StatusReply<"deleted">,
//   the creation answers json::Created and json::IdCreated (json/shared_replies.h). A reply
//   may also be a list or page of records as it stands (std::vector<T>,
//   core::PaginatedResult<T>). A reply's members and their order are what clients read: keep them.
// - sends({"application/pdf"}) names a file reply, which the handler returns with Reply::file
//   in one of those media types (its content-disposition is documented with it);
//   answers_empty(303, {{"location", "..."}}) a reply without a body and the headers that say
//   what to do next.
// - refuses(status, why) lists a refusal the route gives beyond those derived from the rest
//   (route_refusals): 400, 401 and 403 of the frame and the guards, 404 for a route that reads
//   a path parameter or a query member "id", 413, 415 and 422 for a body, 422 for a body that
//   names company_id, 500 and 503 everywhere. Name what the client acts on: 401 for a wrong
//   password or a request that needs a session, 404, 409, 429, 502, 503 (documented with
//   retry-after), 403 for a closed period.
//
// The test build holds each route that names its replies to its registration: an answer with
// a body of another type, or a status the route neither answers nor lists, becomes a plain-text
// 500 that names the route and the status, so running a group's tests finds what its
// registration leaves out; so does a refusal in another form than its status is listed with (a
// JSON 401 where the route lists only the bare one). Every route of the server names them
// (api_route_groups refuses one that does not).

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/http.h"
#include "json/query.h"
#include "json/record.h"

namespace brevanto::api {

struct AppState;
struct RouteNode;
struct Route;

// Who may call a route. The company of a check is the request's (RequestContext::company);
// a handler may judge more (a company its body names, an installation-wide key, a key bound
// to a company), never less.
struct Access {
  enum class Kind {
    Unstated,        // refused at registration
    Public,          // no credentials
    AnyUser,         // any identified caller, for the caller's own things
    Member,          // in one of the company's groups, or administers companies (access/permissions.h)
    Permission,      // holds `key` in the company
    Installation,    // holds `key` in company "default", whatever the company of the request
    NamedCompanies,  // any identified caller; the handler checks each company that the request names
                     // in its path or body, which need not be the request's; the authentication
                     // layer tests only a company the query names (none: not "default")
  };
  Kind kind = Kind::Unstated;
  std::string key;  // Permission and Installation: a key of the permission catalogue
  // Installation: the text of the refusal, when not the guards' usual one (kAdminOnly).
  std::string refusal;
};

inline const Access kPublic{Access::Kind::Public, {}, {}};
inline const Access kAnyUser{Access::Kind::AnyUser, {}, {}};
inline const Access kMember{Access::Kind::Member, {}, {}};
inline const Access kNamedCompanies{Access::Kind::NamedCompanies, {}, {}};
inline Access needs(std::string key) { return {Access::Kind::Permission, std::move(key), {}}; }
inline Access needs_installation(std::string key, std::string refusal = {}) {
  return {Access::Kind::Installation, std::move(key), std::move(refusal)};
}

// Who the authentication layer found behind the request.
struct Caller {
  enum class Kind { None, Session, ApiKey };
  Kind kind = Kind::None;
  std::string user_id;
};

struct RequestContext {
  RequestContext(std::shared_ptr<const AppState> s, Request& r) : state(std::move(s)), request(r) {}

  std::shared_ptr<const AppState> state;
  Request& request;
  // Every company_id value of the query, decoded the way the handlers' query readers decode
  // them, in order; and the company of the request (see request_company). Read once, before
  // the layers, so the authentication layer and the handler judge the same company.
  std::vector<std::string> company_ids;
  std::string company;
  Caller caller;
  std::vector<std::pair<std::string, std::string>> params;  // path parameters, decoded
  const RouteNode* route = nullptr;

  const AppState& app() const { return *state; }
  // A path parameter of the route by name (the route's pattern names it).
  const std::string& param(std::string_view name) const;
  // The route that serves the request's method (GET for HEAD); null when none does (405).
  const Route* endpoint() const;
};

// The test build holds every route to its registration (RouteDoc): a handler may read only the
// records, form parts and path parameters it names, and a route that names its replies may
// answer only with them and the statuses route_refusals lists.
#ifdef BREVANTO_CHECK_ROUTE_RECORDS
inline constexpr bool kCheckRouteRecords = true;
#else
inline constexpr bool kCheckRouteRecords = false;
#endif

// A record a route reads: its query (the member table of its query record) or its JSON body
// (the form of its body record).
struct RecordDoc {
  std::span<const json::QueryMember> query_members;
  const json::TypeDoc& (*body)() = nullptr;
  // The member table its reader uses.
  const void* members() const { return body ? static_cast<const void*>(body().members) : query_members.data(); }
};

// A part of a multipart/form-data body.
struct FormPartDoc {
  std::string_view name;
  bool file = false;  // a file rather than a text value
  bool required = true;
};

inline FormPartDoc file_part(std::string_view name, bool required = true) { return {name, true, required}; }
inline FormPartDoc text_part(std::string_view name, bool required = false) { return {name, false, required}; }

// A ":name" segment of a route's path, with the type its reader reads (path_param).
struct PathParamDoc {
  std::string_view name;
  const json::TypeDoc& (*type)() = nullptr;
};

// A header of a reply that a client acts on.
struct HeaderDoc {
  std::string_view name;
  std::string_view description;
};

// One way a route answers: its status and its body, which is the JSON of one type
// (json_reply), a file in one of the media types (Reply::file), or nothing.
struct ReplyDoc {
  int status = 200;
  const json::TypeDoc& (*type)() = nullptr;
  std::vector<std::string_view> media_types;
  std::vector<HeaderDoc> headers;
};

// What a query member takes, where its type does not say it all.
struct ParameterDoc {
  std::string_view name;
  std::string_view description;
};

// A status a route answers when it refuses or fails, beyond those it derives (route_refusals).
struct StatusDoc {
  int status = 0;
  std::string_view why;  // when it happens, for the reference; empty: the status's usual reason
};

// What a route's registration says of it: its operation id and summary, what it reads, how it
// answers and which refusals it adds to those derived from the rest. Built in a chain, starting
// from operation() (a test's own probe route may start from reads()):
//
//   operation("bookJournalEntry", "Book a journal entry")
//       .reads<BookQuery, journal::BookingBody>()
//       .answers<journal::Booked, journal::DuplicateWarning>()
//       .refuses(404)
struct RouteDoc {
  std::string_view id;
  std::string_view summary;
  std::optional<RecordDoc> query;
  std::optional<RecordDoc> body;
  std::vector<FormPartDoc> form;  // the parts of a form body, in no required order
  std::vector<PathParamDoc> path;
  std::vector<ReplyDoc> replies;  // none only on a test's own probe routes: those go unchecked
  std::vector<StatusDoc> refusals;
  std::vector<ParameterDoc> parameters;

  // Each type is a query record (json::QueryRecord) or a body record (json::JsonRecord); a
  // route whose body is a multipart/form-data form names its parts.
  template <class... Records>
  RouteDoc reads(std::vector<FormPartDoc> parts = {}) && {
    form = std::move(parts);
    (name_record<Records>(), ...);
    return std::move(*this);
  }
  // The type of the path parameter `name` (std::string, or an integer type).
  template <class T>
  RouteDoc path_param(std::string_view name) && {
    path.push_back({name, &json::type_doc<T>});
    return std::move(*this);
  }
  // 200 (or `status`) with the JSON of one of these types (several: the reply is one of them).
  template <class... Types>
  RouteDoc answers(int status = 200) && {
    (replies.push_back({status, &json::type_doc<Types>, {}, {}}), ...);
    return std::move(*this);
  }
  // 200 with a file in one of these media types, with its name in "content-disposition".
  RouteDoc sends(std::vector<std::string_view> media_types) &&;
  // This status without a body, with the headers that say what to do next.
  RouteDoc answers_empty(int status, std::vector<HeaderDoc> headers = {}) &&;
  RouteDoc refuses(int status, std::string_view why = {}) &&;
  // What the query member `name` takes, for the reference.
  RouteDoc explains(std::string_view name, std::string_view description) &&;

 private:
  template <class T>
  void name_record() {
    if constexpr (requires { json::QueryRecord<T>::members; }) {
      if (query) throw std::logic_error("a route reads one query record");
      query = RecordDoc{json::QueryRecord<T>::members, nullptr};
    } else {
      static_assert(json::detail::Record<T>, "a route reads query records and body records");
      if (body) throw std::logic_error("a route reads one body record");
      body = RecordDoc{{}, &json::type_doc<T>};
    }
  }
};

// The start of a route's registration: its operation id (unique among the routes, in lower
// camel case) and a one-line summary of what it does.
inline RouteDoc operation(std::string_view id, std::string_view summary) {
  RouteDoc doc;
  doc.id = id;
  doc.summary = summary;
  return doc;
}

// The records a route reads, for a test's own probe route that names nothing else.
template <class... Records>
RouteDoc reads(std::vector<FormPartDoc> form = {}) {
  return RouteDoc{}.reads<Records...>(std::move(form));
}

using Handler = std::function<Reply(RequestContext&)>;
using Next = std::function<Reply(RequestContext&)>;
using Layer = std::function<Reply(RequestContext&, const Next&)>;

// Request bodies are refused above this size unless a route admits more.
inline constexpr std::size_t kDefaultBodyLimit = 2 * 1024 * 1024;
// A request without a verified caller may reach only the public routes, whose bodies are small,
// so its body is refused above this size whatever its route admits.
inline constexpr std::size_t kAnonymousBodyLimit = 64 * 1024;

// Judges the caller of a route from the request's head alone, before any of the body is read,
// as the route's handler judges it again later: throws (as the guards do) to refuse.
using HeadGuard = std::function<void(const RequestContext& head)>;

// Turns shared by the copies of a route, a few requests at a time: a request holds its turn
// from the judgement of its head until its body file is gone.
class Turns : public std::enable_shared_from_this<Turns> {
 public:
  explicit Turns(std::size_t count) : free_(count) {}
  // A turn, handed back when the last copy of the handle goes; null when all are taken.
  std::shared_ptr<const void> take();

 private:
  std::mutex mutex_;
  std::size_t free_;
};

// A route that takes large uploads: its body goes into a file (Request::body_file), up to
// `limit` bytes from a caller whom the route admits (Route::admits), judged from the head before
// any of the body is read; any other caller may send no body at all. Its handler answers a
// refused body itself (Request::body_refused, Request::busy), after it has judged the caller,
// so that every refusal is its own JSON reply.
struct FileUpload {
  std::uint64_t limit = 0;
  // Uploads received and handled at once; null: no bound. One more is refused unread, with
  // Request::busy set.
  std::shared_ptr<Turns> turns;
};

struct Route {
  std::string method;
  std::string path;  // relative to the group's prefix; "/" is the prefix itself
  Access access;
  Handler handler;
  std::size_t body_limit = kDefaultBodyLimit;
  std::optional<FileUpload> file_upload;
  // The frame's own refusals of the body are the upload's: over the limit
  // "error.upload.too_large" rather than "error.request.too_large", and a form that does not
  // read as the JSON error reply instead of plain text.
  bool json_body_refusals = false;
  // The route's own check of its caller, when its limit is larger than kDefaultBodyLimit: a
  // caller it refuses may send no more than that (nothing to a FileUpload), and learns the
  // refusal rather than the limit.
  HeadGuard admits;
  RouteDoc doc;
};

// A status a route may answer other than its replies, and the forms of its body: the derived
// ones (the frame's refusals of what the route reads, of its caller and of failures, 404 where
// it reads an id) and those its registration lists, in the order of their statuses.
struct RefusalDoc {
  int status = 0;
  bool json = false;  // the JSON error reply
  bool text = false;  // a plain-text refusal of the readers (api/extract.h)
  bool bare = false;  // no body, as the authentication layer refuses
  std::vector<std::string> reasons;
  std::vector<HeaderDoc> headers;
};
std::vector<RefusalDoc> route_refusals(const Route& route);

// For the test build's check: why the reply is not one the route's registration names (a body
// of another type than its replies of that status, a status it neither answers nor lists, or a
// listed status in a form it is not listed with: JSON, plain text or no body); nothing when it
// is, or when the route names no reply (a test's own probe route).
std::optional<std::string> unnamed_reply(const Route& route, const Reply& reply);

// A route group: its paths are relative to the prefix at which it is mounted. A route whose
// Access is unstated, or names a key outside the permission catalogue, is a programming error
// (std::logic_error).
class RouteGroup {
 public:
  RouteGroup& route(std::string method, std::string path, Access access, Handler handler,
                    std::size_t body_limit = kDefaultBodyLimit, HeadGuard admits = {}, RouteDoc doc = {});
  RouteGroup& get(std::string path, Access access, Handler handler, RouteDoc doc = {}) {
    return route("GET", std::move(path), std::move(access), std::move(handler), kDefaultBodyLimit, {}, std::move(doc));
  }
  RouteGroup& post(std::string path, Access access, Handler handler, RouteDoc doc = {}) {
    return route("POST", std::move(path), std::move(access), std::move(handler), kDefaultBodyLimit, {}, std::move(doc));
  }
  RouteGroup& put(std::string path, Access access, Handler handler, RouteDoc doc = {}) {
    return route("PUT", std::move(path), std::move(access), std::move(handler), kDefaultBodyLimit, {}, std::move(doc));
  }
  RouteGroup& del(std::string path, Access access, Handler handler, RouteDoc doc = {}) {
    return route("DELETE", std::move(path), std::move(access), std::move(handler), kDefaultBodyLimit, {},
                 std::move(doc));
  }
  // A POST route that takes large uploads (FileUpload).
  RouteGroup& upload(std::string path, Access access, Handler handler, FileUpload upload, HeadGuard admits,
                     RouteDoc doc = {});
  // A POST of a file upload read into memory, with its own body limit and JSON body refusals.
  RouteGroup& form_upload(std::string path, Access access, Handler handler, std::size_t body_limit,
                          HeadGuard admits = {}, RouteDoc doc = {});
  const std::vector<Route>& routes() const { return routes_; }

 private:
  RouteGroup& add(Route route);

  std::vector<Route> routes_;
};

class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // Adds every route of the group under the prefix. A method and path registered twice, or
  // a mount after the first layer, is a programming error (std::logic_error).
  void mount(std::string_view prefix, const RouteGroup& group);
  // Wraps everything added so far: later layers run outside earlier ones.
  void layer(Layer layer);
  void set_state(std::shared_ptr<const AppState> state);
  // The authentication's judgement of a request (nothing: let in, with ctx.caller set), which
  // body_plan runs on the head.
  void judge_heads_with(std::function<std::optional<Reply>(RequestContext&)> admission);

  // The answer of the route that has this path, through every layer; nothing when no route
  // has the path.
  std::optional<Reply> handle(Request& request) const;
  // The body limit of the route that serves this method and path; nothing when none does.
  std::optional<std::size_t> body_limit(const Request& head) const;
  // How that route takes the body of this request: in memory up to its limit, or into a file
  // (FileUpload); nothing when no route serves it. Judged from the head before any of the body
  // is read: a request the authentication refuses sends no body (its refusal needs none), one
  // without an identified caller at most kAnonymousBodyLimit, and a caller the route does not
  // admit (Route::admits) no more than kDefaultBodyLimit. Reads the database.
  std::optional<BodyPlan> body_plan(const Request& head) const;
  // Every route mounted, with its full path, in no particular order.
  std::vector<const Route*> routes() const;

 private:
  std::unique_ptr<RouteNode> root_;
  Next chain_;
  bool layered_ = false;
  std::shared_ptr<const AppState> state_;
  std::function<std::optional<Reply>(RequestContext&)> admission_;
  std::set<std::string, std::less<>> operation_ids_;
};

// Every company_id value of a raw query text, in order, each name and value decoded as the
// handlers' query readers decode them (so "company%5Fid=b" names company b here too).
std::vector<std::string> query_company_ids(std::string_view query);
// The company of a request from its decoded company_id values: the first, trimmed of white
// space; "default" when there is none or nothing is left.
std::string request_company(const std::vector<std::string>& company_ids);

}  // namespace brevanto::api
