// The Pipedrive and HubSpot providers against local stand-ins of the CRMs, through the
// integration routes: organisations become relations, tied to them by their mappings.
#include <gtest/gtest.h>

#include <algorithm>

#include "integrations/providers/pipedrive/provider.h"
#include "provider_stub_stack.h"
#include "support/http_stub.h"

namespace brevanto::testing {
namespace {

using integrations::IntegrationError;

// Pipedrive's side: /pd/users/me and /pd/organizations, from `start`, `limit` to a page.
class PipedriveAccount {
 public:
  // The handler reads organisations and more_after_first at request time, so a test can change
  // them between two syncs. It captures this, so the object must stay where it was built.
  PipedriveAccount() {
    stub.answer("/pd/users/me", {200, R"({"success":true,"data":{"id":1}})"});
    stub.serve("/pd/organizations", [this](const StubRequest& request) {
      const std::size_t start = std::stoul(request.param("start").value_or("0"));
      const std::size_t limit = std::stoul(request.param("limit").value_or("100"));
      Json data = Json::array();
      // A start beyond the end gives an empty page, not an error.
      for (std::size_t i = start; i < organisations.size() && i < start + limit; ++i) data.push_back(organisations[i]);
      // more_after_first promises a further page that may not exist. With one organisation,
      // start=0 and limit=500 the sum 500 is not below 1, yet the flag makes more true; at
      // start=500 it is false again and the paging can end.
      const bool more = start + limit < organisations.size() || (more_after_first && start == 0);
      Json body = {{"success", true}, {"data", data}};
      body["additional_data"]["pagination"] = {{"start", start}, {"limit", limit}, {"more_items_in_collection", more}};
      return StubAnswer{200, body.dump()};
    });
  }
  HttpStub stub;
  std::vector<Json> organisations;
  bool more_after_first = false;
};

// HubSpot's side: /hs/account-info/v3/details and the companies in pages named by `after`.
class HubSpotAccount {
 public:
  // Looks up the page whose token equals `after`. A request without the parameter gives an empty
  // text, which is the token of page 0; the next ones are "t1" and "t2". A token that fits no page
  // gets a 400, so a client that makes up or mangles a token fails its sync.
  HubSpotAccount() {
    stub.answer("/hs/account-info/v3/details", {200, R"({"portalId":1})"});
    stub.serve("/hs/crm/v3/objects/companies", [this](const StubRequest& request) {
      const std::string after = request.param("after").value_or("");
      std::size_t page = 0;
      while (page < pages.size() && page_token(page) != after) ++page;
      if (page == pages.size()) return StubAnswer{400, R"({"message":"unknown after"})"};
      Json body = {{"results", pages[page]}};
      // The last page carries no paging entry, which tells the client to stop. With repeat_token
      // the page "t1" names "t1" as its own successor, an endless loop for a client that does not
      // notice.
      if (page + 1 < pages.size()) body["paging"]["next"] = {{"after", repeat_token ? "t1" : page_token(page + 1)}};
      return StubAnswer{200, body.dump()};
    });
  }
  static std::string page_token(std::size_t page) { return page == 0 ? "" : "t" + std::to_string(page); }
  static Json company(const std::string& id, const Json& properties) {
    return {{"id", id}, {"properties", properties}};
  }

  HttpStub stub;
  std::vector<Json> pages;
  bool repeat_token = false;  // every next token names the second page
};

class CrmRoutes : public ProviderStubRoutes {
 protected:
  // The stubs are members, so they are already built when this body asks for their URLs.
  // mock_base_url sends each provider to its stub instead of the real service.
  CrmRoutes() {
    add_provider_integration("p1", "pipedrive", {{"mock_base_url", pipedrive.stub.url("/pd")}},
                             {{"api_token", "pd-SECRET"}});
    add_provider_integration("h1", "hubspot", {{"mock_base_url", hubspot.stub.url("/hs")}},
                             {{"access_token", "pat-SECRET"}});
  }
  // "name|street|city|postal|country|email|telephone|website|tax_ident" of the relation mapped
  // to the CRM record.
  std::string relation(const std::string& source, const std::string& external_id) const {
    // IFNULL shows a missing value as "-", apart from an empty text, which shows as nothing
    // between the bars. The name and address columns have no such guard: in SQL a NULL joined with
    // || makes the whole result NULL. Without a mapping, or without its relation, the join finds
    // no row and the answer is "none".
    return text(
               "SELECT r.name || '|' || r.street_address_street || '|' || r.street_address_city || '|' || "
               "r.street_address_postal_code || '|' || r.street_address_country || '|' || IFNULL(r.email, '-') || '|' "
               "|| "
               "IFNULL(r.telephone, '-') || '|' || IFNULL(r.website, '-') || '|' || IFNULL(r.tax_ident, '-') "
               "FROM relation_external_mappings m JOIN relations r ON r.company_id = m.company_id AND r.id = "
               "m.relation_id "
               "WHERE m.company_id = 'acme' AND m.source = '" +
               source + "' AND m.external_id = '" + external_id + "'")
        .value_or("none");
  }
  std::int64_t relations() const { return count("SELECT COUNT(*) FROM relations WHERE company_id = 'acme'"); }
  std::int64_t mappings(const std::string& source, const std::string& integration) const {
    return count("SELECT COUNT(*) FROM relation_external_mappings WHERE company_id = 'acme' AND source = '" + source +
                 "' AND integration_id = '" + integration + "'");
  }
  // A relation deleted outside the program, its mapping left in place.
  void delete_by_hand(const std::string& source, const std::string& external_id) {
    auto conn = db.storage.acquire();
    // With foreign keys on, SQLite could refuse the delete or take the mapping along with it. The
    // setting belongs to the connection, so it is switched back on over the same one.
    conn->exec("PRAGMA foreign_keys = OFF");
    storage::execute(*conn,
                     "DELETE FROM relations WHERE company_id = 'acme' AND id = (SELECT relation_id FROM "
                     "relation_external_mappings WHERE source = ?1 AND external_id = ?2)",
                     source, external_id);
    conn->exec("PRAGMA foreign_keys = ON");
  }

  PipedriveAccount pipedrive;
  HubSpotAccount hubspot;
};

TEST_F(CrmRoutes, PipedriveCreatesRelationsThenUpdatesThemAndCountsADeletedOneAsMissing) {
  // Three of the five can become relations: 11, 12 and 14. The id 1.5 is not a whole number and 13
  // has no name; both are dropped without being counted as processed or skipped. Number 11 lists a
  // blank primary e-mail address first, so the second one must be taken.
  pipedrive.organisations = {
      Json::parse(R"({"id":11,"name":"Bakkerij Brood","email":[{"value":"","primary":true},{"value":"info@brood.nl"}],)"
                  R"("phone":[],"website":"https://brood.nl","address":"Dorpsstraat 1"})"),
      Json::parse(R"({"id":12,"name":"Slagerij Vlees","phone":[{"value":"010-1234567"}]})"),
      Json::parse(R"({"id":1.5,"name":"Geen geheel getal"})"),
      Json::parse(R"({"id":13,"name":null})"),
      Json::parse(R"({"id":14,"name":"Groenteboer","address":"Markt 2"})"),
  };
  EXPECT_EQ(call("test", "p1").status, 200);
  const Json first = synced("p1");
  EXPECT_EQ(first["events_processed"], 3);
  EXPECT_EQ(first["events_skipped"], 0);
  EXPECT_EQ(first["new_cursor"], nullptr);
  EXPECT_EQ(relations(), 3);
  EXPECT_EQ(mappings("pipedrive", "p1"), 3);
  // The empty phone list is stored as NULL, shown as "-", and the country becomes NL although the
  // record names none.
  EXPECT_EQ(relation("pipedrive", "11"), "Bakkerij Brood|Dorpsstraat 1|||NL|info@brood.nl|-|https://brood.nl|-");
  EXPECT_EQ(relation("pipedrive", "12"), "Slagerij Vlees||||NL|-|010-1234567|-|-");
  storage::query(*db.storage.acquire(), "SELECT id FROM relations WHERE company_id = 'acme'",
                 [](const storage::Row& row) {
                   const std::string id = row.text_at(0).value();
                   // 36 characters are the prefix "rel_" and 32 lowercase hexadecimal digits.
                   EXPECT_EQ(id.size(), 36u) << id;
                   EXPECT_TRUE(id.starts_with("rel_")) << id;
                   EXPECT_TRUE(std::all_of(id.begin() + 4, id.end(), [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                   })) << id;
                 });
  const std::vector<StubRequest> requests = pipedrive.stub.requests("/pd/organizations");
  ASSERT_EQ(requests.size(), 1u);
  // One request is enough, since 0 + 500 is not below the five organisations and the stub reports
  // no more.
  EXPECT_EQ(requests[0].query, "api_token=pd-SECRET&start=0&limit=500");

  pipedrive.organisations[0]["name"] = "Bakkerij Brood & Banket";
  pipedrive.organisations[0]["email"] = Json::array();  // keeps the stored address
  pipedrive.organisations[4]["address"] = "";           // an empty text overwrites
  const Json second = synced("p1");
  EXPECT_EQ(second["events_processed"], 3);
  EXPECT_EQ(relations(), 3);
  EXPECT_EQ(mappings("pipedrive", "p1"), 3);
  EXPECT_EQ(relation("pipedrive", "11"),
            "Bakkerij Brood & Banket|Dorpsstraat 1|||NL|info@brood.nl|-|https://brood.nl|-");
  EXPECT_EQ(relation("pipedrive", "14"), "Groenteboer||||NL|-|-|-|-");

  // Removes the relation of 12 but keeps its mapping. The next sync must count it as skipped and
  // not create it again, so 11 and 14 make the two processed and all three mappings remain.
  delete_by_hand("pipedrive", "12");
  const Json third = synced("p1");
  EXPECT_EQ(third["events_processed"], 2);
  EXPECT_EQ(third["events_skipped"], 1);
  EXPECT_EQ(relations(), 2);  // not made again
  EXPECT_EQ(mappings("pipedrive", "p1"), 3);
}

TEST_F(CrmRoutes, PipedriveAsksForTheNextPageWhileTheServiceHasMore) {
  pipedrive.organisations = {Json::parse(R"({"id":21,"name":"Eerste"})")};
  pipedrive.more_after_first = true;
  EXPECT_EQ(synced("p1")["events_processed"], 1);
  const std::vector<StubRequest> requests = pipedrive.stub.requests("/pd/organizations");
  ASSERT_EQ(requests.size(), 2u);
  // The next start is 500, the page size asked for, and not 1, the number of records received. The
  // second page is empty and says there is no more, which ends the sync after two requests.
  EXPECT_EQ(requests[1].param("start"), "500");
}

TEST_F(CrmRoutes, HubSpotReadsThreePagesAndASecondSyncCreatesNothing) {
  using H = HubSpotAccount;
  // Five records over three pages, of which 101, 102 and 105 count. 103 has a number where the id
  // should be text, and 104 has no properties; they leave no relation behind.
  hubspot.pages = {
      {H::company("101", {{"name", "Alfa BV"},
                          {"city", "Utrecht"},
                          {"zip", "3511 AA"},
                          {"address", "Oudegracht 1"},
                          {"vat_id", "NL001234567B01"},
                          {"domain", "alfa.nl"},
                          {"phone", ""}})},
      {H::company("102", {{"name", "Beta GmbH"}, {"country", "DE"}, {"vat_id", ""}}),
       Json{{"id", 103}, {"properties", {{"name", "Getal"}}}}, Json{{"id", "104"}}},
      {H::company("105", {{"name", ""}, {"city", "Gent"}})},
  };
  EXPECT_EQ(call("test", "h1").status, 200);
  const Json first = synced("h1");
  EXPECT_EQ(first["events_processed"], 3);
  const std::vector<StubRequest> pages = hubspot.stub.requests("/hs/crm/v3/objects/companies");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].query, "limit=100&properties=name,domain,phone,city,country,zip,address,vat_id");
  EXPECT_EQ(pages[1].param("after"), "t1");
  EXPECT_EQ(pages[2].param("after"), "t2");
  // HubSpot's token travels in a header, and must still be there on the last page; Pipedrive's
  // goes in the query.
  EXPECT_EQ(pages[2].header_values("Authorization"), std::vector<std::string>{"Bearer pat-SECRET"});
  EXPECT_EQ(relation("hubspot", "101"), "Alfa BV|Oudegracht 1|Utrecht|3511 AA|NL|-|-|alfa.nl|NL001234567B01");
  // The country given wins over the default NL, and the empty vat_id is stored as NULL, like the
  // empty phone of 101.
  EXPECT_EQ(relation("hubspot", "102"), "Beta GmbH||||DE|-|-|-|-");
  // An empty name is accepted here, where Pipedrive's null name made the record drop out.
  EXPECT_EQ(relation("hubspot", "105"), "||Gent||NL|-|-|-|-");

  hubspot.pages[0][0]["properties"]["city"] = "Amersfoort";
  hubspot.pages[0][0]["properties"].erase("vat_id");  // keeps the stored one
  const Json second = synced("h1");
  EXPECT_EQ(second["events_processed"], 3);
  // The relations that were updated count as processed, not as skipped, and no relation or mapping
  // is added.
  EXPECT_EQ(second["events_skipped"], 0);
  EXPECT_EQ(relations(), 3);
  EXPECT_EQ(mappings("hubspot", "h1"), 3);
  EXPECT_EQ(relation("hubspot", "101"), "Alfa BV|Oudegracht 1|Amersfoort|3511 AA|NL|-|-|alfa.nl|NL001234567B01");

  delete_by_hand("hubspot", "105");
  const Json third = synced("h1");
  EXPECT_EQ(third["events_processed"], 2);
  EXPECT_EQ(third["events_skipped"], 1);
  EXPECT_EQ(relations(), 2);
}

// Checks which message key each kind of trouble gives: a broken page sequence or a 500 is the
// provider's, a 401 means bad credentials, and an unusable domain is a matter of configuration.
TEST_F(CrmRoutes, RefusalsOfTheCrms) {
  hubspot.pages = {{HubSpotAccount::company("1", {{"name", "Een"}})},
                   {HubSpotAccount::company("2", {{"name", "Twee"}})},
                   {HubSpotAccount::company("3", {{"name", "Drie"}})}};
  hubspot.repeat_token = true;
  EXPECT_EQ(failed("sync", "h1"), "error.integrations.provider");
  // The first request is answered with "t1" and the second, for "t1", with "t1" again. The sync
  // must stop there and not ask a third time.
  EXPECT_EQ(hubspot.stub.requests("/hs/crm/v3/objects/companies").size(), 2u);

  pipedrive.stub.answer("/pd/users/me", {401, R"({"success":false})"});
  EXPECT_EQ(failed("test", "p1"), "error.integrations.invalid_credentials");
  pipedrive.stub.answer("/pd/organizations", {500, "fout"});
  EXPECT_EQ(failed("sync", "p1"), "error.integrations.provider");
  // No mock_base_url here, so company_domain has to supply the host. With its dots, slash and
  // question mark the value is more than one name within a domain, and it is refused.
  add_provider_integration("p2", "pipedrive", {{"company_domain", "acme.evil.com/x?"}}, {{"api_token", "pd-SECRET"}});
  EXPECT_EQ(failed("sync", "p2"), "error.integrations.config");
  EXPECT_EQ(relations(), 2);  // the two pages read before the repeated token
}

// Makes the second of two writes fail: the trigger aborts the insert of the mapping, and the
// relation made for it must disappear as well. A relation left without a mapping would not be
// recognised by the next sync, which would then create it twice.
TEST_F(CrmRoutes, AMappingThatCannotBeWrittenLeavesNoRelationBehind) {
  pipedrive.organisations = {Json::parse(R"({"id":31,"name":"Eerste"})")};
  storage::execute(*db.storage.acquire(),
                   "CREATE TRIGGER refuse_mappings BEFORE INSERT ON relation_external_mappings "
                   "BEGIN SELECT RAISE(ABORT, 'mapping refused'); END");
  EXPECT_EQ(failed("sync", "p1"), "error.integrations.storage");
  EXPECT_EQ(relations(), 0);
  storage::execute(*db.storage.acquire(), "DROP TRIGGER refuse_mappings");
  EXPECT_EQ(synced("p1")["events_processed"], 1);
  // The first sync after the trigger is gone creates the relation and this one finds it by its
  // mapping, so the count stays at 1.
  EXPECT_EQ(synced("p1")["events_processed"], 1);
  EXPECT_EQ(relations(), 1);
}

// Calls the provider directly, because the routes answer with a message key while the text to
// check is in the exception.
TEST_F(CrmRoutes, PipedriveErrorTextsNeverCarryTheToken) {
  const integrations::providers::PipedriveProvider provider;
  // The slash and the plus may be percent-encoded in a URL, so the token can turn up in two
  // spellings and both have to be kept out of the text.
  const Json credentials = {{"api_token", "pd-SECRET/+"}};
  const std::string id = "p1";
  const std::string company = "acme";
  const std::optional<std::string> cursor;
  const auto detail = [&](const Json& config) {
    try {
      provider.sync({db.storage, id, company, config, credentials, cursor, false, nullptr,
                     integrations::outbound_address_check(db.storage)});
    } catch (const IntegrationError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  std::string closed;
  {
    // The stub stops at the end of this block, which leaves a URL where it no longer listens and
    // so a request that fails without any answer.
    HttpStub gone;
    closed = gone.url("/pd");
  }
  pipedrive.stub.answer("/pd/organizations", {500, "token pd-SECRET/+ refused"});
  // Two ways for the token to get into a message: the failed request, whose URL has the token in
  // its query, and a service that repeats it in its error body. The check for "no error" makes
  // sure that a failure really took place.
  for (const std::string& base : {closed, pipedrive.stub.url("/pd")}) {
    const std::string text = detail({{"mock_base_url", base}});
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_NE(text, "no error");
  }
  // Masking replaces the token alone; the path, the status and the rest of the service's answer
  // stay readable.
  EXPECT_EQ(detail({{"mock_base_url", pipedrive.stub.url("/pd")}}),
            "provider returned error: Pipedrive /organizations returned 500 Internal Server Error: token *** refused");
}

// Passes once every built-in provider is registered.
TEST_F(CrmRoutes, TheProvidersListNamesTheElevenKindsInByteOrder) {
  const HttpResponse reply = get("/api/v1/integrations/providers?company_id=acme");
  ASSERT_EQ(reply.status, 200);
  Json expected = Json::array();
  // Already in byte order, as the array is compared in sequence.
  for (const char* kind : {"employes", "hubspot", "loket", "mollie", "nmbrs", "pipedrive", "shopify", "stripe", "tink",
                           "woocommerce", "yapily"}) {
    expected.push_back({{"kind", kind}, {"label_key", std::string("integrations.provider.") + kind}});
  }
  // Compares the serialised text, so a changed order of the kinds or an extra field fails the
  // test.
  EXPECT_EQ(reply.body, Json({{"providers", expected}}).dump());
}

}  // namespace
}  // namespace brevanto::testing
