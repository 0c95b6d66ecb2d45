#pragma once
// The VAT subsystem's own records: rate periods as stored, the rate in force on a date, the
// boxes of the VAT return, the filed returns, the intra-community listing and the state of the
// small-business scheme. The VAT code and the rate period a client sends are core records
// (core/types.h).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/decimal.h"

namespace brevanto::vat {

// A rate period as its row holds it: the texts are passed on unchanged.
struct RatePeriodRow {
  std::int64_t id = 0;
  std::string company_id;
  std::string vat_code_id;
  std::string rate;
  core::Date valid_from;
  std::optional<core::Date> valid_to;
  std::optional<std::string> description;

  friend bool operator==(const RatePeriodRow&, const RatePeriodRow&) = default;
};

// The rate of a VAT code on a date: a period's, or the code's own when no period covers it.
struct EffectiveRate {
  struct Period {
    core::Date valid_from;
    std::optional<core::Date> valid_to;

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

// One EU customer of the intra-community listing. The amounts are amount texts: two
// decimals, cut off toward zero.
struct IcpItem {
  std::string relation_id;
  std::string relation_name;
  std::string country_code;
  std::string vat_number;
  core::Decimal amount_goods;
  core::Decimal amount_services;
  core::Decimal total;

  friend bool operator==(const IcpItem&, const IcpItem&) = default;
};

// A journal line the listing left out or doubts; one per line, never merged. A line without a
// relation is not counted ...
struct IcpLineWithoutRelation {
  std::string account_id;  // the line's

  friend bool operator==(const IcpLineWithoutRelation&, const IcpLineWithoutRelation&) = default;
};

// ... nor one whose relation has no country (or does not exist) or no VAT number ...
struct IcpRelationIncomplete {
  enum class Issue { MissingCountry, MissingVatNumber };
  std::string relation_id;
  Issue issue = Issue::MissingCountry;

  friend bool operator==(const IcpRelationIncomplete&, const IcpRelationIncomplete&) = default;
};

// ... while one whose VAT number lacks its country's prefix counts.
struct IcpVatPrefixMismatch {
  std::string relation_id;
  std::string expected;  // the country's prefix
  std::string got;       // the cleaned VAT number

  friend bool operator==(const IcpVatPrefixMismatch&, const IcpVatPrefixMismatch&) = default;
};

using IcpWarning = std::variant<IcpLineWithoutRelation, IcpRelationIncomplete, IcpVatPrefixMismatch>;

// The intra-community listing of one quarter.
struct IcpListing {
  std::int32_t year = 0;
  std::uint8_t quarter = 0;
  core::Date period_from;  // first day of the quarter's months
  core::Date period_to;    // last day
  std::vector<IcpItem> items;  // by country code, then name, in byte order
  std::vector<IcpWarning> warnings;  // in the order of the lines
  core::Decimal total_goods;  // the sums of the printed item amounts, printed the same way
  core::Decimal total_services;
  core::Decimal grand_total;
};

// The small-business scheme of a company against the turnover of one fiscal year.
struct KorStatus {
  bool enabled = false;
  std::optional<core::Date> start_date;
  core::Decimal threshold;
  std::int32_t year = 0;
  core::Decimal ytd_revenue;       // credit minus debit on the revenue accounts
  core::Decimal pct_of_threshold;  // exactly one decimal, rounded half to even; 0.0 without a positive threshold
  core::Decimal remaining;         // threshold minus turnover, 0 when nothing remains
  std::string warning_level;       // "none", "notice", "warning" or "exceeded"
};

// The two values the scheme was switched on with.
struct KorSettings {
  core::Date start_date;
  core::Decimal threshold;
};

}  // namespace brevanto::vat
