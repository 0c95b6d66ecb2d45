// Slow work holds no database connection: uploads that wait for an outside service, more of them
// than the pool has connections, leave the pool to everyone else.

#include <gtest/gtest.h>

#include <thread>

#include "journals_stack.h"
#include "new_company.h"
#include "support/http_stub.h"

namespace brevanto::testing {
namespace {
namespace slow_work_test {

constexpr const char* kBoundary = "slow-boundary-8e";
// A picture of one transparent pixel.
const std::string kPixelPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\0\x01\0\0\x05\0\x01\r\n-\xb4\0\0\0\0IEND\xae\x42`\x82",
    67);

class SlowWork : public JournalsStack {
 protected:
  SlowWork() {
    set_setting("default", "ocr_enabled", "true");
    set_setting("default", "ocr_engine", "quillo");
    set_setting("default", "quillo_service_url", recogniser.url());
    recogniser.answer("/v1/ocr", {200, R"({"text":"Garage Noord"})"});
  }

  // A receipt read by the recognition service, for the company, as boss.
  HttpResponse extract(const std::string& company) const {
    HeaderList headers = as("boss");
    headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
    HttpClient c = client();
    c.set_timeout(std::chrono::minutes(1));
    return c.send("POST", "/api/v1/ocr/extract?company_id=" + company, headers,
                  std::string("--") + kBoundary +
                      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bon.png\"\r\n\r\n" + kPixelPng +
                      "\r\n--" + kBoundary + "--\r\n");
  }

  HttpStub recogniser;
};

TEST_F(SlowWork, OthersReadWhileMoreUploadsThanConnectionsWaitForAService) {
  create_company_as_boss(client(), "klant", "Klant BV");
  const std::size_t uploads = fast_pool_options().max_connections + 1;
  recogniser.hold();
  std::vector<int> statuses(uploads);
  std::vector<std::thread> threads;
  struct Finish {  // lets the uploads go and waits for them, also when the test fails
    HttpStub& stub;
    std::vector<std::thread>& threads;
    ~Finish() {
      stub.release();
      for (std::thread& t : threads) t.join();
    }
  } finish{recogniser, threads};
  for (std::size_t i = 0; i < uploads; ++i) {
    threads.emplace_back([&, i] { statuses[i] = extract(i % 2 == 0 ? "klant" : "acme").status; });
  }
  // Every upload is inside its call to the service.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (recogniser.requests().size() < uploads && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(recogniser.requests().size(), uploads);

  // Another user's read, for which the pool has a connection at once: a wait for one would end
  // in the test pool's short timeout (500 ms) and a 500.
  const auto asked = std::chrono::steady_clock::now();
  const HttpResponse relations = client().get("/api/v1/relations?company_id=acme", as("bea"));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  EXPECT_EQ(relations.status, 200) << relations.body;
  RecordProperty("relations_answered_in_ms", static_cast<int>(took.count()));

  recogniser.release();
  for (std::thread& t : threads) t.join();
  threads.clear();
  for (const int status : statuses) EXPECT_EQ(status, 200);
}

}  // namespace slow_work_test
}  // namespace
}  // namespace brevanto::testing
