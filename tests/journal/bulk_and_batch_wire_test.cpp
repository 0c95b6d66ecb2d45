// The review bulk body and the batch booking body of the journal, with their refusals.

#include <gtest/gtest.h>

#include <string>

#include "json/body_cases.h"
#include "journal/batch_wire.h"
#include "journal/bulk_wire.h"

namespace brevanto::journal {
namespace {

using json::cases::Case;
using json::cases::outcome;
using json::cases::run;

// Reads JSON request bodies and compares either the body written back out or the refusal text.
// Optional fields that were left out come back as null, which shows the full set of fields and
// their order. A missing field is reported at the closing brace of its object, since only there is
// it certain to be absent.
TEST(JournalBodies, TransactionBulkBody) {
  run({
      {R"({"ids":[1,2],"action":"approve"})", outcome<TransactionBulkBody>,
       R"({"company_id":null,"ids":[1,2],"action":"approve","note":null})"},
      {R"({"action":"approve"})", outcome<TransactionBulkBody>, "refused: missing field `ids` at line 1 column 20"},
      {R"({"ids":[1]})", outcome<TransactionBulkBody>, "refused: missing field `action` at line 1 column 11"},
  });
}

TEST(JournalBodies, BatchBody) {
  // Left without its closing brace so that cases can append optional fields before closing it.
  const std::string row =
      R"({"date":"2024-03-01","journal_id":"I","description":"d","expense_account_id":"4000",)"
      R"("counter_account_id":"1000","amount":"12.50")";
  // Refusals name the path with an index from zero, so the third item is items[2]. The column
  // counts through the whole body: 10 characters up to the bracket, 128 of row and 15 of vat_rate
  // end at 153. A rate must be a whole number up to 255, so 21.0 is refused for its type and 256
  // for its value.
  run({
      {R"({"items":[]})", outcome<BatchBody>, R"({"company_id":null,"items":[]})"},
      {R"({"items":[)" + row + R"(,"vat_rate":21,"kind":"sales"}]})", outcome<BatchBody>,
       R"({"company_id":null,"items":[)" + row +
           R"(,"vat_rate":21,"vat_account_id":null,"kind":"sales","relation_id":null,"invoice_ref":null}]})"},
      {R"({"items":[)" + row + "}," + row + R"(},{"journal_id":"I"}]})", outcome<BatchBody>,
       "refused: items[2]: missing field `date` at line 1 column 288"},
      {R"({"items":[)" + row + R"(,"vat_rate":256}]})", outcome<BatchBody>,
       "refused: items[0].vat_rate: invalid value: integer `256`, expected u8 at line 1 column 153"},
      {R"({"items":[)" + row + R"(,"vat_rate":21.0}]})", outcome<BatchBody>,
       "refused: items[0].vat_rate: invalid type: floating point `21.0`, expected u8 at line 1 column 154"},
      {R"({"company_id":"acme"})", outcome<BatchBody>, "refused: missing field `items` at line 1 column 21"},
  });
}

}  // namespace
}  // namespace brevanto::journal
