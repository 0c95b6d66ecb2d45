#pragma once
// The booking stack (journals_stack.h) with booking templates: a template body of "acme" in
// journal MEMO, saving it and reading back what is stored.

#include <optional>
#include <string>

#include "journals_stack.h"

namespace brevanto::testing {

// Rent: 4000 debit, 1100 credit, both 1250.00.
inline Json template_body(const std::string& name, const std::string& company = "acme") {
  Json line = {{"account_id", "4000"}, {"description", "huur"}, {"amount", "1250.00"}, {"debit_credit", "Debit"}};
  Json counter = line;
  counter["account_id"] = "1100";
  counter["debit_credit"] = "Credit";
  return {{"company_id", company}, {"name", name}, {"journal_id", "MEMO"}, {"lines", Json::array({line, counter})}};
}

class TemplatesStack : public JournalsStack {
 protected:
  // POST /api/v1/templates; the reply.
  HttpResponse save(const Json& body, const HeaderList& headers = as("boss")) const {
    return send("POST", "/api/v1/templates?company_id=" + body.value("company_id", std::string("default")), body,
                headers);
  }
  // Saves and returns the template's id; fails the test on any other reply.
  std::string saved(const Json& body) const {
    const HttpResponse reply = save(body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply).value("id", "");
  }

  std::optional<std::string> column(const std::string& id, const std::string& name) const {
    std::optional<std::string> value;
    storage::query(
        *db.storage.acquire(), "SELECT " + name + " AS v FROM booking_templates WHERE id = ?1",
        [&](const storage::Row& row) { value = row.opt_text("v"); }, id);
    return value;
  }
  void set_column(const std::string& id, const std::string& name, const std::string& value) const {
    storage::execute(*db.storage.acquire(), "UPDATE booking_templates SET " + name + " = ?2 WHERE id = ?1", id, value);
  }
};

}  // namespace brevanto::testing
