// The templates group through real HTTP: saving, listing, reading and deleting, always within
// the company, the relation lookup and the template that fits a bank line.

#include <gtest/gtest.h>

#include "fixtures.h"
#include "templates_stack.h"

namespace brevanto::testing {
namespace {

// Drives the template endpoints over HTTP and checks each answer against the stored row. Templates
// are made through saved(), which posts a body and gives back the id, and are read back through
// the list route, the single read or one of the two lookups. Where a test needs a stored value
// that a save would not produce, it writes the column directly with set_column(), and column()
// looks a row up by id without regard to company. Because of that, a change to another company's
// template shows up even when the route's own answer hides it.
class TemplateRoutes : public TemplatesStack {
 protected:
  Json list(const std::string& company = "acme") const {
    const HttpResponse reply = get("/api/v1/templates?company_id=" + company);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply)["items"];
  }
  std::vector<std::string> listed_names(const std::string& company = "acme") const {
    std::vector<std::string> names;
    for (const Json& item : list(company)) names.push_back(item["name"]);
    return names;
  }
};

TEST_F(TemplateRoutes, ListsByNameInByteOrderInTheFullForm) {
  // With nothing saved yet, the items are an empty array, not null.
  EXPECT_EQ(list(), Json::array());
  // Saved out of order on purpose. Byte order puts capitals before lower case, so "Zakelijk" comes
  // before "apart", which a case-insensitive sort would turn round.
  for (const char* name : {"apart", "Zakelijk", "Alpha"}) saved(template_body(name));
  Json recurring = template_body("Huur");
  recurring.update({{"relation_id", "R1"}, {"match_iban", "NL02RABO0123456789"}, {"is_recurring", true},
                    {"recurrence_interval", "monthly"}, {"recurring_day", 15}, {"next_run_date", "2024-03-15"},
                    {"last_run_date", "2024-02-15"}, {"description", "kantoor"}});
  // The credit line is sent without an amount, and neither line has a relation_id. The full form
  // gives these back as explicit nulls, so a reader finds the same keys on each line.
  recurring["lines"][1].erase("amount");
  const std::string id = saved(recurring);
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Alpha", "Huur", "Zakelijk", "apart"}));

  // Index 1 is "Huur" in the order checked just above; another name sorting before it would shift
  // this and the later list()[1] reads.
  const Json full = list()[1];
  const Json expected = {
      {"id", id},
      {"name", "Huur"},
      {"description", "kantoor"},
      {"journal_id", "MEMO"},
      {"lines",
       Json::array({{{"account_id", "4000"}, {"description", "huur"}, {"amount", "1250.00"}, {"debit_credit", "Debit"},
                     {"relation_id", nullptr}},
                    {{"account_id", "1100"}, {"description", "huur"}, {"amount", nullptr}, {"debit_credit", "Credit"},
                     {"relation_id", nullptr}}})},
      {"last_used", nullptr},
      {"relation_id", "R1"},
      {"match_iban", "NL02RABO0123456789"},
      {"match_name_contains", nullptr},
      {"is_recurring", true},
      {"recurrence_interval", "monthly"},
      {"recurring_day", 15},
      {"next_run_date", "2024-03-15"},
      {"last_run_date", nullptr},  // the body's value is not stored
      {"last_run_error", nullptr},
  };
  // Comparing the dumped text makes the order of the keys and the exact JSON types part of the
  // check, so a field added to the answer or moved within it fails here.
  EXPECT_EQ(full.dump(), expected.dump());
  EXPECT_EQ(list()[0]["recurring_day"], nullptr);  // not the column's default 1

  // Lines written by others that do not read are shown as null; any non-zero flag is true.
  set_column(id, "lines", "[] trailing");
  set_column(id, "is_recurring", "2");
  EXPECT_EQ(list()[1]["lines"], nullptr);
  EXPECT_EQ(list()[1]["is_recurring"], true);
  // The unreadable lines cost that one field; the rest of the template is still listed.
  EXPECT_EQ(list()[1]["name"], "Huur");
}

TEST_F(TemplateRoutes, SavesMakeAndReplaceTemplatesOfTheirOwnCompanyOnly) {
  // Both bodies have the same name and no id, so each save makes a new template: names need not be
  // unique within a company.
  const std::string first = saved(template_body("Huur"));
  const std::string second = saved(template_body("Huur"));
  EXPECT_NE(first, second);
  // 36 characters is the length of a UUID in its hyphenated text form.
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(listed_names().size(), 2u);

  // A save with the id replaces the template whole, its run date included.
  set_column(first, "last_run_date", "2024-02-15");
  // The run date had to be written into the column, because a save ignores last_run_date in the
  // body. Finding it null afterwards thus shows that the save cleared it.
  Json changed = template_body("Huur kantoor");
  changed["id"] = first;
  const HttpResponse replaced = save(changed);
  EXPECT_EQ(replaced.status, 200) << replaced.body;
  // A replacement answers "created" as well, with the id that was sent; the status does not tell a
  // new template from a replaced one.
  EXPECT_EQ(body_of(replaced), (Json{{"status", "created"}, {"id", first}}));
  EXPECT_EQ(listed_names(), (std::vector<std::string>{"Huur", "Huur kantoor"}));
  EXPECT_EQ(column(first, "last_run_date"), std::nullopt);

  // Another company's id: refused, neither template changes.
  Json elsewhere = template_body("Van default", "default");
  elsewhere["id"] = "gedeeld";
  // An id that does not exist yet is taken over as the new template's id. From then on it is
  // occupied for every company, which the next save runs into.
  EXPECT_EQ(saved(elsewhere), "gedeeld");
  Json taken = template_body("Overname");
  taken["id"] = "gedeeld";
  const HttpResponse refused = save(taken);
  expect_refused(refused, 409, "error.already_exists");
  EXPECT_EQ(body_of(refused)["error_params"]["entity"], "BookingTemplate");
  // Name and company are both read from the row itself, so neither an overwrite nor a move to
  // "acme" could go unnoticed.
  EXPECT_EQ(column("gedeeld", "name"), "Van default");
  EXPECT_EQ(column("gedeeld", "company_id"), "default");
  EXPECT_EQ(listed_names().size(), 2u);

  // A company the caller may not use; and a body the reader refuses.
  EXPECT_EQ(save(template_body("Niet van bea", "default"), as("bea")).status, 403);
  EXPECT_EQ(listed_names("default"), std::vector<std::string>{"Van default"});
  // Amounts travel as text such as "1250.00". A JSON number is refused, and the message gives the
  // path to the field, down to the index of the line.
  Json numeric = template_body("Getal");
  numeric["lines"][0]["amount"] = 125.5;
  expect_refused(save(numeric), 422, "Failed to deserialize the JSON body into the target type: lines[0].amount: "
                                     "invalid type: floating point `125.5`");
}

TEST_F(TemplateRoutes, ReadsAndDeletesWithinTheCompany) {
  const std::string own = saved(template_body("Huur"));
  Json other = template_body("Van default", "default");
  other["id"] = "andere";
  saved(other);

  const HttpResponse read = get("/api/v1/templates/get?company_id=acme&id=" + own);
  EXPECT_EQ(read.status, 200) << read.body;
  // The single read has a shorter form than the list: no relation, matching or recurrence fields.
  // Its lines must equal those of the list.
  EXPECT_EQ(body_of(read).dump(), (Json{{"id", own},
                                        {"name", "Huur"},
                                        {"description", nullptr},
                                        {"journal_id", "MEMO"},
                                        {"lines", list()[0]["lines"]}})
                                      .dump());

  struct Case {
    const char* what;
    std::string method, target, entity, id;
  };
  // Another company's id gets the same answer as one that does not exist. A read without an id is
  // treated as a read of the empty id, hence 404 with "" in the parameters. Reading and deleting
  // name the entity differently, so each case carries its own.
  const Case cases[] = {
      {"read of another company's id", "GET", "/api/v1/templates/get?company_id=acme&id=andere", "Template", "andere"},
      {"read without id", "GET", "/api/v1/templates/get?company_id=acme", "Template", ""},
      {"delete of another company's id", "DELETE", "/api/v1/templates/delete?company_id=acme&id=andere",
       "BookingTemplate", "andere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResponse reply = client().send(c.method, c.target, as("boss"));
    expect_refused(reply, 404, "error.not_found");
    EXPECT_EQ(body_of(reply)["error_params"], (Json{{"entity", c.entity}, {"id", c.id}}));
  }
  // The refused delete has left the other company's row in place.
  EXPECT_EQ(column("andere", "name"), "Van default");

  const std::string target = "/api/v1/templates/delete?company_id=acme&id=" + own;
  const HttpResponse deleted = client().send("DELETE", target, as("boss"));
  EXPECT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_EQ(body_of(deleted), (Json{{"status", "deleted"}}));
  // Deleting again is refused, since the row is gone; a caller that repeats a delete must expect
  // 404.
  expect_refused(client().send("DELETE", target, as("boss")), 404, "error.not_found");
  EXPECT_EQ(list(), Json::array());

  // An id given twice is refused rather than settled by picking one of the two.
  const HttpResponse twice = get("/api/v1/templates/get?company_id=acme&id=a&id=b");
  EXPECT_EQ(twice.status, 400) << twice.body;
}

TEST_F(TemplateRoutes, RelationLookupGivesAtMostFiveShortForms) {
  // Two more than the lookup gives back, so the cap of five is what limits the answer.
  for (int i = 0; i < 7; ++i) {
    Json body = template_body("Huur " + std::to_string(i));
    body["relation_id"] = "R1";
    saved(body);
  }
  Json other = template_body("Ander");
  other["relation_id"] = "r1";  // case matters
  saved(other);
  // No template has relation R2. Getting R1's templates shows that the first of the repeated
  // values does not decide, and that a repeat is accepted here, unlike in the read by id.
  const HttpResponse reply = get("/api/v1/templates/for-relation?company_id=acme&relation_id=R2&relation_id=R1");
  EXPECT_EQ(reply.status, 200) << reply.body;
  const Json items = body_of(reply)["items"];
  ASSERT_EQ(items.size(), 5u);
  for (const Json& item : items) {
    // Exactly id, name, journal_id and lines; a fifth field would fail the count.
    EXPECT_EQ(item.size(), 4u);
    EXPECT_EQ(item["name"].get<std::string>().substr(0, 4), "Huur");
    EXPECT_TRUE(item.contains("id") && item.contains("journal_id") && item["lines"].is_array());
  }
  // Without a relation the answer is an empty list, not an error and not the templates that have
  // no relation.
  EXPECT_EQ(body_of(get("/api/v1/templates/for-relation?company_id=acme"))["items"], Json::array());
}

TEST_F(TemplateRoutes, FindsTheTemplateOfABankLine) {
  Json by_iban = template_body("Huur");
  by_iban.update({{"id", "huur"}, {"match_iban", "NL02RABO0123456789"}, {"relation_id", "R1"}});
  saved(by_iban);
  Json by_name = template_body("Stroom");
  by_name.update({{"id", "stroom"}, {"match_iban", "NL91ABNA0417164300"}, {"match_name_contains", "energie"}});
  saved(by_name);
  // The empty pattern is contained in every name. If it took part in matching, "name=ener" below
  // would find "leeg" instead of nothing.
  Json empty_pattern = template_body("Leeg");
  empty_pattern.update({{"id", "leeg"}, {"match_name_contains", ""}});
  saved(empty_pattern);

  struct Case {
    const char* query;
    Json match;  // null, or "iban"/"name"
    const char* id;
  };
  // A plus in a query stands for a space, so the second name reads "ENERGIE LEVERANCIER BV 1234"
  // and contains "energie" once case is ignored. An unknown or empty IBAN falls through to the
  // name. IBANs get no such leniency: lower case or spaces between the groups make them differ.
  const Case cases[] = {
      {"iban=NL02RABO0123456789", "iban", "huur"},
      {"name=ENERGIE+LEVERANCIER+BV+1234", "name", "stroom"},
      {"iban=NL02RABO0123456789&name=ENERGIE+LEVERANCIER+BV+1234", "iban", "huur"},  // the IBAN comes first
      {"iban=NL99INGB0000000001&name=energieleverancier", "name", "stroom"},
      {"iban=&name=Energie", "name", "stroom"},
      {"iban=nl02rabo0123456789", nullptr, ""},      // compared exactly
      {"iban=NL02+RABO+0123+4567+89", nullptr, ""},
      {"name=ener", nullptr, ""},                    // a pattern longer than the name
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const HttpResponse reply = get(std::string("/api/v1/templates/for-match?company_id=acme&") + c.query);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json answer = body_of(reply);
    EXPECT_EQ(answer["match"], c.match);
    if (c.match.is_null()) {
      // Both keys stay in the answer when nothing matches.
      EXPECT_EQ(answer.dump(), R"({"match":null,"template":null})");
    } else {
      EXPECT_EQ(answer["template"]["id"], c.id);
    }
  }
  const Json huur = body_of(get("/api/v1/templates/for-match?company_id=acme&iban=NL02RABO0123456789"))["template"];
  // This form has the relation_id that the single read lacks, and no description. "Huur" sorts
  // before "Leeg" and "Stroom", so list()[0] is the same template.
  EXPECT_EQ(huur.dump(), (Json{{"id", "huur"},
                               {"name", "Huur"},
                               {"journal_id", "MEMO"},
                               {"lines", list()[0]["lines"]},
                               {"relation_id", "R1"}})
                             .dump());

  // Stored lines that do not read still come back, as null.
  set_column("stroom", "lines", "{niet json");
  // The name still finds the template, since matching does not depend on its lines.
  const Json broken = body_of(get("/api/v1/templates/for-match?company_id=acme&name=Energie"));
  EXPECT_EQ(broken["template"]["id"], "stroom");
  EXPECT_EQ(broken["template"]["lines"], nullptr);
}

}  // namespace
}  // namespace brevanto::testing
