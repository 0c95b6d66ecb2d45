#pragma once
// The access use cases over a fresh database: companies "default" and "acme" with their five
// system groups, users made with a cheap Argon2 hash ("u-" + name), the audit rows the use
// cases write, and an in-memory attempt counter in place of the server's limiter.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "access/login.h"
#include "access/model.h"
#include "core/error.h"
#include "support/test_db.h"

namespace brevanto::testing {

// Records what the use cases count and hold; a key is limited once it is in `limited`.
struct CountingLimiter final : access::AttemptCounter {
  std::optional<std::size_t> check_and_record(const std::vector<std::string>& keys) override {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (limited.count(keys[i]) > 0) return i;
    }
    for (const std::string& key : keys) ++attempts[key];
    return std::nullopt;
  }
  std::optional<std::size_t> hold(const std::vector<std::string>& keys) override {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (limited.count(keys[i]) > 0) return i;
    }
    for (const std::string& key : keys) ++held[key];
    return std::nullopt;
  }
  void release(const std::vector<std::string>& keys, bool counted) override {
    for (const std::string& key : keys) {
      if (--held[key] == 0) held.erase(key);
      if (counted) ++attempts[key];
    }
  }
  void reset(const std::string& key) override {
    attempts.erase(key);
    resets.insert(key);
  }
  std::set<std::string> limited;
  std::map<std::string, int> attempts;  // recorded
  std::map<std::string, int> held;      // held and not yet released
  std::set<std::string> resets;
};

class Accounts : public ::testing::Test {
 protected:
  Accounts();

  std::string add_user(const std::string& name, const std::string& password, bool active = true);
  void join(const std::string& name, const std::string& company, const std::string& group);
  std::string group_id(const std::string& company, const std::string& group);

  std::int64_t count(const std::string& sql) const;
  std::string text(const std::string& sql) const;  // first column of the first row, "NULL" for none
  void execute(const std::string& sql) const;

  // "company|action|entity_type|entity_id|details" of every audit row written so far, in order.
  std::vector<std::string> audit() const;

  TestDb db;
};

// The kind and text of the DomainError that fn throws, "kind:text"; "no error" when none.
std::string refusal(const std::function<void()>& fn);

}  // namespace brevanto::testing
