// The API reference in docs/: written from the routes as registered, holding every route and
// every member of the records they name, and a valid OpenAPI 3.1 document.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/api_router.h"
#include "api/extract.h"
#include "api/reference.h"
#include "core/error.h"
#include "support/process.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {

using Json = nlohmann::ordered_json;

const std::filesystem::path kCheckedIn = std::filesystem::path(PROJECT_ROOT) / "docs" / "openapi.json";

// "/a/:id/b" as the document writes it, "/a/{id}/b".
std::string document_path(const std::string& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == ':' && i > 0 && path[i - 1] == '/') {
      const std::size_t end = path.find('/', i);
      out += "{" + path.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1) + "}";
      if (end == std::string::npos) break;
      i = end - 1;
    } else {
      out += path[i];
    }
  }
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const Json* parameter(const Json& operation, std::string_view in, std::string_view name) {
  if (!operation.contains("parameters")) return nullptr;
  for (const Json& p : operation["parameters"]) {
    if (p["in"] == in && p["name"] == name) return &p;
  }
  return nullptr;
}

// The schema a body's $ref names.
const Json& body_schema(const Json& document, const Json& operation) {
  const std::string ref = operation["requestBody"]["content"]["application/json"]["schema"]["$ref"];
  return document["components"]["schemas"][ref.substr(ref.rfind('/') + 1)];
}

TEST(ApiReference, TheCheckedInDocumentIsWhatTheRoutesWrite) {
  const std::string written = api::api_reference(api::api_route_groups());
  EXPECT_TRUE(written == read_file(kCheckedIn))
      << kCheckedIn << " differs from the routes as registered: run `make api-reference` and commit the file";
}

TEST(ApiReference, HoldsEveryRouteAndEveryMemberOfItsRecords) {
  const Json document = Json::parse(read_file(kCheckedIn));
  api::Router router;
  for (const api::Mount& mount : api::api_route_groups()) router.mount(mount.prefix, mount.group);
  std::size_t routes = 0;
  std::size_t members = 0;
  for (const api::Route* route : router.routes()) {
    ++routes;
    const std::string where = route->method + " " + route->path;
    const std::string path = document_path(route->path);
    ASSERT_TRUE(document["paths"].contains(path) && document["paths"][path].contains(lower(route->method)))
        << where << " is missing from the reference";
    const Json& operation = document["paths"][path][lower(route->method)];
    EXPECT_TRUE(operation.contains("x-access") && !operation["x-access"].get<std::string>().empty()) << where;
    EXPECT_TRUE(operation["responses"].contains("2XX")) << where;
    for (std::size_t at = route->path.find("/:"); at != std::string::npos; at = route->path.find("/:", at + 1)) {
      const std::size_t end = route->path.find('/', at + 1);
      const std::string name = route->path.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
      EXPECT_NE(parameter(operation, "path", name), nullptr) << where << " path parameter " << name;
    }
    if (const auto& query = route->records.query) {
      for (const json::QueryMember& member : query->query_members) {
        ++members;
        EXPECT_NE(parameter(operation, "query", member.name), nullptr) << where << " query member " << member.name;
      }
    }
    if (route->file_upload || route->json_body_refusals) {
      EXPECT_FALSE(route->records.form.empty()) << where << " takes a form but names none of its parts";
    }
    const Json parts =
        operation.value(Json::json_pointer("/requestBody/content/multipart~1form-data/schema/properties"), Json::object());
    for (const api::FormPartDoc& part : route->records.form) {
      ++members;
      EXPECT_TRUE(parts.contains(part.name)) << where << " form part " << part.name;
    }
    if (const auto& body = route->records.body; body && route->records.form.empty()) {
      ASSERT_TRUE(operation.contains("requestBody")) << where << " has no body in the reference";
      const Json& schema = body_schema(document, operation);
      for (const json::MemberDesc& member : body->body_members) {
        ++members;
        EXPECT_TRUE(schema["properties"].contains(member.name)) << where << " body member " << member.name;
      }
    }
  }
  EXPECT_GT(routes, 300u);
  EXPECT_GT(members, 500u);
}

TEST(ApiReference, ValidatesAgainstThePublishedOpenApiSchema) {
  TempDir dir;
  const std::filesystem::path report = dir.path() / "report.txt";
  const std::string check =
      "import json, sys, jsonschema\n"
      "schema = json.load(open(sys.argv[1]))\n"
      "document = json.load(open(sys.argv[2]))\n"
      "faults = sorted(jsonschema.Draft202012Validator(schema).iter_errors(document), key=str)\n"
      "for fault in faults[:20]: print(list(fault.absolute_path), fault.message[:300])\n"
      "sys.exit(1 if faults else 0)\n";
  Process python({"/usr/bin/python3",
                  {},
                  {},
                  report,
                  report,
                  {"-c", check, published_format_file("openapi/oas-3.1-schema-2022-10-07.json").string(),
                   kCheckedIn.string()}});
  EXPECT_EQ(python.wait_for_exit(std::chrono::minutes(5)), 0) << read_file(report);
}

// A route's records as the reference writes them: which members are required, and their types
// as the readers take them.
struct SampleLine {
  std::string account;
  std::optional<std::int32_t> period;
};
struct SampleBody {
  std::string name;
  std::optional<std::string> note;
  core::Decimal amount;
  core::Date date;
  bool final = false;
  std::vector<SampleLine> lines;
};
struct SampleQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  bool force = false;
};

}  // namespace
}  // namespace brevanto::testing

namespace brevanto::json {
template <>
struct JsonRecord<testing::SampleLine> {
  using T = testing::SampleLine;
  static constexpr std::string_view name = "SampleLine";
  static constexpr MemberDesc members[] = {field<&T::account>("account"), field<&T::period>("period")};
};
template <>
struct JsonRecord<testing::SampleBody> {
  using T = testing::SampleBody;
  static constexpr std::string_view name = "SampleBody";
  static constexpr MemberDesc members[] = {field<&T::name>("name"),     field<&T::note>("note"),
                                           field<&T::amount>("amount"), field<&T::date>("date"),
                                           field<&T::final>("final", kDefaulted), field<&T::lines>("lines")};
};
template <>
struct QueryRecord<testing::SampleQuery> {
  using T = testing::SampleQuery;
  static constexpr QueryMember members[] = {query_field<&T::company_id>("company_id"), query_field<&T::year>("year"),
                                            query_field<&T::force>("force", kDefaulted)};
};
}  // namespace brevanto::json

namespace brevanto::testing {
namespace {

TEST(ApiReference, WritesTheRecordsARouteNames) {
  api::RouteGroup group;
  const api::Handler none = [](api::RequestContext&) { return api::Reply::empty(204); };
  group.post("/samples/:id", api::needs("booking.create"), none, api::reads<SampleQuery, SampleBody>())
      .get("/samples", api::kPublic, none);
  const Json document = Json::parse(api::api_reference({{"/api/v1", group}}));

  const Json& post = document["paths"]["/api/v1/samples/{id}"]["post"];
  EXPECT_EQ(post["x-access"], "a holder of `booking.create` in the company");
  EXPECT_EQ(post["parameters"], Json::parse(R"([
    {"name":"id","in":"path","required":true,"schema":{"type":"string"}},
    {"name":"company_id","in":"query","required":false,"schema":{"type":"string"}},
    {"name":"year","in":"query","required":true,"schema":{"type":"integer"}},
    {"name":"force","in":"query","required":false,"schema":{"type":"boolean"}}])"));
  EXPECT_EQ(body_schema(document, post), Json::parse(R"({"type":"object","properties":{
    "name":{"type":"string"},
    "note":{"type":["string","null"]},
    "amount":{"type":"string","format":"decimal"},
    "date":{"type":"string","format":"date"},
    "final":{"type":"boolean"},
    "lines":{"type":"array"}},
    "required":["name","amount","date","lines"]})"));
  for (const char* status : {"2XX", "400", "401", "403", "422"}) EXPECT_TRUE(post["responses"].contains(status)) << status;

  const Json& get = document["paths"]["/api/v1/samples"]["get"];
  EXPECT_EQ(get["security"], Json::array());
  EXPECT_FALSE(get.contains("parameters"));
  EXPECT_FALSE(get.contains("requestBody"));
  EXPECT_FALSE(get["responses"].contains("401"));
}

TEST(ApiReference, WritesTheFormPartsARouteNames) {
  api::RouteGroup group;
  const api::Handler none = [](api::RequestContext&) { return api::Reply::empty(204); };
  group.route("POST", "/uploads", api::kMember, none, api::kDefaultBodyLimit, {},
              api::reads<SampleQuery>({api::file_part("file"), api::text_part("note")}));
  const Json document = Json::parse(api::api_reference({{"/api/v1", group}}));

  const Json& post = document["paths"]["/api/v1/uploads"]["post"];
  EXPECT_EQ(post["parameters"].size(), 3u);
  EXPECT_EQ(post["requestBody"], Json::parse(R"({"required":true,"content":{"multipart/form-data":{"schema":{
    "type":"object","properties":{
      "file":{"type":"string","contentMediaType":"application/octet-stream"},
      "note":{"type":"string"}},
    "required":["file"]}}}})"));
}

// The test build holds every handler to the records its registration names, so the suite,
// which drives the routes, fails on a record the reference would leave out.
TEST(ApiReference, AHandlerReadsOnlyTheRecordsItsRouteNames) {
  ASSERT_TRUE(api::kCheckRouteRecords);
  // The reader's refusal as the reply, so that the test sees its text.
  const auto answering = [](api::Handler read) -> api::Handler {
    return [read](api::RequestContext& ctx) {
      try {
        return read(ctx);
      } catch (const core::DomainError& e) {
        return api::Reply::text(e.kind() == core::DomainError::Kind::Internal ? 500 : 400, e.text());
      }
    };
  };
  const api::Handler read_both = answering([](api::RequestContext& ctx) {
    const SampleQuery q = api::query<SampleQuery>(ctx);
    const SampleBody body = api::json_body<SampleBody>(ctx);
    return api::Reply::text(200, body.name + " " + std::to_string(q.year));
  });
  api::RouteGroup group;
  group.post("/named", api::kAnyUser, read_both, api::reads<SampleQuery, SampleBody>())
      .get("/nothing", api::kAnyUser, [](api::RequestContext&) { return api::Reply::text(200, "none"); })
      .post("/unnamed", api::kAnyUser, read_both)
      .post("/query-only", api::kAnyUser, read_both, api::reads<SampleQuery>());
  api::Router router;
  router.mount("/api/v1", group);

  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"POST", "/api/v1/named", 200, "n 2026"},
      {"GET", "/api/v1/nothing", 200, "none"},
      {"POST", "/api/v1/unnamed", 500,
       "the route POST /api/v1/unnamed reads brevanto::testing::(anonymous namespace)::SampleQuery, which its "
       "registration does not name"},
      {"POST", "/api/v1/query-only", 500,
       "the route POST /api/v1/query-only reads brevanto::testing::(anonymous namespace)::SampleBody, which its "
       "registration does not name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    api::Request request;
    request.method = c.method;
    request.path = c.path;
    request.query = "year=2026";
    request.headers = {{"content-type", "application/json"}};
    request.body = R"({"name":"n","amount":"1.00","date":"2026-01-31","lines":[]})";
    const std::optional<api::Reply> reply = router.handle(request);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
  }
}

TEST(ApiReference, ARouteNamesOneQueryAndOneBodyRecord) {
  EXPECT_THROW((api::reads<SampleQuery, SampleQuery>()), std::logic_error);
  EXPECT_THROW((api::reads<SampleBody, SampleBody>()), std::logic_error);
}

}  // namespace
}  // namespace brevanto::testing
