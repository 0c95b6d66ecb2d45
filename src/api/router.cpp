/*
 * Keeps the mounted routes in a tree of path segments, finds the one a request names and runs the
 * request through a chain of layers around the handler. Mounting fills the tree and has to be done
 * before the first layer is added. For a request whose body is still to come, body_plan judges the
 * head and decides how much to take; handle later looks the path up again and produces the answer.
 * Mistakes in a registration are thrown as std::logic_error, while failures of a handler, as
 * std::exception or a prepared refusal, become replies inside the chain.
 */
#include "api/router.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "access/catalogue.h"
#include "api/error_reply.h"
#include "api/log.h"
#include "core/error.h"
#include "core/unicode.h"
#include "json/query.h"

namespace brevanto::api {

// One position in a path: its literal children by text, at most one parameter child, and the
// routes that end here. The parameter's name is stored once per node, so all routes through it
// must agree on it. std::less<> allows lookup by string_view without building a string.
struct RouteNode {
  std::map<std::string, std::unique_ptr<RouteNode>, std::less<>> literals;
  std::unique_ptr<RouteNode> param;
  std::string param_name;
  std::vector<Route> routes;  // the methods served at exactly this path
};

namespace {

// The segments are views into `path`, which must outlive them. "/" and "" give none, "/a/b" gives
// "a" and "b", and "/a/" gives "a" and an empty one, so a trailing slash makes another path.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return segments;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    // With no slash left, slash - start is a very large unsigned count, and substr stops at the
    // end of the text.
    segments.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// A route path of "/" adds nothing: "/api" and "/" give "/api", while an empty prefix and "/" give
// "/".
std::string join_path(std::string_view prefix, std::string_view path) {
  std::string full(prefix);
  if (path != "/" && !path.empty()) full += path;
  return full.empty() ? std::string("/") : full;
}

// Literal segments win over a parameter; a dead end on the literal branch tries the parameter.
const RouteNode* find(const RouteNode& node, const std::vector<std::string_view>& segments, std::size_t i,
                      std::vector<std::pair<std::string, std::string>>& params) {
  // A node that merely lies on the way to longer paths has no routes and counts as a miss, so the
  // search steps back and tries the parameter branch.
  if (i == segments.size()) return node.routes.empty() ? nullptr : &node;
  auto literal = node.literals.find(segments[i]);
  if (literal != node.literals.end()) {
    if (const RouteNode* hit = find(*literal->second, segments, i + 1, params)) return hit;
  }
  if (node.param && !segments[i].empty()) {
    // Decoding comes after the split, so an encoded slash in a segment ends up in the value and
    // does not cut the path in two. Literal segments are compared undecoded.
    params.emplace_back(node.param_name, percent_decode(segments[i]));
    if (const RouteNode* hit = find(*node.param, segments, i + 1, params)) return hit;
    // Without this, a match found on another branch would carry a parameter from the one just
    // given up.
    params.pop_back();
  }
  return nullptr;
}

const Route* route_for(const RouteNode& node, std::string_view method) {
  for (const Route& route : node.routes) {
    if (route.method == method) return &route;
  }
  // Reached only when no route is registered for HEAD itself. The second call asks for GET, so it
  // goes no deeper.
  if (method == "HEAD") return route_for(node, "GET");
  return nullptr;
}

Reply method_not_allowed(const RouteNode& node) {
  std::string allow;
  for (const Route& route : node.routes) {
    if (!allow.empty()) allow += ",";
    allow += route.method;
  }
  Reply reply = Reply::empty(405);
  reply.set_header("allow", allow);
  return reply;
}

// The innermost step: the route's handler, or 405 for a method it does not serve. Every
// failure of the handler becomes a reply here, once.
Reply answer(RequestContext& ctx) {
  const Route* route = route_for(*ctx.route, ctx.request.method);
  if (route == nullptr) return method_not_allowed(*ctx.route);
  try {
    if (!route->file_upload && (ctx.request.body_refused || ctx.request.body_size() > route->body_limit)) {
      // A caller the route does not admit learns that rather than a limit it may not use.
      if (route->admits) route->admits(ctx);
      if (route->json_body_refusals) return upload_too_large_response(route->body_limit);
      // Names the limit that was really applied: a refused body may have been held to a smaller
      // one than the route's, such as the anonymous limit set by body_plan.
      return request_too_large_response(ctx.request.body_refused && ctx.request.body_limit > 0
                                            ? static_cast<std::size_t>(ctx.request.body_limit)
                                            : route->body_limit);
    }
    // Tested after the size, so a body that is both too large and unreadable is answered as too
    // large, unless the route takes file uploads.
    if (ctx.request.form_unreadable) {
      if (route->json_body_refusals) {
        return api_error_response(
            core::DomainError::import_error("Upload error: the multipart form is incomplete or not well formed"));
      }
      return Reply::text(400, "Failed to buffer the request body: incomplete request body");
    }
    return route->handler(ctx);
  } catch (const RequestRefused& refused) {
    // The specific types stand before std::exception, which would otherwise catch those derived
    // from it and report them as internal failures.
    return refused.reply;
  } catch (const core::DomainError& error) {
    return api_error_response(error);
  } catch (const std::exception& error) {
    return api_error_response(core::DomainError::internal(error.what()));
  }
}

// The answer of the route, held in the test build to what its registration names: an answer it
// does not name is a failure that says why.
Reply checked_answer(RequestContext& ctx) {
  Reply reply = answer(ctx);
  // Outside the test build this is false at compile time, so no reply pays for gathering the
  // refusals.
  if constexpr (kCheckRouteRecords) {
    const Route* route = route_for(*ctx.route, ctx.request.method);
    // No route for the method means the reply is the 405, which no registration describes.
    if (route == nullptr) return reply;
    if (const std::optional<std::string> fault = unnamed_reply(*route, reply)) {
      module_logger(kRoutesTarget)->error("{}", *fault);
      return Reply::text(500, *fault);
    }
  }
  return reply;
}

// The company of the request from its query, as the handlers and the layers judge it.
void read_company(RequestContext& ctx) {
  // handle and body_plan both call this before the request is judged, so the head and the full
  // request are held to the same company.
  ctx.company_ids = query_company_ids(ctx.request.query);
  ctx.company = request_company(ctx.company_ids);
}

bool in_catalogue(std::string_view key) {
  return std::any_of(access::ALL_PERMISSIONS.begin(), access::ALL_PERMISSIONS.end(),
                     [&](const access::PermissionInfo& p) { return p.key == key; });
}

void check_access(const Route& route) {
  const std::string where = route.method + " " + route.path;
  switch (route.access.kind) {
    case Access::Kind::Unstated:
      throw std::logic_error("route states no access: " + where);
    case Access::Kind::Permission:
    case Access::Kind::Installation:
      if (!in_catalogue(route.access.key)) {
        throw std::logic_error("route needs a key outside the catalogue: " + where + " " + route.access.key);
      }
      break;
    default:
      // These kinds test no key, so one given here would suggest a check that never runs.
      if (!route.access.key.empty()) throw std::logic_error("route names a key it does not check: " + where);
      break;
  }
  if (!route.access.refusal.empty() && route.access.kind != Access::Kind::Installation) {
    throw std::logic_error("route names a refusal it does not give: " + where);
  }
}

// The route's registration types exactly the parameters of its path, in their order.
void check_doc(const Route& route) {
  const std::string where = route.method + " " + route.path;
  // For "/book/:id/line/:no" the registration must type "id" and then "no"; a missing, extra or
  // swapped name throws.
  std::vector<std::string_view> named;
  for (const PathParamDoc& param : route.doc.path) named.push_back(param.name);
  std::vector<std::string_view> in_path;
  for (std::string_view segment : split_segments(route.path)) {
    if (segment.starts_with(':')) in_path.push_back(segment.substr(1));
  }
  if (named != in_path) throw std::logic_error("route does not type the parameters of its path: " + where);
}

void collect_routes(const RouteNode& node, std::vector<const Route*>& out) {
  for (const Route& route : node.routes) out.push_back(&route);
  for (const auto& [segment, child] : node.literals) collect_routes(*child, out);
  if (node.param) collect_routes(*node.param, out);
}

bool admitted(const HeadGuard& admits, const RequestContext& head) {
  try {
    admits(head);
    return true;
  } catch (const std::exception&) {
    return false;  // the handler judges the caller again and answers
  }
}

}  // namespace

std::shared_ptr<const void> Turns::take() {
  {
    std::lock_guard lock(mutex_);
    if (free_ == 0) return nullptr;
    --free_;
  }
  // shared_from_this needs the Turns to be owned by a shared_ptr, as FileUpload::turns holds it.
  std::shared_ptr<Turns> self = shared_from_this();
  // The pointer is only a non-null mark; the deleter does the work and gives the turn back.
  // Capturing `self` keeps the counter alive until the last handle goes, even if the routes are
  // gone. With a count of 2, a third take() returns null until one of the two handles is released.
  return std::shared_ptr<const void>(self.get(), [self](const void*) {
    std::lock_guard lock(self->mutex_);
    ++self->free_;
  });
}

RouteGroup& RouteGroup::form_upload(std::string path, Access access, Handler handler, std::size_t body_limit,
                                    HeadGuard admits, RouteDoc doc) {
  route("POST", std::move(path), std::move(access), std::move(handler), body_limit, std::move(admits),
        std::move(doc));
  // route() has no argument for this flag. back() is the route just added, because add() either
  // appends it or throws.
  routes_.back().json_body_refusals = true;
  return *this;
}

const std::string& RequestContext::param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  // Asking for a name the path lacks is a mistake in the handler, not in the request; when thrown
  // inside a handler, answer() turns it into an internal failure.
  throw std::logic_error("route has no parameter " + std::string(name));
}

const Route* RequestContext::endpoint() const { return route == nullptr ? nullptr : route_for(*route, request.method); }

RouteGroup& RouteGroup::add(Route route) {
  // Both checks run before the route is stored, so a refused one leaves the group unchanged.
  check_access(route);
  check_doc(route);
  routes_.push_back(std::move(route));
  return *this;
}

RouteGroup& RouteGroup::route(std::string method, std::string path, Access access, Handler handler,
                              std::size_t body_limit, HeadGuard admits, RouteDoc doc) {
  // The values are positional and must follow the order of Route's fields: after the limit come
  // file_upload, json_body_refusals, admits and doc.
  return add(Route{std::move(method), std::move(path), std::move(access), std::move(handler), body_limit, std::nullopt,
                   false, std::move(admits), std::move(doc)});
}

RouteGroup& RouteGroup::upload(std::string path, Access access, Handler handler, FileUpload upload,
                               HeadGuard admits, RouteDoc doc) {
  // body_limit keeps its default here; the size allowed for the file stands in FileUpload::limit,
  // which body_plan uses instead.
  return add(Route{"POST", std::move(path), std::move(access), std::move(handler), kDefaultBodyLimit,
                   std::move(upload), false, std::move(admits), std::move(doc)});
}

Router::Router() : root_(std::make_unique<RouteNode>()), chain_(checked_answer) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

void Router::mount(std::string_view prefix, const RouteGroup& group) {
  if (layered_) throw std::logic_error("routes must be mounted before the layers");
  for (const Route& route : group.routes()) {
    std::string full = join_path(prefix, route.path);
    RouteNode* node = root_.get();
    for (std::string_view segment : split_segments(full)) {
      if (!segment.empty() && segment.front() == ':') {
        std::string name(segment.substr(1));
        if (!node->param) {
          node->param = std::make_unique<RouteNode>();
          node->param_name = name;
        } else if (node->param_name != name) {
          // "/a/:id" and "/a/:id/pdf" share one parameter node. "/a/:no/pdf" would need a second
          // name for it and is refused.
          throw std::logic_error("conflicting parameter names at " + full);
        }
        node = node->param.get();
      } else {
        auto& child = node->literals[std::string(segment)];
        if (!child) child = std::make_unique<RouteNode>();
        node = child.get();
      }
    }
    for (const Route& existing : node->routes) {
      if (existing.method == route.method) throw std::logic_error("route registered twice: " + route.method + " " + full);
    }
    // Routes without an id are skipped, so several may lack one. The set spans all mounts, so
    // mounting a group with ids a second time throws even under another prefix.
    if (!route.doc.id.empty() && !operation_ids_.emplace(route.doc.id).second) {
      throw std::logic_error("operation id given twice: " + std::string(route.doc.id) + " at " + route.method + " " + full);
    }
    // The tree keeps its own copy with the full path, and the group's route stays relative to its
    // prefix.
    Route stored = route;
    stored.path = full;
    node->routes.push_back(std::move(stored));
  }
}

void Router::layer(Layer layer) {
  layered_ = true;
  // The chain so far becomes the inner step of the new one. After layer(A) and layer(B) a request
  // passes B, A and then checked_answer; a layer that does not call its inner step answers without
  // the handler running.
  chain_ = [layer = std::move(layer), inner = std::move(chain_)](RequestContext& ctx) { return layer(ctx, inner); };
}

void Router::set_state(std::shared_ptr<const AppState> state) { state_ = std::move(state); }

void Router::judge_heads_with(std::function<std::optional<Reply>(RequestContext&)> admission) {
  admission_ = std::move(admission);
}

std::optional<Reply> Router::handle(Request& request) const {
  RequestContext ctx(state_, request);
  const RouteNode* node = find(*root_, split_segments(request.path), 0, ctx.params);
  // For an unknown path no layer runs.
  if (node == nullptr) return std::nullopt;
  ctx.route = node;
  read_company(ctx);
  return chain_(ctx);
}

std::optional<std::size_t> Router::body_limit(const Request& head) const {
  std::vector<std::pair<std::string, std::string>> params;
  const RouteNode* node = find(*root_, split_segments(head.path), 0, params);
  const Route* route = node == nullptr ? nullptr : route_for(*node, head.method);
  if (route == nullptr) return std::nullopt;
  return route->body_limit;
}

std::optional<BodyPlan> Router::body_plan(const Request& head) const {
  Request judged = head;  // the judgement may add headers (an API key's company)
  RequestContext ctx(state_, judged);
  const RouteNode* node = find(*root_, split_segments(head.path), 0, ctx.params);
  const Route* route = node == nullptr ? nullptr : route_for(*node, head.method);
  if (route == nullptr) return std::nullopt;
  const bool to_file = route->file_upload.has_value();
  BodyPlan plan{to_file ? route->file_upload->limit : route->body_limit, to_file};
  ctx.route = node;
  read_company(ctx);
  if (state_ && admission_) {
    // Starts as refused, so an admission that throws also leads to a plan without a body.
    bool refused = true;
    try {
      refused = admission_(ctx).has_value();
    } catch (const std::exception&) {
      // the layer judges the request again and answers
    }
    if (refused) return BodyPlan{0, to_file};  // its refusal needs no body
    // Only ever lowers the limit: 2 MiB becomes 64 KiB, while a route that takes 10 KiB keeps it.
    // The caller is known here because the admission has just set it.
    if (ctx.caller.kind == Caller::Kind::None) plan.limit = std::min<std::uint64_t>(plan.limit, kAnonymousBodyLimit);
  }
  // Without a state the guard is not run and the caller counts as not admitted. A route with a 20
  // MiB limit then takes 2 MiB, or still 64 KiB if the caller was anonymous.
  if (route->admits && !(state_ && admitted(route->admits, ctx))) {
    plan.limit = to_file ? 0 : std::min<std::uint64_t>(plan.limit, kDefaultBodyLimit);
  }
  // Comes last and only when a body may be sent, so a caller already turned away takes up no turn.
  // The plan carries the handle, and the turn is free again once its last copy is gone.
  if (to_file && route->file_upload->turns && plan.limit > 0) {
    plan.reservation = route->file_upload->turns->take();
    if (!plan.reservation) {
      plan.limit = 0;
      // Tells this zero limit apart from that of a refused caller.
      plan.busy = true;
    }
  }
  return plan;
}

std::vector<const Route*> Router::routes() const {
  std::vector<const Route*> out;
  // The pointers lead into the vectors of the nodes, so a later mount, which can make a vector
  // grow, may leave them dangling.
  collect_routes(*root_, out);
  return out;
}

std::vector<std::string> query_company_ids(std::string_view query) {
  std::vector<std::string> ids;
  for (const auto& [name, value] : json::parse_query_pairs(query)) {
    if (name == "company_id") ids.push_back(value);
  }
  return ids;
}

std::string request_company(const std::vector<std::string>& company_ids) {
  if (company_ids.empty()) return "default";
  // Only the first value counts: " b " followed by "c" gives "b", and a blank first value gives
  // "default" even if a second one names a company.
  std::string_view trimmed = core::trim(company_ids.front());
  return trimmed.empty() ? std::string("default") : std::string(trimmed);
}

}  // namespace brevanto::api
