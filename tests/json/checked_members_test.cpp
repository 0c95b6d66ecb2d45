// Date and amount members read by the one date check and amount reader: documented as dates and
// decimals, refused as Validation naming the member by its path, in the road's own words where
// it has them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "json/patch.h"
#include "json/query.h"
#include "json/record.h"

namespace brevanto::json {
namespace {

struct Row {
  core::Date date;
  std::optional<core::Decimal> bound;
};
struct Sheet {
  std::optional<core::Date> from;
  std::vector<Row> rows;
  Patch<core::Decimal> budget;
};
struct SheetQuery {
  std::optional<core::Date> on;
};

std::string row_refusal(std::string_view text) { return "Invalid date: " + std::string(text); }

}  // namespace

template <>
struct JsonRecord<Row> {
  using T = Row;
  static constexpr std::string_view name = "Row";
  static constexpr MemberDesc members[] = {
      date_field<&T::date, &row_refusal>("date"),
      amount_or_empty_field<&T::bound>("bound"),
  };
};
template <>
struct JsonRecord<Sheet> {
  using T = Sheet;
  static constexpr std::string_view name = "Sheet";
  static constexpr MemberDesc members[] = {
      date_field<&T::from>("from"),
      field<&T::rows>("rows", kDefaulted),
      patch_amount_field<&T::budget>("budget"),
  };
};
template <>
struct QueryRecord<SheetQuery> {
  using T = SheetQuery;
  static constexpr QueryMember members[] = {date_query_field<&T::on>("on")};
};

namespace {

// The refusal's text and the field a road's own refusal names beside it (a shared key names it
// in its text).
std::pair<std::string, std::string> refusal_of(const std::function<void()>& read) {
  try {
    read();
  } catch (const core::DomainError& e) {
    for (const auto& [name, value] : e.extra_params()) {
      if (name == "field") return {e.text(), std::get<std::string>(value)};
    }
    return {e.text(), ""};
  }
  return {"read", ""};
}

TEST(CheckedMembers, ReadTheirValues) {
  const Sheet sheet = read_body<Sheet>(
      R"({"from":"2026-1-5","rows":[{"date":"2026-03-05","bound":"1e2"},{"date":"2026-03-06","bound":""}],)"
      R"("budget":null})");
  EXPECT_EQ(sheet.from, core::Date::from_ymd(2026, 1, 5));
  ASSERT_EQ(sheet.rows.size(), 2u);
  EXPECT_EQ(sheet.rows[0].bound->to_string(), "100");
  EXPECT_FALSE(sheet.rows[1].bound);
  EXPECT_TRUE(sheet.budget.given);
  EXPECT_FALSE(sheet.budget.value);
  EXPECT_FALSE(read_body<Sheet>("{}").budget.given);
  EXPECT_EQ(read_query<SheetQuery>("on=2026-02-28").on, core::Date::from_ymd(2026, 2, 28));
  EXPECT_EQ(type_doc<std::optional<core::Date>>().kind, TypeDoc::Kind::Optional);
  EXPECT_EQ(JsonRecord<Row>::members[0].type().kind, TypeDoc::Kind::Date);
  EXPECT_EQ(QueryRecord<SheetQuery>::members[0].type().item().kind, TypeDoc::Kind::Date);
}

TEST(CheckedMembers, RefuseNamingTheMemberByItsPath) {
  struct Case {
    std::string body;
    std::string text;
    std::string field;
  };
  const Case cases[] = {
      {R"({"from":"2026-02-30"})", "error.date.invalid|field=from", ""},
      {R"({"from":"+10000-01-01"})", "error.date.out_of_range|field=from&min=1900-01-01&max=2199-12-31", ""},
      {R"({"rows":[{"date":"2026-03-05"},{"date":"morgen"}]})", "Invalid date: morgen", "rows[1].date"},
      {R"({"rows":[{"date":"2026-03-05","bound":"12,50"}]})", "error.amount.invalid|field=rows[0].bound", ""},
      {R"({"budget":"veel"})", "error.amount.invalid|field=budget", ""},
  };
  for (const Case& c : cases) {
    const auto [text, field] = refusal_of([&] { (void)read_body<Sheet>(c.body); });
    EXPECT_EQ(text, c.text) << c.body;
    EXPECT_EQ(field, c.field) << c.body;
  }
  EXPECT_EQ(refusal_of([] { (void)read_query<SheetQuery>("on=2026-02-30"); }).first, "error.date.invalid|field=on");
  // A value of another kind is refused by the body reader, as a text member refuses it.
  EXPECT_THROW((void)read_body<Sheet>(R"({"from":20260305})"), JsonError);
}

}  // namespace
}  // namespace brevanto::json
