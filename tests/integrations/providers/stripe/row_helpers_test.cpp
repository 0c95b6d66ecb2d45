// The shared in-memory orderings (stable, ties keep their order), the name tokens of the
// recognised-text matching, and the rows read from payment services' lists.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/record.h"
#include "integrations/providers/stripe/row_helpers.h"

namespace brevanto::stripe {
namespace {

using json::read_stored;

using core::Decimal;

// The label only identifies a row in the expected order; the sort key is built from the other two
// members.
struct OpenItem {
  std::string label;
  std::optional<std::string> latest_date;
  std::optional<std::string> invoice_ref;
};

template <class Row>
std::string labels(const std::vector<Row>& rows) {
  // Joining the labels with spaces lets one comparison check the whole order; the labels
  // themselves contain no spaces.
  std::string out;
  for (const auto& r : rows) out += (out.empty() ? "" : " ") + r.label;
  return out;
}

TEST(RowHelpers, OpenItemsNewestFirstUndatedLast) {
  // Within one date a missing reference comes first and the others ascend. The two rows with F2
  // have equal keys and must keep their input order. Undated rows follow the same rule among
  // themselves, so F0 precedes F1.
  std::vector<OpenItem> rows = {
      {"undated", std::nullopt, "F1"},
      {"march-F9", "2024-03-01", "F9"},
      {"april", "2024-04-01", "F5"},
      {"march-F2", "2024-03-01", "F2"},
      {"march-none", "2024-03-01", std::nullopt},
      {"undated-2", std::nullopt, "F0"},
      {"march-F2-b", "2024-03-01", "F2"},
  };
  stable_sort_rows(
      rows, [](const OpenItem& r) { return OpenItemKey{r.latest_date, r.invoice_ref}; }, open_item_before);
  EXPECT_EQ(labels(rows), "april march-none march-F2 march-F2-b march-F9 undated-2 undated");
}

TEST(RowHelpers, ActionItemsAnomaliesAndInsights) {
  struct Action {
    std::string label;
    std::string severity;
    std::optional<std::int64_t> count;
  };
  // Severity ranks before count: urgent, attention, info, and then an unrecognised one. "Urgent"
  // with a capital is unrecognised, so its count of 9 does not lift it. Within a severity higher
  // counts come first.
  std::vector<Action> actions = {
      {"info-100", "info", 100}, {"urgent-3", "urgent", 3}, {"attention-none", "attention", std::nullopt},
      {"urgent-7", "urgent", 7}, {"Urgent-9", "Urgent", 9}, {"attention-0", "attention", 0},
  };
  stable_sort_rows(actions, [](const Action& a) { return ActionItemKey{a.severity, a.count}; }, action_item_before);
  EXPECT_EQ(labels(actions), "urgent-7 urgent-3 attention-none attention-0 info-100 Urgent-9");

  struct Group {
    std::string label;
    std::string date;
    std::int64_t id;
  };
  // The newest date comes first and the higher id breaks a tie, so "c" precedes "a". The id 99 of
  // "d" does not help against its older date.
  std::vector<Group> groups = {
      {"a", "2024-01-05", 3}, {"b", "2024-02-01", 1}, {"c", "2024-01-05", 9}, {"d", "2023-12-31", 99}};
  stable_sort_rows(groups, [](const Group& g) { return AnomalyGroupKey{g.date, g.id}; }, anomaly_group_before);
  EXPECT_EQ(labels(groups), "b c a d");

  struct Insight {
    std::string label;
    Decimal delta;
  };
  // Size counts without its sign, largest first. -800 and +800.00 are therefore equal and stay in
  // input order.
  std::vector<Insight> insights = {{"+500", Decimal(500)},
                                   {"-800", Decimal(-800)},
                                   {"+800.00", Decimal::parse("800.00")},
                                   {"-1", Decimal(-1)}};
  stable_sort_rows(insights, [](const Insight& i) { return i.delta; }, insight_before);
  EXPECT_EQ(labels(insights), "-800 +800.00 +500 -1");
}

TEST(RowHelpers, ReportRowsByTotalLeaveOutComputedColumns) {
  struct Row {
    std::string label;
    std::vector<Decimal> cells;  // 2023, 2024, difference, percentage
  };
  // True marks a column derived from the others, which row_total must skip. Row "a" totals 10.00 +
  // 5.00 = 15.00; row "b" totals 3, where counting its difference and percentage would make it
  // 1103 and move it to the other end.
  const std::vector<bool> computed = {false, false, true, true};
  auto d = [](const char* t) { return Decimal::parse(t); };
  std::vector<Row> rows = {
      {"a", {d("10.00"), d("5.00"), d("-5.00"), d("-50.0")}},
      {"b", {d("1"), d("2"), d("1000"), d("100")}},
      {"c", {d("7.5"), d("7.5"), d("0"), d("0")}},
      {"d", {d("3"), d("0"), d("-3"), d("-100")}},
  };
  EXPECT_EQ(row_total(rows[0].cells, computed).to_string(), "15.00");
  auto total = [&](const Row& r) { return row_total(r.cells, computed); };
  // The flag true sorts ascending. Rows "b" and "d" both total 3, and "a" and "c" both total 15,
  // so each pair keeps its order.
  sort_by_total(rows, total, true);
  EXPECT_EQ(labels(rows), "b d a c");
  // Descending is not the ascending result reversed: that would give "c a d b". Ties keep the
  // order they had before this call.
  sort_by_total(rows, total, false);
  EXPECT_EQ(labels(rows), "a c b d");
}

TEST(RowHelpers, BackupFilesOldestFirst) {
  std::vector<std::filesystem::path> files = {
      "/b/brevanto_2024-03-01_10-00-00.db", "/b/brevanto_2023-12-31_23-59-59.db.enc",
      "/b/brevanto_2024-01-15_08-00-00.db", "/b-old/brevanto_2025-01-01_00-00-00.db",
  };
  // The names carry a zero-padded timestamp with the year first, so within a folder name order is
  // time order, and the .enc ending does not disturb it.
  sort_backup_files(files);
  // Component by component: "/b" before "/b-old", although '/' sorts after '-' byte-wise.
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{
                       "/b/brevanto_2023-12-31_23-59-59.db.enc",
                       "/b/brevanto_2024-01-15_08-00-00.db",
                       "/b/brevanto_2024-03-01_10-00-00.db",
                       "/b-old/brevanto_2025-01-01_00-00-00.db",
                   }));
}

TEST(RowHelpers, RecognisedWordsGroupIntoLines) {
  struct Word {
    std::string text;
    int top;
  };
  // The words arrive out of reading order on purpose: "Totaal" comes first but belongs to the
  // lowest line.
  const std::vector<Word> words = {{"Totaal", 300}, {"Factuur", 100}, {"12,50", 304}, {"nr", 96},
                                   {"BTW", 200},    {"2024", 103},    {"21%", 207}};
  // The lines come back from top to bottom, while words within a line keep their order of arrival:
  // "Factuur" at 100 stays ahead of "nr" at 96.
  const auto lines = group_lines(words, [](const Word& w) { return w.top; }, 5.0);
  std::vector<std::string> texts;
  for (const auto& line : lines) {
    std::string t;
    for (const auto& w : line) t += (t.empty() ? "" : " ") + w.text;
    texts.push_back(t);
  }
  // "2024" lies within 5 of "Factuur" (the line's first word), not of "nr"; "21%" opens a
  // line of its own, 7 below "BTW".
  EXPECT_EQ(texts, (std::vector<std::string>{"Factuur nr 2024", "BTW", "21%", "Totaal 12,50"}));
}

TEST(RowHelpers, NameTokens) {
  struct Case {
    const char* word;
    std::optional<std::string> token;
  };
  // Punctuation is dropped and letters are lowercased, also outside ASCII, before the length is
  // judged: "A.B" becomes two letters and gives no token, "V.O.F." becomes three and does. The
  // accented cases fit a minimum of three UTF-8 bytes, not letters: "é" has two bytes, "éé" four.
  const Case cases[] = {
      {"BV", std::nullopt},           {"de", std::nullopt},     {"A.B", std::nullopt},
      {"Bakker-Jansen", "bakkerjansen"}, {"Café", "café"},      {"ÉÉ", "éé"},
      {"V.O.F.", "vof"},              {"2024!", "2024"},        {"é", std::nullopt},
      {"", std::nullopt},             {"ΑΘΗΝΑ", "αθηνα"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(name_token(c.word), c.token);
  }
}

TEST(RowHelpers, ProviderRows) {
  // Only objects with a text id give a row, so the id 7 and the bare text "stl_4" are skipped.
  const auto list = read_stored<nlohmann::ordered_json>(
      R"([{"id":"stl_1","status":"paidout","amount":{"value":"10.00","currency":"EUR"}},)"
      R"({"id":7,"status":"paid"},)"
      R"({"id":"stl_2","z":1.5,"a":null},)"
      R"({"id":"stl_3","status":null},)"
      R"("stl_4",)"
      R"({"status":"open","id":"stl_5"}])");
  // A missing status and a null one both become "unknown". In "stl_2" the member z stays before a,
  // which shows that the kept JSON is not sorted by name.
  const std::vector<ProviderRow> expected = {
      {"stl_1", "paidout", R"({"id":"stl_1","status":"paidout","amount":{"value":"10.00","currency":"EUR"}})"},
      {"stl_2", "unknown", R"({"id":"stl_2","z":1.5,"a":null})"},
      {"stl_3", "unknown", R"({"id":"stl_3","status":null})"},
      {"stl_5", "open", R"({"status":"open","id":"stl_5"})"},
  };
  EXPECT_EQ(provider_rows(list), expected);
  // A single object in place of the list gives no rows, even though it has a usable id.
  EXPECT_TRUE(provider_rows(read_stored<nlohmann::ordered_json>(R"({"id":"x"})")).empty());
}

}  // namespace
}  // namespace brevanto::stripe
