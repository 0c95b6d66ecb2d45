#pragma once
// The booking stack (journals_stack.h: boss, bea, ada, rita and the API key of "acme") with
// the margin routes' chart: company "acme" holds the default margin accounts 30000 (stock),
// 30100 (cost of goods), 80000 (sales), 15030 (margin VAT), 13000 (sale payments) and 11000
// (purchase payments), and the journals VERKAE and INKOOP. Goods are registered and sold in
// "acme" by boss unless a test says otherwise.

#include <string>

#include "journals_stack.h"

namespace brevanto::testing {

class MarginStack : public JournalsStack {
 protected:
  explicit MarginStack(storage::PoolOptions options = fast_pool_options()) : JournalsStack(options) {
    add_accounts({"30000", "30100", "80000", "15030", "13000", "11000"});
    // The cost of a sold good is a result, and the sale and purchase have their journals.
    auto conn = db.storage.acquire();
    storage::execute(*conn, "UPDATE ledger_accounts SET account_type = 'ProfitLoss' WHERE company_id = 'acme' "
                            "AND id = '30100'");
    storage::execute(*conn, "INSERT INTO journals (company_id, id, description, journal_type) VALUES "
                            "('acme', 'VERKAE', 'Verkoop marge', 'Sales'), ('acme', 'INKOOP', 'Inkoop', 'Purchase')");
  }

  static std::string at(const std::string& company, const std::string& path) {
    return "/api/v1/margin" + path + "?company_id=" + company;
  }
  static std::string acme(const std::string& path) { return at("acme", path); }

  // In the body's company_id, "acme" when it names none.
  HttpResponse register_good(Json body, const HeaderList& headers = as("boss")) const {
    body["company_id"] = body.value("company_id", "acme");
    return send("POST", at(body["company_id"], "/goods"), body, headers);
  }
  // Registers a good bought on the date for the price; fails the test on any other reply.
  std::string bought(const std::string& date, const std::string& price, const std::string& description = "Kast",
                     const std::string& company = "acme") {
    const HttpResponse reply = register_good(
        {{"company_id", company}, {"description", description}, {"purchase_date", date}, {"purchase_price", price}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply).value("id", "");
  }
  // In extra's company_id, "acme" when it names none.
  HttpResponse sell(const std::string& id, const std::string& date, const std::string& price, Json extra = Json::object(),
                    const HeaderList& headers = as("boss")) const {
    extra["company_id"] = extra.is_object() ? extra.value("company_id", "acme") : "acme";
    extra["good_id"] = id;
    extra["sale_date"] = date;
    extra["sale_price"] = price;
    return send("POST", at(extra["company_id"], "/goods/sell"), extra, headers);
  }
  HttpResponse write_off(const std::string& id, const HeaderList& headers = as("boss")) const {
    return send("POST", acme("/goods/write-off"), {{"company_id", "acme"}, {"good_id", id}, {"reason", "kapot"}},
                headers);
  }
  Json good(const std::string& id) const { return body_of(get(acme("/goods/get") + "&id=" + id)); }

  // "nr side account amount" per line of the booking, joined by " | ".
  std::string lines_of(std::int64_t transaction_id) const {
    return text("SELECT group_concat(line, ' | ') FROM (SELECT line_nr || ' ' || debit_credit || ' ' || account_id "
                "|| ' ' || amount AS line FROM transaction_lines WHERE company_id = 'acme' AND transaction_id = " +
                std::to_string(transaction_id) + " ORDER BY line_nr)")
        .value_or("");
  }
};

}  // namespace brevanto::testing
