/*
 * Ties the elements of a CAMT bank statement to the records of model.h and reads documents through
 * those ties. Each XmlRecord table pairs struct members with element names, and xml::read_document
 * fills a record from its table. Rules a table cannot express are checked afterwards on the
 * finished records: read_camt_document does so itself, while read_camt_stream leaves it to its
 * caller. is_camt_notification uses two small records of its own that look only at which message
 * the root holds.
 */
#include "formats/camt/model.h"

#include "formats/xml/record.h"

namespace brevanto::formats::xml {

using namespace camt;

// The tables run from the innermost record outward. C++ requires an explicit specialization to be
// declared before a use that would instantiate it, so a new record goes above the records that
// contain it.
template <>
struct XmlRecord<CamtAccountId> {
  using T = CamtAccountId;
  static constexpr std::string_view name = "CamtAccountId";
  static constexpr FieldDesc fields[] = {field<&T::iban>("IBAN")};
};

template <>
struct XmlRecord<CamtOwner> {
  using T = CamtOwner;
  static constexpr std::string_view name = "CamtOwner";
  static constexpr FieldDesc fields[] = {field<&T::nm>("Nm")};
};

template <>
struct XmlRecord<CamtPartyIdentification> {
  using T = CamtPartyIdentification;
  static constexpr std::string_view name = "CamtPartyIdentification";
  static constexpr FieldDesc fields[] = {field<&T::nm>("Nm")};
};

// Takes both places for a name: directly in `Nm`, or in `Nm` inside `Pty`. The table accepts a
// party with neither; check_party refuses it.
template <>
struct XmlRecord<CamtParty> {
  using T = CamtParty;
  static constexpr std::string_view name = "CamtParty";
  static constexpr FieldDesc fields[] = {field<&T::nm>("Nm"), field<&T::pty>("Pty")};
};

template <>
struct XmlRecord<CamtAccount> {
  using T = CamtAccount;
  static constexpr std::string_view name = "CamtAccount";
  static constexpr FieldDesc fields[] = {field<&T::id>("Id"), field<&T::ownr>("Ownr"), field<&T::ccy>("Ccy")};
};

template <>
struct XmlRecord<CamtCodeOrProprietary> {
  using T = CamtCodeOrProprietary;
  static constexpr std::string_view name = "CamtCodeOrProprietary";
  static constexpr FieldDesc fields[] = {field<&T::cd>("Cd")};
};

template <>
struct XmlRecord<CamtBalanceType> {
  using T = CamtBalanceType;
  static constexpr std::string_view name = "CamtBalanceType";
  static constexpr FieldDesc fields[] = {field<&T::cd_or_prtry>("CdOrPrtry")};
};

// "@" marks an attribute and "$text" the element's own text: <Amt Ccy="EUR">12.50</Amt> gives ccy
// "EUR" and value "12.50", still as text.
template <>
struct XmlRecord<CamtAmount> {
  using T = CamtAmount;
  static constexpr std::string_view name = "CamtAmount";
  static constexpr FieldDesc fields[] = {field<&T::ccy>("@Ccy"), field<&T::value>("$text", kDefaulted)};
};

// The sign is kept apart from the amount, so code that uses a balance has to combine amt with
// cdt_dbt_ind.
template <>
struct XmlRecord<CamtBalance> {
  using T = CamtBalance;
  static constexpr std::string_view name = "CamtBalance";
  static constexpr FieldDesc fields[] = {field<&T::tp>("Tp"), field<&T::amt>("Amt"),
                                         field<&T::cdt_dbt_ind>("CdtDbtInd")};
};

// Both members are optional here, so a date element with neither gets through the reading and is
// caught by check_date.
template <>
struct XmlRecord<CamtDate> {
  using T = CamtDate;
  static constexpr std::string_view name = "CamtDate";
  static constexpr FieldDesc fields[] = {field<&T::dt>("Dt"), field<&T::dt_tm>("DtTm")};
};

template <>
struct XmlRecord<CamtDomain> {
  using T = CamtDomain;
  static constexpr std::string_view name = "CamtDomain";
  static constexpr FieldDesc fields[] = {field<&T::cd>("Cd")};
};

template <>
struct XmlRecord<CamtBkTxCd> {
  using T = CamtBkTxCd;
  static constexpr std::string_view name = "CamtBkTxCd";
  static constexpr FieldDesc fields[] = {field<&T::domn>("Domn")};
};

template <>
struct XmlRecord<CamtPartyAccount> {
  using T = CamtPartyAccount;
  static constexpr std::string_view name = "CamtPartyAccount";
  static constexpr FieldDesc fields[] = {field<&T::id>("Id")};
};

template <>
struct XmlRecord<CamtFinInst> {
  using T = CamtFinInst;
  static constexpr std::string_view name = "CamtFinInst";
  // The last argument is a second accepted element name, so `BIC` and `BICFI` both end up in bic.
  static constexpr FieldDesc fields[] = {field<&T::bic>("BIC", 0, "BICFI")};
};

template <>
struct XmlRecord<CamtAgent> {
  using T = CamtAgent;
  static constexpr std::string_view name = "CamtAgent";
  static constexpr FieldDesc fields[] = {field<&T::fin_instn_id>("FinInstnId")};
};

// Agents can stand here or in CamtRelatedAgents, depending on the message version. Code that looks
// for a counterparty's bank has to consider both places.
template <>
struct XmlRecord<CamtRelatedParties> {
  using T = CamtRelatedParties;
  static constexpr std::string_view name = "CamtRelatedParties";
  static constexpr FieldDesc fields[] = {
      field<&T::dbtr>("Dbtr"),       field<&T::dbtr_acct>("DbtrAcct"), field<&T::cdtr>("Cdtr"),
      field<&T::cdtr_acct>("CdtrAcct"), field<&T::dbtr_agt>("DbtrAgt"), field<&T::cdtr_agt>("CdtrAgt"),
  };
};

template <>
struct XmlRecord<CamtRelatedAgents> {
  using T = CamtRelatedAgents;
  static constexpr std::string_view name = "CamtRelatedAgents";
  static constexpr FieldDesc fields[] = {field<&T::dbtr_agt>("DbtrAgt"), field<&T::cdtr_agt>("CdtrAgt")};
};

// Wraps a bare text so that repeated `Ustrd` elements can be held as a list of records.
template <>
struct XmlRecord<CamtText> {
  using T = CamtText;
  static constexpr std::string_view name = "CamtText";
  static constexpr FieldDesc fields[] = {field<&T::value>("$text", kDefaulted)};
};

template <>
struct XmlRecord<CamtCreditorRefInfo> {
  using T = CamtCreditorRefInfo;
  static constexpr std::string_view name = "CamtCreditorRefInfo";
  static constexpr FieldDesc fields[] = {field<&T::ref>("Ref")};
};

template <>
struct XmlRecord<CamtStructuredRemittance> {
  using T = CamtStructuredRemittance;
  static constexpr std::string_view name = "CamtStructuredRemittance";
  static constexpr FieldDesc fields[] = {field<&T::cdtr_ref_inf>("CdtrRefInf")};
};

template <>
struct XmlRecord<CamtRemittanceInfo> {
  using T = CamtRemittanceInfo;
  static constexpr std::string_view name = "CamtRemittanceInfo";
  static constexpr FieldDesc fields[] = {field<&T::ustrd>("Ustrd"), field<&T::strd>("Strd")};
};

template <>
struct XmlRecord<CamtTransactionDetails> {
  using T = CamtTransactionDetails;
  static constexpr std::string_view name = "CamtTransactionDetails";
  static constexpr FieldDesc fields[] = {field<&T::rltd_pties>("RltdPties"), field<&T::rltd_agts>("RltdAgts"),
                                         field<&T::rmt_inf>("RmtInf")};
};

template <>
struct XmlRecord<CamtEntryDetails> {
  using T = CamtEntryDetails;
  static constexpr std::string_view name = "CamtEntryDetails";
  static constexpr FieldDesc fields[] = {field<&T::tx_dtls>("TxDtls")};
};

// cdt_dbt_ind is optional in the record, so a missing one does not stop the reading;
// read_camt_document refuses it afterwards. bookg_dt is a plain member, while val_dt may be
// absent.
template <>
struct XmlRecord<CamtEntry> {
  using T = CamtEntry;
  static constexpr std::string_view name = "CamtEntry";
  static constexpr FieldDesc fields[] = {
      field<&T::acct_svcr_ref>("AcctSvcrRef"), field<&T::amt>("Amt"),          field<&T::cdt_dbt_ind>("CdtDbtInd"),
      field<&T::bookg_dt>("BookgDt"),          field<&T::val_dt>("ValDt"),     field<&T::bk_tx_cd>("BkTxCd"),
      field<&T::ntry_dtls>("NtryDtls"),        field<&T::addtl_ntry_inf>("AddtlNtryInf"),
  };
};

// During read_camt_stream the entries go to their own callback, so ntry is empty when the
// statement is handed over.
template <>
struct XmlRecord<CamtStatement> {
  using T = CamtStatement;
  static constexpr std::string_view name = "CamtStatement";
  static constexpr FieldDesc fields[] = {field<&T::acct>("Acct"), field<&T::bal>("Bal"), field<&T::ntry>("Ntry")};
};

template <>
struct XmlRecord<CamtBkToCstmrStmt> {
  using T = CamtBkToCstmrStmt;
  static constexpr std::string_view name = "CamtBkToCstmrStmt";
  static constexpr FieldDesc fields[] = {field<&T::stmt>("Stmt")};
};

template <>
struct XmlRecord<CamtDocument> {
  using T = CamtDocument;
  static constexpr std::string_view name = "CamtDocument";
  static constexpr FieldDesc fields[] = {field<&T::bk_to_cstmr_stmt>("BkToCstmrStmt")};
};

namespace {

// Which messages a document's root holds; their contents are skipped.
struct CamtMessage {};
// Optional members make the mere presence of a message testable, without modelling its content.
struct CamtMessageKinds {
  std::optional<CamtMessage> statement, notification;
};

}  // namespace

template <>
struct XmlRecord<CamtMessage> {
  static constexpr std::string_view name = "CamtMessage";
  // With no fields listed, each child element counts as unknown and is skipped. An empty span is
  // used because C++ has no arrays of length zero.
  static constexpr std::span<const FieldDesc> fields{};
};

template <>
struct XmlRecord<CamtMessageKinds> {
  using T = CamtMessageKinds;
  static constexpr std::string_view name = "CamtMessageKinds";
  static constexpr FieldDesc fields[] = {field<&T::statement>("BkToCstmrStmt"),
                                         field<&T::notification>("BkToCstmrDbtCdtNtfctn")};
};

}  // namespace brevanto::formats::xml

namespace brevanto::formats::camt {

namespace {

// The either-or elements, which the member tables cannot require on their own.
void check_date(const CamtDate& date) {
  // The message names `Dt` even though `DtTm` would satisfy the check as well.
  if (!date.dt && !date.dt_tm) throw xml::XmlError("missing field `Dt`");
}

void check_party(const std::optional<CamtParty>& party) {
  // A party that is absent altogether is accepted; only one that is present without either form of
  // name is refused.
  if (party && !party->nm && !party->pty) throw xml::XmlError("missing field `Nm`");
}

}  // namespace

// Throws at the first violation, in the order booking date, value date, then debtor and creditor
// of each transaction. Optional parts that are absent are passed over, so an entry without details
// needs only its dates.
void check_camt_entry(const CamtEntry& entry) {
  check_date(entry.bookg_dt);
  if (entry.val_dt) check_date(*entry.val_dt);
  if (!entry.ntry_dtls) return;
  for (const CamtTransactionDetails& details : entry.ntry_dtls->tx_dtls) {
    if (!details.rltd_pties) continue;
    check_party(details.rltd_pties->dbtr);
    check_party(details.rltd_pties->cdtr);
  }
}

CamtDocument read_camt_document(std::string_view text) {
  // The whole text is read before any entry is checked, so an error in the XML near the end is
  // reported ahead of a missing field in the first entry.
  CamtDocument document = xml::read_document<CamtDocument>(text);
  for (const CamtStatement& statement : document.bk_to_cstmr_stmt.stmt) {
    for (const CamtEntry& entry : statement.ntry) {
      check_camt_entry(entry);
      // Runs after check_camt_entry, so an entry that lacks both its date and its indicator is
      // reported for `Dt`.
      if (!entry.cdt_dbt_ind) throw xml::XmlError("missing field `CdtDbtInd`");
    }
  }
  return document;
}

bool is_camt_notification(std::string_view text) {
  try {
    const auto kinds = xml::read_document<xml::CamtMessageKinds>(text);
    // A root that holds both messages counts as a statement, not as a notification.
    return kinds.notification && !kinds.statement;
  } catch (const xml::XmlError&) {
    // Only reading errors turn into false; another exception, such as a failed allocation, still
    // reaches the caller.
    return false;
  }
}

void read_camt_stream(std::string_view text, const std::function<void(CamtEntry&)>& on_entry,
                      const std::function<void(CamtStatement&)>& on_statement) {
  // A sink is tied to a record type: finished CamtEntry and CamtStatement records go to these
  // callbacks instead of piling up in the document.
  const xml::ItemSink sinks[] = {xml::item_sink<CamtEntry>(on_entry), xml::item_sink<CamtStatement>(on_statement)};
  // The returned document is dropped on purpose, since its content has already gone to the
  // callbacks. An error midway therefore comes after earlier entries were delivered, and the
  // caller has to be able to discard them.
  xml::read_document<CamtDocument>(text, sinks);
}

}  // namespace brevanto::formats::camt
