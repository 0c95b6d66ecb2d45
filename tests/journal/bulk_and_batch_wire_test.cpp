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

TEST(JournalBodies, TransactionBulkBody) {
  run({
      {R"({"ids":[1,2],"action":"approve"})", outcome<TransactionBulkBody>,
       R"({"company_id":null,"ids":[1,2],"action":"approve","note":null})"},
      {R"({"action":"approve"})", outcome<TransactionBulkBody>, "refused: missing field `ids` at line 1 column 20"},
      {R"({"ids":[1]})", outcome<TransactionBulkBody>, "refused: missing field `action` at line 1 column 11"},
  });
}

TEST(JournalBodies, BatchBody) {
  run({
      {R"({"items":[]})", outcome<BatchBody>, R"({"company_id":null,"items":[]})"},
      {R"({"items":[{"date":"2024-03-01","journal_id":"I","amount":"12.50","vat_rate":21}]})", outcome<BatchBody>,
       R"({"company_id":null,"items":[{"date":"2024-03-01","journal_id":"I","description":null,)"
       R"("expense_account_id":null,"counter_account_id":null,"amount":"12.50","vat_rate":21,"vat_account_id":null,)"
       R"("kind":null,"relation_id":null,"invoice_ref":null}]})"},
      {R"({"items":[{},{"journal_id":5}]})", outcome<BatchBody>,
       "refused: items[1].journal_id: invalid type: integer `5`, expected a string at line 1 column 28"},
      {R"({"company_id":"acme"})", outcome<BatchBody>, "refused: missing field `items` at line 1 column 21"},
      {"[]", outcome<BatchBody>,
       "refused: invalid length 0, expected struct BatchBody with 2 elements at line 1 column 2"},
  });
}

}  // namespace
}  // namespace brevanto::journal
