// The request bodies of the analysis routes: defaults, the three states of an update member,
// the array form, and their refusals.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "analysis/wire.h"

namespace brevanto::analysis {
namespace {

using json::cases::outcome;
using json::cases::run;

// Request bodies for dimensions, values and tags are read by the instantiation of outcome for
// their type, and the text it returns is checked against the row's expectation. Accepted bodies
// come back with their defaults filled in, and refused ones as a reason with its position. The
// expected refusals here include line and column, so changing the length of a body also changes
// the column expected. Each test is one table handed to the shared run, and no test depends on
// another.
TEST(AnalysisBodies, Dimensions) {
  // In an array the position decides the member. The update ["d1",null,"KP",null,null] ends at
  // description, so that member is written back as null, while icon lies past the end and is left
  // out. Columns count from 1 and point at the last character read: in the null sort_order row the
  // word null fills columns 38 to 41, so 41 is reported.
  run({
      {R"({"code":"KP","name":"Kostenplaats"})", outcome<DimensionPayload>,
       R"({"company_id":null,"code":"KP","name":"Kostenplaats","description":null,"icon":null,"sort_order":0,)"
       R"("active":true})"},
      // The array form: members in order, trailing optional ones left off.
      {R"(["acme","KP","Kostenplaats",null,"🏢",-2])", outcome<DimensionPayload>,
       R"({"company_id":"acme","code":"KP","name":"Kostenplaats","description":null,"icon":"🏢","sort_order":-2,)"
       R"("active":true})"},
      {R"({"code":"KP","name":"K","sort_order":null})", outcome<DimensionPayload>,
       "refused: sort_order: invalid type: null, expected i64 at line 1 column 41"},
      {R"({"code":"KP","name":"K","sort_order":1.5})", outcome<DimensionPayload>,
       "refused: sort_order: invalid type: floating point `1.5`, expected i64 at line 1 column 40"},
      {R"({"code":"KP","name":"K","active":1})", outcome<DimensionPayload>,
       "refused: active: invalid type: integer `1`, expected a boolean at line 1 column 34"},
      {R"({"code":"KP","code":"KQ","name":"K"})", outcome<DimensionPayload>,
       "refused: duplicate field `code` at line 1 column 19"},
      // Update: description and icon absent (left out), null, or a text; null elsewhere is absent.
      {R"({"id":"d1"})", outcome<UpdateDimensionPayload>,
       R"({"id":"d1","company_id":null,"code":null,"name":null,"sort_order":null,"active":null})"},
      {R"({"id":"d1","code":null,"description":null,"icon":"x","active":null})", outcome<UpdateDimensionPayload>,
       R"({"id":"d1","company_id":null,"code":null,"name":null,"description":null,"icon":"x","sort_order":null,)"
       R"("active":null})"},
      {R"(["d1",null,"KP",null,null])", outcome<UpdateDimensionPayload>,
       R"({"id":"d1","company_id":null,"code":"KP","name":null,"description":null,"sort_order":null,)"
       R"("active":null})"},
      {R"({"code":"KP"})", outcome<UpdateDimensionPayload>, "refused: missing field `id` at line 1 column 13"},
  });
}

// budget_amount must be sent as a text, which keeps "1000.00" with both decimals; the number 1000
// is refused. A new value has no status member, so "archived" is passed over, while the update
// type does know one.
TEST(AnalysisBodies, Values) {
  // The array of three stops before name, which is required, so it is refused by its length; the
  // array of six reaches parent_id and the rest become null. In the update, "2026-1-5" comes back
  // as "2026-01-05", so the date is parsed and not just carried along. There a null parent_id is
  // written back, but the absent description and end_date are left out.
  run({
      {R"({"dimension_id":"d","code":"P1","name":"Project 1","budget_amount":"1000.00","status":"archived"})",
       outcome<ValuePayload>,
       R"({"company_id":null,"dimension_id":"d","code":"P1","name":"Project 1","description":null,)"
       R"("parent_id":null,"start_date":null,"end_date":null,"lead_user_id":null,"budget_amount":"1000.00"})"},
      {R"({"dimension_id":"d","name":"Project 1"})", outcome<ValuePayload>,
       "refused: missing field `code` at line 1 column 39"},
      {R"({"dimension_id":"d","code":"P1","name":"P","budget_amount":1000})", outcome<ValuePayload>,
       "refused: budget_amount: invalid type: integer `1000`, expected a string at line 1 column 63"},
      {R"([null,"d","P1","Project 1",null,"av_1"])", outcome<ValuePayload>,
       R"({"company_id":null,"dimension_id":"d","code":"P1","name":"Project 1","description":null,)"
       R"("parent_id":"av_1","start_date":null,"end_date":null,"lead_user_id":null,"budget_amount":null})"},
      {R"([null,"d","P1"])", outcome<ValuePayload>,
       "refused: invalid length 3, expected struct ValuePayload with 10 elements at line 1 column 15"},
      {R"({"id":"v1","parent_id":null,"budget_amount":"250.5","start_date":"2026-1-5","status":null})",
       outcome<UpdateValuePayload>,
       R"({"id":"v1","company_id":null,"code":null,"name":null,"parent_id":null,"status":null,)"
       R"("start_date":"2026-01-05","budget_amount":"250.5"})"},
  });
}

// An empty dimension_id gets through reading, since only presence and type are checked at this
// stage. An empty tags list is accepted too, but leaving the list out is refused.
TEST(AnalysisBodies, Tags) {
  // In the batch of two, the second item lacks line_nr, which gives the path tags[1]. Column 96 is
  // that item's closing brace, the first point at which the member is known to be missing.
  run({
      {R"({"transaction_id":7,"line_nr":2,"dimension_id":"","value_id":"v"})", outcome<TagPayload>,
       R"({"company_id":null,"transaction_id":7,"line_nr":2,"dimension_id":"","value_id":"v"})"},
      {R"({"transaction_id":7,"line_nr":2,"dimension_id":"d"})", outcome<TagPayload>,
       "refused: missing field `value_id` at line 1 column 51"},
      {R"({"transaction_id":"7","line_nr":2,"dimension_id":"d"})", outcome<UntagPayload>,
       "refused: transaction_id: invalid type: string \"7\", expected i64 at line 1 column 21"},
      {R"({"tags":[]})", outcome<TagBatchPayload>, R"({"company_id":null,"tags":[]})"},
      {R"({"company_id":"acme"})", outcome<TagBatchPayload>, "refused: missing field `tags` at line 1 column 21"},
      {R"({"tags":[{"transaction_id":1,"line_nr":1,"dimension_id":"d","value_id":"v"},{"transaction_id":1}]})",
       outcome<TagBatchPayload>, "refused: tags[1]: missing field `line_nr` at line 1 column 96"},
  });
}

}  // namespace
}  // namespace brevanto::analysis
