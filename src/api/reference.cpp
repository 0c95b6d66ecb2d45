/*
 * Builds the OpenAPI 3.1 description of the mounted routes as JSON text. api_reference mounts the
 * groups in a Router, sorts the routes and turns each into an operation with its parameters,
 * request body and responses. The types these name go through one shared Components object, which
 * returns a schema to put in place and files each record under components/schemas on the way; that
 * is why the schemas are read only after the last operation is written. Contradictions in the
 * route documentation throw std::logic_error instead of giving a wrong document. The JSON type
 * keeps insertion order, so the order of assignments is the order of the output.
 */
#include "api/reference.h"

#include <algorithm>
#include <map>
#include <span>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "json/shared_replies.h"

namespace brevanto::api {
namespace {

using Json = nlohmann::ordered_json;
using json::TypeDoc;
using TypeKind = TypeDoc::Kind;

// Either flag alone makes a member one that may be left out, a default serving as well as
// optionality.
bool required(unsigned flags) { return (flags & (json::kOptional | json::kDefaulted)) == 0; }

// The name becomes the last segment of a "$ref", and resolved() cuts it out after the last '/', so
// a slash in it would break the lookup. The ranges are spelled out to stay independent of the
// locale.
bool valid_component_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// A schema that also takes null.
Json or_null(Json schema) {
  if (schema.empty()) return schema;  // free-form takes null already
  // "enum" and "type" both have to admit null, since a value must satisfy the two together:
  // {"type": "string", "enum": ["a"]} becomes {"type": ["string", "null"], "enum": ["a", null]}.
  if (schema.contains("enum")) {
    schema["enum"].push_back(nullptr);
    if (schema.contains("type")) schema["type"] = Json::array({schema["type"], "null"});
    return schema;
  }
  // Widening the type of a schema with "const" would not help, as the constant still rules null
  // out. Such a schema takes the anyOf below, and so do "$ref" and "oneOf" schemas, which have no
  // "type".
  if (schema.contains("type") && !schema.contains("const")) {
    // The type may be a list already: ["string", "number"] of DecimalOrNumber becomes ["string",
    // "number", "null"].
    Json kinds = schema["type"].is_array() ? schema["type"] : Json::array({schema["type"]});
    kinds.push_back("null");
    schema["type"] = kinds;
    return schema;
  }
  return {{"anyOf", Json::array({schema, {{"type", "null"}}})}};
}

// The schemas of the document's components: each record once, under its component name; two
// records under one name are a programming error (std::logic_error).
class Components {
 public:
  Json& schemas() { return schemas_; }

  // Writes every kind in place except records, which are filed through component() and answered
  // with a "$ref". The recursion through items and alternatives therefore stops at a record that
  // is already filed, which lets types refer to themselves.
  Json schema_of(const TypeDoc& type) {
    switch (type.kind) {
      case TypeKind::Text: return {{"type", "string"}};
      case TypeKind::Flag: return {{"type", "boolean"}};
      case TypeKind::Integer: {
        Json schema = {{"type", "integer"}, {"minimum", type.minimum}};
        schema["maximum"] = type.maximum;
        return schema;
      }
      case TypeKind::Number: return {{"type", "number"}, {"format", "double"}};
      case TypeKind::Decimal: return {{"type", "string"}, {"format", "decimal"}};
      case TypeKind::DecimalOrNumber: return {{"type", Json::array({"string", "number"})}, {"format", "decimal"}};
      case TypeKind::Date: return {{"type", "string"}, {"format", "date"}};
      case TypeKind::Free: return Json::object();
      case TypeKind::Optional: return or_null(schema_of(type.item()));
      case TypeKind::List: return {{"type", "array"}, {"items", schema_of(type.item())}};
      case TypeKind::Pair:
        // "prefixItems" only describes the positions; without the two bounds, an array of one or
        // three elements would also match.
        return {{"type", "array"},
                {"prefixItems", Json::array({schema_of(type.item()), schema_of(type.second())})},
                {"minItems", 2},
                {"maxItems", 2}};
      case TypeKind::Record: return {{"$ref", "#/components/schemas/" + component(type)}};
      case TypeKind::Enum: {
        Json texts = Json::array();
        for (std::size_t i = 0; i < type.text_count; ++i) texts.push_back(type.texts[i]);
        return {{"type", "string"}, {"enum", texts}};
      }
      case TypeKind::Constant:
        // A flag's constant is kept as text, so it is turned back into a JSON boolean here: "true"
        // gives true, and other text gives false.
        if (type.item().kind == TypeKind::Flag) return {{"type", "boolean"}, {"const", type.text == "true"}};
        return {{"type", "string"}, {"const", type.text}};
      // The text is a finished schema in JSON; text that does not parse throws from here.
      case TypeKind::Custom: return Json::parse(type.text);
      case TypeKind::OneOf: {
        Json alternatives = Json::array();
        for (std::size_t i = 0; i < type.alternative_count; ++i) alternatives.push_back(schema_of(type.alternatives[i]()));
        return {{"oneOf", alternatives}};
      }
    }
    return Json::object();
  }

  // The component of a record, written on first use.
  std::string component(const TypeDoc& record) {
    // A record is recognised by the address of its member table and not by its name. Meeting the
    // same record again returns the name it has, while a different table under a taken name runs
    // into the check below.
    if (auto found = names_.find(record.members); found != names_.end()) return found->second;
    if (!valid_component_name(record.name)) {
      throw std::logic_error("a record needs a component name of letters, digits, '.', '_' and '-': " +
                             std::string(record.name));
    }
    const std::string name(record.name);
    // A client names its types after the components: two records under one name would merge.
    if (schemas_.contains(name)) throw std::logic_error("two records share the component name " + name);
    // Must come before add_members. A record that contains a list of itself reaches component()
    // again while its members are being written; it then finds this entry and gets a "$ref"
    // instead of recursing without end.
    names_.emplace(record.members, name);
    schemas_[name] = nullptr;  // holds the name while its members are written
    Json properties = Json::object();
    Json needed = Json::array();
    add_members(record, true, properties, needed);
    Json schema = {{"type", "object"}, {"properties", properties}};
    if (!needed.empty()) schema["required"] = needed;
    // Looked up by name again and not kept as a reference from above, because nested records add
    // entries to schemas_ meanwhile and the ordered object may move its elements.
    schemas_[name] = schema;
    return name;
  }

  // A reply of several shapes as a component of its own, so a client has a name for it; where a
  // member tells the shapes apart, with a discriminator.
  Json union_component(const std::string& name, const Json& alternatives) {
    // Unlike component(), a second call with the same name throws. As the name comes from the
    // operation id, an operation can have several shapes under one status only.
    if (!valid_component_name(name) || schemas_.contains(name)) {
      throw std::logic_error("a reply of several shapes needs a component name of its own: " + name);
    }
    Json schema = {{"oneOf", alternatives}};
    if (Json telling = discriminator(alternatives); !telling.is_null()) schema["discriminator"] = telling;
    schemas_[name] = schema;
    return {{"$ref", "#/components/schemas/" + name}};
  }

 private:
  // Expects a "$ref" written by this class: "#/components/schemas/Foo" gives the entry "Foo". The
  // reference returned holds only until another component is added.
  const Json& resolved(const Json& schema) const {
    const std::string ref = schema.at("$ref");
    return schemas_.at(ref.substr(ref.rfind('/') + 1));
  }

  // The member that each shape requires with a constant of its own; null where none does.
  Json discriminator(const Json& alternatives) const {
    // The mapping points from a constant to a component, so one shape written in place leaves
    // nothing to point to. The list must not be empty, as its first shape is read next; the caller
    // passes at least two.
    if (!std::all_of(alternatives.begin(), alternatives.end(), [](const Json& a) { return a.contains("$ref"); })) {
      return nullptr;
    }
    const Json& first = resolved(alternatives[0]);
    if (!first.contains("properties")) return nullptr;
    // Trying the first shape's members is enough, since a member that tells the shapes apart has
    // to appear in all of them.
    for (const auto& [member, unused] : first["properties"].items()) {
      // Two shapes that require "kind" with the constants "a" and "b" fill the mapping with two
      // entries, which equals the number of shapes, so "kind" is chosen. Each break below leaves
      // the mapping short, and the next member is tried.
      Json mapping = Json::object();
      for (const Json& alternative : alternatives) {
        const Json& shape = resolved(alternative);
        if (!shape.contains("required") || !shape["properties"].contains(member)) break;
        const Json& needed = shape["required"];
        const Json& property = shape["properties"][member];
        if (!property.contains("const") || std::find(needed.begin(), needed.end(), member) == needed.end()) break;
        const Json& value = property["const"];
        // Mapping keys are strings, so a boolean constant is written as its JSON text, "true" or
        // "false".
        const std::string key = value.is_string() ? value.get<std::string>() : value.dump();
        // Two shapes with the same constant cannot be told apart by this member.
        if (mapping.contains(key)) break;
        mapping[key] = alternative["$ref"];
      }
      if (mapping.size() == alternatives.size()) return {{"propertyName", member}, {"mapping", mapping}};
    }
    return nullptr;
  }

  // Fills properties and needed in place, so a spread record adds to the same two lists as the
  // record around it. required_here turns false below a spread that may be left out and stays
  // false in deeper ones: its members are then listed but not required, whatever their own flags
  // say.
  void add_members(const TypeDoc& record, bool required_here, Json& properties, Json& needed) {
    for (std::size_t i = 0; i < record.member_count; ++i) {
      const json::MemberDesc& member = record.members[i];
      if (member.type == nullptr) {
        throw std::logic_error("a member without a type: " + std::string(record.name) + "." + std::string(member.name));
      }
      if (member.name.empty()) {  // spread: its record's members stand here
        add_members(member.type(), required_here && required(member.flags), properties, needed);
        continue;
      }
      const std::string name(member.name);
      properties[name] = schema_of(member.type());
      if (required_here && required(member.flags)) needed.push_back(name);
    }
  }

  Json schemas_ = Json::object();
  std::map<const void*, std::string> names_;
};

// A query member's or path parameter's schema: a query holds no null.
Json parameter_schema(Components& components, const TypeDoc& type) {
  // Takes off the outer Optional, so an optional integer is described as a plain integer; that it
  // may be missing is said by the parameter's "required" instead.
  return components.schema_of(type.kind == TypeKind::Optional ? type.item() : type);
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

// The text has neither a capital nor a full stop because operation() uses it both alone, as
// "x-access", and inside a sentence. An unstated access gives an empty text.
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

bool body_names_company(const Route& route) {
  if (!route.doc.body) return false;
  const TypeDoc& body = route.doc.body->body();
  return std::any_of(body.members, body.members + body.member_count,
                     [](const json::MemberDesc& m) { return m.name == "company_id"; });
}

// The route's query record reads company_id, and so refuses it repeated, as every member.
bool query_refuses_repeated_company(const Route& route) {
  if (!route.doc.query) return false;
  const auto& members = route.doc.query->query_members;
  // A member flagged kLastWins accepts repeats, so the route then gets the wording for the
  // authentication layer's rule alone.
  return std::any_of(members.begin(), members.end(), [](const json::QueryMember& m) {
    return m.name == "company_id" && !(m.flags & json::kLastWins);
  });
}

// What the query's company_id decides on the route, as the authentication layer judges it;
// empty where it decides nothing (public routes, the auth group's and the company list).
std::string company_text(const Route& route) {
  // An empty result also keeps operation() from adding a company_id parameter that the route does
  // not declare itself.
  const std::string& path = route.path;
  if (route.access.kind == Access::Kind::Public || path.starts_with("/api/v1/auth/")) return {};
  if (route.access.kind == Access::Kind::AnyUser && route.method == "GET" &&
      (path == "/api/v1/companies" || path == "/api/v1/companies/dashboard")) {
    return {};
  }
  std::string text;
  switch (route.access.kind) {
    case Access::Kind::Member:
    case Access::Kind::Permission:
      text = "The company the request acts on, in which the caller is judged (\"default\" when absent).";
      break;
    case Access::Kind::Installation:
      text = "The company of the request (\"default\" when absent), which the caller must be able to use; the "
             "route's key is judged in company \"default\".";
      break;
    case Access::Kind::NamedCompanies:
      text = "When given, a company the caller must be able to use; without it the route judges each company its "
             "path or body names.";
      break;
    // Reached for AnyUser and Unstated; Public has returned above.
    default:
      text = "A company the caller must be able to use (\"default\" when absent).";
      break;
  }
  // The authentication layer refuses differing values, the query reader any repeated one.
  text += query_refuses_repeated_company(route)
              ? " Given more than once, it is refused: with 403 when the values differ, with 400 (duplicate field "
                "`company_id`, plain text) when they are the same."
              : " Given more than once, every value must be the same (else 403), and the first is taken.";
  if (body_names_company(route)) {
    text += " A company_id in the body must name the same company (422 error.company.query_mismatch).";
  }
  return text;
}

// "/companies/:id/x" as "/companies/{id}/x".
std::string openapi_path(const std::string& path) {
  std::string out;
  std::size_t start = 0;
  while (start < path.size()) {
    // The search starts behind the slash that opens the segment, so each segment keeps its leading
    // slash and a parameter shows as ':' at index 1. For "/companies/:id/x" the pieces are
    // "/companies", "/:id" and "/x", and the second becomes "/{id}".
    std::size_t slash = path.find('/', start + 1);
    std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment.size() > 1 && segment[1] == ':') segment = "/{" + segment.substr(2) + "}";
    out += segment;
    if (slash == std::string::npos) break;
    start = slash;
  }
  return out;
}

std::string sentence(const std::vector<std::string>& reasons) {
  std::string text;
  // The reasons "no session" and "unknown key" become "No session; unknown key."; an empty list
  // leaves just the full stop.
  for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + ".";
}

Json headers_of(const std::vector<HeaderDoc>& headers) {
  Json out = Json::object();
  for (const HeaderDoc& header : headers) {
    // Keyed by name: when two replies of one status document the same header, the later
    // description stays.
    out[std::string(header.name)] = {{"description", header.description}, {"schema", {{"type", "string"}}}};
  }
  return out;
}

// "bookJournalEntry" as "BookJournalEntryReply".
std::string union_name(std::string_view operation_id) {
  std::string name(operation_id);
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return name + "Reply";
}

// The replies of one status: a JSON type, one of several (a component named after the
// operation), a file or nothing.
Json reply_response(Components& components, const std::vector<const ReplyDoc*>& replies,
                    std::string_view operation_id) {
  Json response = Json::object();
  Json content = Json::object();
  Json alternatives = Json::array();
  std::vector<HeaderDoc> headers;
  std::vector<std::string> names;
  for (const ReplyDoc* reply : replies) {
    headers.insert(headers.end(), reply->headers.begin(), reply->headers.end());
    if (reply->type) {
      alternatives.push_back(components.schema_of(reply->type()));
      // The names serve the description only. The schema_of call above has already filed the
      // record, so component() merely returns its name.
      if (reply->type().kind == TypeKind::Record) names.push_back(components.component(reply->type()));
    }
    for (std::string_view media_type : reply->media_types) {
      content[std::string(media_type)] = {{"schema", {{"type", "string"}, {"contentMediaType", media_type}}}};
    }
  }
  // A single reply that is itself a choice is unfolded, so its shapes also get a named component
  // and, where possible, a discriminator. The copy is made first because the source lies inside
  // the array being replaced.
  if (alternatives.size() == 1 && alternatives[0].contains("oneOf")) alternatives = Json(alternatives[0]["oneOf"]);
  if (alternatives.size() == 1) content["application/json"] = {{"schema", alternatives[0]}};
  if (alternatives.size() > 1) {
    content["application/json"] = {{"schema", components.union_component(union_name(operation_id), alternatives)}};
  }
  if (!alternatives.empty()) {
    std::string text = "The answer";
    // Names A, B and C read "The answer: A, B or C"; without a record among the replies the text
    // stays "The answer".
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? ": " : i + 1 == names.size() ? " or " : ", ") + names[i];
    response["description"] = text;
  } else if (!content.empty()) {
    response["description"] = "The file";
  } else {
    response["description"] = "Done, without a body";
  }
  if (!headers.empty()) response["headers"] = headers_of(headers);
  if (!content.empty()) response["content"] = content;
  return response;
}

Json refusal_response(const RefusalDoc& refusal) {
  Json response = {{"description", sentence(refusal.reasons)}};
  if (!refusal.headers.empty()) response["headers"] = headers_of(refusal.headers);
  Json content = Json::object();
  // A fixed reference that does not go through Components, so a schema named Error has to be among
  // the components by the time the document is written.
  if (refusal.json) content["application/json"] = {{"schema", {{"$ref", "#/components/schemas/Error"}}}};
  if (refusal.text) content["text/plain"] = {{"schema", {{"type", "string"}}}};
  if (!content.empty()) response["content"] = content;
  // The authentication layer's refusals come without a body.
  if (refusal.bare && !content.empty()) response["x-without-body"] = true;
  return response;
}

Json operation(const Route& route, Components& components) {
  const RouteDoc& doc = route.doc;
  Json op = Json::object();
  if (!doc.id.empty()) op["operationId"] = doc.id;
  if (!doc.summary.empty()) op["summary"] = doc.summary;
  op["x-access"] = access_text(route.access);
  op["description"] = "Who may call it: " + access_text(route.access) + ".";
  // An empty list overrides the document-wide "security"; leaving it out would declare that the
  // route needs a credential.
  if (route.access.kind == Access::Kind::Public) op["security"] = Json::array();

  Json parameters = Json::array();
  for (const PathParamDoc& param : doc.path) {
    parameters.push_back({{"name", param.name},
                          {"in", "path"},
                          {"required", true},
                          {"schema", parameter_schema(components, param.type())}});
  }
  const std::string company = company_text(route);
  bool company_listed = false;
  // Without a query record the span is empty: no member is listed, and any explanation in
  // doc.parameters is refused by the loop below.
  const std::span<const json::QueryMember> members =
      doc.query ? doc.query->query_members : std::span<const json::QueryMember>{};
  for (const ParameterDoc& explained : doc.parameters) {
    if (std::none_of(members.begin(), members.end(), [&](const auto& m) { return m.name == explained.name; })) {
      throw std::logic_error(std::string(doc.id) + " explains a query member it does not read: " +
                             std::string(explained.name));
    }
  }
  for (const json::QueryMember& member : members) {
    Json parameter = {{"name", member.name}, {"in", "query"}, {"required", required(member.flags)}};
    if (member.name == "company_id" && !company.empty()) {
      parameter["description"] = company;
      company_listed = true;
    }
    // Runs after the company text is set, so a route's own explanation of company_id replaces the
    // general one.
    for (const ParameterDoc& explained : doc.parameters) {
      if (explained.name == member.name) parameter["description"] = explained.description;
    }
    parameter["schema"] = parameter_schema(components, member.type());
    parameters.push_back(parameter);
  }
  // The company decides access even on routes whose query record does not read it, so the
  // parameter is added by hand there. The flag prevents a second entry of the same name.
  if (!company.empty() && !company_listed) {
    parameters.push_back({{"name", "company_id"},
                          {"in", "query"},
                          {"required", false},
                          {"description", company},
                          {"schema", {{"type", "string"}}}});
  }
  if (!parameters.empty()) op["parameters"] = parameters;

  // A form takes precedence: when a route documents both a form and a JSON body, only the form is
  // written.
  if (!doc.form.empty()) {
    op["requestBody"] = {{"required", true},
                         {"content", {{"multipart/form-data", {{"schema", form_schema(doc.form)}}}}}};
  } else if (const auto& body = doc.body) {
    op["requestBody"] = {{"required", true},
                         {"content", {{"application/json", {{"schema", components.schema_of(body->body())}}}}}};
  }

  Json responses = Json::object();
  // Replies of one status have to share one response entry, so they are grouped first; the map
  // also puts the statuses in ascending order.
  std::map<int, std::vector<const ReplyDoc*>> by_status;
  for (const ReplyDoc& reply : doc.replies) by_status[reply.status].push_back(&reply);
  for (const auto& [status, replies] : by_status) {
    responses[std::to_string(status)] = reply_response(components, replies, doc.id);
  }
  // Written after the replies and under the same kind of key, so a refusal takes the place of a
  // reply with its status.
  for (const RefusalDoc& refusal : route_refusals(route)) {
    responses[std::to_string(refusal.status)] = refusal_response(refusal);
  }
  op["responses"] = responses;
  return op;
}

// GET is 0 and DELETE is 4; a method not in the list gets 5 and sorts last.
int method_rank(const std::string& method) {
  static constexpr std::string_view kOrder[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  return static_cast<int>(std::find(std::begin(kOrder), std::end(kOrder), method) - std::begin(kOrder));
}

}  // namespace

std::string api_reference(const std::vector<Mount>& mounts) {
  Router router;
  for (const Mount& mount : mounts) router.mount(mount.prefix, mount.group);
  std::vector<const Route*> routes = router.routes();
  // Gives an order by path and then method that does not depend on how the groups were mounted.
  // The order of the components follows from it, as they are filed while the operations are
  // written.
  std::sort(routes.begin(), routes.end(), [](const Route* a, const Route* b) {
    return a->path != b->path ? a->path < b->path : method_rank(a->method) < method_rank(b->method);
  });

  Components components;
  // Filed up front because refusals mention the error schema by a fixed reference and never ask
  // Components for it.
  components.component(json::type_doc<json::ErrorReply>());
  Json paths = Json::object();
  for (const Route* route : routes) {
    std::string method = route->method;
    // OpenAPI names the operations of a path in lower case. The lambda takes unsigned char because
    // std::tolower is undefined for negative values.
    std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::tolower(c); });
    paths[openapi_path(route->path)][method] = operation(*route, components);
  }

  // The two entries under "security" are alternatives, so a session or an API key is enough; both
  // in one object would demand the two together.
  Json document = {
      {"openapi", "3.1.0"},
      {"info", {{"title", "Brevanto API"}, {"version", "1"}}},
      {"servers", {{{"url", "http://127.0.0.1:8080"}}}},
      {"security", {{{"session", Json::array()}}, {{"bearer", Json::array()}}}},
      {"paths", paths},
      {"components",
       {{"securitySchemes",
         {{"session",
           {{"type", "apiKey"},
            {"in", "header"},
            {"name", "x-session-id"},
            {"description",
             "The session id of a login. Send one credential: a request that also carries an API key is judged by "
             "the key alone."}}},
          {"bearer",
           {{"type", "http"},
            {"scheme", "bearer"},
            {"description",
             "An API key. A request that carries an API key is judged by the key alone, whatever x-session-id "
             "holds."}}}}},
        {"schemas", components.schemas()}}},
  };
  return document.dump(1) + "\n";
}

}  // namespace brevanto::api
