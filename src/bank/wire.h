#pragma once
// Wire forms of the bank records: the read statement file, the bank profiles, staged lines,
// match rules, the open-items summary, and the request bodies and replies of the bank routes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/model.h"
#include "bank/profile.h"
#include "json/record.h"
#include "json/shared_replies.h"

namespace brevanto::bank {

struct StagingDismissBody {  // POST /bank/staging/dismiss
  OptText company_id;
  std::vector<std::int64_t> ids;

  friend bool operator==(const StagingDismissBody&, const StagingDismissBody&) = default;
};

// An amount as sent: the text of a JSON string, or the characters of a JSON number, which the
// booking refuses (amounts travel as text, so that their scale stays as the statement gave it).
// The booking reads it, so that a bad amount is refused as the JSON error reply.
struct SentAmount {
  std::string text;
  bool number = false;

  friend bool operator==(const SentAmount&, const SentAmount&) = default;
};

// The part of a booked bank line that settles one invoice.
struct BookEntrySplit {
  std::string invoice_ref;
  SentAmount amount;

  friend bool operator==(const BookEntrySplit&, const BookEntrySplit&) = default;
};

struct BookEntry {  // one bank line to book
  std::string date;  // "%Y-%m-%d", read while booking
  SentAmount amount;
  std::string credit_debit;  // exactly "Credit" is money in; any other text money out
  std::string description;
  std::string counter_account_id;
  OptText relation_id;
  OptText invoice_ref;
  std::optional<std::vector<BookEntrySplit>> splits;

  friend bool operator==(const BookEntry&, const BookEntry&) = default;
};

struct BookRequest {  // POST /bank/book
  OptText company_id;
  std::string journal_id;
  std::string bank_account_id;
  std::int32_t fiscal_year = 0;  // read as callers send it; each entry books in the period of its date
  std::vector<BookEntry> entries;

  friend bool operator==(const BookRequest&, const BookRequest&) = default;
};

// The texts a rule's direction and match mode take.
enum class RuleDirection { Any, Credit, Debit };
enum class RuleMatchMode { Like, Regex };

// The body of a rule's create and replace; members left out take these defaults.
struct RulePayload {
  OptText company_id;  // none: the company of the request
  std::string name;
  bool enabled = true;
  std::int64_t priority = 100;  // lower first
  OptText counterparty_iban_pattern;
  OptText counterparty_name_pattern;
  OptText description_pattern;
  std::optional<core::Decimal> amount_min;  // stored in cents; the empty text is no bound
  std::optional<core::Decimal> amount_max;
  std::string direction = "any";  // "any", "credit" or "debit"
  std::string target_account_id;
  OptText target_relation_id;
  OptText target_vat_code;  // kept for the user; matching does not read it
  std::string confidence_override = "0.95";
  std::string match_mode = "like";  // "like" or "regex"
  OptText note;
};

// A stored rule as the list answers it.
struct BankRule {
  std::string id;
  std::string name;
  bool enabled = false;
  std::int64_t priority = 100;
  OptText counterparty_iban_pattern;
  OptText counterparty_name_pattern;
  OptText description_pattern;
  std::optional<core::Decimal> amount_min;  // as the matcher reads it: none for a text that is no amount
  std::optional<core::Decimal> amount_max;
  std::string direction = "any";
  std::string target_account_id;
  OptText target_relation_id;
  OptText target_vat_code;
  std::string confidence_override = "0.95";
  std::string match_mode = "like";
  OptText note;
  std::string created_at;
  std::string updated_at;
};

// The body of a profile's save: the stored columns but the built-in flag. Column indexes are
// 32-bit and stored unchanged; the delimiter text is stored as given (its first character counts).
struct SaveProfileBody {
  std::string id;
  std::string name;
  OptText description;
  std::string delimiter;
  bool has_header = true;
  std::int32_t date_column = 0;
  std::string date_format;
  std::int32_t amount_column = 0;
  std::int32_t description_column = 0;
  std::optional<std::int32_t> counterparty_name_column;
  std::optional<std::int32_t> counterparty_iban_column;
  std::optional<std::int32_t> reference_column;
  bool amount_is_signed = true;
  std::optional<std::int32_t> credit_debit_column;
};

// One row of `bank_staging_lines` as the staging list answers it.
struct StagingLine {
  std::int64_t id = 0;
  core::Date date;       // statement_date
  core::Decimal amount;  // with the scale it is stored with
  std::string credit_debit;
  std::string description;
  OptText counterparty_name;
  OptText counterparty_iban;
  OptText bank_account_iban;
  OptText suggested_account_id;
  OptText suggested_relation_id;
  OptText suggested_invoice_ref;
  std::string imported_at;

  friend bool operator==(const StagingLine&, const StagingLine&) = default;
};

// The open items of one relation, totalled.
struct OpenItemsSummaryRow {
  std::string relation_id;
  OptText relation_name;
  std::int64_t count = 0;
  core::Decimal total_open;  // two decimals: "10.50"

  friend bool operator==(const OpenItemsSummaryRow&, const OpenItemsSummaryRow&) = default;
};

OpenItemsSummaryRow open_items_summary_row(std::string relation_id, OptText relation_name, std::int64_t count,
                                           const core::Decimal& total_open);

// Larger totals first; equal totals keep their order; a total that does not read counts as 0.
void sort_by_total_open(std::vector<OpenItemsSummaryRow>& rows);

// ---- replies ----

struct EntriesBooked {  // POST /bank/book: how many lines were booked
  std::int64_t count = 0;
};
using BankProfileList = json::Items<BankProfile, "BankProfileList">;  // GET /bank/profiles
struct BankProfileSaved {                                             // POST /bank/profiles
  std::string id;
};
using OpenItemsSummary = json::Items<OpenItemsSummaryRow, "OpenItemsSummary">;  // GET /bank/open-items/summary
using StagingLineList = json::Items<StagingLine, "StagingLineList">;             // GET /bank/staging
struct StagingCount {                                                             // GET /bank/staging/count
  std::int64_t count = 0;
};
struct StagingDismissed {  // POST /bank/staging/dismiss: how many lines were put aside
  std::int64_t count = 0;
};
using BankRuleList = json::Items<BankRule, "BankRuleList">;  // GET /bank/match-rules
// {"id":..,"status":Status}: a rule's change, deletion or switch.
template <json::detail::FixedText Status>
struct RuleDone {
  std::string id;
};

}  // namespace brevanto::bank

namespace brevanto::json {

template <>
struct JsonEnum<bank::SourceFormat> {
  static constexpr std::string_view texts[] = {"Camt053", "Mt940", "Csv"};
};
template <>
struct JsonEnum<bank::CreditDebit> {
  static constexpr std::string_view texts[] = {"Credit", "Debit"};
};

namespace bank_members {

// The 32-bit confidence widened to a double, so 0.95 is written as 0.949999988079071.
inline constexpr MemberDesc match_confidence{
    "match_confidence", 0,
    [](Reader& r, void* o) { static_cast<bank::BankEntry*>(o)->match_confidence = static_cast<float>(r.read_f64()); },
    [](Writer& w, const void* o) { w.number(static_cast<double>(static_cast<const bank::BankEntry*>(o)->match_confidence)); },
    [](const void*) { return true; }, &type_doc<double>};

// A balance the file does not give is written as "0", never null.
template <auto Ptr>
constexpr MemberDesc balance(std::string_view name) {
  MemberDesc desc = field<Ptr>(name);
  desc.write = [](Writer& w, const void* o) {
    w.decimal((static_cast<const bank::BankStatement*>(o)->*Ptr).value_or(core::Decimal(0)));
  };
  return desc;
}

// The delimiter travels as a one-character text.
inline constexpr MemberDesc delimiter{
    "delimiter", 0,
    [](Reader& r, void* o) {
      std::string text;
      r.read_string(text);
      static_cast<bank::BankProfile*>(o)->delimiter = bank::delimiter_of(text);
    },
    [](Writer& w, const void* o) { w.string(std::string(1, static_cast<const bank::BankProfile*>(o)->delimiter)); },
    [](const void*) { return true; }, &type_doc<std::string>};

}  // namespace bank_members

template <>
struct JsonRecord<bank::BankEntry> {
  using T = bank::BankEntry;
  static constexpr std::string_view name = "BankEntry";
  static constexpr MemberDesc members[] = {
      field<&T::entry_id>("entry_id"),
      field<&T::date>("date"),
      field<&T::value_date>("value_date"),
      field<&T::amount>("amount"),
      field<&T::credit_debit>("credit_debit"),
      field<&T::counterparty_name>("counterparty_name"),
      field<&T::counterparty_iban>("counterparty_iban"),
      field<&T::counterparty_bic>("counterparty_bic"),
      field<&T::description>("description"),
      field<&T::reference>("reference"),
      field<&T::transaction_type>("transaction_type"),
      field<&T::matched_relation_id>("matched_relation_id"),
      field<&T::matched_account_id>("matched_account_id"),
      bank_members::match_confidence,
      field<&T::booked>("booked"),
      field<&T::matched_invoice_ref>("matched_invoice_ref", kOmitWhenAbsent),
      field<&T::match_open_item_reason>("match_open_item_reason", kOmitWhenAbsent),
      field<&T::matched_transaction_id>("matched_transaction_id", kOmitWhenAbsent),
  };
};

template <>
struct JsonRecord<bank::BankStatement> {
  using T = bank::BankStatement;
  static constexpr std::string_view name = "BankStatement";
  static constexpr MemberDesc members[] = {
      field<&T::account_iban>("account_iban"),
      field<&T::account_name>("account_name"),
      field<&T::currency>("currency"),
      bank_members::balance<&T::opening_balance>("opening_balance"),
      bank_members::balance<&T::closing_balance>("closing_balance"),
      field<&T::from_date>("from_date"),
      field<&T::to_date>("to_date"),
      field<&T::entries>("entries"),
  };
};

template <>
struct JsonRecord<bank::BankStatementFile> {
  using T = bank::BankStatementFile;
  static constexpr std::string_view name = "BankStatementFile";
  static constexpr MemberDesc members[] = {field<&T::statements>("statements"),
                                           field<&T::source_format>("source_format")};
};

template <>
struct JsonRecord<bank::BankProfile> {
  using T = bank::BankProfile;
  static constexpr std::string_view name = "BankProfile";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      bank_members::delimiter,
      field<&T::has_header>("has_header"),
      field<&T::date_column>("date_column"),
      field<&T::date_format>("date_format"),
      field<&T::amount_column>("amount_column"),
      field<&T::description_column>("description_column"),
      field<&T::counterparty_name_column>("counterparty_name_column"),
      field<&T::counterparty_iban_column>("counterparty_iban_column"),
      field<&T::reference_column>("reference_column"),
      field<&T::amount_is_signed>("amount_is_signed"),
      field<&T::credit_debit_column>("credit_debit_column"),
      field<&T::is_builtin>("is_builtin"),
  };
};

template <>
struct JsonRecord<bank::StagingDismissBody> {
  using T = bank::StagingDismissBody;
  static constexpr std::string_view name = "DismissBody";
  static constexpr std::string_view component = "StagingDismissBody";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::ids>("ids")};
};

template <>
struct JsonCustom<bank::SentAmount> {
  // Sent as a JSON string; a JSON number is read to be refused in the road's own words.
  using Schema = core::Decimal;
  static void read(Reader& r, bank::SentAmount& v) { v.number = r.read_string_or_number(v.text); }
  static void write(Writer& w, const bank::SentAmount& v);  // a number as the number it was
};

template <>
struct JsonRecord<bank::BookEntrySplit> {
  using T = bank::BookEntrySplit;
  static constexpr std::string_view name = "BookEntrySplit";
  static constexpr MemberDesc members[] = {field<&T::invoice_ref>("invoice_ref"), field<&T::amount>("amount")};
};

template <>
struct JsonRecord<bank::BookEntry> {
  using T = bank::BookEntry;
  static constexpr std::string_view name = "BookEntry";
  // Each entry's date and amount are judged as it is booked, after the company's access.
  static constexpr MemberDesc members[] = {
      documented_as<core::Date>(field<&T::date>("date")),
      field<&T::amount>("amount"),
      documented_as<bank::CreditDebit>(field<&T::credit_debit>("credit_debit")),
      field<&T::description>("description"),
      field<&T::counter_account_id>("counter_account_id"),
      field<&T::relation_id>("relation_id"),
      field<&T::invoice_ref>("invoice_ref"),
      field<&T::splits>("splits"),
  };
};

template <>
struct JsonRecord<bank::BookRequest> {
  using T = bank::BookRequest;
  static constexpr std::string_view name = "BookRequest";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::journal_id>("journal_id"),
      field<&T::bank_account_id>("bank_account_id"),
      field<&T::fiscal_year>("fiscal_year"),
      field<&T::entries>("entries"),
  };
};

template <>
struct JsonEnum<bank::RuleDirection> {
  static constexpr std::string_view texts[] = {"any", "credit", "debit"};
};
template <>
struct JsonEnum<bank::RuleMatchMode> {
  static constexpr std::string_view texts[] = {"like", "regex"};
};

template <>
struct JsonRecord<bank::RulePayload> {
  using T = bank::RulePayload;
  static constexpr std::string_view name = "RulePayload";
  // The array form may end after target_account_id: the members behind it are defaulted.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::enabled>("enabled", kDefaulted),
      field<&T::priority>("priority", kDefaulted),
      field<&T::counterparty_iban_pattern>("counterparty_iban_pattern"),
      field<&T::counterparty_name_pattern>("counterparty_name_pattern"),
      field<&T::description_pattern>("description_pattern"),
      amount_or_empty_field<&T::amount_min>("amount_min"),
      amount_or_empty_field<&T::amount_max>("amount_max"),
      documented_as<bank::RuleDirection>(field<&T::direction>("direction", kDefaulted)),
      field<&T::target_account_id>("target_account_id"),
      field<&T::target_relation_id>("target_relation_id", kDefaulted),
      field<&T::target_vat_code>("target_vat_code", kDefaulted),
      field<&T::confidence_override>("confidence_override", kDefaulted),
      documented_as<bank::RuleMatchMode>(field<&T::match_mode>("match_mode", kDefaulted)),
      field<&T::note>("note", kDefaulted),
  };
};

template <>
struct JsonRecord<bank::BankRule> {
  using T = bank::BankRule;
  static constexpr std::string_view name = "BankRule";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::enabled>("enabled"),
      field<&T::priority>("priority"),
      field<&T::counterparty_iban_pattern>("counterparty_iban_pattern"),
      field<&T::counterparty_name_pattern>("counterparty_name_pattern"),
      field<&T::description_pattern>("description_pattern"),
      field<&T::amount_min>("amount_min"),
      field<&T::amount_max>("amount_max"),
      field<&T::direction>("direction"),
      field<&T::target_account_id>("target_account_id"),
      field<&T::target_relation_id>("target_relation_id"),
      field<&T::target_vat_code>("target_vat_code"),
      field<&T::confidence_override>("confidence_override"),
      field<&T::match_mode>("match_mode"),
      field<&T::note>("note"),
      field<&T::created_at>("created_at"),
      field<&T::updated_at>("updated_at"),
  };
};

template <>
struct JsonRecord<bank::SaveProfileBody> {
  using T = bank::SaveProfileBody;
  static constexpr std::string_view name = "SaveProfileBody";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::delimiter>("delimiter"),
      field<&T::has_header>("has_header"),
      field<&T::date_column>("date_column"),
      field<&T::date_format>("date_format"),
      field<&T::amount_column>("amount_column"),
      field<&T::description_column>("description_column"),
      field<&T::counterparty_name_column>("counterparty_name_column"),
      field<&T::counterparty_iban_column>("counterparty_iban_column"),
      field<&T::reference_column>("reference_column"),
      field<&T::amount_is_signed>("amount_is_signed"),
      field<&T::credit_debit_column>("credit_debit_column"),
  };
};

template <>
struct JsonRecord<bank::StagingLine> {
  using T = bank::StagingLine;
  static constexpr std::string_view name = "StagingLine";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::date>("date"),
      field<&T::amount>("amount"),
      field<&T::credit_debit>("credit_debit"),
      field<&T::description>("description"),
      field<&T::counterparty_name>("counterparty_name"),
      field<&T::counterparty_iban>("counterparty_iban"),
      field<&T::bank_account_iban>("bank_account_iban"),
      field<&T::suggested_account_id>("suggested_account_id"),
      field<&T::suggested_relation_id>("suggested_relation_id"),
      field<&T::suggested_invoice_ref>("suggested_invoice_ref"),
      field<&T::imported_at>("imported_at"),
  };
};

template <>
struct JsonRecord<bank::OpenItemsSummaryRow> {
  using T = bank::OpenItemsSummaryRow;
  static constexpr std::string_view name = "OpenItemsSummaryRow";
  static constexpr MemberDesc members[] = {
      field<&T::relation_id>("relation_id"),
      field<&T::relation_name>("relation_name"),
      field<&T::count>("count"),
      field<&T::total_open>("total_open"),
  };
};

template <>
struct JsonRecord<bank::EntriesBooked> {
  using T = bank::EntriesBooked;
  static constexpr std::string_view name = "EntriesBooked";
  static constexpr MemberDesc members[] = {constant<"booked">("status"), written<&T::count>("count")};
};

template <>
struct JsonRecord<bank::BankProfileSaved> {
  using T = bank::BankProfileSaved;
  static constexpr std::string_view name = "BankProfileSaved";
  static constexpr MemberDesc members[] = {constant<"saved">("status"), written<&T::id>("id")};
};

template <>
struct JsonRecord<bank::StagingCount> {
  using T = bank::StagingCount;
  static constexpr std::string_view name = "StagingCount";
  static constexpr MemberDesc members[] = {written<&T::count>("count")};
};

template <>
struct JsonRecord<bank::StagingDismissed> {
  using T = bank::StagingDismissed;
  static constexpr std::string_view name = "StagingDismissed";
  static constexpr MemberDesc members[] = {constant<"dismissed">("status"), written<&T::count>("count")};
};

template <detail::FixedText Status>
struct JsonRecord<bank::RuleDone<Status>> {
  using T = bank::RuleDone<Status>;
  static constexpr std::string_view name = detail::CamelName<"BankRule", Status>::view;
  static constexpr MemberDesc members[] = {written<&T::id>("id"), constant<Status>("status")};
};

}  // namespace brevanto::json
