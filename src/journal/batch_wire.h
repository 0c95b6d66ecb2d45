#pragma once
// The body of a batch booking.
//
// Includes the full JSON library: include this only where such a body is read.

#include <string_view>

#include "journal/batch.h"
#include "json/ranges.h"
#include "json/record.h"
#include "json/shared_bodies.h"

namespace brevanto::journal {

struct BatchKind {  // POST /journals/book-batch
  static constexpr std::string_view name = "BatchBody";
  using Item = BatchRow;
};

using BatchBody = json::ItemsBody<BatchKind>;

}  // namespace brevanto::journal

namespace brevanto::json {

template <>
struct JsonRecord<journal::BatchRow> {
  using T = journal::BatchRow;
  static constexpr std::string_view name = "BatchRow";
  static constexpr MemberDesc members[] = {
      // The date and the amount are judged row by row: a row's refusal is answered beside the others'.
      documented_as<core::Date>(field<&T::date>("date")),
      field<&T::journal_id>("journal_id"),
      field<&T::description>("description"),
      field<&T::expense_account_id>("expense_account_id"),
      field<&T::counter_account_id>("counter_account_id"),
      documented_as<PositiveDecimal>(field<&T::amount>("amount")),
      field<&T::vat_rate>("vat_rate"),
      field<&T::vat_account_id>("vat_account_id"),
      field<&T::kind>("kind"),
      field<&T::relation_id>("relation_id"),
      field<&T::invoice_ref>("invoice_ref"),
  };
};

}  // namespace brevanto::json
