// Proposed bookings of integration drafts: the stored form (member order, left-out
// members, decimal scales), its reading, and how a proposal becomes transaction lines,
// refusing every line whose amount would otherwise be dropped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "integrations/suggested_booking_wire.h"

namespace brevanto::integrations {
namespace {

using json::read_stored;
using json::JsonError;
using json::to_json;
using json::read_body;

using core::Decimal;

// A balanced payment: the debits 96.80 and 3.200 equal the credit of 100.00. The description
// contains quotes so that escaping is tested, and 3.200 has a spare zero so that a lost scale
// shows.
SuggestedBooking payment() {
  SuggestedBooking b;
  b.date = "2024-03-01";
  b.description = "Mollie tr_7 \"Bakkerij\"";
  b.lines = {
      {"1020", Decimal::parse("96.80"), Decimal::parse("0"), "Ontvangst", std::nullopt, std::nullopt},
      {"4310", Decimal::parse("3.200"), Decimal::parse("0"), "Kosten", std::nullopt, std::nullopt},
      {"1300", Decimal::parse("0"), Decimal::parse("100.00"), "Factuur 7", "R1", "2024-007"},
  };
  return b;
}

// Amounts are written as strings with their scale kept. The relation and matched transaction are
// left out when absent, not written as null, whereas issues is written even when empty.
const std::string kPaymentText =
    R"({"date":"2024-03-01","description":"Mollie tr_7 \"Bakkerij\"","lines":[)"
    R"({"account_id":"1020","debit":"96.80","credit":"0","description":"Ontvangst"},)"
    R"({"account_id":"4310","debit":"3.200","credit":"0","description":"Kosten"},)"
    R"({"account_id":"1300","debit":"0","credit":"100.00","description":"Factuur 7","relation_id":"R1",)"
    R"("matched_transaction_id":"2024-007"}],"issues":[]})";

TEST(SuggestedBooking, StoredFormAndRoundTrip) {
  EXPECT_EQ(to_json(payment()), kPaymentText);
  const auto back = read_stored<SuggestedBooking>(kPaymentText);
  EXPECT_EQ(back, payment());
  EXPECT_EQ(to_json(back), kPaymentText);  // scales too: == on decimals is numeric

  // A proposal that could not be completed still has the full shape, with an empty description and
  // an empty list of lines next to its issues.
  SuggestedBooking missing;
  missing.date = "2024-03-01";
  missing.issues = {std::string(kIssueBankMollieMissing), std::string(kIssueRevenueMissing)};
  EXPECT_EQ(to_json(missing),
            R"({"date":"2024-03-01","description":"","lines":[],"issues":["integrations.draft.issue.bank_mollie_missing",)"
            R"("integrations.draft.issue.revenue_missing"]})");
  EXPECT_EQ(read_stored<SuggestedBooking>(to_json(missing)), missing);
}

TEST(SuggestedBooking, Reading) {
  // This line is 68 bytes long and the text that booking puts before it is 48, which helps in
  // checking the column numbers below.
  const std::string line = R"({"account_id":"1020","debit":"12.50","credit":"0","description":"d"})";
  // The tail replaces everything after the closing bracket of lines, so a case can drop, repeat or
  // spoil the issues member.
  auto booking = [](const std::string& lines, const std::string& tail = R"(,"issues":[]})") {
    return R"({"date":"2024-03-01","description":"x","lines":[)" + lines + "]" + tail;
  };
  struct Case {
    std::string text;
    std::string result;  // written back, or the refusal
  };
  // Member order is free, unknown members are skipped and a null relation counts as absent;
  // "1.25e2" is written back as 125. Amounts must be strings. Columns show where reading stopped:
  // without issues, 48 + 68 bytes plus the closing bracket and brace make 118. A struct may also
  // come as an array by position, but then it needs every element, the optional ones included.
  const std::vector<Case> cases = {
      {booking(line), booking(line)},
      {booking(R"({"debit":"1.25e2","credit":"0","description":"d","account_id":"1020","relation_id":null,"x":{}})"),
       booking(R"({"account_id":"1020","debit":"125","credit":"0","description":"d"})")},
      {R"({"issues":[],"lines":[],"x":[1],"description":"x","date":"2024-03-01"})",
       R"({"date":"2024-03-01","description":"x","lines":[],"issues":[]})"},
      {booking(line, "}"), "missing field `issues` at line 1 column 118"},
      {booking(R"({"account_id":"1020","debit":12.5,"credit":"0","description":"d"})"),
       "invalid type: floating point `12.5`, expected a Decimal type representing a fixed-point number at line 1 "
       "column 81"},
      {booking(R"({"account_id":"1020","debit":"12,5","credit":"0","description":"d"})"),
       "invalid value: string \"12,5\", expected a Decimal type representing a fixed-point number at line 1 "
       "column 83"},
      {booking(R"({"account_id":"1020","debit":"1","credit":"0","description":"d","matched_transaction_id":7})"),
       "invalid type: integer `7`, expected a string at line 1 column 138"},
      {booking(R"({"account_id":"1020","debit":"1","description":"d"})"),
       "missing field `credit` at line 1 column 99"},
      {booking(line, R"(,"issues":[],"issues":[]})"), "duplicate field `issues` at line 1 column 138"},
      {booking(line) + R"({"date":"2024-03-02"})", "trailing characters at line 1 column 131"},
      {booking(line, R"(,"issues":[5]})"), "invalid type: integer `5`, expected a string at line 1 column 129"},
      {R"(["2024-03-01","x",[]])",
       "invalid length 3, expected struct SuggestedBooking with 4 elements at line 1 column 21"},
      {R"(["2024-03-01","x",[["1020","1","0","d"]],[]])",
       "invalid length 4, expected struct SuggestedLine with 6 elements at line 1 column 39"},
      {R"(["2024-03-01","x",[["1020","1","0","d",null,"F1"]],[]])",
       R"({"date":"2024-03-01","description":"x","lines":[{"account_id":"1020","debit":"1","credit":"0",)"
       R"("description":"d","matched_transaction_id":"F1"}],"issues":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The written-back text and the refusal message are compared with the same member, so a text
    // accepted where a refusal is expected fails, and the other way round.
    try {
      EXPECT_EQ(to_json(read_stored<SuggestedBooking>(c.text)), c.result);
    } catch (const JsonError& e) {
      EXPECT_EQ(e.message, c.result);
    }
  }
  // Within the draft editing request, the same refusal carries the member path.
  try {
    // read_body is used here in place of read_stored; the input is the same number-for-amount case
    // as in the table.
    read_body<SuggestedBooking>(booking(R"({"account_id":"1020","debit":12.5,"credit":"0","description":"d"})"));
    ADD_FAILURE() << "read";
  } catch (const JsonError& e) {
    // Only the start is compared: the path, with lines counted from zero, and then the familiar
    // message.
    EXPECT_TRUE(e.message.starts_with("lines[0].debit: invalid type: floating point `12.5`")) << e.message;
  }
}

// The outcome of the confirmation's steps, as text.
std::string confirmation(const std::optional<std::string>& stored) {
  try {
    const auto entry = suggestion_entry(bookable_suggestion(stored_suggestion(stored)));
    std::string out = entry.date.to_string();
    for (const auto& l : entry.lines) {
      // Absent references show as "-", and " base" is added only if a base amount is set. No
      // expected result contains it, so lines made from a proposal must leave the base amount
      // empty.
      out += " | " + std::to_string(l.line_nr) + " " + l.account_id + " " +
             (l.debit_credit == core::DebitCredit::Debit ? "D " : "C ") + l.amount.to_string() + " " +
             l.effective_date.to_string() + " " + l.description + " rel=" + l.relation_id.value_or("-") +
             " doc=" + l.doc_ref.value_or("-") + " inv=" + l.invoice_ref.value_or("-") +
             (l.base_amount ? " base" : "");
    }
    return out;
  } catch (const core::DomainError& e) {
    return std::string(core::to_string(e.kind())) + ": " + e.text();
  }
}

TEST(SuggestedBooking, ConfirmationTurnsLinesIntoTransactionLines) {
  // Issues and date can be replaced separately, so a case can spoil one of them while its line
  // stays valid.
  auto stored = [](const std::string& lines, const std::string& issues = "[]", const std::string& date = "2024-03-01") {
    return R"({"date":")" + date + R"(","description":"x","lines":[)" + lines + R"(],"issues":)" + issues + "}";
  };
  // Both amounts are inserted as text, which allows negative values and extra decimals to reach
  // the checks.
  auto line = [](const char* debit, const char* credit) {
    return std::string(R"({"account_id":"1300","debit":")") + debit + R"(","credit":")" + credit +
           R"(","description":"d"})";
  };
  struct Case {
    std::optional<std::string> stored;
    std::string result;
  };
  // The side with an amount decides debit or credit, lines are numbered from 1, and the matched
  // transaction id fills both the document and invoice reference. 3.200 passes as 3.20 because
  // only zeros are dropped, while 12.505 is refused. Absent, unreadable and cut-off texts share
  // one message. For 5 and -5 the negative amount is reported, not the two sides. One bad line
  // refuses the whole proposal, and the field path counts lines from 0.
  const std::vector<Case> cases = {
      {to_json(payment()),
       "2024-03-01 | 1 1020 D 96.80 2024-03-01 Ontvangst rel=- doc=- inv=- | 2 4310 D 3.20 2024-03-01 Kosten rel=- "
       "doc=- inv=- | 3 1300 C 100.00 2024-03-01 Factuur 7 rel=R1 doc=2024-007 inv=2024-007"},
      {std::nullopt, "Validation: no valid booking suggestion"},
      {"not json", "Validation: no valid booking suggestion"},
      {stored(line("1", "0")).substr(0, 90), "Validation: no valid booking suggestion"},
      {stored(line("1", "0"), R"(["integrations.draft.issue.bank_mollie_missing","integrations.draft.issue.revenue_missing"])"),
       "Validation: suggestion has unresolved issues: integrations.draft.issue.bank_mollie_missing, "
       "integrations.draft.issue.revenue_missing"},
      {stored(line("1", "0"), "[]", "2024-02-30"), "Validation: invalid date 2024-02-30"},
      {stored(line("1", "0"), "[]", "01-03-2024"), "Validation: invalid date 01-03-2024"},
      {stored(line("0.00", "0")), "Validation: zero-amount line"},
      // Neither amount may be lost: a two-sided or negative line is refused as a whole.
      {stored(line("10.00", "4.00")), "Validation: line with both debit and credit"},
      {stored(line("-5", "0")), "Validation: negative-amount line"},
      {stored(line("0", "-5")), "Validation: negative-amount line"},
      {stored(line("5", "-5")), "Validation: negative-amount line"},
      {stored(line("0", "7.5") + "," + line("0", "0")), "Validation: zero-amount line"},
      // The books keep cents: a proposal with more is refused, not rounded.
      {stored(line("12.505", "0")), "Validation: error.amount.too_many_decimals|field=lines[0].debit&max=2"},
      {stored(line("0", "7.5") + "," + line("0", "0.001")),
       "Validation: error.amount.too_many_decimals|field=lines[1].credit&max=2"},
  };
  for (const auto& c : cases) {
    // A stored value can be absent, so the trace prints (NULL) for it to tell it apart from an
    // empty text.
    SCOPED_TRACE(c.stored.value_or("(NULL)"));
    EXPECT_EQ(confirmation(c.stored), c.result);
  }
}

}  // namespace
}  // namespace brevanto::integrations
