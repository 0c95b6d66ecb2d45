#pragma once
// The replies of the e-invoice routes: the preview of a sales booking's UBL invoice, and a
// received invoice as a proposed purchase booking (purchase.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/types.h"
#include "einvoice/store.h"
#include "formats/ubl/reader.h"
#include "formats/ubl/wire.h"
#include "json/record.h"
#include "json/shared_records.h"

namespace brevanto::einvoice {

using OptText = std::optional<std::string>;

struct UblPreview {  // GET /ubl/preview: the document inside JSON
  std::string filename;
  std::string xml;
  std::size_t size_bytes = 0;
};

enum class DocumentType { Invoice, CreditNote };

// A relation to make for a supplier that none of the company's is.
struct RelationSuggestion {
  std::string name;
  OptText vat_number;
  OptText coc_number;
};

// A member that some lines leave out and others write as null or a value.
template <class T>
using MaybeNull = std::optional<std::optional<T>>;

// One line of the proposed booking. The costs carry their VAT percent, allowances, charges and
// VAT lines also their category, VAT lines the code they were booked on; the lines on the
// supplier carry the relation and the invoice; a VAT line of an invoice in another currency its
// amount in the base currency.
struct DraftLine {
  std::int64_t line_nr = 0;
  std::string account_id;
  std::string description;
  core::Decimal amount;  // never negative: a negative amount stands on the other side
  core::DebitCredit debit_credit = core::DebitCredit::Debit;
  MaybeNull<core::Decimal> vat_percent;
  MaybeNull<std::string> vat_category;
  MaybeNull<std::string> vat_code_id;
  MaybeNull<std::string> relation_id;
  OptText invoice_ref;
  std::optional<core::Decimal> base_amount;
};

struct PurchaseDraft {
  std::string journal_id_suggestion;
  std::string description;
  std::optional<core::Date> date;
  std::optional<core::Date> due_date;
  std::string currency;
  std::vector<DraftLine> lines;
};

struct PurchaseProposal {  // POST /peppol/upload
  OptText filename;
  DocumentType document_type = DocumentType::Invoice;
  formats::ubl::UblInvoice extracted;
  std::optional<RelationMatch> matched_relation;
  std::optional<RelationSuggestion> new_relation_suggestion;
  std::vector<formats::ubl::UblAttachment> attachments;
  PurchaseDraft draft;
  std::string raw_xml;
};

}  // namespace brevanto::einvoice

namespace brevanto::json {

namespace einvoice_members {

// Left out when absent, else written as null or the value.
template <auto Ptr>
constexpr MemberDesc maybe_null(std::string_view name) {
  using Value = typename detail::MemberOf<Ptr>::Type::value_type::value_type;
  return documented_as<Value>(written<Ptr>(name, kOmitWhenAbsent));
}

}  // namespace einvoice_members

template <>
struct JsonRecord<einvoice::UblPreview> {
  using T = einvoice::UblPreview;
  static constexpr std::string_view name = "UblPreview";
  static constexpr MemberDesc members[] = {written<&T::filename>("filename"), written<&T::xml>("xml"),
                                           written<&T::size_bytes>("size_bytes")};
};

template <>
struct JsonEnum<einvoice::DocumentType> {
  static constexpr std::string_view texts[] = {"invoice", "credit_note"};
};

template <>
struct JsonRecord<einvoice::RelationMatch> {
  using T = einvoice::RelationMatch;
  static constexpr std::string_view name = "MatchedRelation";
  static constexpr MemberDesc members[] = {written<&T::id>("id"), written<&T::name>("name")};
};

template <>
struct JsonRecord<einvoice::RelationSuggestion> {
  using T = einvoice::RelationSuggestion;
  static constexpr std::string_view name = "RelationSuggestion";
  static constexpr MemberDesc members[] = {
      written<&T::name>("name"),
      written<&T::vat_number>("vat_number"),
      written<&T::coc_number>("coc_number"),
      constant<"creditor">("kind"),
  };
};

template <>
struct JsonRecord<einvoice::DraftLine> {
  using T = einvoice::DraftLine;
  static constexpr std::string_view name = "PurchaseDraftLine";
  static constexpr MemberDesc members[] = {
      written<&T::line_nr>("line_nr"),
      written<&T::account_id>("account_id"),
      written<&T::description>("description"),
      written<&T::amount>("amount"),
      written<&T::debit_credit>("debit_credit"),
      einvoice_members::maybe_null<&T::vat_percent>("vat_percent"),
      einvoice_members::maybe_null<&T::vat_category>("vat_category"),
      einvoice_members::maybe_null<&T::vat_code_id>("vat_code_id"),
      einvoice_members::maybe_null<&T::relation_id>("relation_id"),
      written<&T::invoice_ref>("invoice_ref", kOmitWhenAbsent),
      written<&T::base_amount>("base_amount", kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<einvoice::PurchaseDraft> {
  using T = einvoice::PurchaseDraft;
  static constexpr std::string_view name = "PurchaseDraft";
  static constexpr MemberDesc members[] = {
      written<&T::journal_id_suggestion>("journal_id_suggestion"),
      written<&T::description>("description"),
      written<&T::date>("date"),
      written<&T::due_date>("due_date"),
      written<&T::currency>("currency"),
      written<&T::lines>("lines"),
  };
};

template <>
struct JsonRecord<einvoice::PurchaseProposal> {
  using T = einvoice::PurchaseProposal;
  static constexpr std::string_view name = "PurchaseProposal";
  static constexpr MemberDesc members[] = {
      written<&T::filename>("filename"),
      written<&T::document_type>("document_type"),
      written<&T::extracted>("extracted"),
      written<&T::matched_relation>("matched_relation"),
      written<&T::new_relation_suggestion>("new_relation_suggestion"),
      written<&T::attachments>("attachments"),
      written<&T::draft>("draft"),
      written<&T::raw_xml>("raw_xml"),
  };
};

}  // namespace brevanto::json
