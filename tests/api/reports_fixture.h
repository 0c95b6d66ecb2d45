#pragma once
// The reports group behind every layer on a loopback port (the AuthRoutes stack), an
// administrator's session, and helpers that book straight into the storage: ledger accounts,
// relations and transactions of any shape, posted or held back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth_routes_stack.h"
#include "core/clock.h"
#include "core/types.h"

namespace brevanto::testing {

// One line: account, side ('D' or 'C'), amount text, and optionally relation, base amount and
// invoice reference.
struct Line {
  std::string account;
  char side = 'D';
  std::string amount;
  std::optional<std::string> relation = std::nullopt;
  std::optional<std::string> base_amount = std::nullopt;
  std::optional<std::string> invoice_ref = std::nullopt;
};

class Reports : public AuthRoutes {
 protected:
  Reports();

  void account(const std::string& company, const std::string& id, const std::string& description,
               core::AccountType type, std::optional<std::string> category = std::nullopt) const;
  void relation(const std::string& company, const std::string& id, const std::string& name) const;
  // Books the lines in the year and period (posted unless told otherwise); returns its id.
  std::int64_t book(const std::string& company, std::int32_t year, std::uint8_t period, const std::vector<Line>& lines,
                    bool posted = true) const;
  // The same, dated (lines effective on that date) in the journal.
  std::int64_t book_on(const std::string& company, core::Date date, std::int32_t year, std::uint8_t period,
                       const std::vector<Line>& lines, const std::string& journal = "M", bool posted = true) const;
  void set_setting(const std::string& company, const std::string& key, const std::string& value) const;
  // A company made as a user makes one, through POST /api/v1/companies as the administrator.
  void create_company(const std::string& id, const std::string& name) const;

  // GET as the administrator.
  HttpResponse get(const std::string& target) const { return client().get(target, admin); }
  // GET as the administrator that must answer 200 with JSON; its body.
  Json get_json(const std::string& target) const;

  HeaderList admin;
};

inline std::string this_year() { return std::to_string(core::today_local().year()); }

}  // namespace brevanto::testing
