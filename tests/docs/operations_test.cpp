// Every operation of the reference, driven over HTTP with exactly what the reference gives it:
// its path parameters, query members, body and upload parts, with values built from their
// schemas, in a company made at run time, by a user who is a member of that company only (the
// routes that need a key of company "default" by its administrator). Each answer must be one
// the reference names: a status it lists with the media type it gives, and a JSON body that
// validates against the schema it names. A 500 fails, a handler that reads what its route does
// not list among them (the test build's check), and so does a listed record, part or path
// parameter that no handler read in the whole run.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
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
  explicit Values(const Json& document) : schemas_(document["components"]["schemas"]) {}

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
      if (format == "date") return core::today_local().to_string();
      if (format == "decimal") return "1.00";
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

// Where the bodies do not validate against their schemas, one line each; all in one run.
std::string schema_faults(const Json& document, const std::vector<Answer>& answers, const TempDir& dir) {
  Json cases = Json::array();
  for (const Answer& answer : answers) {
    if (answer.schema.is_null()) continue;
    Json schema = answer.schema;
    schema["components"] = document["components"];
    cases.push_back({{"where", answer.where}, {"schema", schema}, {"body", Json::parse(answer.response.body)}});
  }
  const std::filesystem::path input = dir.path() / "answers.json";
  const std::filesystem::path report = dir.path() / "report.txt";
  write_file(input, cases.dump());
  const std::string check =
      "import json, sys, jsonschema\n"
      "faults = []\n"
      "for case in json.load(open(sys.argv[1])):\n"
      "  for fault in jsonschema.Draft202012Validator(case['schema']).iter_errors(case['body']):\n"
      "    faults.append(case['where'] + ': ' + fault.message[:300])\n"
      "print('\\n'.join(faults[:40]))\n";
  Process python({"/usr/bin/python3", {}, {}, report, report, {"-c", check, input.string()}});
  if (python.wait_for_exit(std::chrono::minutes(5)) != 0) return "the check did not run: " + read_file(report);
  std::string faults = read_file(report);
  while (!faults.empty() && faults.back() == '\n') faults.pop_back();
  return faults;
}

TEST_F(Operations, EveryOperationAnswersAsTheReferenceSays) {
  const Json document = Json::parse(read_file(kCheckedInReference));
  const Values values(document);

  // The administrator, a company made at run time on a built-in chart, and a user who is a
  // member of that company only, each with a session of a real login.
  const std::string password = "kies-een-lang-wachtwoord";
  call("POST", "/api/v1/auth/setup", "", {{"username", "admin"}, {"password", password}});
  const std::string admin = login("admin", password);
  call("POST", "/api/v1/companies", admin, {{"id", kCompany}, {"name", "Driven BV"}});
  call("POST", "/api/v1/coa-templates/apply?company_id=" + std::string(kCompany), admin,
       {{"company_id", kCompany}, {"template_id", "algemeen"}});
  std::string admin_group;
  const Json groups = call("GET", "/api/v1/groups/list?company_id=" + std::string(kCompany), admin, nullptr);
  for (const Json& group : groups["items"]) {
    if (group["name"] == "Admin") admin_group = group["id"];
  }
  ASSERT_FALSE(admin_group.empty()) << groups.dump();
  // Text recognition on, by the recognition service alone, so that its routes read their uploads.
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"ocr_enabled", "true"},
                                   {"ocr_engine", "quillo"},
                                   {"quillo_service_url", outside.nowhere}}) {
    call("POST", "/api/v1/settings", admin, {{"key", key}, {"value", value}});
  }
  call("POST", "/api/v1/auth/users", admin,
       {{"username", "member"},
        {"password", password},
        {"display_name", "Member"},
        {"companies", {kCompany}},
        {"groups", {admin_group}}});
  const std::string member = login("member", password);

  api::Router routes;
  for (const api::Mount& mount : api::api_route_groups()) routes.mount(mount.prefix, mount.group);
  std::vector<const api::Route*> all = routes.routes();
  // Logging out ends the session the later requests use, and the purge the company they use: last.
  std::stable_partition(all.begin(), all.end(), [](const api::Route* r) {
    return r->path != "/api/v1/auth/logout" && r->path != "/api/v1/companies/purge";
  });

  std::vector<Answer> answers;
  std::vector<std::string> faults;
  for (const api::Route* route : all) {
    const std::string where = route->method + " " + route->path;
    const Json* found = operation_of(document, *route);
    if (found == nullptr) {
      faults.push_back(where + " is missing from the reference");
      continue;
    }
    const Json& operation = *found;
    // A restart would end this test's server: its caller is refused before it runs.
    const bool installation = route->access.kind == api::Access::Kind::Installation && route->path != "/api/v1/settings/restart";
    const std::string session = route->access.kind == api::Access::Kind::Public ? "" : installation ? admin : member;

    std::string target = document_path(route->path);
    std::string query;
    for (const Json& parameter : operation.value("parameters", Json::array())) {
      const std::string text = Values::text(values.of(parameter["schema"], parameter["name"].get<std::string>()));
      if (parameter["in"] == "path") {
        const std::string name = "{" + parameter["name"].get<std::string>() + "}";
        target.replace(target.find(name), name.size(), text);
      } else {
        query += (query.empty() ? "?" : "&") + parameter["name"].get<std::string>() + "=" + text;
      }
    }
    HeaderList headers;
    if (!session.empty()) headers.push_back({"X-Session-Id", session});
    std::string body;
    const Json content = operation.value(Json::json_pointer("/requestBody/content"), Json::object());
    if (content.contains("application/json")) {
      headers.push_back({"Content-Type", "application/json"});
      body = values.of(content["application/json"]["schema"], "").dump();
    } else if (content.contains("multipart/form-data")) {
      const std::string boundary = "driven-boundary";
      headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
      for (const auto& [part, schema] : content["multipart/form-data"]["schema"]["properties"].items()) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part + "\"";
        if (schema.contains("contentMediaType")) body += "; filename=\"" + part + ".bin\"";
        body += "\r\n\r\nx\r\n";
      }
      body += "--" + boundary + "--\r\n";
    }
    HttpResponse response = client().send(route->method, target + query, headers, body);

    if (response.status == 500) {
      faults.push_back(where + " answers 500: " + response.body);
      continue;
    }
    const Json* listed = response_for(operation["responses"], response.status);
    if (listed == nullptr) {
      faults.push_back(where + " answers " + std::to_string(response.status) + ", which the reference does not list: " +
                       response.body);
      continue;
    }
    const std::string type = media_type(response.header("content-type").value_or(""));
    const Json media = listed->value("content", Json::object());
    const bool may_be_bare = media.empty() || listed->value("x-without-body", false);
    if (type.empty() ? !response.body.empty() || !may_be_bare : !media.contains(type)) {
      faults.push_back(where + " answers " + std::to_string(response.status) + " as \"" + type +
                       "\", which the reference does not give");
      continue;
    }
    answers.push_back({where, std::move(response), type == "application/json" ? media[type]["schema"] : Json()});
  }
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
