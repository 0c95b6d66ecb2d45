#include <gtest/gtest.h>

#include "ledger_relations_stack.h"

namespace brevanto::testing {
namespace {

inline constexpr const char* kBobKey = "bobkey-0123456789abcdef";

// bob also calls with an API key of "acme".
class VatReturnStatus : public MasterDataStack {
 protected:
  VatReturnStatus() { add_api_key(db.storage, "key-bob", kBobKey, "bob", "acme"); }

  HttpResponse mark(const std::string& type, std::int64_t number, const Json& reference = nullptr,
                    const HeaderList& caller = as("bob"), std::int32_t year = 2024) const {
    Json body = {{"company_id", "acme"}, {"fiscal_year", year}, {"period_type", type}, {"period_number", number}};
    if (!reference.is_null()) body["reference"] = reference;
    return call("POST", "/api/v1/vat/return-status?company_id=acme", body, caller);
  }
  Json filed(std::int32_t year = 2024) const {
    return body_of(get("/api/v1/vat/return-status?company_id=acme&fiscal_year=" + std::to_string(year)));
  }
  // "type number by reference" per filed row, in the listed order.
  std::string rows(std::int32_t year = 2024) const {
    std::string out;
    const Json listed = filed(year);
    for (const Json& row : listed["filed"]) {
      out += row["period_type"].get<std::string>() + " " + row["period_number"].dump() + " " +
             row["filed_by"].dump() + " " + row["reference"].dump() + "; ";
    }
    return out;
  }
};

TEST_F(VatReturnStatus, ListedMonthsThenQuartersThenTheYear) {
  EXPECT_EQ(filed().dump(), R"({"fiscal_year":2024,"filed":[]})");
  EXPECT_EQ(mark("year", 1).body, R"({"status":"filed"})");
  mark("quarter", 2, "OB-2024-Q2");
  mark("month", 13);  // not range-checked
  mark("quarter", 1, "");
  mark("quarter", 4, nullptr, as("bob"), 2023);
  EXPECT_EQ(rows(), R"(month 13 "bob" null; quarter 1 "bob" ""; quarter 2 "bob" "OB-2024-Q2"; )"
                    R"(year 1 "bob" null; )");
  const Json row = filed()["filed"][0];
  EXPECT_EQ(row.size(), 5u);
  EXPECT_EQ(row["filed_at"].get<std::string>().size(), std::string("2024-01-01 00:00:00").size());
  EXPECT_EQ(rows(2023), R"(quarter 4 "bob" null; )");
  EXPECT_EQ(filed(-1).dump(), R"({"fiscal_year":-1,"filed":[]})");
  EXPECT_EQ(get("/api/v1/vat/return-status?company_id=acme").status, 400);
}

TEST_F(VatReturnStatus, MarkingAgainReplacesTheRow) {
  mark("quarter", 1, "eerste");
  EXPECT_EQ(mark("quarter", 1, nullptr, with_key(kBobKey)).body, R"({"status":"filed"})");
  // One row, now without a filer (a key is no session user) and without the earlier reference.
  EXPECT_EQ(rows(), "quarter 1 null null; ");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_return_status"), 1);
}

TEST_F(VatReturnStatus, OnlyTheThreeTypesAsWritten) {
  for (const char* type : {"Quarter", "quarter ", "kwartaal", ""}) {
    const HttpResponse r = mark(type, 1);
    EXPECT_EQ(r.status, 400) << type;
    EXPECT_EQ(body_of(r)["error_key"], "error.invalid_period_type") << type;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_return_status"), 0);
}

TEST_F(VatReturnStatus, WithdrawingTouchesOnlyThatReturnOfTheCompany) {
  mark("quarter", 1);
  mark("quarter", 2);
  const Json other = {{"company_id", "default"}, {"fiscal_year", 2024}, {"period_type", "quarter"}, {"period_number", 1}};
  ASSERT_EQ(call("POST", "/api/v1/vat/return-status", other).status, 200);

  for (const char* query : {"fiscal_year=2024&period_type=Quarter&period_number=1",  // no such type: no row
                            "fiscal_year=2024&period_type=quarter&period_number=3",  // never marked
                            "fiscal_year=2024&period_type=quarter&period_number=1"}) {
    const HttpResponse r = call("DELETE", std::string("/api/v1/vat/return-status?company_id=acme&") + query);
    EXPECT_EQ(r.body, R"({"status":"unmarked"})") << query;
  }
  EXPECT_EQ(rows(), R"(quarter 2 "bob" null; )");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_return_status WHERE company_id = 'default'"), 1);
  EXPECT_EQ(call("DELETE", "/api/v1/vat/return-status?company_id=acme&fiscal_year=2024&period_type=quarter").status,
            400);
}

}  // namespace
}  // namespace brevanto::testing
