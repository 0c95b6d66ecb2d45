/*
 * Tells the json layer how the template types look in bodies, query strings and replies. The first
 * half declares the structs that exist only for the routes; the second half specializes the json
 * templates, pairing struct members with their keys. Stored lines travel as text between the two:
 * lines_text makes the column from parsed lines, and the JsonCustom specialization puts that text
 * into a reply as a JSON value, so a stored [] goes out as an array and not as a quoted string. A
 * specialization must be declared before the first use that would instantiate its template for
 * that type.
 */
#pragma once
// The JSON forms of booking templates: the bodies of the save and run routes as read, the
// stored lines text, and the forms of stored templates, run results and the routes' replies as
// written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/query.h"
#include "json/record.h"
#include "json/shared_bodies.h"
#include "json/shared_records.h"
#include "json/shared_replies.h"
#include "templates/model.h"

namespace brevanto::templates {

// The type itself is the template argument of CompanyOnlyBody; the text sits in a static constant,
// readable without an object.
struct RunBodyName {
  static constexpr std::string_view value = "RunBody";
};

using RunBody = json::CompanyOnlyBody<RunBodyName>;                // POST /templates/run-recurring

// GET /templates/for-relation and /templates/for-match: a member given twice counts with its
// last value, an absent one as the empty text.
struct RelationTemplatesQuery {
  std::string relation_id;
};
// An empty text is what template_for_bank_line leaves untried, so an absent member needs no
// separate flag.
struct BankLineTemplateQuery {
  std::string iban;
  std::string name;
};

// The compact text stored in the `lines` column: every member of every line, absent ones as null.
std::string lines_text(const std::vector<TemplateLine>& lines);

// The schedules of a recurring template (documentation only: any other text runs monthly).
enum class RecurrenceInterval { Monthly, Weekly, Quarterly, Yearly };

// The replies.
using TemplateList = json::Items<StoredTemplate, "TemplateList">;             // GET /templates
using RelationTemplateList = json::Items<TemplateShort, "RelationTemplateList">;  // GET /for-relation

// POST /run-recurring: a due template that could not be booked, with the error reply its
// failure would have had alone (json::ErrorReply).
struct RunFailureReply {
  std::string template_id;
  std::string name;
  std::string next_run_date;
  // Held by value, so the complete type is needed here; json_fwd.hpp only declares it, and the
  // definition has to arrive through another of the includes. The ordered variant keeps keys in
  // the order they were inserted.
  nlohmann::ordered_json error;
};
// ... every due template booked ({"status":"ok"}), or some not ({"status":"partial"}).
struct RunAllBooked {
  // A plain member, not computed from the list: whoever fills items must set it too.
  std::size_t count = 0;  // of the items
  std::vector<RunResult> items;
};
// The status is not a member of either run reply; choosing the type chooses the status text that
// its record writes.
struct RunPartlyBooked {
  // Leaves the failures out: with three templates due and one failed, count is 2 and failed holds
  // one entry.
  std::size_t count = 0;  // of the items
  std::vector<RunResult> items;
  std::vector<RunFailureReply> failed;
};

struct TemplateBooked {  // POST /run-one
  std::int64_t transaction_id = 0;
};

}  // namespace brevanto::templates

namespace brevanto::json {

// The texts stand in the order of the enumerators, "monthly" for the first and "yearly" for the
// last. A new enumerator needs its text at the same position.
template <>
struct JsonEnum<templates::RecurrenceInterval> {
  static constexpr std::string_view texts[] = {"monthly", "weekly", "quarterly", "yearly"};
};

template <>
struct QueryRecord<templates::RelationTemplatesQuery> {
  using T = templates::RelationTemplatesQuery;
  static constexpr QueryMember members[] = {query_field<&T::relation_id>("relation_id", kDefaulted | kLastWins)};
};

template <>
struct QueryRecord<templates::BankLineTemplateQuery> {
  using T = templates::BankLineTemplateQuery;
  static constexpr QueryMember members[] = {query_field<&T::iban>("iban", kDefaulted | kLastWins),
                                            query_field<&T::name>("name", kDefaulted | kLastWins)};
};

// These keys are also the ones lines_text stores in the database. Renaming one changes new rows
// only; rows saved earlier keep the old key.
template <>
struct JsonRecord<templates::TemplateLine> {
  using T = templates::TemplateLine;
  static constexpr std::string_view name = "TemplateLine";
  static constexpr MemberDesc members[] = {
      field<&T::account_id>("account_id"),
      field<&T::description>("description"),
      documented_as<core::Decimal>(field<&T::amount>("amount")),
      documented_as<core::DebitCredit>(field<&T::debit_credit>("debit_credit")),
      field<&T::relation_id>("relation_id"),
  };
};

// last_run_date has a place in the body but none in TemplateRow: a save sets that column to NULL
// whatever is sent. The interval is documented as the four known texts, while the member keeps its
// own type.
template <>
struct JsonRecord<templates::BookingTemplate> {
  using T = templates::BookingTemplate;
  static constexpr std::string_view name = "BookingTemplate";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::journal_id>("journal_id"),
      field<&T::lines>("lines"),
      field<&T::relation_id>("relation_id"),
      field<&T::match_iban>("match_iban"),
      field<&T::match_name_contains>("match_name_contains"),
      field<&T::is_recurring>("is_recurring"),
      documented_as<templates::RecurrenceInterval>(field<&T::recurrence_interval>("recurrence_interval")),
      field<&T::recurring_day>("recurring_day"),
      documented_as<core::Date>(field<&T::next_run_date>("next_run_date")),
      documented_as<core::Date>(field<&T::last_run_date>("last_run_date")),
  };
};

template <>
struct JsonRecord<templates::RunOneBody> {
  using T = templates::RunOneBody;
  static constexpr std::string_view name = "RunOneBody";
  // Both members matter, since the store finds a template by company and id together.
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::id>("id")};
};

// Written as the JSON value the text holds; null when it holds no single JSON value.
template <>
struct JsonCustom<templates::StoredLines> {
  using Schema = nlohmann::ordered_json;
  // Accepts any JSON value and keeps it as the Writer writes it out again, so the text may differ
  // from what was sent, for instance in its spacing.
  static void read(Reader& r, templates::StoredLines& out);
  static void write(Writer& w, const templates::StoredLines& lines);
};

// Has no company_id key, unlike the body above. A NULL recurrence_interval is not filled in here;
// the "monthly" default is applied only where due_template_of reads the row.
template <>
struct JsonRecord<templates::StoredTemplate> {
  using T = templates::StoredTemplate;
  static constexpr std::string_view name = "BookingTemplate";
  // The name equals that of the save body's record; this second text tells the two apart.
  static constexpr std::string_view component = "StoredTemplate";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::description>("description"),
      field<&T::journal_id>("journal_id"),
      field<&T::lines>("lines"),
      field<&T::last_used>("last_used"),
      field<&T::relation_id>("relation_id"),
      field<&T::match_iban>("match_iban"),
      field<&T::match_name_contains>("match_name_contains"),
      field<&T::is_recurring>("is_recurring"),
      field<&T::recurrence_interval>("recurrence_interval"),
      field<&T::recurring_day>("recurring_day"),
      field<&T::next_run_date>("next_run_date"),
      field<&T::last_run_date>("last_run_date"),
      field<&T::last_run_error>("last_run_error"),
  };
};

// Carries the columns kGet selects, without the matching and schedule members of the full list.
template <>
struct JsonRecord<templates::TemplateDetail> {
  using T = templates::TemplateDetail;
  static constexpr std::string_view name = "TemplateDetail";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),           field<&T::name>("name"),   field<&T::description>("description"),
      field<&T::journal_id>("journal_id"), field<&T::lines>("lines"),
  };
};

template <>
struct JsonRecord<templates::TemplateShort> {
  using T = templates::TemplateShort;
  static constexpr std::string_view name = "TemplateShort";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"), field<&T::name>("name"), field<&T::journal_id>("journal_id"), field<&T::lines>("lines")};
};

// The members of TemplateShort plus the relation, which may be absent.
template <>
struct JsonRecord<templates::TemplateSuggestion> {
  using T = templates::TemplateSuggestion;
  static constexpr std::string_view name = "TemplateSuggestion";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),         field<&T::name>("name"),
      field<&T::journal_id>("journal_id"), field<&T::lines>("lines"),
      field<&T::relation_id>("relation_id"),
  };
};

template <>
struct JsonRecord<templates::TemplateMatch> {
  using T = templates::TemplateMatch;
  static constexpr std::string_view name = "TemplateMatch";
  // The member suggestion is written under the key "template", a reserved word in C++ that could
  // not name the member itself. match holds "iban" or "name", after the test that succeeded.
  static constexpr MemberDesc members[] = {field<&T::match>("match"), field<&T::suggestion>("template")};
};

template <>
struct JsonRecord<templates::RunResult> {
  using T = templates::RunResult;
  static constexpr std::string_view name = "RunResult";
  static constexpr MemberDesc members[] = {
      field<&T::template_id>("template_id"),
      field<&T::created_transaction_ids>("created_transaction_ids"),
      field<&T::next_run_date>("next_run_date"),
  };
};

template <>
struct JsonRecord<templates::RunFailureReply> {
  using T = templates::RunFailureReply;
  // This text is separate from the C++ name RunFailureReply, so renaming the struct does not alter
  // it.
  static constexpr std::string_view name = "RunFailure";
  static constexpr MemberDesc members[] = {
      written<&T::template_id>("template_id"),
      written<&T::name>("name"),
      written<&T::next_run_date>("next_run_date"),  // the stored text, which may be what failed to read
      documented_as<ErrorReply>(written<&T::error>("error")),
  };
};

template <>
struct JsonRecord<templates::RunAllBooked> {
  using T = templates::RunAllBooked;
  static constexpr std::string_view name = "RunAllBooked";
  // The keys shared with RunPartlyBooked have the same names, so a client can read count and items
  // before looking at the status.
  static constexpr MemberDesc members[] = {
      constant<"ok">("status"),
      written<&T::count>("count"),
      written<&T::items>("items"),
  };
};

template <>
struct JsonRecord<templates::RunPartlyBooked> {
  using T = templates::RunPartlyBooked;
  static constexpr std::string_view name = "RunPartlyBooked";
  static constexpr MemberDesc members[] = {
      constant<"partial">("status"),
      written<&T::count>("count"),
      written<&T::items>("items"),
      written<&T::failed>("failed"),
  };
};

template <>
struct JsonRecord<templates::TemplateBooked> {
  using T = templates::TemplateBooked;
  static constexpr std::string_view name = "TemplateBooked";
  // The status is a constant of the record, so the struct carries just the id of the transaction.
  static constexpr MemberDesc members[] = {constant<"created">("status"),
                                           written<&T::transaction_id>("transaction_id")};
};

}  // namespace brevanto::json
