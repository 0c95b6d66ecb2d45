#pragma once
// The booking stack (journals_stack.h: boss, bea, ada, rita) with the clients of "acme" and the
// holders of single keys there, each linked to "acme" with the session "s-" + name:
//   kim   Klant of "acme"
//   beth  Klant of "acme", Boekhouder of "beta"
//   amy   Klant of "acme", Admin of "beta"
//   nora  no group
//   vera  a group holding only "client.view"
//   rex   a group holding only "report.view"
//   rev   a group holding only "booking.review"
// and the accounts 1000 and 8000 of "acme".

#include <string>
#include <vector>

#include "fixtures.h"
#include "journals_stack.h"

namespace brevanto::testing {

class ClientStack : public JournalsStack {
 protected:
  ClientStack() {
    const auto& s = db.storage;
    for (const char* user : {"kim", "beth", "amy", "nora", "vera", "rex", "rev"}) {
      testing::add_user(s, user);
      add_session(s, std::string("s-") + user, user);
      link_company(s, user, "acme");
    }
    for (const char* user : {"kim", "beth", "amy"}) join_group(s, user, "acme", "Klant");
    join_group(s, "beth", "beta", "Boekhouder");
    join_group(s, "amy", "beta", "Admin");
    key_group("vera", "Inzage", "client.view");
    key_group("rex", "Rapportage", "report.view");
    key_group("rev", "Review", "booking.review");
    add_accounts({"1000", "8000"});
  }

  // A booking of "acme" by boss: one Debit line per amount on 1000, their sum as Credit on 8000.
  std::int64_t book_on(const std::string& date, const std::vector<std::string>& debits, const std::string& total,
                       const std::string& description = "boeking") {
    std::vector<BodyLine> lines;
    for (const std::string& amount : debits) lines.push_back({"1000", "Debit", amount});
    lines.push_back({"8000", "Credit", total});
    return book_created(booking(date, lines, description));
  }

 private:
  // A group of "acme" holding one key, with the user as its only member.
  void key_group(const std::string& user, const std::string& group, const std::string& key) {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "INSERT INTO groups (id, company_id, name) VALUES (?1, 'acme', ?1)", "g-" + group);
    storage::execute(*conn, "INSERT INTO group_permissions (company_id, group_id, permission_key) VALUES ('acme', ?1, ?2)",
                     "g-" + group, key);
    storage::execute(*conn, "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('acme', ?1, ?2)", user,
                     "g-" + group);
  }
};

}  // namespace brevanto::testing
