// The reference-rate service's client limits, against local servers: a service that never
// answers is given up at the configured time limit, and an answer above the size cap is not
// read. Neither stores anything. (The answers themselves are tested through the routes.)

#include "currency/rate_service.h"

#include <chrono>
#include <string>

#include "core/error.h"
#include "currency_fixture.h"
#include "support/http_stub.h"
#include "support/raw_server.h"

namespace brevanto::currency {
namespace {

RateServiceOptions options_for(const std::string& url) {
  RateServiceOptions options;
  options.base_url_override = url;
  options.connect_timeout = std::chrono::milliseconds(5'000);
  options.total_timeout = std::chrono::milliseconds(300);
  options.max_answer_bytes = 64;
  return options;
}

template <class F>
std::string import_error_of(F&& call) {
  try {
    call();
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Import) << e.text();
    return e.text();
  }
  ADD_FAILURE() << "the call did not fail";
  return {};
}

TEST_F(CurrencyTest, AServiceThatNeverAnswersIsGivenUpAtTheTimeLimit) {
  testing::RawServer silent;  // accepts and never answers; stopped when the test ends
  const RateServiceOptions options = options_for(silent.url());
  const std::string fetch = import_error_of([&] { fetch_exchange_rates(storage(), {}, options); });
  EXPECT_EQ(fetch.rfind("Could not fetch rates: ", 0), 0u) << fetch;
  EXPECT_NE(fetch.find("timed out"), std::string::npos) << fetch;
  const std::string sync = import_error_of([&] { sync_currency_list(storage(), options); });
  EXPECT_EQ(sync.rfind("Could not fetch currencies: ", 0), 0u) << sync;
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 0);
}

TEST_F(CurrencyTest, AnAnswerAboveTheSizeCapIsNotRead) {
  testing::HttpStub stub;
  stub.answer(200, R"({"date":"2026-03-02","rates":{"USD":1.085,"GBP":0.85,"JPY":162.5,"CHF":0.95}})");
  const RateServiceOptions options = options_for(stub.url());
  const std::string fetch = import_error_of([&] { fetch_exchange_rates(storage(), {}, options); });
  EXPECT_EQ(fetch, "Could not read response: the answer is larger than 64 bytes");
  stub.answer(200, R"({"AUD":"Australian Dollar","BGN":"Bulgarian Lev","BRL":"Brazilian Real"})");
  EXPECT_EQ(import_error_of([&] { sync_currency_list(storage(), options); }), fetch);
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM currencies"), 20);
}

}  // namespace
}  // namespace brevanto::currency
