/*
 * Builds the intra-community listing of one quarter and writes it as CSV. The posted lines are
 * read in one query and summed per relation, with warnings collected on the way; the sums then
 * become sorted items, and the items become totals. The CSV functions work from the finished
 * listing alone and read nothing from the database.
 */
#include "vat/icp.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/date.h"
#include "core/error.h"
#include "core/money.h"
#include "core/unicode.h"
#include "formats/csv/cell.h"

namespace brevanto::vat {
namespace {

using core::Decimal;
using formats::csv::quoted_text_cell;
using formats::csv::text_cell;

// The posted lines of the quarter's periods on the listed accounts, with the relation they
// name (its columns NULL when the id matches none). The lines carry their booking's year,
// period and posted flag (the balance index); the accounts travel as one JSON array. Booking
// order, so that the warnings come in the order the lines were entered.
constexpr std::string_view kQuarterLines =
    "SELECT tl.account_id, tl.relation_id, tl.debit_credit, COALESCE(tl.base_amount, tl.amount) AS amount, "
    "r.name AS relation_name, r.tax_registration_country, r.tax_ident FROM transaction_lines tl "
    "LEFT JOIN relations r ON r.company_id = tl.company_id AND r.id = tl.relation_id "
    "WHERE tl.company_id = ?1 AND tl.tx_fiscal_year = ?2 AND tl.tx_is_posted = 1 "
    "AND tl.tx_period_number BETWEEN ?3 AND ?4 AND tl.account_id IN (SELECT value FROM json_each(?5)) "
    "ORDER BY tl.transaction_id, tl.line_nr";

// The member states other than the Netherlands, with the prefix their VAT numbers carry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kEuPrefixes = {{
    {"AT", "AT"}, {"BE", "BE"}, {"BG", "BG"}, {"CY", "CY"}, {"CZ", "CZ"}, {"DE", "DE"}, {"DK", "DK"},
    {"EE", "EE"}, {"ES", "ES"}, {"FI", "FI"}, {"FR", "FR"}, {"GR", "EL"}, {"HR", "HR"}, {"HU", "HU"},
    {"IE", "IE"}, {"IT", "IT"}, {"LT", "LT"}, {"LU", "LU"}, {"LV", "LV"}, {"MT", "MT"}, {"PL", "PL"},
    {"PT", "PT"}, {"RO", "RO"}, {"SE", "SE"}, {"SI", "SI"}, {"SK", "SK"},
}};

// Expects an upper-case code. The Netherlands is not in the table, so "NL" gives nothing, just
// like a country outside the EU.
std::optional<std::string_view> eu_prefix(std::string_view country) {
  for (const auto& [code, prefix] : kEuPrefixes) {
    if (code == country) return prefix;
  }
  return std::nullopt;
}

// The running sums of one relation, kept exact while the lines are read and cut to printed amounts
// only when the item is made.
struct Aggregate {
  std::string relation_id;
  std::string country_code;  // the last counted line's
  std::string vat_number;
  std::string name;
  Decimal goods;
  Decimal services;
};

}  // namespace

IcpListing icp_listing(const storage::SqliteStorage& storage, const std::string& company_id, std::int32_t year,
                       std::uint8_t quarter) {
  if (quarter < 1 || quarter > 4) {
    throw core::DomainError::validation("error.invalid_quarter|quarter=" + std::to_string(quarter));
  }
  // The two lists decide both which lines the query fetches and in which column each line counts.
  const std::vector<std::string> goods_accounts =
      core::comma_list(storage::get_setting(storage, company_id, "icp_goods_accounts", "80003"));
  const std::vector<std::string> services_accounts =
      core::comma_list(storage::get_setting(storage, company_id, "icp_services_accounts", ""));

  // Quarter 3 gives 7 and 9. These serve twice: as the period numbers the query selects and as the
  // calendar months of the two dates.
  const unsigned first_month = 3u * quarter - 2;
  const unsigned last_month = 3u * quarter;
  IcpListing listing;
  listing.year = year;
  listing.quarter = quarter;
  listing.period_from = core::Date::from_ymd(year, first_month, 1);
  listing.period_to = core::Date::from_ymd(year, last_month, core::days_in_month(year, last_month));
  // Set before the early return, so that a listing without accounts also carries its zero totals.
  listing.total_goods = listing.total_services = listing.grand_total = core::truncated_amount(Decimal{});
  if (goods_accounts.empty() && services_accounts.empty()) return listing;

  // An account in both lists appears twice here, but the query tests it with IN, so its lines
  // still come back once.
  std::vector<std::string> accounts = goods_accounts;
  accounts.insert(accounts.end(), services_accounts.begin(), services_accounts.end());
  std::vector<Aggregate> aggregates;  // in the order the relations first count
  // Maps a relation id to its index in aggregates. An index stays valid when the vector grows,
  // where a pointer or reference would not.
  std::unordered_map<std::string, std::size_t> by_relation;
  using Issue = IcpRelationIncomplete::Issue;
  // Adds one warning per line, not per relation: three lines of a relation without a country give
  // three warnings.
  const auto warn = [&](IcpWarning warning) { listing.warnings.push_back(std::move(warning)); };
  storage::query(
      *storage.acquire(), kQuarterLines,
      [&](const storage::Row& row) {
        // Read by position: 3 is the amount and 2 the side, so reordering the columns of
        // kQuarterLines breaks these two lines.
        const Decimal amount = core::parse_decimal_or_zero(row.view_at(3));
        // Credit adds and anything else subtracts: 100 credit and 30 debit on one relation leave
        // 70.
        const Decimal signed_amount = row.view_at(2) == "Credit" ? amount : -amount;
        const std::optional<std::string> relation_id = row.opt_text("relation_id");
        // Returning from the callback skips this line only; the query goes on with the next row.
        if (!relation_id) return warn(IcpLineWithoutRelation{row.text("account_id")});

        const std::string country = core::to_upper(row.opt_text("tax_registration_country").value_or(""));
        // Also catches a relation id that matches no relation, because the left join then leaves
        // the country NULL.
        if (country.empty()) return warn(IcpRelationIncomplete{*relation_id, Issue::MissingCountry});
        const std::optional<std::string_view> prefix = eu_prefix(country);
        if (!prefix) return;  // the Netherlands, outside the EU, or no country code

        // Checked only after the country, so a relation outside the EU gives no warning about its
        // number. "de 123 456" becomes "DE123456".
        std::string vat_number = row.opt_text("tax_ident").value_or("");
        std::erase(vat_number, ' ');  // the space only: dots and dashes stay as written
        vat_number = core::to_upper(vat_number);
        if (vat_number.empty()) return warn(IcpRelationIncomplete{*relation_id, Issue::MissingVatNumber});
        // Warns without returning: a Greek relation with "GR123" is reported with the expected
        // prefix EL, and its line still counts. The number is copied into the warning because the
        // aggregate needs it below.
        if (!vat_number.starts_with(*prefix)) warn(IcpVatPrefixMismatch{*relation_id, std::string(*prefix), vat_number});

        // The size before the insertion is the index the new element will get. For a known
        // relation try_emplace keeps the old index, so its later lines add to the same sums.
        const auto [at, added] = by_relation.try_emplace(*relation_id, aggregates.size());
        if (added) aggregates.push_back({*relation_id, {}, {}, {}, {}, {}});
        Aggregate& aggregate = aggregates[at->second];
        // Each counted line overwrites these three, so the last one decides what is printed.
        aggregate.country_code = country;
        aggregate.vat_number = std::move(vat_number);
        aggregate.name = row.opt_text("relation_name").value_or(*relation_id);
        const std::string account = row.text("account_id");
        // Goods are tested first, which is why an account in both lists counts as goods. The query
        // returns lines on listed accounts only, so whatever is left is a service.
        const bool goods = std::find(goods_accounts.begin(), goods_accounts.end(), account) != goods_accounts.end();
        (goods ? aggregate.goods : aggregate.services) += signed_amount;
      },
      company_id, year, first_month, last_month, nlohmann::json(accounts).dump());

  for (Aggregate& a : aggregates) {
    // Both sums must be zero: goods of 100 and services of -100 stay listed, with a total of zero.
    if (a.goods.is_zero() && a.services.is_zero()) continue;
    listing.items.push_back({std::move(a.relation_id), std::move(a.name), std::move(a.country_code),
                             std::move(a.vat_number), core::truncated_amount(a.goods),
                             core::truncated_amount(a.services), core::truncated_amount(a.goods + a.services)});
  }
  // Sorts on the country code and not the VAT prefix, so Greece stands at GR. Relations equal in
  // country and name keep the order in which they were first counted.
  std::stable_sort(listing.items.begin(), listing.items.end(), [](const IcpItem& a, const IcpItem& b) {
    return std::tie(a.country_code, a.relation_name) < std::tie(b.country_code, b.relation_name);
  });

  // The totals add the printed amounts, so that they agree with the lines a reader adds up.
  Decimal goods_total;
  Decimal services_total;
  for (const IcpItem& item : listing.items) {
    goods_total += item.amount_goods;
    services_total += item.amount_services;
  }
  listing.total_goods = core::truncated_amount(goods_total);
  listing.total_services = core::truncated_amount(services_total);
  listing.grand_total = core::truncated_amount(goods_total + services_total);
  return listing;
}

std::string icp_csv(const IcpListing& listing) {
  std::string csv = "Land;BTW-nummer;Relatie;Leveringen (EUR);Diensten (EUR);Totaal (EUR)\n";
  for (const IcpItem& item : listing.items) {
    std::string name = item.relation_name;
    // Keeps the field separator out of the name: "Jansen; Zn" is written as "Jansen, Zn".
    std::replace(name.begin(), name.end(), ';', ',');
    // The amounts are computed decimals, written bare so that their minus sign stays a number.
    csv += text_cell(item.country_code) + ';' + text_cell(item.vat_number) + ';' + quoted_text_cell(name) + ';' +
           item.amount_goods.to_string() + ';' + item.amount_services.to_string() + ';' + item.total.to_string() + '\n';
  }
  // The two empty fields after TOTAAL stand for the VAT number and the name, so that the totals
  // fall under their own columns.
  csv += "TOTAAL;;;" + listing.total_goods.to_string() + ';' + listing.total_services.to_string() + ';' +
         listing.grand_total.to_string() + '\n';
  return csv;
}

std::string icp_file_name(const IcpListing& listing) {
  return "icp-" + std::to_string(listing.year) + "-Q" + std::to_string(listing.quarter) + ".csv";
}

}  // namespace brevanto::vat
