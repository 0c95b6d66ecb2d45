// The anomaly detector over small line sets: targets judged against history.

#include "anomalies/detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brevanto::anomalies {
namespace {

using core::Decimal;
using Targets = std::unordered_set<std::int64_t>;

// Builds small sets of AnomalyLine, passes them with target transaction ids to
// detect_journal_anomalies and compares the findings as text. Transactions outside the targets
// form the history that amounts and VAT accounts are measured against; a duplicate may be found in
// a target or in history. line and sale make single lines, with puts a shared history ahead of
// each case, and run turns the findings into text through described. Ids matter: the generated
// histories count from 1 and the transaction judged against them is 100, so the two must not meet.
AnomalyLine line(std::int64_t tx, const std::string& account, const std::string& amount,
                 AccountClass cls = AccountClass::ProfitLoss, const std::string& date = "2024-03-01",
                 std::optional<std::string> relation = std::nullopt, std::optional<std::string> ref = std::nullopt) {
  return {account, std::move(relation), std::move(ref), tx, Decimal::parse(amount), core::try_parse_date(date).value(),
          cls};
}
AnomalyLine sale(std::int64_t tx, const std::string& relation, const std::string& amount, const std::string& date,
                 std::optional<std::string> ref = std::nullopt) {
  return line(tx, "8000", amount, AccountClass::ProfitLoss, date, relation, std::move(ref));
}

// An empty list gives {}, which is how the cases write a transaction without VAT accounts.
std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) out += (out.empty() ? "" : ",") + v;
  return "{" + out + "}";
}

// One line of text per finding, sorted: the order across transactions is not fixed.
std::vector<std::string> described(const std::vector<AnomalyFinding>& findings) {
  // The text holds every detail that the cases compare, in a fixed layout per kind. A kind without
  // a branch here would print as its id and name only, so its details would go unchecked.
  std::vector<std::string> out;
  for (const AnomalyFinding& f : findings) {
    std::string text = std::to_string(f.transaction_id) + " " + std::string(f.kind_name()) + " ";
    if (const auto* d = std::get_if<AmountOutlier>(&f.detail)) {
      text += d->account_id + " " + d->amount.to_string() + " [" + d->typical_low.to_string() + ", " +
              d->typical_high.to_string() + "]";
    } else if (const auto* d = std::get_if<AccountVatCombo>(&f.detail)) {
      text += d->account_id + " " + joined(d->vat_accounts) + " usual " + joined(d->usual_vat_accounts);
    } else if (const auto* d = std::get_if<DuplicateInvoice>(&f.detail)) {
      text += d->relation_id + " " + d->invoice_ref + " other " + std::to_string(d->other_transaction_id);
    } else if (const auto* d = std::get_if<PossibleDuplicate>(&f.detail)) {
      text += d->relation_id + " " + d->amount.to_string() + " other " + std::to_string(d->other_transaction_id) +
              " days " + std::to_string(d->days_apart);
    }
    out.push_back(text);
  }
  // Expected lists must be in text order, not in order of id or kind: "50 account_vat_combo" comes
  // before "50 amount_outlier", although the detector gives the outlier first.
  std::sort(out.begin(), out.end());
  return out;
}

// History transactions 1..n, one profit-and-loss line each on account 8000.
std::vector<AnomalyLine> history_amounts(const std::vector<std::string>& amounts) {
  // The lines carry no relation, so these transactions take no part in either duplicate rule.
  std::vector<AnomalyLine> lines;
  std::int64_t tx = 0;
  for (const std::string& amount : amounts) lines.push_back(line(++tx, "8000", amount));
  return lines;
}
// Just enough amounts for bounds: without the last one, as in eleven below, no outlier is
// reported. They are spread evenly, which keeps the median absolute deviation above zero.
const std::vector<std::string> kTwelve = {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100", "110", "120"};

struct Case {
  std::string name;
  std::vector<AnomalyLine> lines;
  Targets targets;
  std::vector<std::string> expected;
};

// Puts base before the lines of each case. The loop takes each Case by value because it changes
// the lines and then moves the case out, while the caller's list is const.
std::vector<Case> with(std::vector<AnomalyLine> base, const std::vector<Case>& cases) {
  std::vector<Case> out;
  for (Case c : cases) {
    c.lines.insert(c.lines.begin(), base.begin(), base.end());
    out.push_back(std::move(c));
  }
  return out;
}

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Compares the whole list, so a finding of another kind that a case sets off by accident fails
    // it too. An empty expected list means that no rule may report anything.
    EXPECT_EQ(described(detect_journal_anomalies(c.lines, c.targets)), c.expected) << c.name;
  }
}

// An empty list has median 0, and an even count takes the mean of the middle two: (2 + 4) / 2 = 3.
// Deviations keep the order of the input: 1, 5, 3 around 3 give 2, 2, 0.
TEST(AnomalyDetector, MedianAndDeviations) {
  auto decimals = [](std::vector<std::string> texts) {
    std::vector<Decimal> out;
    for (const auto& t : texts) out.push_back(Decimal::parse(t));
    return out;
  };
  EXPECT_EQ(median_decimal({}), Decimal(0));
  EXPECT_EQ(median_decimal(decimals({"1", "2.5", "7"})), Decimal::parse("2.5"));
  EXPECT_EQ(median_decimal(decimals({"1", "2", "4", "9"})), Decimal::parse("3"));
  EXPECT_EQ(absolute_deviations(decimals({"1", "5", "3"}), Decimal(3)), decimals({"2", "2", "0"}));
}

TEST(AnomalyDetector, AmountOutliers) {
  // The median of 10 to 120 is (60 + 70) / 2 = 65. The distances from it run from 5 to 55 in
  // pairs, with median (25 + 35) / 2 = 30. The bounds lie 177.912 on either side of 65, which is
  // 5.9304 times 30. An amount must pass a bound to be reported: 243 does, 242.912 does not.
  const std::string bounds = "[-112.9120, 242.9120]";
  run(with(history_amounts(kTwelve),
           {
               {"above the upper bound", {line(100, "8000", "243")}, {100}, {"100 amount_outlier 8000 243 " + bounds}},
               {"on the bound", {line(100, "8000", "242.912")}, {100}, {}},
               {"inside", {line(100, "8000", "0")}, {100}, {}},
               {"another account has no history", {line(100, "8100", "5000")}, {100}, {}},
               {"a VAT line is never an outlier", {line(100, "8000", "5000", AccountClass::Vat)}, {100}, {}},
               {"a balance line neither", {line(100, "8000", "5000", AccountClass::Other)}, {100}, {}},
               {"two outlying lines give one finding with the first amount",
                {line(100, "8000", "900"), line(100, "8000", "800")},
                {100},
                {"100 amount_outlier 8000 900 " + bounds}},
               {"not a target", {line(100, "8000", "5000")}, {7}, {}},
           }));
  std::vector<std::string> eleven(kTwelve.begin(), kTwelve.end() - 1);
  // The middle two of these twelve are both 50, and seven of the distances from 50 are 0, so the
  // median distance is 0 as well. Without spread there is no scale for an outlier, and even 5000
  // passes.
  std::vector<std::string> mostly_equal = {"50", "50", "50", "50", "50", "50", "50", "1", "2", "3", "4", "5"};
  run({
      {"eleven history amounts give no bounds", [&] {
         auto l = history_amounts(eleven);
         l.push_back(line(100, "8000", "5000"));
         return l;
       }(), {100}, {}},
      {"a zero median absolute deviation gives no bounds", [&] {
         auto l = history_amounts(mostly_equal);
         l.push_back(line(100, "8000", "5000"));
         return l;
       }(), {100}, {}},
      {"VAT history does not count", [&] {
         auto l = history_amounts(kTwelve);
         // The same twelve amounts that give bounds elsewhere are turned into VAT lines, which
         // leaves account 8000 without profit-and-loss history.
         for (auto& h : l) h.account_class = AccountClass::Vat;
         l.push_back(line(100, "8000", "5000"));
         return l;
       }(), {100}, {}},
  });
}

// n history transactions with revenue on 8000 and VAT on 1600.
std::vector<AnomalyLine> vat_history(int n) {
  // The equal amounts of 100 on account 8000 cannot set off the outlier rule, so a case built on
  // this history shows the VAT rule alone.
  std::vector<AnomalyLine> lines;
  for (int tx = 1; tx <= n; ++tx) {
    lines.push_back(line(tx, "8000", "100"));
    lines.push_back(line(tx, "1600", "21", AccountClass::Vat));
  }
  return lines;
}

TEST(AnomalyDetector, AccountVatCombinations) {
  // The VAT accounts stand in descending order here, but the finding lists them as {1600,1610}.
  // They are compared as a set: neither order nor a second line on 1600 makes a combination new.
  const std::vector<AnomalyLine> new_set = {line(100, "8000", "100"), line(100, "1610", "9", AccountClass::Vat),
                                            line(100, "1600", "9", AccountClass::Vat)};
  run(with(vat_history(8),
           {
               {"a set never seen", new_set, {100}, {"100 account_vat_combo 8000 {1600,1610} usual {1600}"}},
               {"no VAT lines is the empty set", {line(100, "8000", "100")}, {100},
                {"100 account_vat_combo 8000 {} usual {1600}"}},
               {"the usual set, repeated", {line(100, "8000", "100"), line(100, "1600", "1", AccountClass::Vat),
                line(100, "1600", "2", AccountClass::Vat)}, {100}, {}},
               {"an account without history", {line(100, "8100", "100")}, {100}, {}},
           }));
  // The boundary lies between these two calls: eight history transactions on the account let the
  // unseen set be reported, seven do not.
  run(with(vat_history(7), {{"seven history transactions are not enough", new_set, {100}, {}}}));
}

// Two transactions match when they share a relation and a reference, the latter trimmed and
// lower-cased, which is also how the finding prints it. With 5, 3 and 9 sharing X, 9 names 3, the
// lowest, while 3 names 5 because it cannot name itself. Transaction 5 is named although it is no
// target. Cases that match on neither relation nor reference also keep clear of the amount rule,
// by other relations, no relation or different sums.
TEST(AnomalyDetector, DuplicateInvoices) {
  run({
      {"references equal after trimming and lower-casing",
       {sale(1, "R1", "100", "2024-01-01", "INV-1 "), sale(2, "R1", "250", "2024-03-01", "inv-1")},
       {2},
       {"2 duplicate_invoice R1 inv-1 other 1"}},
      {"both targets name each other",
       {sale(1, "R1", "100", "2024-01-01", "A7"), sale(2, "R1", "250", "2024-03-01", "a7")},
       {1, 2},
       {"1 duplicate_invoice R1 a7 other 2", "2 duplicate_invoice R1 a7 other 1"}},
      {"three sharing a reference: the lowest other id",
       {sale(5, "R1", "1", "2024-01-01", "X"), sale(3, "R1", "2", "2024-01-01", "X"), sale(9, "R1", "3", "2024-01-01", "X")},
       {9, 3},
       {"3 duplicate_invoice R1 x other 5", "9 duplicate_invoice R1 x other 3"}},
      {"another relation is no duplicate",
       {sale(1, "R1", "100", "2024-01-01", "INV-1"), sale(2, "R2", "100", "2024-01-01", "INV-1")}, {1, 2}, {}},
      {"a blank reference is none",
       {sale(1, "R1", "100", "2024-01-01", " "), sale(2, "R1", "300", "2024-06-01", "")}, {1, 2}, {}},
      {"no relation, no duplicate",
       {line(1, "8000", "100", AccountClass::ProfitLoss, "2024-01-01", std::nullopt, "X"),
        line(2, "8000", "100", AccountClass::ProfitLoss, "2024-01-01", std::nullopt, "X")},
       {1, 2}, {}},
  });
}

// The lines of a transaction are summed first, so 60 and 40.0 match a single 100. The pair must
// share a relation and a sum other than zero and lie at most ten days apart: 1 to 11 March counts,
// 1 to 12 March does not. Two references, even different ones, rule the pair out. In the last case
// 1 is already reported as a duplicate invoice of 3, so only 2 reports the match between 1 and 2.
TEST(AnomalyDetector, PossibleDuplicates) {
  run({
      {"ten days apart", {sale(1, "R1", "100.00", "2024-03-01"), sale(2, "R1", "100.00", "2024-03-11")}, {1, 2},
       {"1 possible_duplicate R1 100.00 other 2 days 10", "2 possible_duplicate R1 100.00 other 1 days 10"}},
      {"eleven days apart", {sale(1, "R1", "100.00", "2024-03-01"), sale(2, "R1", "100.00", "2024-03-12")}, {1, 2}, {}},
      {"the same day, one a target", {sale(1, "R1", "100", "2024-03-01"), sale(2, "R1", "100", "2024-03-01")}, {2},
       {"2 possible_duplicate R1 100 other 1 days 0"}},
      {"lines summed, sums compared as numbers",
       {sale(1, "R1", "60", "2024-03-01"), sale(1, "R1", "40.0", "2024-03-01"), sale(2, "R1", "100", "2024-03-04")},
       {2}, {"2 possible_duplicate R1 100 other 1 days 3"}},
      {"other amounts", {sale(1, "R1", "100", "2024-03-01"), sale(2, "R1", "100.01", "2024-03-01")}, {1, 2}, {}},
      {"zero sums take no part", {sale(1, "R1", "0", "2024-03-01"), sale(2, "R1", "0.00", "2024-03-01")}, {1, 2}, {}},
      {"both with a reference is the invoice rule's case",
       {sale(1, "R1", "100", "2024-03-01", "A"), sale(2, "R1", "100", "2024-03-02", "B")}, {1, 2}, {}},
      {"a duplicate invoice leaves only the other",
       {sale(1, "R1", "100", "2024-03-01", "A"), sale(2, "R1", "100", "2024-03-02"), sale(3, "R1", "7", "2024-05-01", "a")},
       {1, 2},
       {"1 duplicate_invoice R1 a other 3", "2 possible_duplicate R1 100 other 1 days 1"}},
  });
}

// History that would give every kind, with one target transaction that shows them all.
std::vector<AnomalyLine> every_kind() {
  // Transactions 50 and 51 share a relation and a reference apart from case, and 52 and 53 share a
  // relation and a sum one day apart. Only 50 has a VAT line, against a history without any.
  std::vector<AnomalyLine> lines = history_amounts(kTwelve);  // 1..12, no VAT lines
  lines.push_back(sale(50, "R1", "5000", "2024-03-01", "INV-9"));
  lines.push_back(line(50, "1610", "1050", AccountClass::Vat));
  lines.push_back(sale(51, "R1", "5000", "2024-03-03", "inv-9"));
  lines.push_back(sale(52, "R2", "70", "2024-03-05"));
  lines.push_back(sale(53, "R2", "70", "2024-03-06"));
  return lines;
}

TEST(AnomalyDetector, TargetsDecideWhatIsReported) {
  EXPECT_TRUE(detect_journal_anomalies(every_kind(), {}).empty());
  // With 50 and 52 as targets, the history on account 8000 is 10 to 120 plus 5000 from 51 and 70
  // from 53. The median moves from 65 to 70 and the median distance stays 30, so the bounds shift
  // by 5. The 5000 of 50 itself is left out, as a target is not part of its own yardstick.
  EXPECT_EQ(described(detect_journal_anomalies(every_kind(), {50, 52})),
            (std::vector<std::string>{"50 account_vat_combo 8000 {1610} usual {}",
                                      "50 amount_outlier 8000 5000 [-107.9120, 247.9120]",
                                      "50 duplicate_invoice R1 inv-9 other 51",
                                      "52 possible_duplicate R2 70 other 53 days 1"}));
  // With every transaction a target no history is left, so the outlier and VAT rules have nothing
  // to measure by. The duplicate rules still work among the targets, and each side of both pairs
  // reports the other.
  Targets all;
  for (const AnomalyLine& l : every_kind()) all.insert(l.transaction_id);
  std::vector<std::string> kinds;
  for (const AnomalyFinding& f : detect_journal_anomalies(every_kind(), all)) kinds.emplace_back(f.kind_name());
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"duplicate_invoice", "duplicate_invoice", "possible_duplicate",
                                             "possible_duplicate"}));
}

// This test reads the findings directly, since described sorts them and would hide the order in
// which the detector returns the kinds.
TEST(AnomalyDetector, KindOrderWithinATransaction) {
  const auto found = detect_journal_anomalies(every_kind(), {50});
  std::vector<std::string> kinds;
  for (const AnomalyFinding& f : found) kinds.emplace_back(f.kind_name());
  EXPECT_EQ(kinds, (std::vector<std::string>{"amount_outlier", "account_vat_combo", "duplicate_invoice"}));
}

}  // namespace
}  // namespace brevanto::anomalies
