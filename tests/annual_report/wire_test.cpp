// The annual-report request bodies: what each reads to (written back, so defaults and
// absent members show), and every refusal with its exact text.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "annual_report/asset_wire.h"
#include "annual_report/wire.h"

namespace brevanto::annual_report {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

// Reads small JSON texts as the annual-report request bodies and compares one string per case.
// Each case names its body type through outcome, and run then expects either the body written back
// as JSON or "refused: " with the message. The written form has its members in a fixed order,
// shows null or a default for members left out, and drops unknown ones such as x. Refusals carry a
// line and column, so adding a character to an input can change the expected text.
TEST(AnnualReportBodies, AutoAssignBody) {
  run({
      {R"({"company_id":"acme","x":[1,{"y":[]}]})", outcome<AutoAssignBody>, R"({"company_id":"acme"})"},
      {"[]", outcome<AutoAssignBody>,
       "refused: invalid length 0, expected struct AutoAssignBody with 1 element at line 1 column 2"},
  });
}

// The column tells how far the reader had come. A missing label is noticed at the closing brace,
// column 19, but the string "7" for id at the end of that value, column 9. The opening balance has
// to come as a string, which keeps 1500.50 with its last zero; the number 1500.5 is refused.
TEST(AnnualReportBodies, SectionAndCorrectionBodies) {
  run({
      {R"({"parent":"activa","label":"Kas"})", outcome<CreateSectionBody>,
       R"({"company_id":null,"parent":"activa","label":"Kas","sort_order":null,"show_detail":null,)"
       R"("calculated":null,"calculated_formula":null})"},
      {R"({"parent":"activa"})", outcome<CreateSectionBody>, "refused: missing field `label` at line 1 column 19"},
      {R"({"id":7,"label":"Bank","show_detail":true})", outcome<UpdateSectionBody>,
       R"({"id":7,"company_id":null,"parent":null,"label":"Bank","sort_order":null,"show_detail":true,)"
       R"("calculated":null,"calculated_formula":null})"},
      {R"({"id":"7"})", outcome<UpdateSectionBody>,
       "refused: id: invalid type: string \"7\", expected i64 at line 1 column 9"},
      {R"({"fiscal_year":2024,"stakeholder_id":"s1","target_opening_balance":"1500.50","offset_account_id":"0600"})",
       outcome<BookCorrectionBody>,
       R"({"company_id":null,"fiscal_year":2024,"stakeholder_id":"s1","target_opening_balance":"1500.50",)"
       R"("target_account_id":null,"offset_account_id":"0600","description":null,"journal_id":null})"},
      {R"({"fiscal_year":2024,"stakeholder_id":"s1","target_opening_balance":1500.5,"offset_account_id":"0600"})",
       outcome<BookCorrectionBody>,
       "refused: target_opening_balance: invalid type: floating point `1500.5`, expected a string at line 1 "
       "column 73"},
      {R"({"fiscal_year":2024,"stakeholder_id":"s1","target_opening_balance":"1"})", outcome<BookCorrectionBody>,
       "refused: missing field `offset_account_id` at line 1 column 71"},
  });
}

// An absent mode becomes merge, but data must be present, though it may be null. Its content is
// kept as it came, with z still before a. An error inside a list is reported with its path, as in
// items[0].id.
TEST(AnnualReportBodies, ConfigImportAndReorderBodies) {
  run({
      {R"({"data":{"z":1,"a":[2]}})", outcome<ConfigImportBody>,
       R"({"company_id":null,"mode":"merge","data":{"z":1,"a":[2]}})"},
      {R"({"mode":"replace","data":null})", outcome<ConfigImportBody>,
       R"({"company_id":null,"mode":"replace","data":null})"},
      {R"({"mode":"merge"})", outcome<ConfigImportBody>, "refused: missing field `data` at line 1 column 16"},
      {R"({"items":[{"id":3,"sort_order":1},{"id":4,"sort_order":0}]})", outcome<ReorderBody>,
       R"({"company_id":null,"items":[{"id":3,"sort_order":1},{"id":4,"sort_order":0}]})"},
      {R"({"items":[{"id":"3"}]})", outcome<ReorderBody>,
       "refused: items[0].id: invalid type: string \"3\", expected i64 at line 1 column 19"},
      {"[]", outcome<ReorderBody>,
       "refused: invalid length 0, expected struct ReorderBody with 2 elements at line 1 column 2"},
  });
}

}  // namespace
}  // namespace brevanto::annual_report

namespace brevanto::annual_report {
namespace {

using json::cases::outcome;
using json::cases::run;

// A body may also come as an array, read by position: in the Kast case the seventh element, 3,
// becomes depreciation_years. An array must hold all 13 elements, nulls included, so two are
// refused, while an object may leave optional members out. When both description and purchase_date
// are missing, description is the one named.
TEST(AnnualReportBodies, FixedAssetBodies) {
  // The written form of the members after purchase_price when none is given. The Kast case spells
  // its own tail out because it sets depreciation_years.
  const std::string nulls_after_price =
      R"("depreciation_method":null,"depreciation_years":null,"asset_account_id":null,)"
      R"("accumulated_depreciation_account_id":null,"expense_account_id":null,"disposed_date":null,)"
      R"("residual_value":null,"notes":null})";
  // The repeated description is refused at the end of its second key, column 32, so before the
  // second value is read.
  run({
      {R"({"purchase_price":"1500","description":"Laptop","purchase_date":"2024-03-15","category":null,"x":1})",
       outcome<CreateFixedAssetBody>,
       R"({"company_id":null,"description":"Laptop","category":null,"purchase_date":"2024-03-15",)"
       R"("purchase_price":"1500",)" + nulls_after_price},
      {R"({"purchase_price":"1"})", outcome<CreateFixedAssetBody>,
       "refused: missing field `description` at line 1 column 22"},
      {R"({"description":"a","purchase_price":"1"})", outcome<CreateFixedAssetBody>,
       "refused: missing field `purchase_date` at line 1 column 40"},
      {R"({"description":"a","purchase_date":"2024-01-01","purchase_price":1500})", outcome<CreateFixedAssetBody>,
       "refused: purchase_price: invalid type: integer `1500`, expected a string at line 1 column 69"},
      {R"({"description":"a","description":"b"})", outcome<CreateFixedAssetBody>,
       "refused: duplicate field `description` at line 1 column 32"},
      {R"([null,"Kast",null,"2024-01-01","10",null,3,null,null,null,null,null,null])", outcome<CreateFixedAssetBody>,
       R"({"company_id":null,"description":"Kast","category":null,"purchase_date":"2024-01-01",)"
       R"("purchase_price":"10","depreciation_method":null,"depreciation_years":3,"asset_account_id":null,)"
       R"("accumulated_depreciation_account_id":null,"expense_account_id":null,"disposed_date":null,)"
       R"("residual_value":null,"notes":null})"},
      {R"([null,"Kast"])", outcome<CreateFixedAssetBody>,
       "refused: invalid length 2, expected struct CreateFixedAssetBody with 13 elements at line 1 column 13"},
      {R"({"id":"a1","depreciation_years":"5"})", outcome<UpdateFixedAssetBody>,
       "refused: depreciation_years: invalid type: string \"5\", expected i64 at line 1 column 35"},
      {R"({"notes":"x"})", outcome<UpdateFixedAssetBody>, "refused: missing field `id` at line 1 column 13"},
      {R"("a1")", outcome<UpdateFixedAssetBody>,
       "refused: invalid type: string \"a1\", expected struct UpdateFixedAssetBody at line 1 column 4"},
  });
}

}  // namespace
}  // namespace brevanto::annual_report
