// Query strings into query records: decoding, member rules and the refusal texts.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json/shared_queries.h"

namespace brevanto::json {
namespace {

// Turns query strings into records and checks three layers: splitting and decoding into pairs,
// matching decoded names to the members a QueryRecord lists, and parsing each value to its
// member's type. Two local records cover member rules, namely a name that may be repeated and a
// text that is documented as an enumeration; the other records come from the shared queries.
// Refusals arrive as QueryError and are compared by their whole message, which carries no
// position.
struct LookupQuery {
  std::string name;
  std::optional<std::int32_t> limit;
};

// Serves the documentation of ShadeQuery's member; the member itself is a plain text.
enum class Shade { Light, Dark };
struct ShadeQuery {
  std::optional<std::string> shade;  // judged by its handler
};

}  // namespace

template <>
struct JsonEnum<Shade> {
  static constexpr std::string_view texts[] = {"light", "dark"};
};

template <>
struct QueryRecord<ShadeQuery> {
  using T = ShadeQuery;
  // The wrapper changes the documented type and leaves the reading of query_field as it was. The
  // specialization stands outside the unnamed namespace because it must be declared in a namespace
  // enclosing its primary template.
  static constexpr QueryMember members[] = {documented_as<Shade>(query_field<&T::shade>("shade"))};
};

template <>
struct QueryRecord<LookupQuery> {
  using T = LookupQuery;
  // kDefaulted lets an absent name read as empty text, and kLastWins lets a later value replace an
  // earlier one. The limit has neither flag: it may be absent because it is optional, but a repeat
  // is refused.
  static constexpr QueryMember members[] = {query_field<&T::name>("name", kDefaulted | kLastWins),
                                            query_field<&T::limit>("limit")};
};

namespace {

TEST(QueryString, PairsAreDecodedInOrder) {
  // Empty pieces between `&` are skipped, while `b` without `=` gets an empty value and `=v` an
  // empty name. A bare `+` becomes a space and `%2B` a plus. `%zz` and `%4` are no complete
  // escapes and stay as written. `%FF` is not valid UTF-8, so it turns into the replacement
  // character, bytes EF BF BD, after the three bytes of the euro sign.
  const auto pairs = parse_query_pairs("a=1&&b&c=x+y%2Bz%zz%4&=v&d%5F=%e2%82%ac%FF&");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "1"}, {"b", ""}, {"c", "x y+z%zz%4"}, {"", "v"}, {"d_", "\xE2\x82\xAC\xEF\xBF\xBD"}};
  EXPECT_EQ(pairs, expected);
  EXPECT_TRUE(parse_query_pairs("").empty());
}

TEST(QueryString, RecordsRead) {
  EXPECT_FALSE(read_query<CompanyQuery>("").company_id);
  // An empty value is present: the optional holds an empty text, unlike the absent member above.
  EXPECT_EQ(read_query<CompanyQuery>("company_id=").company_id, "");
  EXPECT_EQ(read_query<CompanyQuery>("company_id").company_id, "");
  // Unknown names are skipped, even when repeated; the duplicate rule concerns the record's own
  // members.
  EXPECT_EQ(read_query<CompanyQuery>("company_id=x&foo=1&foo=2").company_id, "x");
  // Names are decoded before they are matched, and `%5F` is the underscore. Matching is
  // case-sensitive, so `Company_Id` below counts as unknown.
  EXPECT_EQ(read_query<CompanyQuery>("company%5Fid=x").company_id, "x");
  EXPECT_FALSE(read_query<CompanyQuery>("Company_Id=x").company_id);

  EXPECT_FALSE(read_query<ConfigExportQuery>("").include_global_rules);
  EXPECT_TRUE(read_query<ConfigExportQuery>("include_global_rules=true").include_global_rules);
  EXPECT_EQ(read_query<DashboardDataQuery>("").ids, "");
  // The list stays one text; reading does not split it at the comma.
  EXPECT_EQ(read_query<DashboardDataQuery>("ids=a,b").ids, "a,b");

  const auto callback = read_query<ConsentCallbackQuery>("state=abc&code=");
  EXPECT_EQ(callback.state, "abc");
  EXPECT_EQ(callback.code, "");
  EXPECT_FALSE(callback.error);

  // The plus has to be sent as `%2B` to reach the number parser as a sign. Sent bare it decodes to
  // a space, and the value is refused.
  EXPECT_EQ(read_query<FiscalYearQuery<>>("fiscal_year=%2B2024").fiscal_year, 2024);
  // The lowest 32-bit value; one lower is refused in the Refusals test.
  EXPECT_EQ(read_query<YearQuery<>>("year=-2147483648").year, -2147483648LL);
  EXPECT_EQ(read_query<IdQuery<std::int64_t>>("id=-9223372036854775808").id, INT64_MIN);
  EXPECT_EQ(read_query<IdQuery<std::optional<std::string>>>("id=7").id, "7");
  EXPECT_EQ(read_query<ItemQuery<std::string>>("id=G1&company_id=c").id, "G1");
  EXPECT_FALSE(read_query<TransactionIdQuery<std::optional<std::int64_t>>>("").transaction_id);

  const auto list = read_query<LedgerListQuery>("page=2&per_page=%2B10&sort_dir=desc&account_type=Balance");
  EXPECT_EQ(list.page, 2u);
  EXPECT_EQ(list.per_page, 10u);
  EXPECT_EQ(list.sort_dir, "desc");
  EXPECT_EQ(list.account_type, "Balance");
  EXPECT_FALSE(list.search);
  EXPECT_EQ(read_query<LedgerListQuery>("per_page=4294967295").per_page, 4294967295u);
}

// A lookup reads its query as a plain map: a member given twice counts with its last value; the
// other members stay refused when repeated.
TEST(QueryString, AMemberThatMayBeRepeatedTakesItsLastValue) {
  EXPECT_EQ(read_query<LookupQuery>("name=a&name=b").name, "b");
  // The last value wins even when it is empty: name goes from "a" to "".
  EXPECT_EQ(read_query<LookupQuery>("name=a&limit=3&name=").name, "");
  EXPECT_EQ(read_query<LookupQuery>("").name, "");
  try {
    read_query<LookupQuery>("name=a&limit=1&limit=2");
    ADD_FAILURE() << "read without refusal";
  } catch (const QueryError& e) {
    EXPECT_EQ(e.message, "duplicate field `limit`");
  }
}

// A text documented as an enumeration's texts is still read as the text it is.
TEST(QueryString, AMemberDocumentedAsAnEnumerationReadsItsText) {
  // "grey" is not one of Shade's texts and is still read.
  EXPECT_EQ(read_query<ShadeQuery>("shade=grey").shade, "grey");
  const QueryMember& member = QueryRecord<ShadeQuery>::members[0];
  EXPECT_NE(member.flags & kOptional, 0u);
  const TypeDoc& type = member.type();
  // The checks below look inside the optional's item, so a wrong kind must end the test here.
  ASSERT_EQ(type.kind, TypeDoc::Kind::Optional);
  ASSERT_EQ(type.item().kind, TypeDoc::Kind::Enum);
  EXPECT_EQ(std::vector<std::string_view>(type.item().texts, type.item().texts + type.item().text_count),
            (std::vector<std::string_view>{"light", "dark"}));
}

TEST(QueryString, Refusals) {
  struct Case {
    std::string query;
    std::string message;
    std::function<void(std::string_view)> read;
  };
  // With an optional year, these cases reach the number parser's own refusals; the missing-field
  // case uses the default form, where the year is required.
  const auto fiscal_year = [](std::string_view q) { read_query<FiscalYearQuery<std::optional<std::int32_t>>>(q); };
  const auto year = [](std::string_view q) { read_query<YearQuery<>>(q); };
  const auto ledger = [](std::string_view q) { read_query<LedgerListQuery>(q); };
  const auto config = [](std::string_view q) { read_query<ConfigExportQuery>(q); };
  // Members are handled from left to right, and a repeat is noticed before its value is parsed:
  // `x` then `1` fails on the `x`, `1` then `x` fails as a duplicate. Digits are judged one by one
  // as well, so 99999999999x is too large before the `x` is reached. An empty value has its own
  // message, while a lone sign is an invalid digit. For the unsigned page, the minus itself is the
  // invalid digit.
  const std::vector<Case> cases = {
      {"", "missing field `fiscal_year`", [](std::string_view q) { read_query<FiscalYearQuery<>>(q); }},
      {"company_id=c", "missing field `id`", [](std::string_view q) { read_query<ItemQuery<std::int64_t>>(q); }},
      {"code=x", "missing field `state`", [](std::string_view q) { read_query<ConsentCallbackQuery>(q); }},
      {"company_id=a&company_id=a", "duplicate field `company_id`",
       [](std::string_view q) { read_query<CompanyQuery>(q); }},
      {"fiscal_year=", "cannot parse integer from empty string", fiscal_year},
      {"fiscal_year=+2024", "invalid digit found in string", fiscal_year},
      {"fiscal_year=2024.0", "invalid digit found in string", fiscal_year},
      {"fiscal_year=%202024", "invalid digit found in string", fiscal_year},
      {"fiscal_year=-", "invalid digit found in string", fiscal_year},
      {"fiscal_year=x&fiscal_year=1", "invalid digit found in string", fiscal_year},
      {"fiscal_year=1&fiscal_year=x", "duplicate field `fiscal_year`", fiscal_year},
      {"year=2147483648", "number too large to fit in target type", year},
      {"year=-2147483649", "number too small to fit in target type", year},
      {"year=99999999999x", "number too large to fit in target type", year},
      {"page=-1", "invalid digit found in string", ledger},
      {"page=+", "invalid digit found in string", ledger},
      {"per_page=4294967296", "number too large to fit in target type", ledger},
      {"id=abc", "invalid digit found in string", [](std::string_view q) { read_query<IdQuery<std::int64_t>>(q); }},
      {"include_global_rules=1", "provided string was not `true` or `false`", config},
      {"include_global_rules=TRUE", "provided string was not `true` or `false`", config},
      {"include_global_rules=", "provided string was not `true` or `false`", config},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    try {
      c.read(c.query);
      ADD_FAILURE() << "read without refusal";
    } catch (const QueryError& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

}  // namespace
}  // namespace brevanto::json
