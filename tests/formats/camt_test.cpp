// A CAMT.053 statement read into its records, and one broken document per kind of failure.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/camt/model.h"
#include "formats/xml/record.h"

namespace brevanto::formats::camt {
namespace {

// The second balance is deliberately sparse: a proprietary type in place of a code, no currency
// attribute, no debit or credit indicator and no date, so it exercises the optional fields. The
// spaces around the owner's name test trimming, and the first transaction's agent sits in
// RltdAgts, not in RltdPties.
constexpr const char* kStatement = R"(<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02">
  <BkToCstmrStmt>
    <GrpHdr><MsgId>M1</MsgId></GrpHdr>
    <Stmt>
      <Id>S1</Id>
      <Acct>
        <Id><IBAN>NL91ABNA0417164300</IBAN></Id>
        <Ccy>EUR</Ccy>
        <Ownr><Nm> Bakkerij De Zon </Nm><PstlAdr><Ctry>NL</Ctry></PstlAdr></Ownr>
      </Acct>
      <Bal>
        <Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp>
        <Amt Ccy="EUR">1000.00</Amt>
        <CdtDbtInd>DBIT</CdtDbtInd>
        <Dt><Dt>2025-01-01</Dt></Dt>
      </Bal>
      <Bal>
        <Tp><CdOrPrtry><Prtry>XYZ</Prtry></CdOrPrtry></Tp>
        <Amt>12.50</Amt>
      </Bal>
      <Ntry>
        <Amt Ccy="EUR">250.00</Amt>
        <CdtDbtInd>CRDT</CdtDbtInd>
        <Sts>BOOK</Sts>
        <BookgDt><Dt>2025-01-02</Dt></BookgDt>
        <ValDt><Dt>2025-01-03</Dt></ValDt>
        <AcctSvcrRef>REF-1</AcctSvcrRef>
        <BkTxCd><Domn><Cd>PMNT</Cd><Fmly><Cd>RCDT</Cd></Fmly></Domn></BkTxCd>
        <NtryDtls>
          <TxDtls>
            <RltdPties>
              <Dbtr><Nm>Klant BV</Nm></Dbtr>
              <DbtrAcct><Id><IBAN>NL20INGB0001234567</IBAN></Id></DbtrAcct>
              <Cdtr><Nm>Bakkerij De Zon</Nm></Cdtr>
            </RltdPties>
            <RltdAgts><DbtrAgt><FinInstnId><BIC>IGNORED</BIC></FinInstnId></DbtrAgt></RltdAgts>
            <RmtInf><Ustrd>Factuur 2025-001</Ustrd><Strd><CdtrRefInf><Tp/><Ref>RF18539007547034</Ref></CdtrRefInf></Strd></RmtInf>
          </TxDtls>
          <TxDtls>
            <RltdPties><DbtrAgt><FinInstnId><BICFI>INGBNL2A</BICFI></FinInstnId></DbtrAgt></RltdPties>
          </TxDtls>
        </NtryDtls>
        <AddtlNtryInf>Overboeking</AddtlNtryInf>
      </Ntry>
    </Stmt>
  </BkToCstmrStmt>
</Document>)";

// ASSERT stands before each index or optional that the following lines rely on, because it ends
// the test there; EXPECT is enough for plain values, which can all be reported in one run.
TEST(CamtModel, ReadsACompleteStatement) {
  const CamtDocument document = read_camt_document(kStatement);
  ASSERT_EQ(document.bk_to_cstmr_stmt.stmt.size(), 1u);
  // The references s, e, first and second point into document, so it has to stay alive to the end
  // of the test.
  const CamtStatement& s = document.bk_to_cstmr_stmt.stmt[0];
  EXPECT_EQ(s.acct.id.iban, "NL91ABNA0417164300");
  EXPECT_EQ(s.acct.ccy, "EUR");
  ASSERT_TRUE(s.acct.ownr);
  // The source text is " Bakkerij De Zon "; the surrounding spaces are dropped while the inner
  // ones stay.
  EXPECT_EQ(s.acct.ownr->nm, "Bakkerij De Zon");

  ASSERT_EQ(s.bal.size(), 2u);
  EXPECT_EQ(s.bal[0].tp.cd_or_prtry.cd, "OPBD");
  EXPECT_EQ(s.bal[0].amt.ccy, "EUR");
  // Amounts are kept as text in this model, so the two decimals of 1000.00 survive and no rounding
  // can occur.
  EXPECT_EQ(s.bal[0].amt.value, "1000.00");
  EXPECT_EQ(s.bal[0].cdt_dbt_ind, "DBIT");
  // The type came as Prtry with XYZ. That value must not slip into cd, which stays empty instead
  // of holding a code the bank did not send.
  EXPECT_EQ(s.bal[1].tp.cd_or_prtry.cd, std::nullopt);
  EXPECT_EQ(s.bal[1].amt.ccy, std::nullopt);
  // The indicator may be absent on a balance, whereas an entry without one is refused, as the
  // table of refusals shows.
  EXPECT_EQ(s.bal[1].cdt_dbt_ind, std::nullopt);

  ASSERT_EQ(s.ntry.size(), 1u);
  const CamtEntry& e = s.ntry[0];
  EXPECT_EQ(e.amt.value, "250.00");
  EXPECT_EQ(e.cdt_dbt_ind, "CRDT");
  EXPECT_EQ(e.bookg_dt.dt, "2025-01-02");
  ASSERT_TRUE(e.val_dt);
  EXPECT_EQ(e.val_dt->dt, "2025-01-03");
  EXPECT_EQ(e.acct_svcr_ref, "REF-1");
  // The checks run from the outside in, and && stops at the first empty level, so no inner
  // optional is touched before its parent is known to be filled.
  ASSERT_TRUE(e.bk_tx_cd && e.bk_tx_cd->domn);
  EXPECT_EQ(e.bk_tx_cd->domn->cd, "PMNT");
  EXPECT_EQ(e.addtl_ntry_inf, "Overboeking");
  ASSERT_TRUE(e.ntry_dtls);
  // Both TxDtls belong to one entry and keep document order, which is what lets index 0 and 1
  // stand for the first and second block below.
  ASSERT_EQ(e.ntry_dtls->tx_dtls.size(), 2u);
  const CamtTransactionDetails& first = e.ntry_dtls->tx_dtls[0];
  ASSERT_TRUE(first.rltd_pties && first.rltd_pties->dbtr && first.rltd_pties->cdtr && first.rltd_pties->dbtr_acct);
  EXPECT_EQ(first.rltd_pties->dbtr->nm, "Klant BV");
  EXPECT_EQ(first.rltd_pties->cdtr->nm, "Bakkerij De Zon");
  EXPECT_EQ(first.rltd_pties->dbtr_acct->id->iban, "NL20INGB0001234567");
  EXPECT_FALSE(first.rltd_pties->dbtr_agt);  // an agent outside the related parties is not read
  ASSERT_TRUE(first.rmt_inf && first.rmt_inf->strd && first.rmt_inf->strd->cdtr_ref_inf);
  // Unstructured remittance text is a list even when there is one line, while the structured
  // reference next to it is a single optional record.
  ASSERT_EQ(first.rmt_inf->ustrd.size(), 1u);
  EXPECT_EQ(first.rmt_inf->ustrd[0].value, "Factuur 2025-001");
  EXPECT_EQ(first.rmt_inf->strd->cdtr_ref_inf->ref, "RF18539007547034");
  const CamtTransactionDetails& second = e.ntry_dtls->tx_dtls[1];
  ASSERT_TRUE(second.rltd_pties && second.rltd_pties->dbtr_agt && second.rltd_pties->dbtr_agt->fin_instn_id);
  // The element is called BICFI here, but it fills the same bic field that a BIC element does.
  EXPECT_EQ(second.rltd_pties->dbtr_agt->fin_instn_id->bic, "INGBNL2A");
}

// The forms of the later versions: a date with time, a party's name inside Pty, agents in
// RltdAgts, and remittance text over several Ustrd lines.
TEST(CamtModel, ReadsTheFormsOfLaterVersions) {
  // This document has no XML declaration and no namespace, and its account has an empty Id, so
  // none of these is needed for a read.
  const CamtDocument document = read_camt_document(R"(<Document><BkToCstmrStmt><Stmt><Acct><Id/></Acct><Ntry>
      <Amt>5.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><DtTm>2025-01-02T10:00:00+01:00</DtTm></BookgDt>
      <NtryDtls><TxDtls>
        <RltdPties><Cdtr><Pty><Nm>Leverancier BV</Nm></Pty></Cdtr></RltdPties>
        <RltdAgts><CdtrAgt><FinInstnId><BICFI>RABONL2U</BICFI></FinInstnId></CdtrAgt></RltdAgts>
        <RmtInf><Ustrd>Factuur 7</Ustrd><Ustrd>periode januari</Ustrd></RmtInf>
      </TxDtls></NtryDtls></Ntry></Stmt></BkToCstmrStmt></Document>)");
  // at() throws on a missing statement or entry, so a short list fails the test instead of reading
  // past its end.
  const CamtEntry& e = document.bk_to_cstmr_stmt.stmt.at(0).ntry.at(0);
  // The two date forms fill separate fields: a DtTm leaves dt empty, and its text keeps the time
  // and the +01:00 offset unconverted. Code that wants a booking date has to look at both.
  EXPECT_EQ(e.bookg_dt.dt, std::nullopt);
  EXPECT_EQ(e.bookg_dt.dt_tm, "2025-01-02T10:00:00+01:00");
  const CamtTransactionDetails& d = e.ntry_dtls->tx_dtls.at(0);
  ASSERT_TRUE(d.rltd_pties && d.rltd_pties->cdtr && d.rltd_pties->cdtr->pty);
  // A name inside Pty is not copied up to the party itself, so a caller has to try nm first and
  // pty->nm next.
  EXPECT_EQ(d.rltd_pties->cdtr->nm, std::nullopt);
  EXPECT_EQ(d.rltd_pties->cdtr->pty->nm, "Leverancier BV");
  ASSERT_TRUE(d.rltd_agts && d.rltd_agts->cdtr_agt && d.rltd_agts->cdtr_agt->fin_instn_id);
  EXPECT_EQ(d.rltd_agts->cdtr_agt->fin_instn_id->bic, "RABONL2U");
  ASSERT_EQ(d.rmt_inf->ustrd.size(), 2u);
  // The remittance lines are not joined; each Ustrd keeps its own element in document order.
  EXPECT_EQ(d.rmt_inf->ustrd[1].value, "periode januari");
}

// Turns the outcome into text so that one table can hold successes and refusals: "read" for
// success, else the error's message. Only XmlError is caught; another exception leaves the
// function and fails the test.
std::string failure(const std::string& document) {
  try {
    read_camt_document(document);
    return "read";
  } catch (const xml::XmlError& e) {
    return e.what();
  }
}

// Supplies the least a statement needs, an account with an Id, so that a refusal can only come
// from the content. The root is called Doc here and D elsewhere, because its name does not matter
// to the reader.
std::string statement(const std::string& content) {
  return "<Doc><BkToCstmrStmt><Stmt><Acct><Id/></Acct>" + content + "</Stmt></BkToCstmrStmt></Doc>";
}

TEST(CamtModel, RefusalsNameTheField) {
  // An empty CdOrPrtry is enough for a balance; leaving the element out is what gets refused.
  const std::string balance = "<Bal><Tp><CdOrPrtry/></Tp><Amt>1</Amt></Bal>";
  // Holds the three fields an entry must have, so cases built on it fail on what they add and not
  // on the entry itself.
  const std::string entry_head = "<Amt>1</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-01-02</Dt></BookgDt>";
  // Elements of a list must stand next to each other: Bal, Ntry, Bal gives a duplicate Bal, and
  // Ustrd, Strd, Ustrd a duplicate Ustrd. BICFI and BIC share one field, so both together are a
  // duplicate too. When several fields are missing one is named: an entry with only Sts reports
  // Amt. An empty BkToCstmrStmt is read, with no statements.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<Document><BkToCstmrStmt/></Document>", "read"},
      {"<Document><AcctRpt/></Document>", "missing field `BkToCstmrStmt`"},
      {"<D><BkToCstmrStmt><Stmt/></BkToCstmrStmt></D>", "missing field `Acct`"},
      {"<D><BkToCstmrStmt><Stmt><Acct/></Stmt></BkToCstmrStmt></D>", "missing field `Id`"},
      {statement("<Bal><Amt>1</Amt></Bal>"), "missing field `Tp`"},
      {statement("<Bal><Tp/><Amt>1</Amt></Bal>"), "missing field `CdOrPrtry`"},
      {statement(balance + "<Ntry>" + entry_head + "</Ntry>" + balance), "duplicate field `Bal`"},
      {statement("<Ntry><Sts>BOOK</Sts></Ntry>"), "missing field `Amt`"},
      {statement("<Ntry><Amt>1</Amt><BookgDt><Dt>x</Dt></BookgDt></Ntry>"), "missing field `CdtDbtInd`"},
      {statement("<Ntry>" + entry_head + "<ValDt/></Ntry>"), "missing field `Dt`"},
      {statement("<Ntry><Amt>1</Amt><CdtDbtInd>C</CdtDbtInd><BookgDt/></Ntry>"),
       "missing field `Dt`"},
      {statement("<Ntry>" + entry_head + "<NtryDtls/><NtryDtls/></Ntry>"), "duplicate field `NtryDtls`"},
      {statement("<Ntry>" + entry_head + "<NtryDtls><TxDtls><RmtInf><Ustrd>a</Ustrd><Strd/><Ustrd>b</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>"),
       "duplicate field `Ustrd`"},
      {statement("<Ntry>" + entry_head + "<NtryDtls><TxDtls><RltdPties><DbtrAgt><FinInstnId><BICFI>A</BICFI><BIC>B</BIC></FinInstnId></DbtrAgt></RltdPties></TxDtls></NtryDtls></Ntry>"),
       "duplicate field `BIC`"},
      {statement("<Ntry>" + entry_head + "<NtryDtls><TxDtls><RltdPties><Cdtr><PstlAdr/></Cdtr></RltdPties></TxDtls></NtryDtls></Ntry>"),
       "missing field `Nm`"},
      {statement("<Ntry>" + entry_head + "<NtryDtls><TxDtls><RltdPties><Dbtr><Pty><Id/></Pty></Dbtr></RltdPties></TxDtls></NtryDtls></Ntry>"),
       "missing field `Nm`"},
      {statement("<Ntry>" + entry_head + "<BkTxCd><Domn/></BkTxCd></Ntry>"), "missing field `Cd`"},
      {"<Doc><BkToCstmrStmt><Stmt><Acct><Id/></Acct></Stmt> stray </BkToCstmrStmt></Doc>",
       "invalid type: string \"stray\", expected struct CamtStatement"},
  };
  for (const auto& [document, expected] : cases) EXPECT_EQ(failure(document), expected) << document;
}

TEST(CamtModel, AStreamHandsOverEachEntryThenItsStatementAndKeepsNothing) {
  // The amount is the one part that varies, so it identifies the entry in the log.
  auto ntry = [](const std::string& amount) {
    return "<Ntry><Amt>" + amount + "</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-01-02</Dt></BookgDt></Ntry>";
  };
  // The balance comes before the entries, and the IBAN tells the two statements apart.
  auto stmt = [](const std::string& iban, const std::string& content) {
    return "<Stmt><Acct><Id><IBAN>" + iban + "</IBAN></Id></Acct><Bal><Tp><CdOrPrtry><Cd>OPBD</Cd></CdOrPrtry></Tp>"
           "<Amt>5</Amt></Bal>" + content + "</Stmt>";
  };
  const std::string text = "<Document><BkToCstmrStmt>" + stmt("NL01", ntry("1.00") + ntry("2.00")) +
                           stmt("NL02", ntry("3.00")) + "</BkToCstmrStmt></Document>";
  // Both callbacks write to this one list, which makes the order between entries and statements
  // testable, not just the order within each kind.
  std::vector<std::string> seen;
  read_camt_stream(
      text, [&](CamtEntry& e) { seen.push_back("entry " + e.amt.value); },
      [&](CamtStatement& s) {
        // By now the statement's own fields are complete, but its entries were already handed over
        // and are not collected: NL01 reports 1 balance and 0 entries after two entry calls.
        // Totals over entries therefore have to be built in the entry callback.
        seen.push_back("statement " + s.acct.id.iban.value_or("-") + " with " + std::to_string(s.bal.size()) +
                       " balance and " + std::to_string(s.ntry.size()) + " entries kept");
      });
  EXPECT_EQ(seen, (std::vector<std::string>{"entry 1.00", "entry 2.00", "statement NL01 with 1 balance and 0 entries kept",
                                            "entry 3.00", "statement NL02 with 1 balance and 0 entries kept"}));
  // Without a stream, the same document keeps everything.
  const CamtDocument whole = read_camt_document(text);
  ASSERT_EQ(whole.bk_to_cstmr_stmt.stmt.size(), 2u);
  EXPECT_EQ(whole.bk_to_cstmr_stmt.stmt[0].ntry.size(), 2u);
}

// A notification is told from a statement by the message its root holds.
TEST(CamtModel, ANotificationIsToldFromAStatement) {
  // The first message under the root decides, with its prefix ignored, so a statement followed by
  // a notification is false. Cut-off and empty text also give false and do not throw.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"<Document><BkToCstmrDbtCdtNtfctn><GrpHdr/><Ntfctn><Ntry/></Ntfctn></BkToCstmrDbtCdtNtfctn></Document>", true},
      {"<D><n:BkToCstmrDbtCdtNtfctn/></D>", true},
      {"<Document><BkToCstmrStmt/></Document>", false},
      {"<Document><BkToCstmrStmt/><BkToCstmrDbtCdtNtfctn/></Document>", false},
      {"<Document><BkToCstmrAcctRpt/></Document>", false},
      {"<Document><BkToCstmrDbtCdtNtfctn>", false},
      {"", false},
  };
  for (const auto& [document, notification] : cases) EXPECT_EQ(is_camt_notification(document), notification) << document;
}

}  // namespace
}  // namespace brevanto::formats::camt
