// The proposals of the statement upload, one CSV line per case: relations by IBAN and by name,
// template patterns, open invoices with the account that settles them, and match rules with
// their order, bounds and confidence; a word of a wrapped description is no name to match.

#include <gtest/gtest.h>

#include "bank_stack.h"
#include "ledger/journals.h"

namespace brevanto::testing {
namespace {

class BankMatcher : public BankStack {
 protected:
  BankMatcher() {
    add_accounts({"1300", "1600", "12000"});  // 12000: the suspense account
    ledger::create_journal(db.storage, {"acme", "OPEN", "Opening", core::JournalType::Opening});
    add_relation("R0", "");  // a nameless relation never matches by name
    add_relation("R1", "Bakker BV", {"NL01BANK0000000001"});
    add_relation("R2", "Ölhandel Müller");
    add_relation("R4", "Jansen");
    add_relation("R5", "Vos");
    add_invoice_line("R4", "J-1", "1300", "Debit", "150.00");
    add_invoice_line("R4", "J-2", "1300", "Debit", "150.00");
    add_invoice_line("R4", "J-3", "1300", "Debit", "80.00");
    // Not open: opening entries, and an invoice paid but for half a cent.
    add_invoice_line("R4", "J-8", "1300", "Debit", "80.00", 0);
    add_invoice_line("R4", "J-9", "1300", "Debit", "80.00", 1, "OPEN");
    add_invoice_line("R4", "J-7", "1300", "Debit", "80.00");
    add_invoice_line("R4", "J-7", "1300", "Credit", "79.995");
    add_invoice_line("R5", "V-1", "1600", "Credit", "200.00");
    add_invoice_line("R5", "V-2", "1600", "Credit", "300.00");
    add_template("T1", R"([{"account_id":"4500"},{"account_id":"1600"}])", std::nullopt, "ENERGIE", "R5");
    add_template("T2", R"({"account_id":"4999"})", std::nullopt, "zon");  // lines that are no array
    add_template("T3", R"([{"account_id":""}])", "NL55ZONN0000000001", std::nullopt);  // no account

    auto rule = [](const std::string& name, Json conditions, const std::string& account) {
      conditions["name"] = name;
      conditions["target_account_id"] = account;
      return conditions;
    };
    // Created before the rule of priority 10 that wins over it.
    add_bank_rule(rule("B", {{"priority", 20}, {"description_pattern", "%abonnement%"}}, "4700"));
    add_bank_rule(rule("A", {{"priority", 10}, {"description_pattern", "%abonnement%"}, {"confidence_override", "0.8"}},
                       "4600"));
    add_bank_rule(rule("C",
                       {{"counterparty_name_pattern", R"(^shell\s+\d+)"},
                        {"match_mode", "regex"},
                        {"direction", "debit"},
                        {"confidence_override", "veel"}},
                       "4010"));
    add_bank_rule(rule("D", {{"description_pattern", "huur%"}, {"amount_min", "100"}, {"amount_max", "100"},
                             {"direction", "credit"}},
                       "8100"));
    add_bank_rule(rule("E", {{"counterparty_iban_pattern", "NL%RABO%"}, {"confidence_override", "0.9"}}, "4200"));
    add_bank_rule(rule("F", {{"description_pattern", "Contributie"}, {"target_relation_id", "R4"},
                             {"confidence_override", "0.5"}},
                       "4900"));
    add_bank_rule(rule("G", {{"description_pattern", "%nooit%"}, {"enabled", false}}, "4990"));
  }
};

TEST_F(BankMatcher, ProposalsPerLine) {
  struct Case {
    std::string name, line, expected;  // "relation account invoice | reason"
    float confidence;
  };
  const std::vector<Case> cases = {
      {"IBAN of a relation", "50.00,Overboeking,Iemand,NL01BANK0000000001", "R1 12000 -", 0.9f},
      {"name in another case", "-20.00,Olie,ÖLHANDEL MÜLLER GMBH,", "R2 12000 -", 0.6f},
      {"template by name, with its relation", "-60.00,Stroom,Groene Energie BV,", "R5 4500 -", 0.7f},
      {"templates without an account", "-5.00,Zonnepanelen,Zon BV,NL55ZONN0000000001", "- 12000 -", 0.1f},
      // The invoice's own account, when the line pays it: money out for a supplier's
      // invoice, money in for a customer's.
      {"invoice by reference", "-300.00,Betaling v-2 dank,Vos,", "R5 1600 V-2 #9008 | Factuur V-2 in omschrijving",
       0.95f},
      {"invoice by amount", "80.00,Betaling,Jansen,", "R4 1300 J-3 #9002 | Exacte bedrag-match op factuur J-3", 0.85f},
      {"invoice of a customer, money out", "-80.00,Betaling,Jansen,",
       "R4 12000 J-3 #9002 | Exacte bedrag-match op factuur J-3", 0.85f},
      {"invoice of a supplier, money in", "300.00,Retour v-2,Vos,", "R5 12000 V-2 #9008 | Factuur V-2 in omschrijving",
       0.95f},
      {"invoice of a template's line", "-200.00,Energie v-1,Groene Energie BV,",
       "R5 4500 V-1 #9007 | Factuur V-1 in omschrijving", 0.95f},
      {"several invoices of the amount", "150.00,Betaling,Jansen,",
       "R4 12000 - | Meerdere openstaande posten met bedrag 150.00 \u2014 handmatig kiezen", 0.6f},
      {"like rule, lower priority number first", "-15.00,Maandelijks ABONNEMENT sport,Gym,", "- 4600 -", 0.8f},
      {"regex rule, confidence no number", "-45.00,Tanken,SHELL 1234,", "- 4010 -", 0.95f},
      {"regex rule of the other direction", "45.00,Terug,SHELL 1234,", "- 12000 -", 0.1f},
      {"amount on the bounds", "100.00,Huur maart,Huurder,", "- 8100 -", 0.95f},
      {"amount above the bound", "100.01,Huur april,Huurder,", "- 12000 -", 0.1f},
      {"amount on the bounds, other direction", "-100.00,Huur mei,Huurder,", "- 12000 -", 0.1f},
      {"like pattern on the IBAN", "-30.00,Rente,Bank,NL91RABO0123456789", "- 4200 -", 0.9f},
      {"IBAN relation over the rule's", "-25.00,Contributie,Club,NL01BANK0000000001", "R1 4900 -", 0.9f},
      {"disabled rule", "-1.00,nooit,,", "- 12000 -", 0.1f},
  };
  std::vector<std::string> rows;
  for (const Case& c : cases) rows.push_back("2024-03-01," + c.line);
  const Json entries = entries_of(upload_csv(rows));
  ASSERT_EQ(entries.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Json& e = entries[i];
    auto text = [&](const char* member) { return e[member].is_null() ? std::string("-") : e[member].get<std::string>(); };
    std::string got = text("matched_relation_id") + " " + text("matched_account_id") + " " +
                      e.value("matched_invoice_ref", "-");
    if (e.contains("matched_transaction_id")) got += " #" + std::to_string(e["matched_transaction_id"].get<std::int64_t>());
    if (e.contains("match_open_item_reason")) got += " | " + e["match_open_item_reason"].get<std::string>();
    EXPECT_EQ(got, cases[i].expected) << cases[i].name;
    EXPECT_EQ(e["match_confidence"].get<double>(), static_cast<double>(cases[i].confidence)) << cases[i].name;
  }
}

// ING's 2010 layout wraps a batch payment's description onto its last word ("POSTEN", items):
// that word names no one, so the relation it is a word of is not suggested. The relation is
// suggested where a line names it.
TEST_F(BankMatcher, TheWrappedWordOfABatchPaymentSuggestsNoRelation) {
  add_relation("R9", "Posten Norge AS");
  const Json entries = entries_of(upload(
      {{"ing.sta", ":20:P100612\r\n:25:NL69INGB0001234567\r\n:28C:1\r\n:60F:C100611EUR5000,00\r\n"
                   ":61:100612D1980,00NOV NONREF\r\n:86:VERZAMELBETALING BATCH-ID: 012345 TOTAAL 198\r\nPOSTEN\r\n"
                   ":61:100613D50,00NOV NONREF\r\n:86:/NAME/Posten Norge AS/REMI/Porto\r\n"
                   ":62F:C100613EUR2970,00\r\n"}}));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0]["counterparty_name"].is_null()) << entries[0];
  EXPECT_TRUE(entries[0]["matched_relation_id"].is_null()) << entries[0];
  EXPECT_EQ(entries[0]["match_confidence"].get<double>(), static_cast<double>(0.1f));
  EXPECT_EQ(entries[1]["matched_relation_id"], "R9");
  EXPECT_EQ(entries[1]["match_confidence"].get<double>(), static_cast<double>(0.6f));
}

// Money nothing explains is never proposed as revenue or cost: on the suspense account the
// setting names when the chart has it as a balance account, else on no account at all.
TEST_F(BankMatcher, AnUnmatchedLineWaitsOnTheSuspenseAccountOrOnNone) {
  add_accounts({"12900", "8000"});
  int day = 0;
  const auto proposed = [&](const std::string& suspense) {
    storage::set_setting(*db.storage.acquire(), "acme", "suspense_account", suspense);
    const Json entry = entries_of(upload_csv({"2024-04-0" + std::to_string(++day) + ",75.00,Storting,,"}))[0];
    return entry["matched_account_id"].is_null() ? std::string("-") : entry["matched_account_id"].get<std::string>();
  };
  EXPECT_EQ(proposed("12900"), "12900");
  EXPECT_EQ(proposed("8000"), "-");   // a revenue account takes no unknown money
  EXPECT_EQ(proposed("19999"), "-");  // nor one the chart lacks
  EXPECT_EQ(proposed(""), "-");
}

}  // namespace
}  // namespace brevanto::testing
