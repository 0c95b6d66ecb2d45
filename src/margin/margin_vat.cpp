#include "margin/margin_vat.h"

namespace brevanto::margin {

MarginVat margin_vat(const core::Decimal& purchase_price, const core::Decimal& sale_price) {
  const core::Decimal margin = sale_price - purchase_price;
  if (!margin.is_positive()) return {margin, core::Decimal{}};
  // The rate lives only in this divisor: the scheme knows one rate.
  static const core::Decimal kGrossPerNet = core::Decimal::from_parts(121, 2);
  const core::Decimal net = (margin / kGrossPerNet).round_dp(2);
  return {margin, (margin - net).round_dp(2)};
}

}  // namespace brevanto::margin
