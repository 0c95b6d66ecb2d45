/*
 * Makes two writers contend for the database in a controlled way, with the pool's count of waiting
 * writers as the signal that the worker has arrived. The worker reports its end through an atomic
 * flag and its exception through a pointer that is read only after the join.
 */
#include "support/writer_turns.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "storage/pool.h"

namespace brevanto::testing {

int take_turns_beside(const storage::SqliteStorage& storage, const std::function<void()>& work,
                      const std::function<void(storage::DbTransaction&)>& in_turn) {
  storage::WriterGate& gate = storage.pool().writer_gate();
  std::atomic<bool> done{false};
  std::exception_ptr failure;
  // Optional, so that this transaction can be destroyed before the loop below begins its own.
  std::optional<storage::DbTransaction> first(storage.begin());
  std::jthread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // Set after failure is stored, and also when work threw, so neither loop waits for a worker
    // that has ended.
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Work that ends (or throws) before it asks for the writer ends the wait as well.
  while (gate.waiting() == 0 && !done && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  first->commit();
  first.reset();
  int turns = 0;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    storage::DbTransaction turn = storage.begin();
    ++turns;
    in_turn(turn);
    turn.commit();
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
  return turns;
}

}  // namespace brevanto::testing
