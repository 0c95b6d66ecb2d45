#include "api/reference.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

namespace brevanto::api {
namespace {

using Json = nlohmann::ordered_json;

// A member's type as its reader shows it: the kinds of values it takes. A member that takes
// every kind is free-form.
constexpr std::string_view kProbes[] = {R"("text")", R"("2026-01-31")", R"("1.25")", "true", "1.5", "1", "[]", "{}"};

Json sample_schema(const Json& sample) {
  if (sample.is_string()) return {{"type", "string"}};
  if (sample.is_boolean()) return {{"type", "boolean"}};
  if (sample.is_number_integer()) return {{"type", "integer"}};
  if (sample.is_number()) return {{"type", "number"}};
  if (sample.is_array()) return {{"type", "array"}};
  if (sample.is_object()) {
    Json properties = Json::object();
    for (const auto& [name, value] : sample.items()) properties[name] = sample_schema(value);
    return {{"type", "object"}, {"properties", properties}};
  }
  return Json::object();
}

Json body_member_schema(const RecordDoc& doc, std::size_t i, const Json& sample) {
  bool takes[std::size(kProbes)];
  for (std::size_t p = 0; p < std::size(kProbes); ++p) takes[p] = doc.takes(i, kProbes[p]);
  const auto [text, date, decimal, flag, fraction, whole, list, object] = takes;
  Json schema;
  if (text && flag && whole && list && object) {
    schema = Json::object();
  } else if (text) {
    schema = {{"type", "string"}};
  } else if (date) {
    schema = {{"type", "string"}, {"format", "date"}};
  } else if (decimal) {
    schema = {{"type", fraction ? Json::array({"string", "number"}) : Json("string")}, {"format", "decimal"}};
  } else if (flag) {
    schema = {{"type", "boolean"}};
  } else if (fraction) {
    schema = {{"type", "number"}};
  } else if (whole) {
    schema = {{"type", "integer"}};
  } else if (list) {
    schema = {{"type", "array"}};
  } else {
    schema = sample_schema(sample);
  }
  if ((doc.body_members[i].flags & json::kOptional) && schema.contains("type")) {
    Json kinds = schema["type"].is_array() ? schema["type"] : Json::array({schema["type"]});
    kinds.push_back("null");
    schema["type"] = kinds;
  }
  return schema;
}

Json query_member_schema(const RecordDoc& doc, std::size_t i) {
  if (doc.takes(i, "text")) return {{"type", "string"}};
  if (doc.takes(i, "-1")) return {{"type", "integer"}};
  if (doc.takes(i, "1")) return {{"type", "integer"}, {"minimum", 0}};
  if (doc.takes(i, "true")) return {{"type", "boolean"}};
  return Json::object();
}

bool required(unsigned flags) { return (flags & (json::kOptional | json::kDefaulted)) == 0; }

Json body_schema(const RecordDoc& doc) {
  const Json sample = Json::parse(doc.sample());
  Json properties = Json::object();
  Json needed = Json::array();
  for (std::size_t i = 0; i < doc.body_members.size(); ++i) {
    const json::MemberDesc& member = doc.body_members[i];
    const std::string name(member.name);
    properties[name] = body_member_schema(doc, i, sample.contains(name) ? sample[name] : Json());
    if (required(member.flags)) needed.push_back(name);
  }
  Json schema = {{"type", "object"}, {"properties", properties}};
  if (!needed.empty()) schema["required"] = needed;
  return schema;
}

Json form_schema(const std::vector<FormPartDoc>& parts) {
  Json properties = Json::object();
  Json needed = Json::array();
  for (const FormPartDoc& part : parts) {
    const std::string name(part.name);
    properties[name] = part.file ? Json{{"type", "string"}, {"contentMediaType", "application/octet-stream"}}
                                 : Json{{"type", "string"}};
    if (part.required) needed.push_back(name);
  }
  Json schema = {{"type", "object"}, {"properties", properties}};
  if (!needed.empty()) schema["required"] = needed;
  return schema;
}

std::string access_text(const Access& access) {
  switch (access.kind) {
    case Access::Kind::Public: return "anyone, without logging in";
    case Access::Kind::AnyUser: return "any logged-in user";
    case Access::Kind::Member: return "a member of the company";
    case Access::Kind::Permission: return "a holder of `" + access.key + "` in the company";
    case Access::Kind::Installation: return "a holder of `" + access.key + "` in company \"default\"";
    case Access::Kind::NamedCompanies: return "a logged-in user, for each company the request names";
    case Access::Kind::Unstated: break;
  }
  return {};
}

// "/companies/:id/x" as "/companies/{id}/x", with the names of its parameters.
std::string openapi_path(const std::string& path, std::vector<std::string>& params) {
  std::string out;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t slash = path.find('/', start + 1);
    std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment.size() > 1 && segment[1] == ':') {
      params.push_back(segment.substr(2));
      segment = "/{" + params.back() + "}";
    }
    out += segment;
    if (slash == std::string::npos) break;
    start = slash;
  }
  return out;
}

Json error_reply(std::string_view when) {
  return {{"description", when}, {"content", {{"application/json", {{"schema", {{"$ref", "#/components/schemas/Error"}}}}}}}};
}

// The readers' own refusals of a query or body that does not read are plain text.
Json reading_refusal(std::string_view when, bool also_error_reply) {
  Json reply = also_error_reply ? error_reply(when) : Json{{"description", when}, {"content", Json::object()}};
  reply["content"]["text/plain"] = {{"schema", {{"type", "string"}}}};
  return reply;
}

// The body records by name; two records of one name but different members are told apart by
// a number.
std::string schema_name(const RecordDoc& doc, Json& schemas, std::map<const void*, std::string>& named) {
  const void* identity = doc.body_members.data();
  if (auto found = named.find(identity); found != named.end()) return found->second;
  std::string name(doc.name);
  for (int n = 2; schemas.contains(name); ++n) name = std::string(doc.name) + "_" + std::to_string(n);
  schemas[name] = body_schema(doc);
  named.emplace(identity, name);
  return name;
}

Json operation(const Route& route, const std::vector<std::string>& path_params, Json& schemas,
               std::map<const void*, std::string>& named) {
  Json op = Json::object();
  op["x-access"] = access_text(route.access);
  op["description"] = "Who may call it: " + access_text(route.access) + ".";
  if (route.access.kind == Access::Kind::Public) op["security"] = Json::array();
  Json parameters = Json::array();
  for (const std::string& name : path_params) {
    parameters.push_back({{"name", name}, {"in", "path"}, {"required", true}, {"schema", {{"type", "string"}}}});
  }
  if (const auto& query = route.records.query) {
    for (std::size_t i = 0; i < query->query_members.size(); ++i) {
      const json::QueryMember& member = query->query_members[i];
      parameters.push_back({{"name", member.name},
                            {"in", "query"},
                            {"required", required(member.flags)},
                            {"schema", query_member_schema(*query, i)}});
    }
  }
  if (!parameters.empty()) op["parameters"] = parameters;
  if (!route.records.form.empty()) {
    op["requestBody"] = {{"required", true},
                         {"content", {{"multipart/form-data", {{"schema", form_schema(route.records.form)}}}}}};
  } else if (const auto& body = route.records.body) {
    const std::string name = schema_name(*body, schemas, named);
    op["requestBody"] = {{"required", true},
                         {"content", {{"application/json", {{"schema", {{"$ref", "#/components/schemas/" + name}}}}}}}};
  }
  Json responses = Json::object();
  responses["2XX"] = {{"description", "Done: a JSON object, or the file the route sends"}};
  responses["400"] = reading_refusal("A value that is refused (JSON), or a query or body that does not read (text)", true);
  if (route.records.body) responses["422"] = reading_refusal("A body whose members do not read as the record's", false);
  if (route.access.kind != Access::Kind::Public) responses["401"] = error_reply("No valid session or API key");
  if (route.access.kind != Access::Kind::Public && route.access.kind != Access::Kind::AnyUser) {
    responses["403"] = error_reply("The caller may not do this in the company");
  }
  op["responses"] = responses;
  return op;
}

int method_rank(const std::string& method) {
  static constexpr std::string_view kOrder[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  return static_cast<int>(std::find(std::begin(kOrder), std::end(kOrder), method) - std::begin(kOrder));
}

}  // namespace

std::string api_reference(const std::vector<Mount>& mounts) {
  Router router;
  for (const Mount& mount : mounts) router.mount(mount.prefix, mount.group);
  std::vector<const Route*> routes = router.routes();
  std::sort(routes.begin(), routes.end(), [](const Route* a, const Route* b) {
    return a->path != b->path ? a->path < b->path : method_rank(a->method) < method_rank(b->method);
  });

  Json schemas = Json::object();
  schemas["Error"] = {{"type", "object"},
                      {"properties",
                       {{"error", {{"type", "string"}}},
                        {"error_key", {{"type", "string"}}},
                        {"error_params", {{"type", "object"}}}}},
                      {"required", {"error", "error_key", "error_params"}}};
  std::map<const void*, std::string> named;
  Json paths = Json::object();
  for (const Route* route : routes) {
    std::vector<std::string> params;
    const std::string path = openapi_path(route->path, params);
    std::string method = route->method;
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::tolower(c); });
    paths[path][method] = operation(*route, params, schemas, named);
  }

  Json document = {
      {"openapi", "3.1.0"},
      {"info", {{"title", "Brevanto API"}, {"version", "1"}}},
      {"servers", {{{"url", "http://127.0.0.1:8080"}}}},
      {"security", {{{"session", Json::array()}}, {{"bearer", Json::array()}}}},
      {"paths", paths},
      {"components",
       {{"securitySchemes",
         {{"session", {{"type", "apiKey"}, {"in", "header"}, {"name", "x-session-id"}}},
          {"bearer", {{"type", "http"}, {"scheme", "bearer"}, {"description", "an API key"}}}}},
        {"schemas", schemas}}},
  };
  return document.dump(1) + "\n";
}

}  // namespace brevanto::api
