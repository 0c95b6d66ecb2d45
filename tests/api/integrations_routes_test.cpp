/*
 * Drives the integration routes over HTTP and checks each reply together with the rows it leaves:
 * the integration itself, its runs and the audit log. Most tests store an integration through
 * create() or add_integration(), call one route and compare columns before and after. The
 * providers are steered from the test: `gate` records, refuses or holds connection tests, and
 * `script` sets what a sync returns. The server's threads use the gate at the same time, so its
 * fields are touched under its mutex. Many case tables run against one database, so a later case
 * may build on what an earlier one stored.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "fixtures.h"
#include "integration_routes_stack.h"
#include "integrations/wire.h"
#include "integrations/providers/employes/provider.h"
#include "integrations/providers/loket/provider.h"
#include "integrations/providers/nmbrs/provider.h"
#include "integrations/store.h"

namespace brevanto::testing {
namespace {
namespace integrations_routes_test {

using integrations::IntegrationError;
using Kind = IntegrationError::Kind;

constexpr const char* kAcme = "/api/v1/integrations?company_id=acme";

// The smallest body that create accepts. The default secret contains SECRET, the word the create
// test looks for in the encrypted column.
Json mollie(const std::string& name, const std::string& secret = "sk-SECRET-create") {
  return {{"provider", "mollie"}, {"name", name}, {"credentials", {{"api_key", secret}}}};
}

// Keeps the order of the list, so comparing the result also checks the order in which a form shows
// its fields.
std::vector<std::string> ids_of(const Json& fields) {
  std::vector<std::string> out;
  for (const Json& f : fields) out.push_back(f["id"]);
  return out;
}

class IntegrationsApi : public IntegrationRoutes {
 protected:
  // Opens the stored credentials with the context's key. The result is compact JSON text, so a
  // comparison is exact to the character.
  std::string credentials_of(const std::string& id) const {
    return integrations::load_credentials(*context, id).dump();
  }
  // Every column of the row, for "nothing changed".
  std::string row_of(const std::string& id) const {
    // quote() turns a NULL into the word NULL; a bare NULL would make the whole concatenation
    // NULL. updated_at is included, so even a write that changes no other value is noticed, and
    // hex() makes the encrypted bytes comparable as text.
    return text("SELECT quote(name) || enabled || sandbox || quote(config_json) || quote(sync_journal_id) || "
                "sync_interval_minutes || quote(last_sync_at) || quote(last_cursor) || updated_at || "
                "hex(credentials_encrypted) FROM integrations WHERE id = '" + id + "'")
        .value_or("gone");
  }
};

TEST_F(IntegrationsApi, TheCatalogListsTheTwelveKindsWithTheirFormsAndRegistration) {
  struct Entry {
    std::string kind, category, status;
    bool sandbox;
    std::vector<std::string> credentials, config;
  };
  // Shared by the payment providers; each puts the account of its own balance in front of these.
  const std::vector<std::string> payment = {"bank_account_id", "fee_account_id", "default_revenue_account_id",
                                            "fee_pattern", "auto_confirm_mode"};
  auto with_first = [&](const std::string& first) {
    std::vector<std::string> out{first};
    out.insert(out.end(), payment.begin(), payment.end());
    return out;
  };
  const std::vector<std::string> shop = {"bank_webshop_account_id", "default_revenue_account_id", "vat_account_id",
                                         "auto_confirm_mode"};
  auto shop_with = [&](const std::string& first) {
    std::vector<std::string> out{first};
    out.insert(out.end(), shop.begin(), shop.end());
    return out;
  };
  // A payroll service's administration, the accounts of its payroll entry, the auto-confirm mode.
  auto payroll_with = [&](const std::string& first) {
    return std::vector<std::string>{first,
                                    "bruto_loon_account_id",
                                    "sociale_lasten_kosten_account_id",
                                    "pensioen_kosten_account_id",
                                    "vakantiegeld_kosten_account_id",
                                    "loonheffing_account_id",
                                    "pensioen_te_betalen_account_id",
                                    "netto_te_betalen_account_id",
                                    "vakantiegeld_reservering_account_id",
                                    "sociale_lasten_te_betalen_account_id",
                                    "auto_confirm_mode"};
  };
  // In the order of the catalog, since the items are compared by position. The indexes used
  // further down, such as items[9] for pipedrive, depend on it too.
  const std::vector<Entry> expected = {
      {"mollie", "payment", "available", true, {"api_key"}, with_first("bank_mollie_account_id")},
      {"stripe", "payment", "available", true, {"secret_key", "webhook_secret"}, with_first("bank_stripe_account_id")},
      {"tink", "psd2_bank", "beta", true, {"client_id", "client_secret"}, {"redirect_uri"}},
      {"yapily", "psd2_bank", "beta", true, {"application_id", "application_secret"}, {"redirect_uri"}},
      {"woocommerce", "webshop", "available", false, {"consumer_key", "consumer_secret"}, shop_with("shop_url")},
      {"shopify", "webshop", "available", false, {"access_token"}, shop_with("shop_domain")},
      {"loket", "payroll", "beta", false, {"api_key"}, payroll_with("salary_administration_id")},
      {"nmbrs", "payroll", "beta", false, {"username", "token"}, payroll_with("company_id")},
      {"employes", "payroll", "beta", false, {"api_key"}, payroll_with("company_id")},
      {"pipedrive", "crm", "available", false, {"api_token"}, {"company_domain"}},
      {"hubspot", "crm", "available", false, {"access_token"}, {}},
      {"twinfield", "payroll", "coming_soon", true, {"client_id", "client_secret"}, {}},
  };
  const HttpResponse reply = call("GET", "/api/v1/integrations/catalog");
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Asked twice, the catalog must give the same bytes.
  EXPECT_EQ(call("GET", "/api/v1/integrations/catalog").body, reply.body);
  const Json items = body_of(reply)["items"];
  ASSERT_EQ(items.size(), expected.size());
  // The fields that may be left empty, as "kind.field"; every other field must be marked required.
  // The same field can differ by kind: default_revenue_account_id is optional for mollie but
  // required for shopify.
  const std::set<std::string> optional = {"stripe.webhook_secret", "mollie.bank_account_id", "mollie.fee_account_id",
                                          "mollie.default_revenue_account_id", "stripe.bank_account_id",
                                          "stripe.fee_account_id", "stripe.default_revenue_account_id"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The ASSERT on the size above keeps this index within the reply.
    const Entry& e = expected[i];
    const Json& item = items[i];
    SCOPED_TRACE(e.kind);
    std::vector<std::string> members;
    for (const auto& [key, value] : item.items()) members.push_back(key);
    // Compared in order, so a renamed, added or moved member fails here.
    EXPECT_EQ(members, (std::vector<std::string>{"kind", "label_key", "description_key", "category", "status",
                                                 "supports_sandbox", "credential_fields", "config_fields", "docs_url",
                                                 "in_registry"}));
    EXPECT_EQ(item["kind"], e.kind);
    EXPECT_EQ(item["label_key"], "integrations.provider." + e.kind);
    EXPECT_EQ(item["description_key"], "integrations.description." + e.kind);
    EXPECT_EQ(item["category"], e.category);
    EXPECT_EQ(item["status"], e.status);
    EXPECT_EQ(item["supports_sandbox"], e.sandbox);
    EXPECT_EQ(ids_of(item["credential_fields"]), e.credentials);
    EXPECT_EQ(ids_of(item["config_fields"]), e.config);
    EXPECT_TRUE(item["docs_url"].is_string());
    // Being in the catalog and having a client are separate things; create needs both.
    EXPECT_EQ(item["in_registry"], e.kind == "mollie");  // the one kind this registry holds
    for (const char* list : {"credential_fields", "config_fields"}) {
      for (const Json& f : item[list]) {
        const std::string id = f["id"];
        SCOPED_TRACE(id);
        EXPECT_EQ(f["required"], !optional.contains(e.kind + "." + id));
        // Options go with a select and with no other kind of field.
        EXPECT_EQ(f.contains("options"), f["kind"] == "select");
        if (f["kind"] == "select") {
          std::vector<std::string> order;
          for (const auto& [key, value] : f.items()) order.push_back(key);
          // "options" is second to last, with only "required" after it, so a select has no
          // placeholder between the two.
          EXPECT_EQ(order[order.size() - 2], "options");  // then required; no placeholder
        }
      }
    }
  }
  // The forms the front-end needs to tell apart, member by member.
  EXPECT_EQ(items[0]["config_fields"][4].dump(),
            R"({"id":"fee_pattern","label_key":"integrations.field.fee_pattern","help_key":"integrations.help.fee_pattern",)"
            R"("kind":"select","options":[{"value":"in_booking","label_key":"integrations.option.fee_pattern.in_booking"},)"
            R"({"value":"separate","label_key":"integrations.option.fee_pattern.separate"}],"required":true})");
  // Stripe's account has a label key in a group of its own, mollie's stands with the general field
  // labels. Neither key ends in _id, unlike the field's id.
  EXPECT_EQ(items[1]["config_fields"][0]["label_key"], "integrations.stripe.field.bank_stripe_account");
  EXPECT_EQ(items[0]["config_fields"][0]["label_key"], "integrations.field.bank_mollie_account");
  EXPECT_EQ(items[2]["credential_fields"][0].dump(),
            R"({"id":"client_id","label_key":"integrations.field.client_id","kind":"text","required":true})");
  EXPECT_EQ(items[9]["config_fields"][0]["placeholder"], "uwbedrijf");
  EXPECT_EQ(items[7]["credential_fields"][0]["kind"], "email");
}

// A form built from the catalog collects every member a provider's sync, consent flow or
// auto-confirm reads, in the form the other entries use for the same member.
TEST_F(IntegrationsApi, TheCatalogFormsCollectWhatTheProvidersRead) {
  const Json items = body_of(call("GET", "/api/v1/integrations/catalog"))["items"];
  std::map<std::string, Json> by_kind;
  for (const Json& item : items) by_kind[item["kind"]] = item;
  // Answers the whole field as text, so equality covers label, help, kind, options and required at
  // once.
  const auto field = [&](const std::string& kind, const std::string& id) {
    for (const Json& f : by_kind[kind]["config_fields"]) {
      if (f["id"] == id) return f.dump();
    }
    return std::string("missing");
  };
  for (const char* kind : {"stripe", "woocommerce", "shopify", "loket", "nmbrs", "employes"}) {
    EXPECT_EQ(field(kind, "auto_confirm_mode"), field("mollie", "auto_confirm_mode")) << kind;
  }
  EXPECT_EQ(field("yapily", "redirect_uri"), field("tink", "redirect_uri"));
  // The payroll services' own lists (identifier first, Loket's with its help keys) come first.
  const integrations::providers::LoketProvider loket;
  const integrations::providers::NmbrsProvider nmbrs;
  const integrations::providers::EmployesProvider employes;
  for (const integrations::IntegrationProvider* provider :
       std::initializer_list<const integrations::IntegrationProvider*>{&loket, &nmbrs, &employes}) {
    const std::string kind(provider->id());
    const std::vector<integrations::FieldSpec> own = provider->config_fields();
    // The catalog has one field more than the provider's own list: auto_confirm_mode, added at the
    // end. The ASSERT also guards the indexing in the loop below.
    ASSERT_EQ(by_kind[kind]["config_fields"].size(), own.size() + 1) << kind;
    for (std::size_t i = 0; i < own.size(); ++i) {
      EXPECT_EQ(by_kind[kind]["config_fields"][i].dump(), json::to_json(own[i])) << kind;
    }
  }
  EXPECT_EQ(field("loket", "bruto_loon_account_id"),
            R"({"id":"bruto_loon_account_id","label_key":"integrations.payroll.field.bruto_loon",)"
            R"("help_key":"integrations.payroll.help.bruto_loon","kind":"account","required":true})");
}

// Lists what the registry holds, not the catalog: "standin" appears here although it is none of
// the twelve kinds. By byte value "mollie" sorts before "standin".
TEST_F(IntegrationsApi, TheProvidersAreTheRegisteredKindsInByteOrder) {
  const HttpResponse reply = call("GET", "/api/v1/integrations/providers");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"providers":[{"kind":"mollie","label_key":"integrations.provider.mollie"},)"
                        R"({"kind":"standin","label_key":"integrations.provider.standin"}]})");
}

// One row per outcome. A refused case must leave the number of integrations unchanged; an accepted
// one is read back column by column.
TEST_F(IntegrationsApi, CreateRefusesAndAcceptsAsTheCatalogTheRegistryAndTheRightsSay) {
  struct Case {
    std::string name;
    Json body;
    std::string user;
    int status;
    // Has two meanings, chosen by the status: for a refusal the key in the reply, for 200 the
    // exact text of config_json.
    std::string key;                   // the error key, or for 200 the stored config_json
    std::int64_t interval = 15;        // stored when accepted
    std::string company = "acme";      // stored when accepted
  };
  // In the catalog but "coming_soon", so it is refused with the config key and not as an unknown
  // provider.
  Json twinfield = mollie("T");
  twinfield["provider"] = "twinfield";
  // Kinds are compared with their case, so "Mollie" is unknown.
  Json upper = mollie("U");
  upper["provider"] = "Mollie";
  // In the catalog as available, but this registry has no client for it.
  Json hubspot = mollie("H");
  hubspot["provider"] = "hubspot";
  // Together with the next one this marks the lower bound: 4 minutes is refused, 5 is accepted.
  Json four = mollie("four");
  four["sync_interval_minutes"] = 4;
  Json five = mollie("five");
  five["sync_interval_minutes"] = 5;
  // An explicit null is stored as the text "null", while a config left out becomes "{}".
  Json null_config = mollie("null config");
  null_config["config"] = nullptr;
  Json mock = mollie("mock");
  mock["config"] = {{"mock_base_url", "http://127.0.0.1:9/"}, {"fee_pattern", "separate"}};
  Json empty = mollie("empty");
  empty["credentials"] = Json::object();
  Json beta = mollie("beta");
  beta["company_id"] = "beta";
  // The order matters: "duplicate" is refused only because "interval absent" has already stored an
  // integration named "plain".
  const std::vector<Case> cases = {
      {"coming soon", twinfield, "boss", 400, "error.integrations.config"},
      {"not a kind", upper, "boss", 400, "error.integrations.unknown_provider"},
      {"no client", hubspot, "boss", 400, "error.integrations.unknown_provider"},
      {"interval 4", four, "boss", 400, "error.integrations.config"},
      {"interval 5", five, "boss", 200, "{}", 5},
      {"interval absent", mollie("plain"), "boss", 200, "{}"},
      {"config null", null_config, "boss", 200, "null"},
      {"mock url kept", mock, "boss", 200, R"({"mock_base_url":"http://127.0.0.1:9/","fee_pattern":"separate"})"},
      {"empty credentials", empty, "boss", 200, "{}"},
      {"duplicate", mollie("plain"), "boss", 400, "error.integrations.storage"},
      {"no manage key", mollie("by ada"), "ada", 400, "error.permission_denied"},
      // Asked with the query naming acme, a body naming beta is refused before any right in beta.
      {"body company without rights", beta, "boss", 422, "error.company.query_mismatch"},
      {"body company read only", beta, "bea", 422, "error.company.query_mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, as the accepted cases before it have added rows.
    const std::int64_t before = count("SELECT COUNT(*) FROM integrations");
    const HttpResponse reply = call("POST", kAcme, c.body, c.user);
    ASSERT_EQ(reply.status, c.status) << reply.body;
    if (c.status != 200) {
      EXPECT_EQ(body_of(reply)["error_key"], c.key);
      EXPECT_EQ(count("SELECT COUNT(*) FROM integrations"), before);
      continue;
    }
    const Json stored = body_of(reply);
    const std::string id = stored["id"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_FALSE(stored.contains("credentials"));
    // The exact number of members makes any field added to the reply fail here, so a new one has
    // to be considered on purpose.
    EXPECT_EQ(stored.size(), 15u);
    EXPECT_EQ(stored["enabled"], true);
    EXPECT_EQ(column(id, "config_json"), c.key);
    EXPECT_EQ(column(id, "sync_interval_minutes"), std::to_string(c.interval));
    EXPECT_EQ(column(id, "company_id"), c.company);
    // The stored credentials open to exactly what was sent; the next check shows that the column
    // itself does not hold them readably.
    EXPECT_EQ(credentials_of(id), c.body["credentials"].dump());
    EXPECT_EQ(count("SELECT COUNT(*) FROM integrations WHERE id = '" + id +
                    "' AND instr(credentials_encrypted, 'SECRET') = 0"), 1);
    // The audit details name the provider and the integration, and nothing from the credentials.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'integration.create' AND entity_id = '" + id +
                    "' AND details = 'provider=mollie, name=" + c.body["name"].get<std::string>() + "'"),
              1);
  }
  // With the key in the body's company the integration is made there; the query names no other.
  join_group(db.storage, "boss", "beta", "Boekhouder");
  const HttpResponse made = call("POST", "/api/v1/integrations", beta);
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(body_of(made)["company_id"], "beta");
}

// A body that does not fit is answered with 422 and a text naming the type or field it failed on.
TEST_F(IntegrationsApi, BodiesOfTheWrongShapeAreRefusedByTheirNames) {
  add_integration({.id = "i1"});
  struct Case {
    std::string target;
    std::string body;
    std::string expected;  // part of the 422 text
  };
  // The last two name a draft "d" that was never made. They still get the 422 on the body, so its
  // shape is checked before the draft is looked up.
  const std::vector<Case> cases = {
      {kAcme, R"("x")", "struct CreatePayload"},
      {kAcme, R"({"provider":"mollie","name":"n","credentials":{},"sync_interval_minutes":1.5})", "i64"},
      {kAcme, R"({"provider":"mollie","name":"n"})", "credentials"},
      {"/api/v1/integrations/update?company_id=acme&id=i1", R"("x")", "struct IntegrationUpdate"},
      {"/api/v1/integrations/drafts/confirm?company_id=acme&id=d", "5", "struct ConfirmBody"},
      {"/api/v1/integrations/drafts/update?company_id=acme&id=d", "true", "struct UpdateBody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Sent as raw text, so the server gets exactly the characters in the table.
    const HttpResponse reply = client().post_json(c.target, c.body, as("boss"));
    EXPECT_EQ(reply.status, 422);
    EXPECT_NE(reply.body.find(c.expected), std::string::npos) << reply.body;
  }
  // Only the integration added at the start is left; none of the create bodies stored anything.
  EXPECT_EQ(count("SELECT COUNT(*) FROM integrations"), 1);
}

// All cases update the same integration one after another, so each expectation includes what the
// earlier cases changed.
TEST_F(IntegrationsApi, UpdateMergesWhatIsGivenAndKeepsTheCredentialsUnlessGiven) {
  Json first = mollie("first", "sk-SECRET-first");
  first["sync_journal_id"] = "MEMO";
  first["config"] = {{"fee_pattern", "separate"}};
  const std::string id = create(first);
  struct Case {
    std::string name;
    Json body;
    bool new_credentials;
    std::optional<std::string> journal;  // after the update
    std::string interval;
  };
  // A null means different things per field: for the name and the credentials it counts as not
  // given, for sync_journal_id it clears the value. The interval of 1 passes here, although create
  // refuses 4.
  const std::vector<Case> cases = {
      {"empty", Json::object(), false, "MEMO", "15"},
      {"credentials null", {{"credentials", nullptr}, {"name", nullptr}}, false, "MEMO", "15"},
      {"journal replaced", {{"sync_journal_id", "VERK"}}, false, "VERK", "15"},
      {"journal absent", {{"enabled", false}}, false, "VERK", "15"},
      {"journal cleared", {{"sync_journal_id", nullptr}}, false, std::nullopt, "15"},
      {"interval 1", {{"sync_interval_minutes", 1}}, false, std::nullopt, "1"},
      {"credentials given", {{"credentials", {{"api_key", "sk-SECRET-second"}}}}, true, std::nullopt, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string blob = credentials_blob(id);
    const HttpResponse reply = call("POST", "/api/v1/integrations/update?company_id=acme&id=" + id, c.body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(body_of(reply)["id"], id);
    EXPECT_FALSE(body_of(reply).contains("credentials"));
    // Compares the encrypted bytes themselves, so an update without credentials must leave the
    // stored blob as it is.
    EXPECT_EQ(credentials_blob(id) != blob, c.new_credentials);
    EXPECT_EQ(column(id, "sync_journal_id"), c.journal);
    EXPECT_EQ(column(id, "sync_interval_minutes"), c.interval);
    EXPECT_EQ(column(id, "name"), "first");
    EXPECT_EQ(column(id, "config_json"), R"({"fee_pattern":"separate"})");
  }
  EXPECT_EQ(credentials_of(id), R"({"api_key":"sk-SECRET-second"})");
  // Still off since the "journal absent" case: the updates after it did not mention enabled and so
  // kept it.
  EXPECT_EQ(column(id, "enabled"), "0");
  // One audit row per update, also for the empty body that changed no field.
  EXPECT_EQ(audit_rows("integration.update", id), static_cast<std::int64_t>(cases.size()));
  // A given config replaces the stored one whole.
  ASSERT_EQ(call("POST", "/api/v1/integrations/update?company_id=acme&id=" + id, Json{{"config", {{"a", 1}}}}).status,
            200);
  // The earlier fee_pattern is gone: unlike the fields of the update itself, the members of config
  // are not merged.
  EXPECT_EQ(column(id, "config_json"), R"({"a":1})");
}

// Each route gets an id that exists in beta while asking for acme. The answer must be the same as
// for an id that does not exist, so nothing tells that the integration is there.
TEST_F(IntegrationsApi, AnotherCompanysIntegrationIsNotFoundAndUntouched) {
  add_integration({.id = "theirs", .company = "beta", .provider = "mollie"});
  const std::string before = row_of("theirs");
  struct Case {
    std::string path;
    std::optional<Json> body;
  };
  const std::vector<Case> cases = {
      {"update", Json{{"name", "taken"}, {"credentials", {{"api_key", "sk-SECRET-x"}}}}},
      {"delete", std::nullopt},
      {"test", std::nullopt},
      {"sync", std::nullopt},
      {"get", std::nullopt},
      {"runs", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Only these two are GET routes; the others change something or call the provider.
    const bool read = c.path == "get" || c.path == "runs";
    const HttpResponse reply =
        call(read ? "GET" : "POST", "/api/v1/integrations/" + c.path + "?company_id=acme&id=theirs", c.body);
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(body_of(reply)["error_key"], "error.integrations.not_found");
    EXPECT_EQ(row_of("theirs"), before);
  }
  // A refused call leaves no trace on the other company's integration, neither an audit row nor a
  // run.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity_id = 'theirs'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_runs"), 0);
}

TEST_F(IntegrationsApi, DeleteRemovesTheRowOnlyAndASecondDeleteIsNotFound) {
  add_integration({.id = "old"});
  add_draft("d-1", "old", "pending_review");
  // Done first so that a run exists; together with the draft it shows what stays behind after the
  // delete.
  ASSERT_EQ(call("POST", "/api/v1/integrations/sync?company_id=acme&id=old").status, 200);
  const HttpResponse first = call("POST", "/api/v1/integrations/delete?company_id=acme&id=old");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, R"({"deleted":true})");
  EXPECT_EQ(audit_rows("integration.delete", "old"), 1);
  const HttpResponse second = call("POST", "/api/v1/integrations/delete?company_id=acme&id=old");
  EXPECT_EQ(second.status, 400);
  EXPECT_EQ(body_of(second)["error_key"], "error.integrations.not_found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM integrations"), 0);
  // The events and runs keep the id of the deleted integration, so code that reads them cannot
  // count on finding its row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_events WHERE integration_id = 'old'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_runs WHERE integration_id = 'old'"), 1);
  // The second delete found nothing and adds no audit row.
  EXPECT_EQ(audit_rows("integration.delete", "old"), 1);
}

TEST_F(IntegrationsApi, TheTestChecksWhatIsStoredAndLeavesOneAuditRow) {
  Json body = mollie("tested", "sk-SECRET-stored");
  body["config"] = {{"fee_pattern", "separate"}};
  const std::string id = create(body);
  // Switched off first, to show that the connection test does not depend on enabled, unlike the
  // manual sync.
  ASSERT_EQ(call("POST", "/api/v1/integrations/update?company_id=acme&id=" + id, Json{{"enabled", false}}).status, 200);
  const std::string before = row_of(id);
  // Whatever the request sends, the provider gets the stored credentials; a disabled
  // integration can be tested.
  const HttpResponse ok = call("POST", "/api/v1/integrations/test?company_id=acme&id=" + id,
                               Json{{"credentials", {{"api_key", "sk-SECRET-sent"}}}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body, R"({"status":"ok"})");
  EXPECT_EQ(row_of(id), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'integration.test' AND entity_id = '" + id +
                  "' AND details = 'ok'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_runs"), 0);
  {
    // Held only within this block. A server thread records its test in the same gate, so the lock
    // has to be gone before the next request is sent.
    std::lock_guard lock(gate->mu);
    // Exactly one call reached the provider, with the stored key and config; the key in the
    // request was ignored.
    EXPECT_EQ(gate->tested_with,
              std::vector<std::string>{R"({"api_key":"sk-SECRET-stored"} {"fee_pattern":"separate"})"});
    gate->test_error = IntegrationError(Kind::InvalidCredentials, "api key refused");
  }
  const HttpResponse refused = call("POST", "/api/v1/integrations/test?company_id=acme&id=" + id);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body_of(refused)["error_key"], "error.integrations.invalid_credentials");
  // Still 1: a test that the provider refuses adds no audit row.
  EXPECT_EQ(audit_rows("integration.test", id), 1);
  EXPECT_EQ(row_of(id), before);
  // Managing needs the key: the Api group holds only the confirmation of drafts.
  EXPECT_EQ(body_of(call("POST", "/api/v1/integrations/test?company_id=acme&id=" + id, {}, "ada"))["error_key"],
            "error.permission_denied");
}

// Credentials sealed under another installation's key (a database moved without its key file)
// answer which integration's credentials to enter again; entering them makes it work again.
TEST_F(IntegrationsApi, CredentialsUnderAnotherKeyAreNamedToBeEnteredAgain) {
  const std::string id = create(mollie("moved", "sk-SECRET-old"));
  integrations::MasterKey other = context->master_key;
  // One flipped bit is enough to make it another key. The blob is well formed, so only opening it
  // fails.
  other[0] ^= 1;
  const integrations::Bytes sealed = integrations::encrypt_credentials(other, R"({"api_key":"sk-SECRET-old"})");
  // The Blob only views the bytes of `sealed`, which therefore has to live until the statement has
  // run.
  storage::execute(*db.storage.acquire(), "UPDATE integrations SET credentials_encrypted = ?1 WHERE id = ?2",
                   storage::Blob{std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size())}, id);

  const HttpResponse refused = call("POST", "/api/v1/integrations/test?company_id=acme&id=" + id);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body_of(refused)["error_key"], "error.integrations.crypto");
  // The parameters name the integration and what to enter, so the user can be pointed to the right
  // form.
  EXPECT_EQ(body_of(refused)["error_params"], Json({{"integration_id", id}, {"enter_again", "credentials"}}));

  // An update with new credentials must work without opening the old ones, as these can no longer
  // be opened.
  ASSERT_EQ(call("POST", "/api/v1/integrations/update?company_id=acme&id=" + id,
                 Json{{"credentials", {{"api_key", "sk-SECRET-new"}}}})
                .status,
            200);
  EXPECT_EQ(call("POST", "/api/v1/integrations/test?company_id=acme&id=" + id).status, 200);
}

TEST_F(IntegrationsApi, TheManualSyncAnswersTheOutcomeInOrderAndRecordsAManualRun) {
  add_integration({.id = "standin-1"});
  struct Case {
    integrations::SyncOutcome outcome;
    std::string reply;
  };
  // The reply is compared as text, so the order of the members counts, and an absent cursor or
  // note must show as null instead of being left out.
  const std::vector<Case> cases = {
      {{2, 1, std::nullopt, std::nullopt},
       R"({"events_processed":2,"events_skipped":1,"new_cursor":null,"note":null})"},
      {{0, 0, "c-9", "integrations.psd2.no_active_consent"},
       R"({"events_processed":0,"events_skipped":0,"new_cursor":"c-9","note":"integrations.psd2.no_active_consent"})"},
  };
  for (const Case& c : cases) {
    // Set between requests: the previous sync has been answered before the next outcome is put in
    // place.
    script->outcome = c.outcome;
    const HttpResponse reply = call("POST", "/api/v1/integrations/sync?company_id=acme&id=standin-1");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, c.reply);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_runs WHERE integration_id = 'standin-1' AND trigger = 'manual'"), 2);
  // A manual sync is recorded as a run only, not in the audit log.
  EXPECT_EQ(audit_rows("integration.sync", "standin-1"), 0);
  const Json runs = body_of(call("GET", "/api/v1/integrations/runs?company_id=acme&id=standin-1"))["items"];
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["trigger"], "manual");

  // A disabled integration is refused with the config key, although its connection can still be
  // tested.
  add_integration({.id = "off", .enabled = 0});
  const HttpResponse disabled = call("POST", "/api/v1/integrations/sync?company_id=acme&id=off");
  EXPECT_EQ(disabled.status, 400);
  EXPECT_EQ(body_of(disabled)["error_key"], "error.integrations.config");
}

TEST_F(IntegrationsApi, TheReadRoutesListByProviderAndNameAndTheNewestFiftyRuns) {
  // Created as B and then A, so the order in the list cannot come from the order of creation.
  for (const char* name : {"B", "A"}) create(mollie(name));
  add_integration({.id = "Z"});  // provider "standin"
  const Json items = body_of(call("GET", kAcme))["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["name"], "A");
  EXPECT_EQ(items[1]["name"], "B");
  // Provider goes before name: both mollie rows precede the one of "standin".
  EXPECT_EQ(items[2]["name"], "Z");
  EXPECT_EQ(body_of(call("GET", "/api/v1/integrations?company_id=beta"))["items"], Json::array());
  for (int i = 0; i < 60; ++i) {
    // The number of the run is its second in the minute, padded to two digits so that the times
    // also sort correctly as text.
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO integration_runs (id, integration_id, company_id, started_at, status, trigger) "
                     "VALUES (?1, 'Z', 'acme', ?2, 'ok', 'scheduled')",
                     "r" + std::to_string(i), "2024-01-01T00:00:" + std::string(i < 10 ? "0" : "") +
                                                  std::to_string(i) + "+00:00");
  }
  const Json runs = body_of(call("GET", "/api/v1/integrations/runs?company_id=acme&id=Z"))["items"];
  ASSERT_EQ(runs.size(), 50u);
  // The newest 50 of 60 run from r59 down to r10; r0 to r9 fall off.
  EXPECT_EQ(runs[0]["id"], "r59");
  EXPECT_EQ(runs[49]["id"], "r10");
  const HttpResponse one = call("GET", "/api/v1/integrations/get?company_id=acme&id=Z");
  ASSERT_EQ(one.status, 200);
  EXPECT_EQ(body_of(one)["id"], "Z");
  EXPECT_EQ(call("GET", "/api/v1/integrations/get?company_id=acme").status, 400);  // no id
}

// Two connection tests are held inside the provider, and meanwhile a third provider call must be
// refused at once while an ordinary read is still answered.
TEST_F(IntegrationsApi, ProviderCallsHoldAtMostTwoWorkersAndTheRestIsServed) {
  const std::string id = create(mollie("slow"));
  {
    std::lock_guard lock(gate->mu);
    gate->held = true;
  }
  // Sized before the threads start and never resized, so the references they write through stay
  // valid.
  std::vector<HttpResponse> held(2);
  std::vector<std::thread> callers;
  for (HttpResponse& reply : held) {
    callers.emplace_back([&, this] {
      // Each thread has its own client, with a longer timeout as its reply waits until the gate is
      // released.
      HttpClient slow = client();
      slow.set_timeout(std::chrono::minutes(2));
      reply = slow.send("POST", "/api/v1/integrations/test?company_id=acme&id=" + id, as("boss"));
    });
  }
  const bool both_held = gate->wait_for_held(2);
  HttpResponse refused, sync_refused, listed;
  // Asked only when both slots are known to be taken. Otherwise this test call could itself enter
  // the held provider and wait for a release that comes later on this same thread.
  if (both_held) {
    refused = call("POST", "/api/v1/integrations/test?company_id=acme&id=" + id);
    sync_refused = call("POST", "/api/v1/integrations/sync?company_id=acme&id=" + id);
    listed = call("GET", kAcme);
  }
  // Always reached before the joins and the ASSERT. Leaving the test earlier would destroy threads
  // that are still running, which ends the program.
  gate->release();
  for (std::thread& t : callers) t.join();
  ASSERT_TRUE(both_held);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(body_of(refused)["error_key"], "error.rate_limited");
  // The sync is refused too, so testing and syncing draw on the same two slots.
  EXPECT_EQ(sync_refused.status, 429);
  EXPECT_EQ(listed.status, 200);
  for (const HttpResponse& reply : held) EXPECT_EQ(reply.status, 200) << reply.body;
  // One row for each held test; the refused call wrote none.
  EXPECT_EQ(audit_rows("integration.test", id), 2);
  // The slots are free again.
  EXPECT_EQ(call("POST", "/api/v1/integrations/test?company_id=acme&id=" + id).status, 200);
}

}  // namespace integrations_routes_test
}  // namespace
}  // namespace brevanto::testing
