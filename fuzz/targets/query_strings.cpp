// Request targets and their query strings: the split of the target, the pairs of the query,
// the company the query names, and query records with text, number and optional members.

#include <string>

#include "api/http.h"
#include "api/router.h"
#include "fuzz/fuzz.h"
#include "json/query.h"
#include "json/shared_queries.h"

using namespace brevanto;

namespace {

template <class T>
void read_query_record(std::string_view raw) {
  try {
    json::read_query<T>(raw);
  } catch (const json::QueryError&) {
  }
}

}  // namespace

BREVANTO_FUZZ_TARGET(query_strings) {
  api::Request request;
  api::split_target(input, request);
  api::percent_decode(request.path);
  json::parse_query_pairs(request.query);
  const std::vector<std::string> companies = api::query_company_ids(request.query);
  api::request_company(companies);
  read_query_record<json::LedgerListQuery>(request.query);
  read_query_record<json::AgingQuery>(request.query);
  read_query_record<json::FiscalYearQuery<std::int32_t>>(request.query);
  read_query_record<json::BankParseQuery>(request.query);
}
