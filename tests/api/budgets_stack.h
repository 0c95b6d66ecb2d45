#pragma once
// The budgets group behind every layer, on the reports stack (admin: Admin of "default" and of
// "acme", who may use every company), with:
//   clerk  Boekhouder of "acme", linked to "acme" only
//   kees   Klant of "acme", linked to "acme" only (may read, may not edit budgets)
// and helpers that save cells straight through the API and read the year back.

#include <string>

#include "fixtures.h"
#include "reports_fixture.h"

namespace brevanto::testing {

class BudgetsStack : public Reports {
 protected:
  BudgetsStack() {
    for (const char* user : {"clerk", "kees"}) {
      add_user(user, "secret-2");
      link_company(db.storage, user_id(user), "acme");
    }
    join("admin", "acme", "Admin");
    join("clerk", "acme", "Boekhouder");
    join("kees", "acme", "Klant");
    clerk = with_session(login("clerk", "secret-2"));
    kees = with_session(login("kees", "secret-2"));
  }

  // A POST as the administrator that must answer 200; its body.
  Json ok(const std::string& target, const Json& body) const {
    const HttpResponse reply = post(target, body, admin);
    EXPECT_EQ(reply.status, 200) << target << " " << body.dump() << ": " << reply.body;
    return body_of(reply);
  }
  void cell(const std::string& company, int year, const std::string& account, int month, const std::string& amount,
            const Json& note = nullptr) const {
    ok("/api/v1/budgets", {{"company_id", company},
                           {"fiscal_year", year},
                           {"account_id", account},
                           {"month", month},
                           {"amount", amount},
                           {"note", note}});
  }
  // A cell as an older release could store it, with more decimals or a larger amount than the
  // books now take.
  void stored_cell(const std::string& company, int year, const std::string& account, int month,
                   const std::string& amount) const {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO budgets (company_id, fiscal_year, account_id, month, amount) VALUES (?1, ?2, ?3, ?4, ?5)",
                     company, year, account, month, amount);
  }
  // The year's cells as "account/month=amount" (with ":note" when there is one), in list order.
  std::string year_cells(const std::string& company, int year) const {
    const Json list = get_json("/api/v1/budgets?company_id=" + company + "&year=" + std::to_string(year));
    std::string out;
    for (const Json& c : list["items"]) {
      if (!out.empty()) out += " ";
      out += c["account_id"].get<std::string>() + "/" + std::to_string(c["month"].get<int>()) + "=" +
             c["amount"].get<std::string>();
      if (!c["note"].is_null()) out += ":" + c["note"].get<std::string>();
    }
    return out;
  }

  HeaderList clerk;
  HeaderList kees;
};

}  // namespace brevanto::testing
