#pragma once
// The one margin-scheme VAT rule: a dealer pays VAT on the margin of a good (sale price less
// purchase price), and that VAT is contained in the margin at 21 %.

#include "core/decimal.h"

namespace brevanto::margin {

struct MarginVat {
  core::Decimal margin;
  core::Decimal vat;
};

// margin = sale - purchase, with the scale the subtraction gives. A margin at or below zero
// carries no VAT (0). Otherwise net = margin / 1.21 and VAT = margin - net, each rounded to
// two decimals half to even. Throws core::DecimalOverflow when the margin leaves the range of
// exact decimals.
MarginVat margin_vat(const core::Decimal& purchase_price, const core::Decimal& sale_price);

}  // namespace brevanto::margin
