// Dimensions, values and tags in a real database: trimmed codes and names with new ids, the
// orders of the lists, a value kept to its own dimension on every tag, batches that keep all
// or nothing, and deletes refused while tags remain.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/dimensions.h"
#include "analysis/store.h"
#include "core/error.h"
#include "support/test_db.h"

namespace brevanto::analysis {
namespace {

using core::DomainError;

DimensionPayload new_dimension(const std::string& code, const std::string& name, std::int64_t sort_order = 0) {
  DimensionPayload d;
  d.code = code;
  d.name = name;
  d.sort_order = sort_order;
  return d;
}

ValuePayload new_value(const std::string& dimension_id, const std::string& code, const std::string& name) {
  ValuePayload v;
  v.dimension_id = dimension_id;
  v.code = code;
  v.name = name;
  return v;
}

class AnalysisStore : public ::testing::Test {
 protected:
  AnalysisStore() {
    testing::add_test_companies(db.storage);
    for (int id : {1, 2}) {
      storage::execute(*db.storage.acquire(),
                       "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                       "fiscal_year, date) VALUES ('acme', ?1, 'MEMO', 'Boeking', 3, 2025, '2025-03-14')",
                       id);
    }
  }

  std::string dimension(const std::string& code, std::int64_t sort_order = 0) const {
    return add_dimension(db.storage, "acme", new_dimension(code, "Dim " + code, sort_order));
  }
  std::string value(const std::string& dimension_id, const std::string& code) const {
    return add_value(db.storage, "acme", new_value(dimension_id, code, code));
  }
  // The stored tags of company acme, "transaction/line/dimension=value".
  std::set<std::string> tags() const {
    std::set<std::string> out;
    storage::query(*db.storage.acquire(),
                   "SELECT transaction_id, line_nr, dimension_id, value_id FROM transaction_line_analysis "
                   "WHERE company_id = 'acme'",
                   [&](const storage::Row& row) {
                     out.insert(std::to_string(row.integer_at(0)) + "/" + std::to_string(row.integer_at(1)) +
                                   "/" + row.text("dimension_id") + "=" + row.text("value_id"));
                   });
    return out;
  }
  // The text of the error that tagging fails with, or "" when it succeeds.
  std::string tag_error(const std::vector<TagBatchItem>& items, std::string_view list_member = {}) const {
    try {
      tag_lines(db.storage, "acme", items, list_member);
      return "";
    } catch (const DomainError& e) {
      return e.text();
    }
  }

  testing::TestDb db;
};

TEST_F(AnalysisStore, CodesAndNamesAreTrimmedAndBlankOnesRefused) {
  const std::string id = add_dimension(db.storage, "acme", new_dimension("  KP\t", "\u3000Kost "));
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 4), std::string::npos) << id;
  EXPECT_TRUE(id.starts_with("dim_"));
  const std::vector<Dimension> listed = list_dimensions(db.storage, "acme");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].code + "|" + listed[0].name, "KP|Kost");

  const std::string value_id = add_value(db.storage, "acme", new_value(id, "  P1 ", "P"));
  EXPECT_TRUE(value_id.starts_with("av_"));
  EXPECT_EQ(value_id.size(), 35u);
  EXPECT_EQ(list_values(db.storage, "acme", id, false).at(0).code, "P1");

  for (const auto& [code, name] : std::vector<std::pair<std::string, std::string>>{
           {"  ", "Naam"}, {"KQ", " \t\r\n"}, {"\u00a0\u2003", "Naam"}, {"", "Naam"}}) {
    SCOPED_TRACE(code + "|" + name);
    try {
      add_dimension(db.storage, "acme", new_dimension(code, name));
      ADD_FAILURE() << "stored";
    } catch (const DomainError& e) {
      EXPECT_EQ(e.text(), "error.analysis.dimension.code_or_name_empty");
    }
    try {
      add_value(db.storage, "acme", new_value(id, code, name));
      ADD_FAILURE() << "stored";
    } catch (const DomainError& e) {
      EXPECT_EQ(e.text(), "error.analysis.value.code_or_name_empty");
    }
  }
  EXPECT_EQ(list_dimensions(db.storage, "acme").size(), 1u);
  EXPECT_EQ(list_values(db.storage, "acme", std::nullopt, true).size(), 1u);
}

TEST_F(AnalysisStore, ListsComeInSortOrderThenByteOrder) {
  dimension("b", 0);
  dimension("Z", 0);
  dimension("A", 2);
  dimension("m", -1);
  std::string codes;
  for (const Dimension& d : list_dimensions(db.storage, "acme")) codes += d.code + " ";
  EXPECT_EQ(codes, "m Z b A ");

  const std::string d = dimension("KP");
  for (const char* code : {"a", "B", "10", "9"}) value(d, code);
  codes.clear();
  for (const Value& v : list_values(db.storage, "acme", "", false)) codes += v.code + " ";
  EXPECT_EQ(codes, "10 9 B a ");
}

// A value belongs to one dimension: a tag that names it under another is refused like an
// unknown value, singly and anywhere in a batch, and a refused batch stores none of its items.
TEST_F(AnalysisStore, AValueIsTaggedOnlyUnderItsOwnDimension) {
  const std::string cost = dimension("KP");
  const std::string project = dimension("PR");
  const std::string cost_a = value(cost, "A");
  const std::string cost_b = value(cost, "B");
  const std::string project_x = value(project, "X");

  EXPECT_EQ(tag_error({{1, 1, cost, cost_a}}), "");
  EXPECT_EQ(tag_error({{1, 1, cost, cost_b}}), "") << "a second value for the dimension replaces the first";
  EXPECT_EQ(tags(), (std::set<std::string>{"1/1/" + cost + "=" + cost_b}));

  // The member that refers to nothing is named with its value.
  struct Refused {
    const char* what;
    TagBatchItem item;
    std::string member;
    std::string value;
  };
  const Refused refused[] = {
      {"value of another dimension", {1, 2, project, cost_a}, "value_id", cost_a},
      {"unknown value", {1, 2, cost, "av_unknown"}, "value_id", "av_unknown"},
      {"unknown dimension", {1, 2, "dim_unknown", cost_a}, "dimension_id", "dim_unknown"},
      {"empty ids", {1, 2, "", ""}, "dimension_id", ""},
      {"unknown transaction", {99, 1, cost, cost_a}, "transaction_id", "99"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(tag_error({r.item}), "error.invalid_reference|field=" + r.member + "&value=" + r.value);
    // Second of three in a batch: the first item is taken back, the third never tried.
    EXPECT_EQ(tag_error({{2, 1, project, project_x}, r.item, {2, 2, cost, cost_a}}, "tags"),
              "error.invalid_reference|field=tags[1]." + r.member + "&value=" + r.value);
    EXPECT_EQ(tags(), (std::set<std::string>{"1/1/" + cost + "=" + cost_b}));
  }

  // A line number the booking lacks is not looked up; the last of two items for one line wins.
  EXPECT_EQ(tag_error({{2, 7, cost, cost_a}, {2, 7, cost, cost_b}, {2, 7, project, project_x}}), "");
  EXPECT_EQ(tags(), (std::set<std::string>{"1/1/" + cost + "=" + cost_b, "2/7/" + cost + "=" + cost_b,
                                              "2/7/" + project + "=" + project_x}));
  EXPECT_EQ(value_usage(db.storage, "acme", cost_b).transactions, 2);
  EXPECT_EQ(value_usage(db.storage, "acme", cost_b).lines, 2);
}

TEST_F(AnalysisStore, DeletesWaitUntilTheTagsAreGone) {
  const std::string cost = dimension("KP");
  const std::string a = value(cost, "A");
  tag_lines(db.storage, "acme", std::vector<TagBatchItem>{{1, 1, cost, a}});

  try {
    remove_value(db.storage, "acme", a);
    ADD_FAILURE() << "deleted";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.text(), "error.analysis.value.in_use");
  }
  try {
    remove_dimension(db.storage, "acme", cost);
    ADD_FAILURE() << "deleted";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind(), DomainError::Kind::Storage);
    EXPECT_EQ(e.text(), "FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(list_values(db.storage, "acme", cost, true).size(), 1u);

  untag_line(db.storage, "acme", 1, 1, cost);
  untag_line(db.storage, "acme", 1, 1, cost);  // nothing left to remove: no error
  remove_value(db.storage, "acme", a);
  EXPECT_THROW(remove_value(db.storage, "acme", a), DomainError);
  value(cost, "B");
  remove_dimension(db.storage, "acme", cost);
  EXPECT_TRUE(list_values(db.storage, "acme", std::nullopt, true).empty()) << "the values go with the dimension";
  EXPECT_THROW(remove_dimension(db.storage, "acme", cost), DomainError);
}

}  // namespace
}  // namespace brevanto::analysis
