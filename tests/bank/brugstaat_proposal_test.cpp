// The entries proposed from the account rows of a bridge statement: lines, the closing line on
// the counter account, the warnings, the defaults of the settings and the column overrides.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "bank/brugstaat/proposal.h"

namespace brevanto::brugstaat {
namespace {

// A null text stands for an empty cell and gives no amount, which is distinct from an amount of
// zero.
OptAmount amount(const char* text) { return text ? OptAmount(core::Decimal::parse(text)) : std::nullopt; }

// Rows with a vjp amount and a jaarrekening amount each; columns: vjp 3, jaarrekening 4.
BrugstaatDetection detection(const std::vector<std::tuple<const char*, const char*, const char*>>& rows) {
  // The mapping runs account, interne, correctie, vjp, jaarrekening, header row. The correctie
  // column is left out, so a correction entry appears only in tests that set that column or
  // override it.
  BrugstaatDetection d;
  d.columns = {0, std::nullopt, std::nullopt, 3, 4, 1};
  for (const auto& [account, vjp, jaarrekening] : rows) {
    d.rows.push_back({1, account, "Rek " + std::string(account), {}, {}, amount(vjp), amount(jaarrekening)});
  }
  return d;
}

ProposalConfig config(std::int32_t year = 2023) {
  ProposalConfig c;
  c.fiscal_year = year;
  return c;
}

// "account D|C amount" per line, entries separated by " / ".
std::string lines_of(const Proposal& p) {
  // A line without a debit is read as a credit, so the proposal must fill one of the two. Amounts
  // print in their own number of decimals, which is why 10.5 and 10.50 differ in the expected
  // texts.
  std::string out;
  for (const ProposedEntry& e : p.entries) {
    if (!out.empty()) out += " / ";
    out += e.journal_id + " " + e.date + ":";
    for (const ProposedLine& l : e.lines) {
      out += " " + l.account_id + (l.debit ? " D" + l.debit->to_string() : " C" + l.credit->to_string());
    }
  }
  return out;
}

TEST(BrugstaatProposal, ClosesAnUnbalancedColumnOnTheCounterAccount) {
  struct Case {
    std::vector<std::tuple<const char*, const char*, const char*>> rows;
    std::string lines;
    std::vector<std::string> warnings;
  };
  // A positive amount is a debit and a negative one a credit. The closing line takes the remainder
  // on the other side: 1000.00 - 750.00 leaves 250.00, booked as a credit on 99998. If 99998
  // already has a row, no line is added and the warning asks to look at the source. 10.5 against
  // -10.50 balances despite the different decimals, rows of zero or without an amount give no
  // line, and a column with no other rows gives no entry.
  const Case cases[] = {
      {{{"0100", "1000.00", nullptr}, {"1300", "-750.00", nullptr}},
       "MEMO 2023-12-31: 0100 D1000.00 1300 C750.00 99998 C250.00",
       {"Kolom 'vjp's' had een delta van 250.00; automatisch sluitpost toegevoegd op 99998."}},
      {{{"0100", "-1000.00", nullptr}, {"1300", "750.00", nullptr}},
       "MEMO 2023-12-31: 0100 C1000.00 1300 D750.00 99998 D250.00",
       {"Kolom 'vjp's' had een delta van -250.00; automatisch sluitpost toegevoegd op 99998."}},
      {{{"0100", "1000.00", nullptr}, {"99998", "-750.00", nullptr}},
       "MEMO 2023-12-31: 0100 D1000.00 99998 C750.00",
       {"Kolom 'vjp's' is niet in balans (delta: 250.00) ondanks dat sluitrekening 99998 al voorkomt — controleer de "
        "bron."}},
      {{{"0100", "10.5", nullptr}, {"1300", "-10.50", nullptr}, {"1400", "0", nullptr}, {"1500", nullptr, nullptr}},
       "MEMO 2023-12-31: 0100 D10.5 1300 C10.50",
       {}},
      {{{"0100", "0.00", nullptr}, {"1300", nullptr, nullptr}}, "", {}},
  };
  for (const Case& c : cases) {
    const Proposal p = build_brugstaat_proposal(detection(c.rows), config());
    EXPECT_EQ(lines_of(p), c.lines);
    EXPECT_EQ(p.warnings, c.warnings);
  }
}

// A single row cannot balance, so both entries get a closing line and a warning. The correction
// entry is dated the first day of the year and closes on 99997, the year-end entry closes on
// 99998.
TEST(BrugstaatProposal, EntryTextsAndTheDetectionWarningsFirst) {
  BrugstaatDetection d = detection({{"0100", "5", "7"}});
  // The column says that a correction exists, the row's own field holds its amount; both are set
  // to agree with jaarrekening.
  d.columns.correctie_begin_col = 4;  // the correction entry reads the same amounts as jaarrekening here
  d.rows[0].correctie_begin = amount("7");
  d.warnings = {"eerst"};
  const Proposal p = build_brugstaat_proposal(d, config(2024));
  ASSERT_EQ(p.entries.size(), 2u);
  EXPECT_EQ(p.entries[0].description, "Correctie beginbalans 2024");
  EXPECT_EQ(p.entries[0].date, "2024-01-01");
  EXPECT_EQ(p.entries[0].lines[0].description, "Correctie beginbalans 2024 (Rek 0100)");
  EXPECT_EQ(p.entries[0].lines[1].description, "Correctie beginbalans 2024 (sluitpost)");
  EXPECT_EQ(p.entries[0].lines[1].account_id, "99997");
  EXPECT_EQ(p.entries[1].description, "VJP's 2024");
  EXPECT_EQ(p.entries[1].lines[0].description, "VJP's 2024 (Rek 0100)");
  // Warnings are compared in order: those of the detection, then the correction's, then the
  // year-end entry's.
  EXPECT_EQ(p.warnings, (std::vector<std::string>{
                            "eerst",
                            "Kolom 'correctie beginbalans' had een delta van 7; automatisch sluitpost toegevoegd op 99997.",
                            "Kolom 'vjp's' had een delta van 5; automatisch sluitpost toegevoegd op 99998.",
                        }));
}

TEST(BrugstaatProposal, SettingsAndOverrides) {
  // The vjp column leaves 5 - 4 = 1 to close, while the jaarrekening column balances at 7 - 7, so
  // an entry made from the latter has no closing line.
  const BrugstaatDetection d = detection({{"0100", "5", "7"}, {"1300", "-4", "-7"}});
  struct Case {
    const char* name;
    ProposalConfig config;
    std::string lines;
  };
  // Blank and empty settings count as not given.
  ProposalConfig blanks = config();
  blanks.journal_id = "  ";
  blanks.tegen_rek_vjp = " ";
  blanks.date_vjp = "";
  // The leading blank in the journal and the day-first date come back unchanged: a setting that is
  // not blank is neither trimmed nor reformatted.
  ProposalConfig given = config();
  given.journal_id = " CORR";
  given.tegen_rek_vjp = "8888";
  given.date_vjp = "31-12-2023";
  ProposalConfig no_vjp = config();
  no_vjp.include_vjp = false;
  // Column 4 is the jaarrekening column of the detection, so the override makes a correction entry
  // although no correctie column was detected.
  ProposalConfig from_jaarrekening = config();
  from_jaarrekening.correctie_col_override = 4;
  // An override replaces the detected column even when it matches none: the vjp entry disappears
  // too, with no fallback to column 3.
  ProposalConfig unknown_columns = config();
  unknown_columns.correctie_col_override = 2;
  unknown_columns.vjp_col_override = 9;
  // Copied from the settings with the override, to show that switching the entry off outweighs
  // naming a column for it.
  ProposalConfig no_correctie = from_jaarrekening;
  no_correctie.include_correctie = false;
  const Case cases[] = {
      {"blanks take the defaults", blanks, "MEMO 2023-12-31: 0100 D5 1300 C4 99998 C1"},
      {"values are used as given", given, " CORR 31-12-2023: 0100 D5 1300 C4 8888 C1"},
      {"no year-end entry", no_vjp, ""},
      {"correction from the jaarrekening column", from_jaarrekening,
       "MEMO 2023-01-01: 0100 D7 1300 C7 / MEMO 2023-12-31: 0100 D5 1300 C4 99998 C1"},
      {"columns of no class", unknown_columns, ""},
      {"no correction entry", no_correctie, "MEMO 2023-12-31: 0100 D5 1300 C4 99998 C1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(build_brugstaat_proposal(d, c.config)), c.lines) << c.name;
  }
}

}  // namespace
}  // namespace brevanto::brugstaat
