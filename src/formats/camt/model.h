#pragma once
// The records a CAMT.053 bank statement is read into: only the elements the statement reader
// uses; every other element of the standard is skipped with its subtree. Values stay text.
// Versions .001.02 to .001.08 read alike: a date as `Dt` or `DtTm`, a party's name as `Nm` or
// `Pty`/`Nm`, agents inside `RltdPties` or `RltdAgts`, remittance text over several `Ustrd`.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::formats::camt {

using OptText = std::optional<std::string>;

struct CamtAccountId {
  OptText iban;
};
struct CamtOwner {
  std::string nm;
};
struct CamtPartyIdentification {
  std::string nm;
};
// A name, directly or in the party identification; one of the two must be there ("missing
// field `Nm`" otherwise).
struct CamtParty {
  OptText nm;
  std::optional<CamtPartyIdentification> pty;
};
struct CamtAccount {
  CamtAccountId id;
  std::optional<CamtOwner> ownr;
  OptText ccy;
};
struct CamtCodeOrProprietary {
  OptText cd;
};
struct CamtBalanceType {
  CamtCodeOrProprietary cd_or_prtry;
};
struct CamtAmount {
  OptText ccy;        // the attribute Ccy
  std::string value;  // the element's own text
};
struct CamtBalance {
  CamtBalanceType tp;
  CamtAmount amt;
  OptText cdt_dbt_ind;  // the balance's own sign ("DBIT" for a debit balance)
};
// A date, or a date with time; one of the two must be there ("missing field `Dt`" otherwise).
struct CamtDate {
  OptText dt;
  OptText dt_tm;
};
struct CamtDomain {
  std::string cd;
};
struct CamtBkTxCd {
  std::optional<CamtDomain> domn;
};
struct CamtPartyAccount {
  std::optional<CamtAccountId> id;
};
struct CamtFinInst {
  OptText bic;  // BIC or BICFI
};
struct CamtAgent {
  std::optional<CamtFinInst> fin_instn_id;
};
struct CamtRelatedParties {
  std::optional<CamtParty> dbtr;
  std::optional<CamtPartyAccount> dbtr_acct;
  std::optional<CamtParty> cdtr;
  std::optional<CamtPartyAccount> cdtr_acct;
  std::optional<CamtAgent> dbtr_agt;
  std::optional<CamtAgent> cdtr_agt;
};
struct CamtRelatedAgents {
  std::optional<CamtAgent> dbtr_agt;
  std::optional<CamtAgent> cdtr_agt;
};
struct CamtText {
  std::string value;
};
struct CamtCreditorRefInfo {
  OptText ref;
};
struct CamtStructuredRemittance {
  std::optional<CamtCreditorRefInfo> cdtr_ref_inf;
};
struct CamtRemittanceInfo {
  std::vector<CamtText> ustrd;
  std::optional<CamtStructuredRemittance> strd;
};
struct CamtTransactionDetails {
  std::optional<CamtRelatedParties> rltd_pties;
  std::optional<CamtRelatedAgents> rltd_agts;
  std::optional<CamtRemittanceInfo> rmt_inf;
};
struct CamtEntryDetails {
  std::vector<CamtTransactionDetails> tx_dtls;
};
struct CamtEntry {
  OptText acct_svcr_ref;
  CamtAmount amt;
  OptText cdt_dbt_ind;  // required by the standard; its readers refuse an entry without one
  CamtDate bookg_dt;
  std::optional<CamtDate> val_dt;
  std::optional<CamtBkTxCd> bk_tx_cd;
  std::optional<CamtEntryDetails> ntry_dtls;
  OptText addtl_ntry_inf;
};
struct CamtStatement {
  CamtAccount acct;
  std::vector<CamtBalance> bal;
  std::vector<CamtEntry> ntry;
};
struct CamtBkToCstmrStmt {
  std::vector<CamtStatement> stmt;
};
struct CamtDocument {
  CamtBkToCstmrStmt bk_to_cstmr_stmt;
};

// The whole document, or formats::xml::XmlError with the reading's one message; an entry
// without `CdtDbtInd` is refused once the whole document has read ("missing field `CdtDbtInd`").
CamtDocument read_camt_document(std::string_view text);

// The same reading in the memory of one entry: each entry goes to on_entry once read, and each
// statement, without its entries, to on_statement when its element ends; nothing is kept. The
// entries are not checked (check_camt_entry, and a `CdtDbtInd` being there): read_camt_document
// checks each once the whole document has read. Throws formats::xml::XmlError.
void read_camt_stream(std::string_view text, const std::function<void(CamtEntry&)>& on_entry,
                      const std::function<void(CamtStatement&)>& on_statement);

// What the member tables cannot say of an entry: a date needs `Dt` or `DtTm`, a party `Nm` or
// `Pty` (formats::xml::XmlError "missing field `Dt`" or "missing field `Nm`").
void check_camt_entry(const CamtEntry& entry);

// Whether the document is a debit/credit notification (camt.054) rather than a statement: its
// root holds `BkToCstmrDbtCdtNtfctn` and no `BkToCstmrStmt`. False for a document that does
// not read.
bool is_camt_notification(std::string_view text);

}  // namespace brevanto::formats::camt
