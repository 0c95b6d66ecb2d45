// The installation's bank import profiles: the seeded list, saves and deletes by an
// administrator only, the built-in ones that cannot be deleted, and date patterns: one with a
// time reads its bank's files, a date outside the books' years refuses the file, one the reader
// cannot take is refused at the save.

#include <gtest/gtest.h>

#include "app/seeds.h"
#include "bank_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

const std::string kProfiles = "/api/v1/bank/profiles";

class BankProfiles : public BankStack {
 protected:
  Json listed() const { return body_of(get(kProfiles + "?company_id=acme", as("rita")))["items"]; }
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const Json& p : listed()) result.push_back(p["name"].get<std::string>() + (p["is_builtin"] ? "*" : ""));
    return result;
  }
};

Json profile_body(const std::string& id, const std::string& name) {
  return {{"id", id},          {"name", name},          {"delimiter", ";"},          {"has_header", false},
          {"date_column", 2},  {"date_format", "%d-%m-%Y"}, {"amount_column", 3}, {"description_column", 4},
          {"amount_is_signed", true}};
}

TEST_F(BankProfiles, TheBuiltInProfilesInNameOrder) {
  EXPECT_EQ(names(), (std::vector<std::string>{"ABN AMRO*", "ASN Bank*", "CAMT.053 (XML)*", "ING Bank*", "KNAB*",
                                               "Rabobank*", "RegioBank*", "SNS Bank*", "Triodos Bank*", "bunq*"}));
  const Json abn = listed()[0];
  EXPECT_EQ(abn.dump(), R"({"id":"abn","name":"ABN AMRO","description":"Tab-separated, signed amounts",)"
                        R"("delimiter":"\t","has_header":true,"date_column":0,"date_format":"%Y%m%d",)"
                        R"("amount_column":6,"description_column":7,"counterparty_name_column":null,)"
                        R"("counterparty_iban_column":1,"reference_column":null,"amount_is_signed":true,)"
                        R"("credit_debit_column":null,"is_builtin":true})");
}

TEST_F(BankProfiles, OnlyAnAdministratorSavesAndDeletes) {
  const Json body = profile_body("mijnbank", "Aaa Mijn Bank");
  struct Case {
    std::string user;
    int status;
  };
  for (const Case& c : std::vector<Case>{{"bea", 403}, {"ada", 403}, {"rita", 403}}) {
    EXPECT_EQ(send("POST", kProfiles + "?company_id=acme", body, as(c.user)).status, c.status) << c.user;
    EXPECT_EQ(send("POST", kProfiles + "?company_id=acme", profile_body("ing", "Gekaapt"), as(c.user)).status,
              c.status)
        << c.user;
    EXPECT_EQ(client().send("DELETE", kProfiles + "/delete?company_id=acme&id=mijnbank", as(c.user)).status, c.status)
        << c.user;
  }
  EXPECT_EQ(text("SELECT name FROM bank_profiles WHERE id = 'ing'"), "ING Bank");

  const HttpResponse saved = send("POST", kProfiles + "?company_id=acme", body);
  EXPECT_EQ(saved.body, R"({"status":"saved","id":"mijnbank"})");
  // A user profile comes after every built-in one, whatever its name.
  EXPECT_EQ(names().back(), "Aaa Mijn Bank");
  EXPECT_TRUE(listed().back()["counterparty_name_column"].is_null());
  // A profile the uploads can use at once.
  const Json entry = entries_of(upload({{"x.csv", "skip;skip;01-03-2024;-4,50;Brood\n"}}, "format=csv_mijnbank"))[0];
  EXPECT_EQ(entry["amount"].get<std::string>() + " " + entry["description"].get<std::string>(), "4.50 Brood");

  // Saved again: one row with the second body, a negative column stored as it is.
  Json again = profile_body("mijnbank", "Aaa Mijn Bank 2");
  again["description_column"] = -1;
  EXPECT_EQ(send("POST", kProfiles + "?company_id=acme", again).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_profiles WHERE id = 'mijnbank'"), 1);
  EXPECT_EQ(listed().back()["name"], "Aaa Mijn Bank 2");
  EXPECT_EQ(listed().back()["description_column"], -1);

  EXPECT_EQ(client().send("DELETE", kProfiles + "/delete?company_id=acme&id=mijnbank", as("boss")).body,
            R"({"status":"deleted"})");
  EXPECT_EQ(listed().size(), 10u);
}

TEST_F(BankProfiles, BuiltInProfilesStay) {
  const HttpResponse refused = client().send("DELETE", kProfiles + "/delete?company_id=acme&id=knab", as("boss"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(error_of(refused), "error.bank.builtin_readonly / error.bank.builtin_readonly");
  // An id that names no profile deletes nothing, and says so.
  for (const char* query : {"id=nosuch", ""}) {
    const HttpResponse missing = client().send("DELETE", kProfiles + "/delete?company_id=acme&" + query, as("boss"));
    EXPECT_EQ(missing.status, 404) << query;
    EXPECT_EQ(body_of(missing).value("error_key", ""), "error.not_found") << query;
  }
  // Saved over by an administrator, "ing" becomes a user profile that can go, and comes back
  // as the built-in one at the next start.
  EXPECT_EQ(send("POST", kProfiles + "?company_id=acme", profile_body("ing", "ING eigen")).status, 200);
  EXPECT_EQ(names().back(), "ING eigen");
  EXPECT_EQ(client().send("DELETE", kProfiles + "/delete?company_id=acme&id=ing", as("boss")).status, 200);
  app::seed_bank_profiles(db.storage);
  EXPECT_EQ(names()[3], "ING Bank*");
  EXPECT_EQ(listed().size(), 10u);
}

TEST_F(BankProfiles, BodiesTheReaderRefuses) {
  struct Case {
    std::string name, member;
    Json value;
  };
  const std::vector<Case> cases = {
      {"has_header as a number", "has_header", 1},
      {"column with a fraction", "date_column", 1.0},
      {"column as digits", "date_column", "1"},
      {"column beyond 32 bits", "amount_column", 2147483648LL},
      {"description as a number", "description", 5},
      {"id missing", "id", nullptr},
  };
  for (const Case& c : cases) {
    Json body = profile_body("slecht", "Slecht");
    if (c.name == "id missing") {
      body.erase("id");
    } else {
      body[c.member] = c.value;
    }
    const HttpResponse reply = send("POST", kProfiles + "?company_id=acme", body);
    EXPECT_EQ(reply.status, 422) << c.name << ": " << reply.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_profiles WHERE id = 'slecht'"), 0);
}

// Revolut writes each date with its time; a profile that says so reads its export, in the
// fixtures' company and in one made at run time.
TEST_F(BankProfiles, APatternWithATimeReadsItsBanksFile) {
  create_company_as_boss(client(), "klant", "Klant BV");
  struct Case {
    std::string id, date_format, content;
  };
  const std::vector<Case> cases = {
      {"revolut", "%Y-%m-%d %H:%M:%S",
       "Type,Product,Started Date,Completed Date,Description,Amount,Fee,Currency,State,Balance\n"
       "CARD_PAYMENT,Current,2022-01-02 12:16:54,2022-01-03 09:10:11,Albert Heijn,-12.50,0.00,EUR,COMPLETED,87.50\n"
       "TOPUP,Current,2022-01-04 23:59:59,2022-01-04 23:59:59,Storting,100.00,0.00,EUR,COMPLETED,187.50\n"},
      {"kaartbank", "%m/%d/%Y %I:%M %p",
       "Type,Product,Started Date,Completed Date,Description,Amount\n"
       "x,y,01/02/2022 12:16 PM,,Albert Heijn,-12.50\nx,y,01/04/2022 11:59 pm,,Storting,100.00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Json body = profile_body(c.id, c.id);
    body["delimiter"] = ",";
    body["has_header"] = true;
    body["date_column"] = 2;
    body["date_format"] = c.date_format;
    body["amount_column"] = 5;
    body["description_column"] = 4;
    ASSERT_EQ(send("POST", kProfiles + "?company_id=acme", body).body, R"({"status":"saved","id":")" + c.id + "\"}");
    for (const std::string company : {"acme", "klant"}) {
      HeaderList headers = as("boss");
      headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary);
      const HttpResponse reply = client().send("POST", "/api/v1/bank/parse?company_id=" + company + "&format=csv_" + c.id,
                                               headers, bank_form({{"export.csv", c.content}}));
      std::string read;
      for (const Json& e : entries_of(reply)) {
        read += e["date"].get<std::string>() + " " + e["credit_debit"].get<std::string>() + " " +
                e["amount"].get<std::string>() + " " + e["description"].get<std::string>() + "; ";
      }
      EXPECT_EQ(read, "2022-01-02 Debit 12.50 Albert Heijn; 2022-01-04 Credit 100.00 Storting; ") << company;
      EXPECT_EQ(count("SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = '" + company +
                      "' AND statement_date IN ('2022-01-02', '2022-01-04')"),
                2)
          << company;
      storage::execute(*db.storage.acquire(), "DELETE FROM bank_staging_lines");
    }
  }
}

// A saved profile's "%Y" reads the year as the cell writes it: a two-digit year is the year 26,
// which no books hold. The upload is refused naming the line, in a company made at run time as
// in "acme", and nothing of the file is staged.
TEST_F(BankProfiles, ADateOutsideTheBooksYearsIsRefusedNamingTheLine) {
  create_company_as_boss(client(), "klant", "Klant BV");
  Json body = profile_body("dagbank", "Dagbank");
  body["delimiter"] = ",";
  body["has_header"] = true;
  body["date_column"] = 0;
  body["amount_column"] = 1;
  body["description_column"] = 2;
  ASSERT_EQ(send("POST", kProfiles + "?company_id=acme", body).body, R"({"status":"saved","id":"dagbank"})");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"datum,bedrag,omschrijving\n04-03-2026,-12.50,Huur\n05-03-26,100.00,Storting\n",
       "Line 3: invalid date '05-03-26': the books hold the years 1900 to 2199"},
      {"datum,bedrag,omschrijving\n05-03-00,-12.50,Huur\n",
       "Line 2: invalid date '05-03-00': the books hold the years 1900 to 2199"},
  };
  for (const std::string company : {"acme", "klant"}) {
    for (const auto& [content, expected] : cases) {
      HeaderList headers = as("boss");
      headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary);
      const HttpResponse reply = client().send("POST", "/api/v1/bank/parse?company_id=" + company + "&format=csv_dagbank",
                                               headers, bank_form({{"export.csv", content}}));
      EXPECT_EQ(reply.status, 400) << company << ": " << reply.body;
      EXPECT_EQ(body_of(reply).value("error", ""), expected) << company;
      EXPECT_EQ(staged(company), 0) << company;
    }
  }
}

// A pattern with which no line could ever be read is refused when the profile is made and when
// it is changed, naming the member; nothing is written.
TEST_F(BankProfiles, APatternTheReaderCannotTakeIsRefusedAtTheSave) {
  const Json good = profile_body("mijnbank", "Mijn Bank");
  ASSERT_EQ(send("POST", kProfiles + "?company_id=acme", good).status, 200);
  const std::string takes = " is not a directive the reader takes (%Y %m %d %H %I %M %S %p %T %R %%)";
  struct Case {
    std::string pattern, reason;
  };
  const std::vector<Case> cases = {
      {"%Y-%m-%d %H:%M:%S%z", "%z" + takes},
      {"%e-%m-%Y", "%e" + takes},
      {"%Y-%m-%d %", "a % at the end of the pattern names no directive"},
      {"%H:%M:%S", "a date pattern needs %Y, %m and %d"},
      {"", "a date pattern needs %Y, %m and %d"},
  };
  for (const Case& c : cases) {
    for (const std::string id : {"nieuw", "mijnbank"}) {
      SCOPED_TRACE(c.pattern + " for " + id);
      Json body = profile_body(id, "Gewijzigd");
      body["date_format"] = c.pattern;
      const HttpResponse refused = send("POST", kProfiles + "?company_id=acme", body);
      EXPECT_EQ(refused.status, 400) << refused.body;
      const Json reply = body_of(refused);
      EXPECT_EQ(reply.value("error_key", ""), "error.bank.invalid_date_format") << refused.body;
      EXPECT_EQ(reply["error_params"], Json({{"field", "date_format"}, {"reason", c.reason}})) << refused.body;
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM bank_profiles WHERE id = 'nieuw'"), 0);
  EXPECT_EQ(text("SELECT name || ' ' || date_format FROM bank_profiles WHERE id = 'mijnbank'"), "Mijn Bank %d-%m-%Y");
}

}  // namespace
}  // namespace brevanto::testing
