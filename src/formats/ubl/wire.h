#pragma once
// The JSON form of a read invoice: its own figures, its lines and its embedded documents.
// Decimals are strings in plain notation with the scale the document wrote; dates
// "%Y-%m-%d"; an absent value is null.

#include <string_view>

#include "formats/ubl/reader.h"
#include "json/record.h"

namespace brevanto::json {

template <>
struct JsonRecord<formats::ubl::UblInvoiceLine> {
  using T = formats::ubl::UblInvoiceLine;
  static constexpr std::string_view name = "UblInvoiceLine";
  static constexpr MemberDesc members[] = {
      written<&T::line_id>("line_id"),       written<&T::description>("description"),
      written<&T::quantity>("quantity"),     written<&T::net_amount>("net_amount"),
      written<&T::vat_percent>("vat_percent"),
  };
};

template <>
struct JsonRecord<formats::ubl::UblAttachment> {
  using T = formats::ubl::UblAttachment;
  static constexpr std::string_view name = "UblAttachment";
  static constexpr MemberDesc members[] = {
      written<&T::filename>("filename"),
      written<&T::mime_code>("mime_code"),
      written<&T::data_base64>("data_base64"),
  };
};

// The invoice as read, without its tax subtotals, allowances and charges, tax currency and
// documents.
template <>
struct JsonRecord<formats::ubl::UblInvoice> {
  using T = formats::ubl::UblInvoice;
  static constexpr std::string_view name = "UblInvoice";
  static constexpr MemberDesc members[] = {
      written<&T::invoice_id>("invoice_id"),
      written<&T::is_credit_note>("is_credit_note"),
      written<&T::issue_date>("issue_date"),
      written<&T::due_date>("due_date"),
      written<&T::tax_point_date>("tax_point_date"),
      written<&T::currency>("currency"),
      written<&T::supplier_name>("supplier_name"),
      written<&T::supplier_vat_id>("supplier_vat_id"),
      written<&T::supplier_reg_number>("supplier_reg_number"),
      written<&T::buyer_reference>("buyer_reference"),
      written<&T::payable_amount>("payable_amount"),
      written<&T::tax_exclusive_amount>("tax_exclusive_amount"),
      written<&T::tax_amount>("tax_amount"),
      written<&T::prepaid_amount>("prepaid_amount"),
      written<&T::payable_rounding_amount>("payable_rounding_amount"),
      written<&T::note>("note"),
      written<&T::lines>("lines"),
  };
};

}  // namespace brevanto::json
