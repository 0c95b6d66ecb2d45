#pragma once
// The body of a batch booking. A row's account, journal and relation references are texts;
// its other members are free JSON values that the batch booking reads itself.
//
// Includes the full JSON library: include this only where such a body is read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/free_value.h"
#include "json/record.h"
#include "json/shared_bodies.h"

namespace brevanto::journal {

using OptText = std::optional<std::string>;

using json::FreeValue;

// One row of a batch booking; the account, journal and relation references are texts.
struct BatchRow {
  FreeValue date;
  OptText journal_id;
  FreeValue description;
  OptText expense_account_id;
  OptText counter_account_id;
  FreeValue amount;
  FreeValue vat_rate;
  OptText vat_account_id;
  FreeValue kind;
  OptText relation_id;
  FreeValue invoice_ref;

  friend bool operator==(const BatchRow&, const BatchRow&) = default;
};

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
      field<&T::date>("date", kDefaulted),
      field<&T::journal_id>("journal_id", kDefaulted),
      field<&T::description>("description", kDefaulted),
      field<&T::expense_account_id>("expense_account_id", kDefaulted),
      field<&T::counter_account_id>("counter_account_id", kDefaulted),
      field<&T::amount>("amount", kDefaulted),
      field<&T::vat_rate>("vat_rate", kDefaulted),
      field<&T::vat_account_id>("vat_account_id", kDefaulted),
      field<&T::kind>("kind", kDefaulted),
      field<&T::relation_id>("relation_id", kDefaulted),
      field<&T::invoice_ref>("invoice_ref", kDefaulted),
  };
};

}  // namespace brevanto::json
