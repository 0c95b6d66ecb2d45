#pragma once
// The VAT subsystem's own records: rate periods as stored, the rate in force on a date, the
// boxes of the VAT return and the filed returns. The VAT code and the rate period a client
// sends are core records (core/types.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevanto::vat {

// A rate period as its row holds it: the texts are passed on unchanged.
struct RatePeriodRow {
  std::int64_t id = 0;
  std::string company_id;
  std::string vat_code_id;
  std::string rate;
  std::string valid_from;
  std::optional<std::string> valid_to;
  std::optional<std::string> description;

  friend bool operator==(const RatePeriodRow&, const RatePeriodRow&) = default;
};

// The rate of a VAT code on a date: a period's, or the code's own when no period covers it.
struct EffectiveRate {
  struct Period {
    std::string valid_from;
    std::optional<std::string> valid_to;

    friend bool operator==(const Period&, const Period&) = default;
  };

  std::string rate;  // decimal text: a period's as stored, the code's as it reads
  std::optional<Period> period;  // none: the code's own rate

  friend bool operator==(const EffectiveRate&, const EffectiveRate&) = default;
};

// One box ("rubriek") of the VAT return and the ledger accounts whose totals feed it.
struct ObRubriek {
  std::string rubriek;
  std::vector<std::string> account_ids;  // ascending
  std::string description;

  friend bool operator==(const ObRubriek&, const ObRubriek&) = default;
};

// One return of a fiscal year: a month (1 to 12), a quarter (1 to 4) or the year (1). The
// numbers are not checked.
struct ReturnPeriod {
  std::int32_t fiscal_year = 0;
  std::string period_type;  // "month", "quarter" or "year"
  std::int64_t period_number = 0;
};

// A return marked filed.
struct FiledReturn {
  std::string period_type;
  std::int64_t period_number = 0;
  std::string filed_at;  // the database's UTC clock, "YYYY-MM-DD HH:MM:SS"
  std::optional<std::string> filed_by;  // the session user who marked it
  std::optional<std::string> reference;

  friend bool operator==(const FiledReturn&, const FiledReturn&) = default;
};

}  // namespace brevanto::vat
