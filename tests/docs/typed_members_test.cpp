// Every request member and query parameter of the reference that holds a date or an amount says
// so (format: date, format: decimal), so a client knows what the server takes; and every reply
// member that holds one, so a client reads it as what it is.

#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/api_router.h"
#include "docs/reference_document.h"
#include "json/record.h"
#include "support/process.h"

namespace brevanto::testing {
namespace {

using Json = nlohmann::ordered_json;

// Names that speak of a date or an amount.
const std::regex kDateOrAmountName(
    R"((^|_)(date|from|to)$|date_|amount|price|value|debit|credit|threshold|balance|total|margin|_min$|_max$)");

// Members so named that hold neither: what they hold instead.
const std::set<std::string> kNotDatesNorAmounts = {
    "value_id", "value_code", "value_name",      // an analysis value's id, code and name
    "credit_debit", "debit_credit",              // a side
    "date_format",                               // a bank profile's date pattern
    "opening_balance_mode",                      // a choice of the audit file import
    "opening_balance_mode_applied",              // the choice the import made
    "to",                                        // mail recipients, or the currency converted to
    "from",                                      // the currency converted or listed from
    "value",                                     // a setting's or an annual report text's value
};

// Reply members so named that hold neither, by their record: what they hold instead.
const std::set<std::string> kRepliedNotDatesNorAmounts = {
    "BudgetAlertsRun.to", "BundleMailSent.to", "SentReply.to",  // mail recipients
    "AuditFilePeek.start_date", "AuditFilePeek.end_date",       // the audit file's header, as the file writes it
    "MobileCaptureSaved.amount",                                // the hint as the user typed it
    "RunFailure.next_run_date", "StoredTemplate.next_run_date",  // the stored text, which may be no day
    "IntegrityStatus.off_amount",                               // the stored setting, which may be no amount
    "ProposedEntry.date", "ProposalSettingsInEffect.date_correctie",
    "ProposalSettingsInEffect.date_vjp",  // the proposal's dates as its settings give them, judged when booked
};

// The hints of a mobile capture, stored as the user typed them and never read as a date or an
// amount: a plain text is what the server takes.
const std::set<std::string> kStoredAsTyped = {
    "POST /api/v1/mobile-capture amount",
    "POST /api/v1/mobile-capture receipt_date",
};

class Walker {
 public:
  explicit Walker(const Json& document) : components_(document["components"]["schemas"]) {}

  struct Member {
    std::string path;    // "entries[].amount"
    std::string record;  // the component that holds it, "" for an inline schema
    const Json* schema;
  };

  // The members under the schema.
  void members(const Json& schema, const std::string& path, std::set<std::string> seen, std::vector<Member>& out,
               const std::string& record = {}) const {
    if (!schema.is_object()) return;
    if (schema.contains("$ref")) {
      const std::string ref = schema["$ref"];
      const std::string name = ref.substr(ref.rfind('/') + 1);
      if (!seen.insert(name).second) return;
      return members(components_[name], path, seen, out, name);
    }
    for (const char* key : {"oneOf", "anyOf", "allOf"}) {
      if (schema.contains(key)) {
        for (const Json& alternative : schema[key]) members(alternative, path, seen, out, record);
      }
    }
    if (schema.contains("items")) members(schema["items"], path + "[]", seen, out, record);
    if (!schema.contains("properties")) return;
    for (const auto& [name, member] : schema["properties"].items()) {
      const std::string at = path.empty() ? name : path + "." + name;
      out.push_back({at, record, &member});
      members(member, at, seen, out, record);
    }
  }

  // Whether the schema admits a string without saying it is a date or a decimal.
  bool plain_string(const Json& schema) const {
    const Json& s = resolved(schema);
    for (const char* key : {"oneOf", "anyOf"}) {
      if (s.contains(key)) {
        bool plain = false;
        bool formatted = false;
        for (const Json& alternative : s[key]) {
          const Json& a = resolved(alternative);
          plain = plain || (admits_string(a) && !a.contains("format"));
          formatted = formatted || a.contains("format");
        }
        return plain && !formatted;
      }
    }
    return admits_string(s) && !s.contains("format") && !s.contains("enum") && !s.contains("const");
  }

 private:
  const Json& resolved(const Json& schema) const {
    if (!schema.contains("$ref")) return schema;
    const std::string ref = schema["$ref"];
    return components_[ref.substr(ref.rfind('/') + 1)];
  }
  static bool admits_string(const Json& s) {
    if (!s.contains("type")) return false;
    const Json& type = s["type"];
    if (type.is_string()) return type == "string";
    for (const Json& t : type) {
      if (t == "string") return true;
    }
    return false;
  }

  const Json& components_;
};

std::string leaf_name(const std::string& path) { return path.substr(path.find_last_of(".]") + 1); }

// "GET /api/v1/x" of the document's path and method.
std::string operation_name(const std::string& path, std::string method) {
  for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return method + " " + path;
}

TEST(ApiReferenceTypes, EveryDateAndAmountARequestGivesHasItsFormat) {
  const Json document = Json::parse(read_file(kCheckedInReference));
  const Walker walker(document);
  std::vector<std::string> untyped;
  std::set<std::string> typed_hints;
  const auto judge = [&](const std::string& operation, const std::string& path, const Json& schema) {
    const std::string name = leaf_name(path);
    if (!std::regex_search(name, kDateOrAmountName) || !walker.plain_string(schema)) return;
    if (kNotDatesNorAmounts.contains(name) || kNotDatesNorAmounts.contains(operation + " " + name)) return;
    const std::string where = operation + " " + path;
    if (kStoredAsTyped.contains(where)) {
      typed_hints.insert(where);
      return;
    }
    untyped.push_back(where);
  };
  for (const auto& [path, operations] : document["paths"].items()) {
    for (const auto& [method, op] : operations.items()) {
      if (!op.is_object()) continue;
      const std::string operation = operation_name(path, method);
      if (op.contains("parameters")) {
        for (const Json& parameter : op["parameters"]) {
          if (parameter["in"] == "query") judge(operation, parameter["name"], parameter["schema"]);
        }
      }
      if (!op.contains("requestBody")) continue;
      for (const auto& [media, content] : op["requestBody"]["content"].items()) {
        std::vector<Walker::Member> members;
        walker.members(content["schema"], "", {}, members);
        for (const Walker::Member& member : members) judge(operation, member.path, *member.schema);
      }
    }
  }
  EXPECT_TRUE(untyped.empty()) << "a date or amount documented as a plain string: "
                               << ::testing::PrintToString(untyped);
  // The list names members that are there.
  EXPECT_EQ(typed_hints, kStoredAsTyped);
}

TEST(ApiReferenceTypes, EveryDateAndAmountAReplyHoldsHasItsFormat) {
  const Json document = Json::parse(read_file(kCheckedInReference));
  const Walker walker(document);
  std::set<std::string> untyped;
  std::set<std::string> excused;
  for (const auto& [path, operations] : document["paths"].items()) {
    for (const auto& [method, op] : operations.items()) {
      if (!op.is_object()) continue;
      for (const auto& [status, response] : op["responses"].items()) {
        if (!status.starts_with("2") || !response.contains("content")) continue;
        for (const auto& [media, content] : response["content"].items()) {
          std::vector<Walker::Member> members;
          walker.members(content["schema"], "", {}, members);
          for (const Walker::Member& member : members) {
            const std::string name = leaf_name(member.path);
            if (!std::regex_search(name, kDateOrAmountName) || !walker.plain_string(*member.schema)) continue;
            const std::string held = member.record + "." + name;
            if (kRepliedNotDatesNorAmounts.contains(held)) {
              excused.insert(held);
            } else if (!kNotDatesNorAmounts.contains(name) || name == "to" || name == "from") {
              untyped.insert(held + " (" + operation_name(path, method) + ")");
            }
          }
        }
      }
    }
  }
  EXPECT_TRUE(untyped.empty()) << "a date or amount replied as a plain string: " << ::testing::PrintToString(untyped);
  // The list names members that are there.
  EXPECT_EQ(excused, kRepliedNotDatesNorAmounts);
}

// Reply members documented as a date or an amount over the text the record holds: what that
// text is instead.
const std::set<std::string> kDocumentedOverText = {
    // The register's stored texts, which its schedules read as they can: a date that does not
    // read is skipped by the report and refused by the depreciation, an amount counts as 0.
    "FixedAsset.purchase_date", "FixedAsset.purchase_price", "FixedAsset.disposed_date", "FixedAsset.residual_value",
    "ConfigFixedAsset.purchase_date", "ConfigFixedAsset.purchase_price", "ConfigFixedAsset.disposed_date",
    "ConfigFixedAsset.residual_value",
    // The save's body, which judges the text it is given, listed as the same record.
    "ProfitShareRow.fixed_interest_amount", "ConfigProfitShare.fixed_interest_amount",
    // A draft's proposal as the update sends it back: empty while the proposal has no date.
    "SuggestedBooking.date",
};

// The reply members, under the types the routes answer, whose schema says a date or an amount
// while the record holds a text: "Component.member".
class HeldTypes {
 public:
  using Kind = json::TypeDoc::Kind;

  void walk(const json::TypeDoc& doc) {
    switch (doc.kind) {
      case Kind::Optional:
      case Kind::List:
        return walk(doc.item());
      case Kind::Pair:
        walk(doc.item());
        return walk(doc.second());
      case Kind::OneOf:
        for (std::size_t i = 0; i < doc.alternative_count; ++i) walk(doc.alternatives[i]());
        return;
      case Kind::Record:
        if (!seen_.insert(doc.members).second) return;
        for (std::size_t i = 0; i < doc.member_count; ++i) {
          const json::MemberDesc& member = doc.members[i];
          const Kind documented = bare(member.type());
          const bool dated = documented == Kind::Date || documented == Kind::Decimal ||
                             documented == Kind::DecimalOrNumber;
          if (dated && member.held != nullptr && bare(member.held()) == Kind::Text) {
            as_text.insert(std::string(doc.name) + "." + std::string(member.name));
          }
          walk(member.type());
        }
        return;
      default:
        return;
    }
  }

  std::set<std::string> as_text;

 private:
  static Kind bare(const json::TypeDoc& doc) { return doc.kind == Kind::Optional ? doc.item().kind : doc.kind; }

  std::set<const json::MemberDesc*> seen_;
};

TEST(ApiReferenceTypes, EveryDateAndAmountAReplyHoldsIsHeldAsOne) {
  HeldTypes held;
  for (const api::Mount& mount : api::api_route_groups()) {
    for (const api::Route& route : mount.group.routes()) {
      for (const api::ReplyDoc& reply : route.doc.replies) {
        if (reply.type != nullptr) held.walk(reply.type());
      }
    }
  }
  EXPECT_EQ(held.as_text, kDocumentedOverText);
}

}  // namespace
}  // namespace brevanto::testing
