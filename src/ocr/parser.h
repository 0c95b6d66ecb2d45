#pragma once
// The invoice text parser: supplier, date, total, VAT lines, subtotal and the VAT check read
// from recognised text (Dutch keywords with the usual English, German and French ones), and a
// VAT table read from the line boxes when the service gave them. It never fails: what it
// cannot read stays absent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "ocr/model.h"

namespace brevanto::ocr {

// lines: the service's line boxes, or empty.
ParsedInvoice parse_invoice_text(std::string_view text, const std::vector<OcrLine>& lines = {});

// VAT lines from a table laid out in columns: a header row with a VAT word and an amount word,
// and the rows up to 250 pixels below it holding a rate and at least two amounts.
std::vector<VatLine> classify_table_columns(const std::vector<OcrLine>& lines);

ReceiptValidation validate_receipt(const ParsedInvoice& invoice);

// The last amount of the line with exactly two decimals ("1.234,56", "1,234.56", "-12,50"),
// not right after a colon.
std::optional<core::Decimal> find_amount(std::string_view line);
// The first whole number followed (after spaces, and after decimals that are skipped) by "%".
std::optional<std::uint8_t> find_vat_percentage(std::string_view line);
// The first day-month-year (separators "-", "." or "/") or ISO date of the text, years
// 1970..2100 (two-digit years are 20xx).
std::optional<core::Date> find_invoice_date(std::string_view text);

}  // namespace brevanto::ocr
