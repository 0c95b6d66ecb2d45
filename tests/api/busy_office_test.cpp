// An office at its pace through the whole API: writers waiting for their turn keep no read from
// being served, and the log keeper never holds the writers while a booking, an importer and a
// reader share the file.

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "api/server.h"
#include "journals_stack.h"
#include "storage/pool.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTrialBalance = "/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2024";

// The server's own waits, and a log so short that it starts over many times a second.
storage::PoolOptions short_log() {
  storage::PoolOptions options;
  options.log_limit_bytes = 64 * 1024;
  return options;
}

// An amount of its own for every number, so that no booking is a duplicate of another.
std::string amount_of(int number) { return std::to_string(number) + ".01"; }

class BusyOffice : public JournalsStack {
 protected:
  BusyOffice() : JournalsStack(short_log()) { add_accounts({"1000", "1300", "4000"}); }

  HttpResponse book_number(int number) const {
    const std::string amount = amount_of(number);
    return book(booking("2024-03-05", {{"4000", "Debit", amount}, {"1300", "Credit", amount}}), "force=true");
  }
  // Waits until that many writers wait for their turn, at most 20 s (a writer gives up after 30).
  static void wait_for_writers(storage::WriterGate& gate, std::size_t writers) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (gate.waiting() < writers && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  }
};

// Every request worker's booking, and two more, wait for the turn to write, which the test holds:
// a read is answered all the same, and the bookings are booked once the turn is given back.
TEST_F(BusyOffice, AReadIsAnsweredWhileEveryWorkerWaitsToWrite) {
  const std::size_t writers = api::TransportLimits{}.workers + 2;
  storage::WriterGate& gate = db.storage.pool().writer_gate();
  ASSERT_TRUE(gate.enter(30s));
  std::atomic<bool> held{true};
  const auto give_back = [&] {
    if (held.exchange(false)) gate.leave();
  };
  struct GiveBack {
    decltype(give_back)& f;
    ~GiveBack() { f(); }
  } on_exit{give_back};

  std::vector<std::future<HttpResponse>> bookings;
  for (std::size_t i = 0; i < writers; ++i) {
    bookings.push_back(std::async(std::launch::async, [this, i] { return book_number(static_cast<int>(i) + 1); }));
  }
  wait_for_writers(gate, writers);
  ASSERT_EQ(gate.waiting(), writers);
  HttpClient reader = client();
  reader.set_timeout(30s);
  const HttpResponse read = reader.get(kTrialBalance, as("boss"));
  EXPECT_EQ(read.status, 200) << read.body;
  for (const auto& booking : bookings) EXPECT_EQ(booking.wait_for(0s), std::future_status::timeout);

  give_back();
  for (auto& booking : bookings) {
    const HttpResponse booked = booking.get();
    EXPECT_EQ(booked.status, 200) << booked.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"), static_cast<std::int64_t>(writers));
}

// One client books, one reads trial balances and one imports batches of 100 entries, with a log
// so short that it starts over again and again: the log keeper never holds the writers for
// 250 ms, and every booking acknowledged is in the file with its amount.
TEST_F(BusyOffice, TheLogKeeperNeverHoldsTheWritersBesideAnImporterAndAReader) {
  storage::Pool& pool = db.storage.pool();
  const std::uint64_t starts_before = pool.write_events().log_starts();
  std::atomic<bool> done{false};
  std::atomic<int> batches{0};
  std::mutex mu;
  std::vector<std::string> failures;
  const auto fail = [&](const std::string& what, const HttpResponse& reply) {
    const std::lock_guard lock(mu);
    failures.push_back(what + ": " + std::to_string(reply.status) + " " + reply.body);
  };
  std::jthread reader([&] {
    while (!done) {
      const HttpResponse reply = get(kTrialBalance);
      if (reply.status != 200) fail("trial balance", reply);
    }
  });
  std::jthread importer([&] {
    Json items = Json::array();
    for (int i = 0; i < 100; ++i) {
      items.push_back({{"date", "2024-04-10"},
                       {"journal_id", "MEMO"},
                       {"description", "import"},
                       {"expense_account_id", "4000"},
                       {"counter_account_id", "1000"},
                       {"amount", std::to_string(i + 1)}});
    }
    while (!done) {
      const HttpResponse reply =
          send("POST", "/api/v1/journals/book-batch?company_id=acme", {{"company_id", "acme"}, {"items", items}});
      if (reply.status != 200) fail("batch", reply);
      ++batches;
    }
  });
  // A run long enough to matter, bounded whatever the machine: on until the log has started over
  // a few times and the importer has imported a few batches beside the bookings.
  constexpr int kLeast = 100;
  constexpr int kMost = 3000;
  std::vector<std::pair<std::int64_t, std::string>> acknowledged;  // id, amount
  for (int n = 1; n <= kMost; ++n) {
    if (n > kLeast && pool.write_events().log_starts() - starts_before >= 5 && batches >= 3) break;
    const HttpResponse reply = book_number(n);
    if (reply.status != 200) {
      fail("booking", reply);
      continue;
    }
    acknowledged.emplace_back(body_of(reply).value("id", std::int64_t{-1}), amount_of(n));
  }
  done = true;
  reader.join();
  importer.join();

  EXPECT_LT(pool.log_keeper().longest_turn(), 250ms) << pool.log_keeper().longest_turn().count() << " us";
  EXPECT_GE(pool.write_events().log_starts() - starts_before, 5u);
  EXPECT_GE(batches.load(), 3);
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures.front();
  // Read back from the file through a connection of its own.
  storage::Connection file(test_db_file(db.dir).string(), 5s, 0);
  for (const auto& [id, amount] : acknowledged) {
    const auto found = storage::query_int(
        file,
        "SELECT COUNT(*) FROM transaction_lines WHERE transaction_id = ?1 AND debit_credit = 'Debit' "
        "AND amount = ?2",
        id, amount);
    EXPECT_EQ(found, 1) << "booking " << id << " of " << amount;
  }
}

}  // namespace
}  // namespace brevanto::testing
