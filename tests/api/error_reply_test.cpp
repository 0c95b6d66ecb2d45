/*
 * Pins the HTTP status and the JSON body that api_error_response makes of a DomainError, with no
 * server or database involved. One table pairs errors with their literal replies and a single loop
 * converts and compares them; a second test covers text that is not valid UTF-8. Bodies are
 * compared as whole strings, so key order, spacing and the choice between number and string in
 * error_params are all part of the contract. A change to a message or key in the error code has to
 * be made here too.
 */
#include "api/error_reply.h"

#include <gtest/gtest.h>

namespace brevanto::api {
namespace {

using core::Decimal;
using core::DomainError;

// Works on its own copy of the error, so a factory call can be passed straight in. The entry joins
// the kind's own parameters at the end: period_closed(2024, 3) with entry 0 gives year, period,
// then "entry":0. Zero is a real entry number and is still written.
DomainError with_entry(DomainError error, std::int64_t entry) {
  error.add_param("entry", entry);
  return error;
}

// The error is held by value because the rows are built from temporaries; name only labels a
// failing row in the test output.
struct Case {
  const char* name;
  DomainError error;
  int status;
  const char* body;
};

TEST(ErrorReply, EachKindHasItsStatusKeyAndParameters) {
  // A validation text is split at the bar into key and pairs. In a=1&junk&&=e&b=x=y&a=2 the piece
  // without an equals sign and the empty one are dropped, =e gets an empty name, b keeps x=y
  // because the first equals sign splits, and the second a replaces the value but keeps the first
  // place. An auth text that starts like a key is taken whole, bar included. Storage errors are
  // told apart by their message: "database is busy" gives 503, "database is locked" 500.
  const Case cases[] = {
      {"not found", DomainError::not_found("LedgerAccount", "8000"), 404,
       R"({"error":"LedgerAccount '8000' not found","error_key":"error.not_found","error_params":{"entity":"LedgerAccount","id":"8000"}})"},
      {"already exists", DomainError::already_exists("Journal", "M"), 409,
       R"({"error":"Journal 'M' already exists","error_key":"error.already_exists","error_params":{"entity":"Journal","id":"M"}})"},
      {"validation key with params", DomainError::validation("error.invalid_date|year=2024&month=13&day=1"), 400,
       R"({"error":"error.invalid_date|year=2024&month=13&day=1","error_key":"error.invalid_date","error_params":{"year":"2024","month":"13","day":"1"}})"},
      {"validation key alone", DomainError::validation("error.permission_denied"), 400,
       R"({"error":"error.permission_denied","error_key":"error.permission_denied","error_params":{}})"},
      {"validation sentence", DomainError::validation("Error. Something is wrong"), 400,
       R"({"error":"Error. Something is wrong","error_key":"error.validation","error_params":{}})"},
      {"validation empty", DomainError::validation(""), 400,
       R"({"error":"","error_key":"error.validation","error_params":{}})"},
      {"validation odd pieces", DomainError::validation("error.x|a=1&junk&&=e&b=x=y&a=2"), 400,
       R"({"error":"error.x|a=1&junk&&=e&b=x=y&a=2","error_key":"error.x","error_params":{"a":"2","":"e","b":"x=y"}})"},
      {"validation bar only", DomainError::validation("error.x|"), 400,
       R"({"error":"error.x|","error_key":"error.x","error_params":{}})"},
      {"period closed", DomainError::period_closed(2024, 3), 403,
       R"({"error":"Period 3 of year 2024 is closed","error_key":"error.period_closed","error_params":{"year":2024,"period":3}})"},
      {"not balanced", DomainError::not_balanced(Decimal::parse("100.00"), Decimal::parse("99.5")), 400,
       R"({"error":"Transaction not balanced: debit 100.00 != credit 99.5","error_key":"error.not_balanced","error_params":{"debit":"100.00","credit":"99.5"}})"},
      {"auth failed key", DomainError::auth_failed("error.auth.no_session|x=1"), 401,
       R"({"error":"error.auth.no_session|x=1","error_key":"error.auth.no_session|x=1","error_params":{}})"},
      {"auth failed text", DomainError::auth_failed("bad password"), 401,
       R"({"error":"bad password","error_key":"error.auth_failed","error_params":{}})"},
      {"access denied", DomainError::access_denied("error.access_denied.company"), 403,
       R"({"error":"error.access_denied.company","error_key":"error.access_denied","error_params":{}})"},
      {"rate limited", DomainError::rate_limited("error.xaf.rate_limited"), 429,
       R"({"error":"error.xaf.rate_limited","error_key":"error.rate_limited","error_params":{}})"},
      {"import", DomainError::import_error("bad file"), 400,
       R"({"error":"bad file","error_key":"error.import","error_params":{}})"},
      {"export", DomainError::export_error("no data"), 400,
       R"({"error":"no data","error_key":"error.export","error_params":{}})"},
      {"internal", DomainError::internal("secret detail", {"cause"}), 500,
       R"({"error":"Internal error — see server logs","error_key":"error.internal","error_params":{}})"},
      {"storage unique", DomainError::storage("UNIQUE constraint failed: journals.company_id, journals.id"), 409,
       R"({"error":"Record already exists","error_key":"error.already_exists","error_params":{}})"},
      {"storage company and fk", DomainError::storage("FOREIGN KEY constraint: company_id does not reference an existing company"), 400,
       R"({"error":"Invalid company reference","error_key":"error.invalid_company_id","error_params":{}})"},
      {"storage fk", DomainError::storage("FOREIGN KEY constraint failed"), 400,
       R"({"error":"Invalid reference to a related record","error_key":"error.invalid_reference","error_params":{}})"},
      {"storage check", DomainError::storage("CHECK constraint failed: amount >= 0"), 400,
       R"({"error":"Value not allowed","error_key":"error.check_constraint","error_params":{}})"},
      {"storage busy", DomainError::storage("database is busy: no turn to write within 30000 ms"), 503,
       R"({"error":"Database busy — please try again","error_key":"error.storage_busy","error_params":{}})"},
      {"storage other", DomainError::storage("database is locked"), 500,
       R"({"error":"Internal storage error — see server logs","error_key":"error.storage","error_params":{}})"},
      {"with the entry it was raised for", with_entry(DomainError::validation("error.x|a=1"), 2), 400,
       R"({"error":"error.x|a=1","error_key":"error.x","error_params":{"a":"1","entry":2}})"},
      {"kind parameters and the entry", with_entry(DomainError::period_closed(2024, 3), 0), 403,
       R"({"error":"Period 3 of year 2024 is closed","error_key":"error.period_closed","error_params":{"year":2024,"period":3,"entry":0}})"},
      {"import with the entry", with_entry(DomainError::import_error("bad file"), 1), 400,
       R"({"error":"bad file","error_key":"error.import","error_params":{"entry":1}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Internal and general storage errors must come out with a fixed sentence, so the comparison
    // below also proves that "secret detail" does not reach the client.
    Reply reply = api_error_response(c.error);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.header("content-type"), "application/json");
  }
}

// The byte 0xFF cannot occur in UTF-8, and JSON text must be valid UTF-8, so it has to be replaced
// before the body is written.
TEST(ErrorReply, InvalidUtf8InTextsIsReplaced) {
  Reply reply = api_error_response(DomainError::not_found("Relation", "a\xff"));
  // EF BF BD is U+FFFD, the replacement character. The id appears in the sentence and again in
  // error_params, and both must be repaired. A hex escape takes in all hex digits that follow it,
  // so keep a non-hex character right after BD when editing this literal.
  EXPECT_EQ(reply.body,
            "{\"error\":\"Relation 'a\xEF\xBF\xBD' not found\",\"error_key\":\"error.not_found\","
            "\"error_params\":{\"entity\":\"Relation\",\"id\":\"a\xEF\xBF\xBD\"}}");
}

}  // namespace
}  // namespace brevanto::api
