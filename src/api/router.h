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

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

// The query and body records a route reads, named where it is registered so that the API
// reference (api/reference.h) is written from the member tables the readers use:
//
//   group.post("/book", needs("booking.create"), book_journal_entry, reads<BookQuery, BookingBody>());
//
// Each type is a query record (json::QueryRecord) or a body record (json::JsonRecord). A route
// whose body is a multipart/form-data form names its parts too:
//
//   group.route("POST", "/", kMember, upload_document, kUploadBodyLimit,
//               {}, reads<TransactionQuery>({file_part("file")}));
//
// The test build holds every handler to this (extract.h): reading a record its route does not
// name is an Internal error.
struct RecordDoc {
  std::string_view name;  // a body record's name; empty for a query record
  std::span<const json::QueryMember> query_members;
  std::span<const json::MemberDesc> body_members;
  // Whether member i of a fresh record takes this value (a query text, or one JSON value).
  bool (*takes)(std::size_t member, std::string_view value) = nullptr;
  // The JSON of a default-made body record.
  std::string (*sample)() = nullptr;
};

// A part of a multipart/form-data body.
struct FormPartDoc {
  std::string_view name;
  bool file = false;  // a file rather than a text value
  bool required = true;
};

inline FormPartDoc file_part(std::string_view name, bool required = true) { return {name, true, required}; }
inline FormPartDoc text_part(std::string_view name, bool required = false) { return {name, false, required}; }

struct RouteRecords {
  std::optional<RecordDoc> query;
  std::optional<RecordDoc> body;
  std::vector<FormPartDoc> form;  // the parts of a form body, in no required order
};

template <class T>
RecordDoc record_doc() {
  if constexpr (requires { json::QueryRecord<T>::members; }) {
    return {{}, json::QueryRecord<T>::members, {}, [](std::size_t i, std::string_view value) {
              T record{};
              try {
                json::QueryRecord<T>::members[i].read(value, &record);
                return true;
              } catch (const json::QueryError&) {
                return false;
              }
            }, nullptr};
  } else {
    static_assert(json::detail::Record<T>, "a route reads query records and body records");
    return {json::JsonRecord<T>::name, {}, json::JsonRecord<T>::members, [](std::size_t i, std::string_view value) {
              T record{};
              json::Reader reader(value);
              try {
                json::JsonRecord<T>::members[i].read(reader, &record);
                return true;
              } catch (const json::ReadFailure&) {
                return false;
              }
            }, [] { return json::to_json(T{}); }};
  }
}

template <class... Records>
RouteRecords reads(std::vector<FormPartDoc> form = {}) {
  RouteRecords records;
  records.form = std::move(form);
  [[maybe_unused]] const auto name = [&records](RecordDoc doc) {
    std::optional<RecordDoc>& slot = doc.name.empty() ? records.query : records.body;
    if (slot) throw std::logic_error("a route reads one query record and one body record");
    slot = doc;
  };
  (name(record_doc<Records>()), ...);
  return records;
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
  RouteRecords records;
};

// A route group: its paths are relative to the prefix at which it is mounted. A route whose
// Access is unstated, or names a key outside the permission catalogue, is a programming error
// (std::logic_error).
class RouteGroup {
 public:
  RouteGroup& route(std::string method, std::string path, Access access, Handler handler,
                    std::size_t body_limit = kDefaultBodyLimit, HeadGuard admits = {}, RouteRecords records = {});
  RouteGroup& get(std::string path, Access access, Handler handler, RouteRecords records = {}) {
    return route("GET", std::move(path), std::move(access), std::move(handler), kDefaultBodyLimit, {},
                 std::move(records));
  }
  RouteGroup& post(std::string path, Access access, Handler handler, RouteRecords records = {}) {
    return route("POST", std::move(path), std::move(access), std::move(handler), kDefaultBodyLimit, {},
                 std::move(records));
  }
  RouteGroup& put(std::string path, Access access, Handler handler, RouteRecords records = {}) {
    return route("PUT", std::move(path), std::move(access), std::move(handler), kDefaultBodyLimit, {},
                 std::move(records));
  }
  RouteGroup& del(std::string path, Access access, Handler handler, RouteRecords records = {}) {
    return route("DELETE", std::move(path), std::move(access), std::move(handler), kDefaultBodyLimit, {},
                 std::move(records));
  }
  // A POST route that takes large uploads (FileUpload).
  RouteGroup& upload(std::string path, Access access, Handler handler, FileUpload upload, HeadGuard admits,
                     RouteRecords records = {});
  // A POST of a file upload read into memory, with its own body limit and JSON body refusals.
  RouteGroup& form_upload(std::string path, Access access, Handler handler, std::size_t body_limit,
                          HeadGuard admits = {}, RouteRecords records = {});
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
};

// Every company_id value of a raw query text, in order, each name and value decoded as the
// handlers' query readers decode them (so "company%5Fid=b" names company b here too).
std::vector<std::string> query_company_ids(std::string_view query);
// The company of a request from its decoded company_id values: the first, trimmed of white
// space; "default" when there is none or nothing is left.
std::string request_company(const std::vector<std::string>& company_ids);

}  // namespace brevanto::api
