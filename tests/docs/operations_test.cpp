// Every operation of the reference, driven over HTTP with exactly what the reference gives it:
// its path parameters, query members, body and upload parts, with values built from their
// schemas, in a company made at run time, by a user who is a member of that company only (the
// routes that need a key of company "default" by its administrator). Then each route's
// refusals: the same request changed the ways a client gets it wrong (no credentials, an API
// key, a caller without the right, two companies, a path, query or body that does not read, a
// body too large or of another type, a body naming another company, dates and amounts outside
// the books, a request repeated until it is turned away), and the requests of a table for the
// refusals that depend on the route. Each answer must be one the reference names: a status it
// lists with the media type it gives, and a JSON body that validates against the schema it
// names; and every refusal the reference lists for a route must have been answered, but for
// the failures of the server itself (500, 503). A 500 fails, a handler that reads what its
// route does not list among them (the test build's check), and so does a listed record, part
// or path parameter that no handler read in the whole run.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "api/api_router.h"
#include "api/extract.h"
#include "api/server.h"
#include "api/static_files.h"
#include "app/seeds.h"
#include "core/clock.h"
#include "core/percent_encoding.h"
#include "integrations/context.h"
#include "integrations/crypto.h"
#include "integrations/registry.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "reference_document.h"

namespace brevanto::testing {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kCompany = "driven";

// The outside services the routes may call, pointed at a loopback port where nothing listens.
class OutsideServicesAway {
 public:
  OutsideServicesAway() {
    for (const char* name : kVariables) ::setenv(name, nowhere.c_str(), 1);
  }
  ~OutsideServicesAway() {
    for (const char* name : kVariables) ::unsetenv(name);
  }

  const std::string nowhere = "http://127.0.0.1:" + std::to_string(free_loopback_port());

 private:
  static constexpr const char* kVariables[] = {"BREVANTO_UPDATE_CHECK_URL_OVERRIDE", "BREVANTO_RATES_BASE_URL_OVERRIDE",
                                               "BREVANTO_KVK_BASE_URL_OVERRIDE"};
};

// A value of the schema, as a client that knows nothing but the reference would send it.
class Values {
 public:
  // Outside the books: every date and amount one that the books cannot take.
  explicit Values(const Json& document, bool outside_books = false)
      : schemas_(document["components"]["schemas"]), outside_books_(outside_books) {}

  Json of(const Json& schema, std::string_view name, int depth = 0) const {
    if (name == "company_id") return std::string(kCompany);
    if (schema.contains("$ref")) {
      const std::string ref = schema["$ref"];
      return depth > 4 ? Json::object() : of(schemas_[ref.substr(ref.rfind('/') + 1)], name, depth + 1);
    }
    if (schema.contains("const")) return schema["const"];
    if (schema.contains("enum")) return schema["enum"][0];
    for (const char* choice : {"oneOf", "anyOf"}) {
      if (schema.contains(choice)) return of(schema[choice][0], name, depth);
    }
    const std::string type = type_of(schema);
    if (type == "object") {
      Json object = Json::object();
      const Json properties = schema.value("properties", Json::object());
      for (const auto& [member, member_schema] : properties.items()) {
        object[member] = of(member_schema, member, depth);
      }
      return object;
    }
    if (type == "array") {
      if (schema.contains("prefixItems")) {
        Json items = Json::array();
        for (const Json& item : schema["prefixItems"]) items.push_back(of(item, name, depth));
        return items;
      }
      return Json::array({of(schema.value("items", Json::object()), name, depth)});
    }
    if (type == "integer") return schema.contains("minimum") && schema["minimum"].get<std::int64_t>() > 1 ? schema["minimum"] : Json(1);
    if (type == "number") return 1;
    if (type == "boolean") return false;
    if (type == "string") {
      const std::string format = schema.value("format", "");
      if (format == "date") return outside_books_ ? "1800-01-01" : core::today_local().to_string();
      if (format == "decimal") return outside_books_ ? "10000000000000000" : "1.00";
      return "x";
    }
    return Json::object();  // free-form
  }

  // The text of a value in a path or query.
  static std::string text(const Json& value) {
    return core::percent_encode(value.is_string() ? value.get<std::string>() : value.dump());
  }

 private:
  static std::string type_of(const Json& schema) {
    if (!schema.contains("type")) return schema.contains("properties") ? "object" : "";
    if (schema["type"].is_string()) return schema["type"];
    for (const Json& type : schema["type"]) {
      if (type != "null") return type;
    }
    return "";
  }

  const Json& schemas_;
  bool outside_books_;
};

struct Answer {
  std::string where;
  HttpResponse response;
  Json schema;  // the JSON schema the reference names for the answer; null when none
};

class Operations : public ::testing::Test {
 protected:
  Operations() {
    app::seed_database(db.storage, test_db_url(db.dir));
    auto registry = std::make_shared<const integrations::Registry>(integrations::build_registry());
    auto integrations = std::make_shared<const integrations::IntegrationsContext>(
        integrations::IntegrationsContext{db.storage, integrations::ensure_master_key(db.storage), std::move(registry)});
    api::AppState state{db.storage,     api::make_login_limiter(), api::make_feature_limiter(), std::move(integrations),
                        core::now(),    false,                     {}};
    application = std::make_unique<api::Application>(api::build_api_router(std::move(state)),
                                                     api::FrontEndFolders{front_end.path(), front_end.path()});
    api::Application* app = application.get();
    server = std::make_unique<api::HttpServer>([app](api::Request& request) { return app->handle(request); },
                                               [app](const api::Request& head) { return app->body_limit(head); });
    port = server->bind("127.0.0.1", 0);
    server->start();
  }
  ~Operations() override {
    server.reset();
    application.reset();
  }

  HttpClient client() const { return HttpClient(port); }

  Json call(std::string_view method, std::string_view target, const std::string& session, const Json& body) {
    HeaderList headers{{"Content-Type", "application/json"}};
    if (!session.empty()) headers.push_back({"X-Session-Id", session});
    const HttpResponse response = client().send(method, target, headers, body.dump());
    EXPECT_EQ(response.status, 200) << method << " " << target << ": " << response.body;
    return response.body.empty() ? Json() : Json::parse(response.body);
  }

  std::string login(const std::string& username, const std::string& password) {
    return call("POST", "/api/v1/auth/login", "", {{"username", username}, {"password", password}})["session_id"];
  }

  OutsideServicesAway outside;
  TestDb db;
  TempDir front_end;
  std::unique_ptr<api::Application> application;
  std::unique_ptr<api::HttpServer> server;
  int port = 0;
};

std::string media_type(const std::string& content_type) {
  std::string type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  return type;
}

// The reference's answer for a status: its own entry, else the range it falls in.
const Json* response_for(const Json& responses, int status) {
  const std::string exact = std::to_string(status);
  if (responses.contains(exact)) return &responses[exact];
  const std::string range = exact.substr(0, 1) + "XX";
  return responses.contains(range) ? &responses[range] : nullptr;
}

// Where the bodies do not validate against their schemas, one line each; all in one run, with
// one validator per schema. A member said to be a date holds a "%Y-%m-%d" day, one said to be a
// decimal a decimal text.
std::string schema_faults(const Json& document, const std::vector<Answer>& answers, const TempDir& dir) {
  Json cases = Json::array();
  for (const Answer& answer : answers) {
    if (answer.schema.is_null()) continue;
    cases.push_back({{"where", answer.where}, {"schema", answer.schema}, {"body", Json::parse(answer.response.body)}});
  }
  const std::filesystem::path input = dir.path() / "answers.json";
  const std::filesystem::path report = dir.path() / "report.txt";
  write_file(input, Json{{"components", document["components"]}, {"cases", cases}}.dump());
  const std::string check =
      "import json, re, sys, jsonschema\n"
      "run = json.load(open(sys.argv[1]))\n"
      "formats = jsonschema.FormatChecker(['date'])\n"
      "@formats.checks('decimal')\n"
      "def decimal(text):\n"
      "  form = r'[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?'\n"
      "  return not isinstance(text, str) or re.fullmatch(form, text)\n"
      "validators, faults = {}, []\n"
      "for case in run['cases']:\n"
      "  key = json.dumps(case['schema'], sort_keys=True)\n"
      "  if key not in validators:\n"
      "    validators[key] = jsonschema.Draft202012Validator(dict(case['schema'], components=run['components']),\n"
      "                                                     format_checker=formats)\n"
      "  for fault in validators[key].iter_errors(case['body']):\n"
      "    faults.append(case['where'] + ': ' + fault.message[:300])\n"
      "print('\\n'.join(faults[:40]))\n";
  Process python({"/usr/bin/python3", {}, {}, report, report, {"-c", check, input.string()}});
  if (python.wait_for_exit(std::chrono::minutes(5)) != 0) return "the check did not run: " + read_file(report);
  std::string faults = read_file(report);
  while (!faults.empty() && faults.back() == '\n') faults.pop_back();
  return faults;
}

// A route whose limit allows this many requests at once answers the next with 429.
constexpr int kRateLimitTries = 40;

// Refusals a registration lists that the run's calls do not provoke, each kind with why: they
// take a state or a request of their own (their routes' tests drive them).
const std::set<std::string> kNotProvoked = {
    // 400: a stored second factor that no longer reads.
    "POST /api/v1/auth/totp/setup 400 json",
    // 401: a JSON 401 of the route that the given values meet only after another refusal, or that takes a state of
    // its own (a login under way, a key that writes a global rule in a document).
    "GET /api/v1/oauth/login 401 json",
    "POST /api/v1/account-rules/import 401 json",
    "POST /api/v1/annual-report/config/import 401 json",
    "POST /api/v1/companies/purge 401 json",
    "POST /api/v1/settings 401 json",
    "POST /api/v1/transactions/:id/questions 401 json",
    "POST /api/v1/xaf/import 401 json",
    // 403: a booking in a closed period, or a refusal of the caller that the given values meet later than another one.
    "DELETE /api/v1/transactions/delete 403 json",
    "POST /api/v1/annual-report/capital-mutations/book-correction 403 json",
    "POST /api/v1/annual-report/capital-mutations/book-voorraadmutation 403 json",
    "POST /api/v1/annual-report/fixed-assets/post-depreciation 403 json",
    "POST /api/v1/approvals/decide 403 json",
    "POST /api/v1/bank/book 403 json",
    "POST /api/v1/currency/revalue/apply 403 json",
    "POST /api/v1/integrations/drafts/confirm 403 json",
    "POST /api/v1/journals/book 403 json",
    "POST /api/v1/margin/goods 403 json",
    "POST /api/v1/margin/goods/sell 403 json",
    "POST /api/v1/templates/run-one 403 json",
    "POST /api/v1/transactions/quick-book 403 json",
    "POST /api/v1/transactions/reverse 403 json",
    "POST /api/v1/yearend/:year/close 403 json",
    "PUT /api/v1/transactions/update 403 json",
    // 404: an id in the body or query that the given values leave to another refusal first.
    "DELETE /api/v1/annual-report/sections/accounts/delete 404 json",
    "DELETE /api/v1/ocr/rules 404 json",
    "GET /api/v1/annual-report/generate 404 json",
    "GET /api/v1/annual-report/pdf 404 json",
    "GET /api/v1/currency/convert 404 json",
    "GET /api/v1/settings/backup/download 404 json",
    "POST /api/v1/annual-report/capital-mutations/book-voorraadmutation 404 json",
    "POST /api/v1/annual-report/sections/accounts 404 json",
    "POST /api/v1/annual-report/sections/accounts/bulk 404 json",
    "POST /api/v1/scenarios 404 json",
    "POST /api/v1/settings 404 json",
    "POST /api/v1/settings/backup/delete 404 json",
    "POST /api/v1/settings/backup/preview 404 json",
    "POST /api/v1/settings/backup/restore-as-scenario 404 json",
    "POST /api/v1/settings/backup/restore-from-list 404 json",
    "PUT /api/v1/auth/users/companies 404 json",
    "PUT /api/v1/auth/users/groups 404 json",
    "PUT /api/v1/auth/users/password 404 json",
    "PUT /api/v1/auth/users/reset-password 404 json",
    "PUT /api/v1/auth/users/update 404 json",
    "PUT /api/v1/transactions/update 404 json",
    // 409: a record of the same key, or a second writer at the same moment (the invitations test drives acceptance).
    "GET /api/v1/oauth/callback 409 json",
    "POST /api/v1/analysis/dimensions/update 409 json",
    "POST /api/v1/analysis/values 409 json",
    "POST /api/v1/analysis/values/update 409 json",
    "POST /api/v1/auth/accept-invite 409 json",
    "POST /api/v1/auth/users 409 json",
    "POST /api/v1/companies 409 json",
    "POST /api/v1/custom-reports/update 409 json",
    "POST /api/v1/groups/set-permissions 409 json",
    "POST /api/v1/groups/update 409 json",
    "POST /api/v1/journals/book 409 json",
    "POST /api/v1/settings/backup/restore 409 json",
    "POST /api/v1/settings/backup/restore-as-scenario 409 json",
    "POST /api/v1/templates 409 json",
    "POST /api/v1/vat/codes 409 json",
    "POST /api/v1/vat/ob-mapping 409 json",
    "POST /api/v1/xaf/import 409 json",
    "POST /api/v1/xaf/peek 409 json",
    "PUT /api/v1/relations/update 409 json",
    "PUT /api/v1/transactions/update 409 json",
    // 413: an upload over a limit of gigabytes.
    "POST /api/v1/settings/backup/restore 413 json",
    // 422: a value the books cannot take, which the given values do not reach before another refusal.
    "POST /api/v1/account-rules/copy-from-company 422 json",
    "POST /api/v1/annual-report/fixed-assets/post-depreciation 422 json",
    "POST /api/v1/auth/api-keys 422 json",
    "POST /api/v1/auth/invite-client 422 json",
    "POST /api/v1/bank/parse 422 json",
    "POST /api/v1/currency/fetch 422 json",
    "POST /api/v1/custom-reports/create 422 json",
    "POST /api/v1/custom-reports/delete 422 json",
    "POST /api/v1/custom-reports/preview 422 json",
    "POST /api/v1/custom-reports/run 422 json",
    "POST /api/v1/custom-reports/update 422 json",
    "POST /api/v1/email/send-monthly-pl 422 json",
    "POST /api/v1/email/send-weekly-summary 422 json",
    "POST /api/v1/groups/add-user 422 json",
    "POST /api/v1/groups/create 422 json",
    "POST /api/v1/groups/delete 422 json",
    "POST /api/v1/groups/remove-user 422 json",
    "POST /api/v1/groups/set-permissions 422 json",
    "POST /api/v1/groups/update 422 json",
    "POST /api/v1/integrations/drafts/confirm 422 json",
    "POST /api/v1/integrations/sync 422 json",
    "POST /api/v1/journals 422 json",
    "POST /api/v1/peppol/upload 422 json",
    "POST /api/v1/xaf/import 422 json",
    "PUT /api/v1/auth/users/groups 422 json",
    "PUT /api/v1/journals/update 422 json",
    "PUT /api/v1/yearend/:year/checklist/:step_key 422 json",
    // 429: a limit the run does not reach, or one the route meets only after a reply the run does not get.
    "POST /api/v1/auth/auto-login 429 json",
    "POST /api/v1/integrations/sync 429 json",
    "POST /api/v1/integrations/test 429 json",
    // 502: an outside service that answers badly (the run has none listening).
    "POST /api/v1/settings/send-test-email 502 json",
};

// One request of the run, as a client sends it.
struct Call {
  std::string method;
  std::string path;                                        // with its parameters
  std::vector<std::pair<std::string, std::string>> query;  // names and encoded values, in order
  HeaderList credentials;                                  // a session or an API key; none for the public routes
  std::string content_type;
  std::string body;
  std::optional<std::uint64_t> declared_length;  // a Content-Length other than the body's

  std::string target() const {
    std::string target = path;
    for (const auto& [name, value] : query) target += (target == path ? "?" : "&") + name + "=" + value;
    return target;
  }
  HeaderList headers() const {
    HeaderList headers = credentials;
    if (!content_type.empty()) headers.push_back({"Content-Type", content_type});
    if (declared_length) headers.push_back({"Content-Length", std::to_string(*declared_length)});
    return headers;
  }
};

// The request the reference gives for the operation, with values from its schemas.
Call given_call(const api::Route& route, const Json& operation, const Values& values, HeaderList credentials) {
  Call call{route.method, document_path(route.path), {}, std::move(credentials), {}, {}, {}};
  for (const Json& parameter : operation.value("parameters", Json::array())) {
    const std::string name = parameter["name"];
    const std::string text = Values::text(values.of(parameter["schema"], name));
    if (parameter["in"] == "path") {
      call.path.replace(call.path.find("{" + name + "}"), name.size() + 2, text);
    } else {
      call.query.emplace_back(name, text);
    }
  }
  const Json content = operation.value(Json::json_pointer("/requestBody/content"), Json::object());
  if (content.contains("application/json")) {
    call.content_type = "application/json";
    call.body = values.of(content["application/json"]["schema"], "").dump();
  } else if (content.contains("multipart/form-data")) {
    const std::string boundary = "driven-boundary";
    call.content_type = "multipart/form-data; boundary=" + boundary;
    for (const auto& [part, schema] : content["multipart/form-data"]["schema"]["properties"].items()) {
      call.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part + "\"";
      if (schema.contains("contentMediaType")) call.body += "; filename=\"" + part + ".bin\"";
      call.body += "\r\n\r\nx\r\n";
    }
    call.body += "--" + boundary + "--\r\n";
  }
  return call;
}

// The form of an answer's body: "json", "text", "bare" (none), or the media type of a file.
std::string form_of(const HttpResponse& response) {
  const std::string type = media_type(response.header("content-type").value_or(""));
  if (type.empty() && response.body.empty()) return "bare";
  if (type == "application/json") return "json";
  if (type == "text/plain") return "text";
  return type;
}

// The refusals the reference lists for an operation, as "<status> <form>", but the failures
// of the server itself (500, 503), which no request of a client provokes.
std::set<std::string> listed_refusals(const Json& operation) {
  std::set<std::string> listed;
  for (const auto& [status, response] : operation["responses"].items()) {
    if (status < "400" || status == "500" || status == "503") continue;
    const Json content = response.value("content", Json::object());
    if (content.contains("application/json")) listed.insert(status + " json");
    if (content.contains("text/plain")) listed.insert(status + " text");
    if (content.empty() || response.value("x-without-body", false)) listed.insert(status + " bare");
  }
  return listed;
}

// The refusals a route must have answered in the run: those its registration lists, and those
// of the frame that the wrong calls provoke wherever they apply.
std::set<std::string> provoked_refusals(const api::Route& route, const Json& operation) {
  std::set<std::string> refusals;
  for (const api::StatusDoc& listed : route.doc.refusals) {
    if (listed.status != 500 && listed.status != 503) refusals.insert(std::to_string(listed.status) + " json");
  }
  if (route.access.kind != api::Access::Kind::Public) refusals.insert("401 bare");
  // Where the query's company decides something, naming two is refused.
  for (const Json& parameter : operation.value("parameters", Json::array())) {
    if (parameter["name"] == "company_id" && parameter.contains("description")) refusals.insert("403 bare");
  }
  const bool json_body = route.doc.body && route.doc.form.empty();
  const bool query_refused =
      route.doc.query && std::any_of(route.doc.query->query_members.begin(), route.doc.query->query_members.end(),
                                     [](const json::QueryMember& m) { return !(m.flags & json::kLastWins); });
  bool integer_path = false;
  for (const Json& parameter : operation.value("parameters", Json::array())) {
    integer_path = integer_path || (parameter["in"] == "path" && parameter["schema"].value("type", "") == "integer");
  }
  if (json_body || query_refused || integer_path) refusals.insert("400 text");
  if (json_body) refusals.insert({"415 text", "422 text"});
  if (route.doc.body || !route.doc.form.empty() || route.file_upload) refusals.insert("413 json");
  const json::TypeDoc* body = json_body ? &route.doc.body->body() : nullptr;
  if (body && std::any_of(body->members, body->members + body->member_count,
                          [](const json::MemberDesc& m) { return m.name == "company_id"; })) {
    refusals.insert("422 json");
  }
  return refusals;
}

// The callers and companies of the run.
struct Cast {
  HeaderList admin, member, bystander, api_key;
  std::string second_company;
};

HeaderList session_of(const std::string& session) { return {{"X-Session-Id", session}}; }

// A refusal that takes a request of its own: the given request of the operation with these
// members of the body and the query put in, by the API key where it says so.
struct OwnCall {
  std::string_view operation_id;
  Json body;                                               // merged into the given body
  std::vector<std::pair<std::string, std::string>> query;  // put in the place of the given ones
  bool by_api_key = false;
};

const std::vector<OwnCall>& own_calls() {
  static const std::vector<OwnCall> calls = {
      // Global rules are written by a session.
      {"createSuggestionRule", {{"scope", "global"}}, {}, true},
      {"updateSuggestionRule", {{"scope", "global"}}, {}, true},
      {"deleteSuggestionRule", nullptr, {{"allow_global", "true"}}, true},
      {"createExclusionRule", {{"scope", "global"}}, {}, true},
      {"updateExclusionRule", {{"scope", "global"}}, {}, true},
      {"deleteExclusionRule", nullptr, {{"allow_global", "true"}}, true},
      // A delete of bookings is made by a session.
      {"reviewBookings", {{"action", "delete"}}, {}, true},
      // A reset code that no request asked for.
      {"resetPasswordWithToken", {{"new_password", "kies-een-lang-wachtwoord"}}, {}, false},
  };
  return calls;
}

Call own_call(const OwnCall& own, Call call, const Cast& cast) {
  if (!own.body.is_null()) {
    Json body = Json::parse(call.body);
    body.merge_patch(own.body);
    call.body = body.dump();
  }
  for (const auto& [name, value] : own.query) {
    std::erase_if(call.query, [&](const auto& p) { return p.first == name; });
    call.query.emplace_back(name, value);
  }
  if (own.by_api_key) call.credentials = cast.api_key;
  return call;
}

// The given request changed each way a client gets it wrong that applies to the route, each
// under its name.
std::vector<std::pair<std::string, Call>> wrong_calls(const api::Route& route, const Json& operation, const Call& given,
                                                      const Values& outside_books, const Cast& cast) {
  std::vector<std::pair<std::string, Call>> calls;
  const auto change = [&](std::string name, const std::function<void(Call&)>& how) {
    Call call = given;
    how(call);
    calls.emplace_back(std::move(name), std::move(call));
  };
  const api::Access::Kind access = route.access.kind;
  if (access != api::Access::Kind::Public) {
    change("without credentials", [](Call& c) { c.credentials.clear(); });
    // An API key costs a password hash to check: only where the route refuses it itself.
    if (listed_refusals(operation).contains("401 json")) {
      change("with an API key", [&](Call& c) {
        // The key is bound to the run's company, which the query must name.
        c.credentials = cast.api_key;
        if (std::none_of(c.query.begin(), c.query.end(), [](const auto& p) { return p.first == "company_id"; })) {
          c.query.emplace_back("company_id", std::string(kCompany));
        }
      });
    }
    change("naming two companies", [&](Call& c) { c.query.emplace_back("company_id", cast.second_company); });
    change("by a caller without the right", [&](Call& c) {
      c.credentials = access == api::Access::Kind::Installation ? cast.member : cast.bystander;
    });
  }
  for (const Json& parameter : operation.value("parameters", Json::array())) {
    if (parameter["in"] == "path" && parameter["schema"].value("type", "") == "integer") {
      change("with a path parameter that does not read", [&](Call& c) {
        const std::string name = "{" + parameter["name"].get<std::string>() + "}";
        c.path = document_path(route.path);
        for (const Json& other : operation["parameters"]) {
          if (other["in"] != "path") continue;
          const std::string slot = "{" + other["name"].get<std::string>() + "}";
          c.path.replace(c.path.find(slot), slot.size(), slot == name ? "not-a-number" : "1");
        }
      });
    }
  }
  if (route.doc.query) {
    for (const json::QueryMember& member : route.doc.query->query_members) {
      if (member.flags & json::kLastWins) continue;
      change("repeating its query member " + std::string(member.name), [&](Call& c) {
        for (const auto& [name, value] : given.query) {
          if (name == member.name) c.query.emplace_back(name, value);
        }
      });
      break;
    }
  }
  if (given.content_type == "application/json") {
    change("with a body that is not JSON", [](Call& c) { c.body = "{"; });
    change("with a body of another shape", [](Call& c) { c.body = "[]"; });
    change("with a body of another media type", [](Call& c) { c.content_type = "text/plain"; });
    Json body = Json::parse(given.body);
    if (body.is_object() && body.contains("company_id")) {
      // By the administrator, who may use the other company: the body is judged against the query.
      change("with a body naming another company", [&](Call& c) {
        if (!c.credentials.empty()) c.credentials = cast.admin;
        Json other = body;
        other["company_id"] = cast.second_company;
        c.body = other.dump();
      });
    }
  }
  if (!given.content_type.empty() || route.file_upload) {
    change("declaring a body larger than the route takes", [&](Call& c) {
      c.body.clear();
      c.declared_length = (route.file_upload ? route.file_upload->limit : route.body_limit) + 1;
    });
  }
  Call outside = given_call(route, operation, outside_books, given.credentials);
  if (outside.target() != given.target() || outside.body != given.body) {
    calls.emplace_back("with dates and amounts outside the books", std::move(outside));
  }
  return calls;
}

TEST_F(Operations, EveryOperationAnswersAsTheReferenceSays) {
  const Json document = Json::parse(read_file(kCheckedInReference));
  const Values values(document);
  const Values outside_books(document, true);

  // The administrator, a company made at run time on a built-in chart and a second one, a user
  // who is a member of the first company only, and one who is in its client group only, each
  // with a session of a real login; and an API key of the administrator's, bound to the first.
  const std::string password = "kies-een-lang-wachtwoord";
  call("POST", "/api/v1/auth/setup", "", {{"username", "admin"}, {"password", password}});
  const std::string admin = login("admin", password);
  Cast cast;
  cast.second_company = "second";
  call("POST", "/api/v1/companies", admin, {{"id", kCompany}, {"name", "Driven BV"}});
  call("POST", "/api/v1/companies", admin, {{"id", cast.second_company}, {"name", "Second BV"}});
  call("POST", "/api/v1/coa-templates/apply?company_id=" + std::string(kCompany), admin,
       {{"company_id", kCompany}, {"template_id", "algemeen"}});
  std::string admin_group, client_group;
  const Json groups = call("GET", "/api/v1/groups/list?company_id=" + std::string(kCompany), admin, nullptr);
  for (const Json& group : groups["items"]) {
    if (group["name"] == "Admin") admin_group = group["id"];
    if (group["name"] == "Klant") client_group = group["id"];
  }
  ASSERT_FALSE(admin_group.empty() || client_group.empty()) << groups.dump();
  // Text recognition on, by the recognition service alone, so that its routes read their uploads.
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"ocr_enabled", "true"},
                                   {"ocr_engine", "quillo"},
                                   {"quillo_service_url", outside.nowhere}}) {
    call("POST", "/api/v1/settings", admin, {{"key", key}, {"value", value}});
  }
  for (const auto& [name, in_groups] :
       {std::pair<std::string, Json>{"member", Json::array({admin_group})},
        {"bystander", Json::array({client_group})}}) {
    call("POST", "/api/v1/auth/users", admin,
         {{"username", name},
          {"password", password},
          {"display_name", name},
          {"companies", {kCompany}},
          {"groups", in_groups}});
  }
  cast.admin = session_of(admin);
  cast.member = session_of(login("member", password));
  cast.bystander = session_of(login("bystander", password));
  const Json key = call("POST", "/api/v1/auth/api-keys?company_id=" + std::string(kCompany), admin,
                        {{"name", "driven"}, {"company_id", kCompany}});
  cast.api_key = {{"Authorization", "Bearer " + key["api_key"].get<std::string>()}};

  api::Router routes;
  for (const api::Mount& mount : api::api_route_groups()) routes.mount(mount.prefix, mount.group);
  std::vector<const api::Route*> all = routes.routes();
  // Logging out ends the session the later requests use, and the purge the company they use: last.
  std::stable_partition(all.begin(), all.end(), [](const api::Route* r) {
    return r->path != "/api/v1/auth/logout" && r->path != "/api/v1/companies/purge";
  });

  std::vector<Answer> answers;
  std::vector<std::string> faults;
  std::size_t excusals_met = 0;
  // Sends the call and checks the answer against the operation; returns its status and form,
  // "" when the reference does not name it.
  const auto send = [&](const std::string& where, const Json& operation, const Call& request) -> std::string {
    HttpResponse response = client().send(request.method, request.target(), request.headers(), request.body);
    const std::string status = std::to_string(response.status);
    if (response.status == 500) {
      faults.push_back(where + " answers 500: " + response.body);
      return "";
    }
    const Json* listed = response_for(operation["responses"], response.status);
    if (listed == nullptr) {
      faults.push_back(where + " answers " + status + ", which the reference does not list: " + response.body);
      return "";
    }
    const std::string type = media_type(response.header("content-type").value_or(""));
    const Json media = listed->value("content", Json::object());
    const bool may_be_bare = media.empty() || listed->value("x-without-body", false);
    if (type.empty() ? !response.body.empty() || !may_be_bare : !media.contains(type)) {
      faults.push_back(where + " answers " + status + " as \"" + type + "\", which the reference does not give");
      return "";
    }
    const std::string form = status + " " + form_of(response);
    answers.push_back({where, std::move(response), type == "application/json" ? media[type]["schema"] : Json()});
    return form;
  };

  for (const api::Route* route : all) {
    const std::string where = route->method + " " + route->path;
    const Json* found = operation_of(document, *route);
    if (found == nullptr) {
      faults.push_back(where + " is missing from the reference");
      continue;
    }
    const Json& operation = *found;
    // A restart would end this test's server: its caller is refused before it runs.
    const bool installation =
        route->access.kind == api::Access::Kind::Installation && route->path != "/api/v1/settings/restart";
    const HeaderList session = route->access.kind == api::Access::Kind::Public ? HeaderList{}
                               : installation                                   ? cast.admin
                                                                                : cast.member;
    const Call given = given_call(*route, operation, values, session);
    std::set<std::string> answered;
    answered.insert(send(where, operation, given));
    for (const auto& [how, wrong] : wrong_calls(*route, operation, given, outside_books, cast)) {
      answered.insert(send(where + " " + how, operation, wrong));
    }
    for (const OwnCall& own : own_calls()) {
      if (own.operation_id == route->doc.id) {
        answered.insert(send(where + " as its own call", operation, own_call(own, given, cast)));
      }
    }
    // Where the reference says a repeated company_id of the same value is taken, it is.
    for (const Json& parameter : operation.value("parameters", Json::array())) {
      if (parameter["name"] != "company_id" || !parameter.value("description", "").ends_with("the first is taken.")) {
        continue;
      }
      Call repeated = given;
      repeated.query.emplace_back("company_id", std::string(kCompany));
      const HttpResponse response =
          client().send(repeated.method, repeated.target(), repeated.headers(), repeated.body);
      EXPECT_EQ(response.body.find("duplicate field"), std::string::npos) << where << ": " << response.body;
    }
    // What exists already, and work turned away for now: the given request again, until it is.
    if (operation["responses"].contains("409")) answered.insert(send(where + " again", operation, given));
    if (operation["responses"].contains("429")) {
      for (int i = 0; i < kRateLimitTries && !answered.contains("429 json"); ++i) {
        answered.insert(send(where + " again", operation, given));
      }
    }
    const std::set<std::string> listed = listed_refusals(operation);
    for (const std::string& refusal : provoked_refusals(*route, operation)) {
      const bool excused = kNotProvoked.contains(where + " " + refusal);
      if (!listed.contains(refusal)) {
        faults.push_back(where + " must answer " + refusal + ", which the reference does not list");
      } else if (answered.contains(refusal) == excused) {
        faults.push_back(where + (excused ? " answered " : " never answered ") + "its refusal " + refusal +
                         (excused ? ", which the run's list of refusals not provoked names" : ""));
      }
      excusals_met += excused ? 1 : 0;
    }
  }
  EXPECT_EQ(excusals_met, kNotProvoked.size()) << "the list of refusals not provoked names one no route lists";
  for (const std::string& fault : faults) ADD_FAILURE() << fault;

  TempDir dir;
  EXPECT_EQ(schema_faults(document, answers, dir), "");

  // Every record, part and path parameter the reference lists was read by its handler.
  const std::vector<std::string> seen = api::reads_seen();
  const std::set<std::string> read(seen.begin(), seen.end());
  for (const api::Route* route : all) {
    const std::string where = route->method + " " + route->path;
    std::vector<std::string> listed;
    if (route->doc.query) listed.push_back("query");
    if (route->doc.body) listed.push_back("body");
    for (const api::FormPartDoc& part : route->doc.form) listed.push_back("part " + std::string(part.name));
    for (const api::PathParamDoc& param : route->doc.path) listed.push_back("path " + std::string(param.name));
    for (const std::string& thing : listed) {
      EXPECT_TRUE(read.contains(where + " " + thing)) << where << " never reads its " << thing;
    }
  }
}

}  // namespace
}  // namespace brevanto::testing
