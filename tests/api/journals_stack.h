#pragma once
// The whole API on a loopback port (the auth fixture's stack) with what the booking tests
// need. Users, each with the session "s-" + name:
//   boss   Admin of "default" and "acme"
//   bea    Boekhouder of "acme" (no booking.delete, no admin.settings)
//   ada    Api group of "acme" (no journal.manage)
//   rita   Readonly of "acme"
// and the API key "apikey-acme-0001" of boss, bound to "acme". Company "acme" has the
// journals MEMO and VERK.

#include <cstdint>
#include <string>
#include <vector>

#include "auth_routes_stack.h"

namespace brevanto::testing {

inline const HeaderList kAcmeKey = {{"Authorization", "Bearer apikey-acme-0001"}};

// One line of a booking body: account, "Debit" or "Credit", amount text.
struct BodyLine {
  std::string account;
  std::string side;
  std::string amount;
};

// The reply has the status and, for a body the reader refused (422 in plain text), a text
// starting with error, else the JSON error_key error.
void expect_refused(const HttpResponse& reply, int status, const std::string& error);

// A booking body of "acme" in journal MEMO, fiscal year and period from the date.
Json booking(const std::string& date, const std::vector<BodyLine>& lines, const std::string& description = "boeking");

class JournalsStack : public AuthRoutes {
 protected:
  explicit JournalsStack(storage::PoolOptions options = fast_pool_options());

  HttpResponse get(const std::string& target, const HeaderList& headers = as("boss")) const;
  HttpResponse send(const std::string& method, const std::string& target, const Json& body,
                    const HeaderList& headers = as("boss")) const;

  // POST /api/v1/journals/book with the query (without "?"), e.g. "force=true".
  HttpResponse book(const Json& body, const std::string& query = "", const HeaderList& headers = as("boss")) const;
  // Books and returns the new id; fails the test on any other reply.
  std::int64_t book_created(const Json& body, const std::string& query = "force=true");

  void set_setting(const std::string& company, const std::string& key, const std::string& value);
  void add_rate(const std::string& from, const std::string& to, const std::string& rate, const std::string& date);
  void close_period(const std::string& company, std::int32_t year, int period);
  // Ledger accounts of "acme" ("ProfitLoss" for ids from 4000 on, else "Balance"); ones that
  // exist are kept. Bookings land only on accounts of the company's chart.
  void add_accounts(const std::vector<std::string>& ids);
  // An approval rule of "acme" decided by its Admin group; trigger as stored JSON text.
  void add_rule(const std::string& id, const std::string& trigger_json, const std::string& mode);
  std::string group_of(const std::string& company, const std::string& name) const;
};

}  // namespace brevanto::testing
