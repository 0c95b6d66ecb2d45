// The API reference in docs/: written from the routes as registered, holding every route, every
// member of the records they read and the replies they name, with schemas from the C++ types,
// and a valid OpenAPI 3.1 document. The test build holds each route to its registration.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/api_router.h"
#include "api/extract.h"
#include "api/reference.h"
#include "api/replies.h"
#include "core/error.h"
#include "json/shared_replies.h"
#include "support/process.h"
#include "support/schema_check.h"
#include "support/temp_dir.h"
#include "reference_document.h"

namespace brevanto::testing {
namespace {

using Json = nlohmann::ordered_json;

// Null covers both an operation with no "parameters" and one whose list lacks a match. The
// contains check must come first, since the const operator[] of nlohmann::json may not be asked
// for an absent key. The match takes `in` as well as `name`, because a path and a query parameter
// may share a name. The pointer aims into `operation`, so the document has to outlive it.
const Json* parameter(const Json& operation, std::string_view in, std::string_view name) {
  if (!operation.contains("parameters")) return nullptr;
  for (const Json& p : operation["parameters"]) {
    if (p["in"] == in && p["name"] == name) return &p;
  }
  return nullptr;
}

// The component a "$ref" names.
const Json& component(const Json& document, const Json& ref) {
  // "#/components/schemas/SampleLine" gives "SampleLine", the part after the last slash. `ref`
  // must hold a "$ref": an inline schema would break the lookup.
  const std::string text = ref["$ref"];
  return document["components"]["schemas"][text.substr(text.rfind('/') + 1)];
}

// Works for an operation whose JSON body is a "$ref" to a component. Forms are written under
// multipart/form-data, so a caller has to rule them out first.
const Json& body_schema(const Json& document, const Json& operation) {
  return component(document, operation["requestBody"]["content"]["application/json"]["schema"]);
}

// Joins each group's paths to its prefix, so the routes read back carry full paths such as
// "/api/v1/companies". Mounting can throw, for one when two routes share an operation id.
api::Router mounted(const std::vector<api::Mount>& mounts) {
  api::Router router;
  for (const api::Mount& mount : mounts) router.mount(mount.prefix, mount.group);
  return router;
}

// Compares the whole text, so a change of order or spacing counts as a difference too. EXPECT_TRUE
// on the comparison keeps a failure to the message below, where EXPECT_EQ would print both
// documents.
TEST(ApiReference, TheCheckedInDocumentIsWhatTheRoutesWrite) {
  const std::string written = api::api_reference(api::api_route_groups());
  EXPECT_TRUE(written == read_file(kCheckedInReference))
      << kCheckedInReference << " differs from the routes as registered: run `make api-reference` and commit the file";
}

// Walks from the registered routes to the document, not back: an operation in the document that no
// route has is not noticed here, but by the comparison of the whole text above.
TEST(ApiReference, HoldsEveryRouteAndEveryMemberOfItsRecords) {
  const Json document = Json::parse(read_file(kCheckedInReference));
  const api::Router router = mounted(api::api_route_groups());
  std::size_t routes = 0;
  std::size_t members = 0;
  for (const api::Route* route : router.routes()) {
    ++routes;
    const std::string where = route->method + " " + route->path;
    const Json* found = operation_of(document, *route);
    // An assertion, not an expectation, since the pointer is dereferenced next. The first missing
    // route therefore ends the test.
    ASSERT_NE(found, nullptr) << where << " is missing from the reference";
    const Json& operation = *found;
    EXPECT_TRUE(operation.contains("x-access") && !operation["x-access"].get<std::string>().empty()) << where;
    for (const api::ReplyDoc& reply : route->doc.replies) {
      EXPECT_TRUE(operation["responses"].contains(std::to_string(reply.status))) << where << " " << reply.status;
    }
    // A parameter is sought by name and by "path", then its written type is held to the registered
    // one: an Integer must read "integer", and any other kind "string".
    for (const api::PathParamDoc& param : route->doc.path) {
      const Json* written = parameter(operation, "path", param.name);
      ASSERT_NE(written, nullptr) << where << " path parameter " << param.name;
      EXPECT_EQ((*written)["schema"]["type"], param.type().kind == json::TypeDoc::Kind::Integer ? "integer" : "string")
          << where << " path parameter " << param.name;
    }
    // Every operation judged in a company says so, whether or not its query record reads it.
    const bool judged = route->access.kind != api::Access::Kind::Public && !route->path.starts_with("/api/v1/auth/") &&
                        route->path != "/api/v1/companies" && route->path != "/api/v1/companies/dashboard";
    // A route outside the exceptions above must list company_id even where its query record has no
    // such member, so this check reads the operation and not route->doc.query.
    if (judged) {
      const Json* company = parameter(operation, "query", "company_id");
      ASSERT_NE(company, nullptr) << where << " does not list company_id";
      EXPECT_TRUE(company->contains("description")) << where;
    }
    if (const auto& query = route->doc.query) {
      for (const json::QueryMember& member : query->query_members) {
        ++members;
        EXPECT_NE(parameter(operation, "query", member.name), nullptr) << where << " query member " << member.name;
      }
    }
    // The form loop below would pass over an empty list without a word, so a route that takes a
    // form must first name at least one part.
    if (route->file_upload || route->json_body_refusals) {
      EXPECT_FALSE(route->doc.form.empty()) << where << " takes a form but names none of its parts";
    }
    // In a JSON pointer "~1" stands for a slash inside a key, so this reaches the key
    // "multipart/form-data". The default, an empty object, lets a route without a form pass
    // through the loop below.
    const Json parts =
        operation.value(Json::json_pointer("/requestBody/content/multipart~1form-data/schema/properties"), Json::object());
    for (const api::FormPartDoc& part : route->doc.form) {
      ++members;
      EXPECT_TRUE(parts.contains(part.name)) << where << " form part " << part.name;
    }
    // A route with form parts is left out, as its request body is written as multipart/form-data
    // and body_schema looks under application/json.
    if (const auto& body = route->doc.body; body && route->doc.form.empty()) {
      ASSERT_TRUE(operation.contains("requestBody")) << where << " has no body in the reference";
      const Json& schema = body_schema(document, operation);
      const json::TypeDoc& record = body->body();
      // The record gives its members as a pointer and a count, which the span joins for the loop.
      for (const json::MemberDesc& member : std::span(record.members, record.member_count)) {
        ++members;
        EXPECT_TRUE(schema["properties"].contains(member.name)) << where << " body member " << member.name;
      }
    }
  }
  // The loops pass when they have nothing to visit. These floors make the test fail if the router
  // or the records come back empty or nearly so.
  EXPECT_GT(routes, 300u);
  EXPECT_GT(members, 500u);
}

// Needs /usr/bin/python3 with the jsonschema package. If the import or a file fails, Python exits
// with 1 as well, so a broken setup fails the test instead of passing it.
TEST(ApiReference, ValidatesAgainstThePublishedOpenApiSchema) {
  TempDir dir;
  const std::filesystem::path report = dir.path() / "report.txt";
  // Under "-c", sys.argv[0] is "-c" itself, so argv[1] is the schema and argv[2] the document, in
  // the order the Process arguments give them. At most 20 faults are printed, each message cut at
  // 300 characters, but a single fault is enough for exit code 1.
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
                   kCheckedInReference.string()}});
  // The report is read only when the expectation fails, after the process has ended and its output
  // is written.
  EXPECT_EQ(python.wait_for_exit(std::chrono::minutes(5)), 0) << read_file(report);
}

// Records of every kind of member, and the schemas their C++ types give.
enum class SampleKind { Sale, Purchase };
// An optional member such as `period` is written as a type that also takes null and is left out of
// "required".
struct SampleLine {
  std::string account;
  std::optional<std::int32_t> period;
};
// One member for each mapping under test. `amount` and `rate` share a C++ type, and so do `name`
// and `kind_text`: their schemas differ through the way JsonRecord registers them, not through the
// type.
struct SampleBody {
  std::string name;
  std::optional<std::string> note;
  core::Decimal amount;
  core::Decimal rate;
  core::Date date;
  bool final = false;
  std::vector<SampleLine> lines;
  // A pair becomes an array of exactly two items, each with its own schema, not an object.
  std::pair<std::string, std::int64_t> range;
  SampleKind kind = SampleKind::Sale;
  std::string kind_text;
  nlohmann::ordered_json extra;
  // The range in the schema comes from the integer's width: eight unsigned bits give 0 to 255.
  std::uint8_t count = 0;
};
// The initializers here do not make a member optional. `year` starts at 0 and is still required,
// while `force` and `kind` are optional through kDefaulted in QueryRecord, and `company_id`
// through its type.
struct SampleQuery {
  std::optional<std::string> company_id;
  std::int32_t year = 0;
  bool force = false;
  std::string kind = "sale";
};
struct SampleReview {
  std::string state;
};
// Holds only what varies: the "status" and "valid" members a client sees are constants that
// JsonRecord adds.
struct SampleReply {
  std::int64_t id = 0;
  std::optional<SampleReview> review;
  std::vector<std::variant<SampleLine, SampleReview>> items;
  std::optional<std::string> warning;
};
struct SampleOther {
  std::string reason;
};
// The same member as SampleOther in a distinct type, so that a clash of names can be told from one
// type used twice.
struct SampleTwin {
  std::string reason;
};

}  // namespace
}  // namespace brevanto::testing

namespace brevanto::json {
// The specializations stand in brevanto::json because a template is specialized in a namespace
// that encloses it, so the test namespace is closed above and opened again below. They must come
// before the first use that would instantiate the templates. The texts follow the order of the
// enumerators: Sale, then Purchase.
template <>
struct JsonEnum<testing::SampleKind> {
  static constexpr std::string_view texts[] = {"sale", "purchase"};
};
template <>
struct JsonRecord<testing::SampleLine> {
  using T = testing::SampleLine;
  static constexpr std::string_view name = "SampleLine";
  static constexpr MemberDesc members[] = {field<&T::account>("account"), field<&T::period>("period")};
};
template <>
struct JsonRecord<testing::SampleBody> {
  using T = testing::SampleBody;
  static constexpr std::string_view name = "Sample";
  // This sample record alone gives a component beside its name. body_schema follows whatever name
  // the "$ref" holds, so the test of the body does not depend on either text.
  static constexpr std::string_view component = "SampleBody";
  // kDefaulted keeps a member out of "required"; `note` needs no mark, as its optional type does
  // the same. decimal_or_number_field lets `rate` come as a string or a number, and documented_as
  // gives the plain string `kind_text` the values of SampleKind.
  static constexpr MemberDesc members[] = {
      field<&T::name>("name"),
      field<&T::note>("note"),
      field<&T::amount>("amount"),
      decimal_or_number_field<&T::rate>("rate"),
      field<&T::date>("date"),
      field<&T::final>("final", kDefaulted),
      field<&T::lines>("lines"),
      field<&T::range>("range", kDefaulted),
      field<&T::kind>("kind", kDefaulted),
      documented_as<testing::SampleKind>(field<&T::kind_text>("kind_text", kDefaulted)),
      field<&T::extra>("extra", kDefaulted),
      field<&T::count>("count", kDefaulted),
  };
};
template <>
struct QueryRecord<testing::SampleQuery> {
  using T = testing::SampleQuery;
  // The order here is the order in which the parameters appear in the document, which the test
  // compares as an array.
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::year>("year"),
      query_field<&T::force>("force", kDefaulted),
      documented_as<testing::SampleKind>(query_field<&T::kind>("kind", kDefaulted)),
  };
};
template <>
struct JsonRecord<testing::SampleReview> {
  using T = testing::SampleReview;
  static constexpr std::string_view name = "SampleReview";
  // The key differs from the C++ member, so a test can see that the registered name is the one
  // written.
  static constexpr MemberDesc members[] = {written<&T::state>("review_state")};
};
template <>
struct JsonRecord<testing::SampleReply> {
  using T = testing::SampleReply;
  static constexpr std::string_view name = "SampleReply";
  // The members are written in this order. spread puts the members of `review` straight into the
  // reply and writes nothing when it is absent. kOmitWhenAbsent drops "warning" altogether, unlike
  // SampleLine's `period`, which is written as null.
  static constexpr MemberDesc members[] = {
      constant<"created">("status"), constant_flag<true>("valid"),  written<&T::id>("id"),
      spread<&T::review>(),          written<&T::items>("items"), written<&T::warning>("warning", kOmitWhenAbsent),
  };
};
template <>
struct JsonRecord<testing::SampleOther> {
  using T = testing::SampleOther;
  static constexpr std::string_view name = "SampleOther";
  // "status" is a constant here as in SampleReply, with another value. That is what lets a union
  // of the two be told apart by it.
  static constexpr MemberDesc members[] = {constant<"refused">("status"), written<&T::reason>("reason")};
};
// Another type under SampleOther's name.
template <>
struct JsonRecord<testing::SampleTwin> {
  using T = testing::SampleTwin;
  static constexpr std::string_view name = "SampleOther";
  static constexpr MemberDesc members[] = {written<&T::reason>("reason")};
};
}  // namespace brevanto::json

namespace brevanto::testing {
namespace {

// Fills the handler's place where a test reads registrations alone: no test that uses it sends a
// request, so its 204 need not agree with the replies the route names.
const api::Handler kNone = [](api::RequestContext&) { return api::Reply::empty(204); };

TEST(ApiReference, WritesTheRecordsARouteNamesFromTheirTypes) {
  api::RouteGroup group;
  group
      .post("/samples/:id", api::needs("booking.create"), kNone,
            api::operation("postSample", "Post a sample")
                .reads<SampleQuery, SampleBody>()
                .path_param<std::int64_t>("id")
                .answers<json::StatusReply<"created">>())
      .get("/samples", api::kPublic, kNone, api::operation("getSamples", "The samples").answers_empty(204));
  // The prefix and the path are joined and ":id" is written "{id}", which gives the key
  // "/api/v1/samples/{id}" below.
  const Json document = Json::parse(api::api_reference({{"/api/v1", group}}));

  const Json& post = document["paths"]["/api/v1/samples/{id}"]["post"];
  EXPECT_EQ(post["operationId"], "postSample");
  EXPECT_EQ(post["summary"], "Post a sample");
  EXPECT_EQ(post["x-access"], "a holder of `booking.create` in the company");
  // Path parameters come first, then the members of the query record. The integer bounds are those
  // of the C++ types: 64 bits for `id`, 32 for `year`. The description of company_id is added by
  // the writer, as SampleQuery gives none.
  EXPECT_EQ(post["parameters"], Json::parse(R"([
    {"name":"id","in":"path","required":true,
     "schema":{"type":"integer","minimum":-9223372036854775808,"maximum":9223372036854775807}},
    {"name":"company_id","in":"query","required":false,"description":"The company the request acts on, in which the caller is judged (\"default\" when absent). Given more than once, it is refused: with 403 when the values differ, with 400 (duplicate field `company_id`, plain text) when they are the same.","schema":{"type":"string"}},
    {"name":"year","in":"query","required":true,"schema":{"type":"integer","minimum":-2147483648,"maximum":2147483647}},
    {"name":"force","in":"query","required":false,"schema":{"type":"boolean"}},
    {"name":"kind","in":"query","required":false,"schema":{"type":"string","enum":["sale","purchase"]}}])"));
  // Five of the twelve members are required; `note` is optional by type and the other six are
  // defaulted. The empty schema of `extra` takes any JSON value.
  EXPECT_EQ(body_schema(document, post), Json::parse(R"({"type":"object","properties":{
    "name":{"type":"string"},
    "note":{"type":["string","null"]},
    "amount":{"type":"string","format":"decimal"},
    "rate":{"type":["string","number"],"format":"decimal"},
    "date":{"type":"string","format":"date"},
    "final":{"type":"boolean"},
    "lines":{"type":"array","items":{"$ref":"#/components/schemas/SampleLine"}},
    "range":{"type":"array","prefixItems":[{"type":"string"},
             {"type":"integer","minimum":-9223372036854775808,"maximum":9223372036854775807}],
             "minItems":2,"maxItems":2},
    "kind":{"type":"string","enum":["sale","purchase"]},
    "kind_text":{"type":"string","enum":["sale","purchase"]},
    "extra":{},
    "count":{"type":"integer","minimum":0,"maximum":255}},
    "required":["name","amount","rate","date","lines"]})"));
  // No route names SampleLine. It becomes a component because SampleBody's `lines` refers to it.
  // The null is added to the type, and the bounds still hold for a number.
  EXPECT_EQ(document["components"]["schemas"]["SampleLine"], Json::parse(R"({"type":"object","properties":{
    "account":{"type":"string"},
    "period":{"type":["integer","null"],"minimum":-2147483648,"maximum":2147483647}},
    "required":["account"]})"));
  // The registration names only its 200 answer. The refusals are derived from the rest of it: the
  // access it needs and the records and path parameter it reads.
  for (const char* status : {"200", "400", "401", "403", "404", "413", "415", "422", "500", "503"}) {
    EXPECT_TRUE(post["responses"].contains(status)) << status;
  }
  // "2XX" is OpenAPI's key for a whole range of statuses. A route that names its answer has the
  // exact status instead.
  EXPECT_FALSE(post["responses"].contains("2XX"));
  EXPECT_EQ(post["responses"]["415"]["content"], Json::parse(R"({"text/plain":{"schema":{"type":"string"}}})"));
  EXPECT_FALSE(post["responses"]["401"].contains("content"));  // the frame's 401 has no body

  const Json& get = document["paths"]["/api/v1/samples"]["get"];
  // In OpenAPI an empty "security" list on an operation lifts any requirement set for the whole
  // document, so this route needs no credentials. That is also why it lists no 401 below.
  EXPECT_EQ(get["security"], Json::array());
  EXPECT_FALSE(get.contains("parameters"));
  EXPECT_FALSE(get.contains("requestBody"));
  EXPECT_FALSE(get["responses"].contains("401"));
  EXPECT_TRUE(get["responses"].contains("204"));
}

TEST(ApiReference, RefusesTwoRecordsUnderOneName) {
  api::RouteGroup group;
  group.get("/one", api::kAnyUser, kNone, api::operation("getOne", "One").answers<SampleOther>())
      .get("/twin", api::kAnyUser, kNone, api::operation("getTwin", "Twin").answers<SampleTwin>());
  // Registering both routes succeeds, as each record is sound alone. The clash shows when the
  // document is written and the second type asks for a component name already held by the first.
  EXPECT_THROW(api::api_reference({{"/api/v1", group}}), std::logic_error);
}

TEST(ApiReference, WritesTheRepliesARouteNames) {
  api::RouteGroup group;
  group
      .post("/one", api::kMember, kNone,
            api::operation("postOne", "One of two answers")
                .answers<SampleReply, SampleOther>()
                .refuses(409, "it exists already")
                .refuses(503, "every reader is busy"))
      .get("/file", api::kMember, kNone, api::operation("getFile", "A file").sends({"application/pdf", "text/csv"}))
      .post("/made", api::kMember, kNone, api::operation("postMade", "Made").answers<SampleOther>(201))
      .get("/away", api::kPublic, kNone,
           api::operation("goAway", "Elsewhere").answers_empty(303, {{"location", "where to go"}}));
  const Json document = Json::parse(api::api_reference({{"/api/v1", group}}));

  const Json& one = document["paths"]["/api/v1/one"]["post"]["responses"];
  // A reply of several shapes is a component named after its operation, told apart by the
  // member each shape holds a constant of.
  EXPECT_EQ(one["200"]["content"]["application/json"]["schema"],
            Json::parse(R"({"$ref":"#/components/schemas/PostOneReply"})"));
  // The writer turns the registered phrase into a sentence, with a capital and a full stop.
  EXPECT_EQ(one["409"]["description"], "It exists already.");
  // A 503 also documents the retry-after header, which the registration does not mention.
  EXPECT_EQ(one["503"]["headers"]["retry-after"]["schema"], Json::parse(R"({"type":"string"})"));
  const Json& schemas = document["components"]["schemas"];
  // The name is the operation id with its first letter raised and "Reply" added: postOne gives
  // PostOneReply. The shapes keep the order of the template arguments of answers.
  EXPECT_EQ(schemas["PostOneReply"], Json::parse(R"({"oneOf":[
    {"$ref":"#/components/schemas/SampleReply"},{"$ref":"#/components/schemas/SampleOther"}],
    "discriminator":{"propertyName":"status","mapping":{
      "created":"#/components/schemas/SampleReply","refused":"#/components/schemas/SampleOther"}}})"));
  // "review_state" and "warning" are missing from "required", since the spread record and the
  // warning may both be absent. The union in "items" has no discriminator, as neither of its
  // shapes holds a constant.
  EXPECT_EQ(schemas["SampleReply"], Json::parse(R"({"type":"object","properties":{
    "status":{"type":"string","const":"created"},
    "valid":{"type":"boolean","const":true},
    "id":{"type":"integer","minimum":-9223372036854775808,"maximum":9223372036854775807},
    "review_state":{"type":"string"},
    "items":{"type":"array","items":{"oneOf":[{"$ref":"#/components/schemas/SampleLine"},
                                               {"$ref":"#/components/schemas/SampleReview"}]}},
    "warning":{"type":["string","null"]}},
    "required":["status","valid","id","items"]})"));
  // Error is the component of the refusals' JSON bodies and appears though no route names it.
  EXPECT_EQ(schemas["Error"]["required"], Json::parse(R"(["error","error_key","error_params"])"));

  const Json& file = document["paths"]["/api/v1/file"]["get"]["responses"]["200"];
  EXPECT_EQ(file["content"], Json::parse(R"({
    "application/pdf":{"schema":{"type":"string","contentMediaType":"application/pdf"}},
    "text/csv":{"schema":{"type":"string","contentMediaType":"text/csv"}}})"));
  EXPECT_TRUE(file["headers"].contains("content-disposition"));

  const Json& made = document["paths"]["/api/v1/made"]["post"]["responses"];
  // The status given to answers replaces the usual 200; it does not add to it.
  EXPECT_FALSE(made.contains("200"));
  EXPECT_EQ(made["201"]["content"]["application/json"]["schema"],
            Json::parse(R"({"$ref":"#/components/schemas/SampleOther"})"));

  const Json& away = document["paths"]["/api/v1/away"]["get"]["responses"]["303"];
  EXPECT_FALSE(away.contains("content"));
  EXPECT_TRUE(away["headers"].contains("location"));
}

// The written forms of the reply members: constants, a spread record, a list of alternatives.
TEST(ApiReference, ReplyRecordsWriteTheirConstantsAndSpreadMembers) {
  // Positional initialization, in the order id, review, items, warning. A change to the order of
  // SampleReply's members has to be followed here.
  SampleReply reply{7, SampleReview{"open"}, {SampleLine{"8000", std::nullopt}, SampleReview{"done"}}, std::nullopt};
  EXPECT_EQ(json::to_json(reply),
            R"({"status":"created","valid":true,"id":7,"review_state":"open",)"
            R"("items":[{"account":"8000","period":null},{"review_state":"done"}]})");
  // With the review gone its key vanishes, while the line's "period" stays as null. The warning,
  // now set, is written last as its place in the record says.
  reply.review.reset();
  reply.warning = "w";
  EXPECT_EQ(json::to_json(reply), R"({"status":"created","valid":true,"id":7,"items":[{"account":"8000","period":null},)"
                                  R"({"review_state":"done"}],"warning":"w"})");
  EXPECT_EQ(json::to_json(json::StatusReply<"password_changed">{}), R"({"status":"password_changed"})");
  // Each word of the status text is capitalized and the underscores go, so every status text gets
  // a component name of its own kind: "password_changed" gives StatusPasswordChanged.
  EXPECT_EQ(json::JsonRecord<json::StatusReply<"password_changed">>::name, "StatusPasswordChanged");
}

TEST(ApiReference, WritesTheFormPartsARouteNames) {
  api::RouteGroup group;
  group.route("POST", "/uploads", api::kMember, kNone, api::kDefaultBodyLimit, {},
              api::reads<SampleQuery>({api::file_part("file"), api::text_part("note")}));
  const Json document = Json::parse(api::api_reference({{"/api/v1", group}}));

  const Json& post = document["paths"]["/api/v1/uploads"]["post"];
  // The four members of SampleQuery: a form route still lists its query record as parameters,
  // apart from the parts of the form.
  EXPECT_EQ(post["parameters"].size(), 4u);
  // A file part is required and is described as raw bytes. A text part is a plain string that may
  // be left out.
  EXPECT_EQ(post["requestBody"], Json::parse(R"({"required":true,"content":{"multipart/form-data":{"schema":{
    "type":"object","properties":{
      "file":{"type":"string","contentMediaType":"application/octet-stream"},
      "note":{"type":"string"}},
    "required":["file"]}}}})"));
}

// The reader's refusal as the reply, so that the test sees its text.
api::Handler answering(api::Handler read) {
  // `read` is captured by copy, since the returned handler outlives this call. The catch stands
  // inside the handler, so the error's text is seen before the router would make its own JSON
  // reply of it.
  return [read](api::RequestContext& ctx) {
    try {
      return read(ctx);
    } catch (const core::DomainError& e) {
      // An Internal error, the kind a breach of the registration raises, becomes 500. Any other
      // kind becomes 400, so the status here does not tell those apart.
      return api::Reply::text(e.kind() == core::DomainError::Kind::Internal ? 500 : 400, e.text());
    }
  };
}

struct Case {
  const char* method;
  const char* path;
  int status;
  const char* body;
};

// Sends the same query and body to each route, and a handler that does not read them ignores them.
// The request carries no credentials: the routes for any user or member still reach their handlers
// here, so these cases say nothing about access.
void run_cases(const api::Router& router, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    api::Request request;
    request.method = c.method;
    request.path = c.path;
    request.query = "year=2026";
    request.headers = {{"content-type", "application/json"}};
    // Holds just the required members of SampleBody, with `rate` as a number, which its
    // registration allows.
    request.body = R"({"name":"n","amount":"1.00","rate":2,"date":"2026-01-31","lines":[]})";
    const std::optional<api::Reply> reply = router.handle(request);
    // Keeps the dereferences below from an empty optional. It returns from this function only, so
    // the remaining cases are skipped while the calling test goes on.
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body, c.body);
  }
}

// The test build holds every handler to the records and path parameters its registration
// names, so the suite, which drives the routes, fails on one the reference would leave out.
TEST(ApiReference, AHandlerReadsOnlyTheRecordsItsRouteNames) {
  // The cases that expect 500 rest on this check being built in. Without it there is no use in
  // running them.
  ASSERT_TRUE(api::kCheckRouteRecords);
  // The query is read before the body, so a route that names neither record is refused over
  // SampleQuery, and one that names the query alone over SampleBody.
  const api::Handler read_both = answering([](api::RequestContext& ctx) {
    const SampleQuery q = api::query<SampleQuery>(ctx);
    const SampleBody body = api::json_body<SampleBody>(ctx);
    return api::Reply::text(200, body.name + " " + std::to_string(q.year));
  });
  const api::Handler read_year = answering([](api::RequestContext& ctx) {
    return api::Reply::text(200, std::to_string(api::path_param<std::int32_t>(ctx, "year")));
  });
  api::RouteGroup group;
  // "/nothing" names no record and reads none, which is allowed. "/texts/:year" registers `year`
  // as a string while read_year asks for an std::int32_t.
  group.post("/named", api::kAnyUser, read_both, api::reads<SampleQuery, SampleBody>())
      .get("/nothing", api::kAnyUser, [](api::RequestContext&) { return api::Reply::text(200, "none"); })
      .post("/unnamed", api::kAnyUser, read_both)
      .post("/query-only", api::kAnyUser, read_both, api::reads<SampleQuery>())
      .get("/years/:year", api::kAnyUser, read_year, api::reads<>().path_param<std::int32_t>("year"))
      .get("/texts/:year", api::kAnyUser, read_year, api::reads<>().path_param<std::string>("year"));
  const api::Router router = mounted({{"/api/v1", group}});
  // 2147483648 is one above the largest std::int32_t, so it is refused like "abc" with 400, a
  // fault of the caller. "2026" under /texts would parse, yet gives 500: the type is held to the
  // registration, not to the value sent.
  run_cases(router,
            {
                {"POST", "/api/v1/named", 200, "n 2026"},
                {"GET", "/api/v1/nothing", 200, "none"},
                {"POST", "/api/v1/unnamed", 500,
                 "the route POST /api/v1/unnamed reads brevanto::testing::(anonymous namespace)::SampleQuery, which "
                 "its registration does not name"},
                {"POST", "/api/v1/query-only", 500,
                 "the route POST /api/v1/query-only reads brevanto::testing::(anonymous namespace)::SampleBody, which "
                 "its registration does not name"},
                {"GET", "/api/v1/years/2026", 200, "2026"},
                {"GET", "/api/v1/years/-7", 200, "-7"},
                {"GET", "/api/v1/years/abc", 400, "Invalid URL: Cannot parse `abc` to a `i32`"},
                {"GET", "/api/v1/years/2147483648", 400, "Invalid URL: Cannot parse `2147483648` to a `i32`"},
                {"GET", "/api/v1/texts/2026", 500,
                 "the route GET /api/v1/texts/:year reads the path parameter year as another type, which its "
                 "registration does not name"},
            });
}

// A route that names its replies answers only with them and the refusals it lists or derives;
// one that names none (a test's probe route: the server's own all name theirs) is held to none.
TEST(ApiReference, ARouteAnswersOnlyWhatItsRegistrationNames) {
  const auto answer = [](api::Reply reply) { return [reply](api::RequestContext&) { return reply; }; };
  // The lambda only throws, so its return type has to be written out. Otherwise it would be
  // deduced as void and would not fit a handler that returns a Reply.
  const auto refuse = [](core::DomainError error) {
    return [error](api::RequestContext&) -> api::Reply { throw error; };
  };
  // Shared by several routes below, so that their outcomes differ by what the handler does and not
  // by what is registered.
  const api::RouteDoc two = api::operation("", "").answers<SampleReply, SampleOther>();
  api::RouteGroup group;
  // "/named" and "/raw" send the same bytes, but only the first is made from a SampleOther: the
  // body is held to the type it was written from, not to its text. "/derived" lists no 400 and may
  // still answer one, which its access brings. The 401 that "/bare-only" derives has no body, so a
  // JSON one must be listed, as "/json-listed" does.
  group.get("/named", api::kAnyUser, answer(api::json_reply(SampleOther{"x"})), two)
      .get("/other-type", api::kAnyUser, answer(api::json_reply(json::StatusReply<"ok">{})), two)
      .get("/raw", api::kAnyUser, answer(api::Reply::json(200, R"({"status":"refused","reason":"x"})")), two)
      .get("/unlisted", api::kAnyUser, refuse(core::DomainError::not_found("Sample", "1")), two)
      .get("/listed", api::kAnyUser, refuse(core::DomainError::not_found("Sample", "1")),
           api::operation("", "").answers<SampleOther>().refuses(404))
      .get("/derived", api::kMember, refuse(core::DomainError::validation("error.sample")), two)
      .get("/bare-only", api::kAnyUser, refuse(core::DomainError::auth_failed("error.auth.invalid_session")), two)
      .get("/json-listed", api::kAnyUser, refuse(core::DomainError::auth_failed("error.auth.invalid_session")),
           api::operation("", "").answers<SampleOther>().refuses(401))
      .get("/pdf", api::kAnyUser, answer(api::Reply::file("application/pdf", "inline", std::string("%PDF"))),
           api::operation("", "").sends({"application/pdf"}))
      .get("/csv", api::kAnyUser, answer(api::Reply::file("text/csv; charset=utf-8", "attachment", std::string("a"))),
           api::operation("", "").sends({"application/pdf"}))
      .get("/away", api::kAnyUser, answer(api::Reply::empty(303)), api::operation("", "").answers_empty(303))
      .get("/made", api::kAnyUser, answer(api::json_reply(SampleOther{"x"}, 201)),
           api::operation("", "").answers<SampleOther>(201))
      .get("/made-ok", api::kAnyUser, answer(api::json_reply(SampleOther{"x"})),
           api::operation("", "").answers<SampleOther>(201))
      .get("/unnamed-replies", api::kAnyUser, answer(api::Reply::json(201, "{}")));
  const api::Router router = mounted({{"/api/v1", group}});
  // A reply that breaks the registration turns into a 500 whose text names the route and the
  // status. The faults are worded apart: a status not listed (404, or 200 where 201 is named), a
  // listed status in another media type, and a body of another type.
  run_cases(router,
            {
                {"GET", "/api/v1/named", 200, R"({"status":"refused","reason":"x"})"},
                {"GET", "/api/v1/other-type", 500,
                 "the route GET /api/v1/other-type answers 200 with a body its registration does not name"},
                {"GET", "/api/v1/raw", 500, "the route GET /api/v1/raw answers 200 with a body its registration does not name"},
                {"GET", "/api/v1/unlisted", 500, "the route GET /api/v1/unlisted answers 404, which its registration does not list"},
                {"GET", "/api/v1/listed", 404,
                 R"({"error":"Sample '1' not found","error_key":"error.not_found","error_params":{"entity":"Sample","id":"1"}})"},
                {"GET", "/api/v1/derived", 400, R"({"error":"error.sample","error_key":"error.sample","error_params":{}})"},
                {"GET", "/api/v1/bare-only", 500,
                 "the route GET /api/v1/bare-only answers 401 as application/json, which its registration does not list"},
                {"GET", "/api/v1/json-listed", 401,
                 R"({"error":"error.auth.invalid_session","error_key":"error.auth.invalid_session","error_params":{}})"},
                {"GET", "/api/v1/pdf", 200, "%PDF"},
                {"GET", "/api/v1/csv", 500, "the route GET /api/v1/csv answers 200 with a body its registration does not name"},
                {"GET", "/api/v1/away", 303, ""},
                {"GET", "/api/v1/made", 201, R"({"status":"refused","reason":"x"})"},
                {"GET", "/api/v1/made-ok", 500,
                 "the route GET /api/v1/made-ok answers 200, which its registration does not list"},
                {"GET", "/api/v1/unnamed-replies", 201, "{}"},
            });
}

TEST(ApiReference, ARegistrationTypesItsPathAndNamesEachOperationOnce) {
  api::RouteGroup untyped;
  // The three refusals in turn: a path parameter with no type, a type given to another name while
  // `id` stays without one, and a type for a parameter the path does not have.
  EXPECT_THROW(untyped.get("/things/:id", api::kAnyUser, kNone), std::logic_error);
  EXPECT_THROW(untyped.get("/things/:id", api::kAnyUser, kNone, api::reads<>().path_param<std::string>("name")),
               std::logic_error);
  EXPECT_THROW(untyped.get("/things", api::kAnyUser, kNone, api::reads<>().path_param<std::string>("id")),
               std::logic_error);
  // The check comes before the route is added, so a refused registration leaves the group as it
  // was.
  EXPECT_TRUE(untyped.routes().empty());

  api::RouteGroup twice;
  // Both registrations pass, as a group does not compare its operation ids. The repeat is found on
  // mounting.
  twice.get("/a", api::kAnyUser, kNone, api::operation("getThing", "A thing"))
      .get("/b", api::kAnyUser, kNone, api::operation("getThing", "The same id"));
  api::Router router;
  EXPECT_THROW(router.mount("/api/v1", twice), std::logic_error);
}

TEST(ApiReference, ARouteNamesOneQueryAndOneBodyRecord) {
  // The extra parentheses keep the macro from splitting its argument at the comma between the
  // template arguments. Whether a type counts as query or body follows from its specialization,
  // QueryRecord or JsonRecord, and the refusal comes when reads runs, before any route exists.
  EXPECT_THROW((api::reads<SampleQuery, SampleQuery>()), std::logic_error);
  EXPECT_THROW((api::reads<SampleBody, SampleBody>()), std::logic_error);
}

}  // namespace
}  // namespace brevanto::testing
