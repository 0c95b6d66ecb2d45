/*
 * Exercises the ledger account store on a SQLite database: single accounts, filtered and paged
 * lists, and balances summed from booked lines. A base fixture sets up the companies and a booking
 * helper; two derived fixtures add the accounts that the list and balance tests start from.
 * Bookings go in through the journal store, and the ledger functions then read those lines to
 * refuse a delete or to compute a balance. States that the tests do not reach through these
 * functions, such as an unposted transaction, old timestamps or an unreadable amount, are written
 * with direct SQL.
 */
#include "ledger/store.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "companies/store.h"
#include "core/error.h"
#include "journal/store.h"
#include "support/test_db.h"

namespace brevanto::ledger {
namespace {

using core::AccountType;
using core::Decimal;
using core::DomainError;
using core::LedgerAccount;
using storage::execute;
using storage::query;
using storage::Row;
using storage::SqliteStorage;

// Shared base of the tests here. Its constructor runs before those of the derived fixtures, so the
// companies exist by the time these create accounts.
class LedgerStoreTest : public ::testing::Test {
 protected:
  LedgerStoreTest() {
    testing::add_test_companies(storage());
    companies::ensure_company(storage(), "other", "Other BV");
  }

  const SqliteStorage& storage() const { return db.storage; }

  // One booking with the given lines (account, side, amount, base amount) in a period.
  std::int64_t book(const std::string& company, int period,
                    const std::vector<std::tuple<std::string, core::DebitCredit, const char*, const char*>>& lines,
                    int year = 2024) const {
    // The booking need not balance, and its accounts need not exist: tests book single lines, and
    // one books on an account that was never created. The returned id lets a test change the
    // stored transaction afterwards.
    core::Transaction tx;
    tx.company_id = company;
    tx.journal_id = "MEMO";
    tx.description = "boeking";
    tx.fiscal_year = year;
    tx.period_number = static_cast<std::uint8_t>(period);
    std::int64_t nr = 0;
    for (const auto& [account, side, amount, base] : lines) {
      core::TransactionLine line;
      // Lines are numbered from 1 in the order given, so SQL in a test can pick one out by
      // line_nr.
      line.line_nr = ++nr;
      line.account_id = account;
      line.debit_credit = side;
      line.amount = Decimal::parse(amount);
      // A null base leaves base_amount absent, which is not the same as zero: the balance then
      // falls back to the line's amount.
      if (base != nullptr) line.base_amount = Decimal::parse(base);
      tx.lines.push_back(line);
    }
    return journal::create_transaction(storage(), tx);
  }

  testing::TestDb db;
};

TEST_F(LedgerStoreTest, CreateGetUpdateExists) {
  const LedgerAccount cash{"acme", "1000", "Kas", AccountType::Balance, "Liquide middelen", "BLimKas"};
  create_account(storage(), cash);
  create_account(storage(), {"other", "1000", "Kas elders", AccountType::Balance, {}, {}});
  EXPECT_EQ(get_account(storage(), "acme", "1000"), cash);
  EXPECT_FALSE(get_account(storage(), "acme", "2000").has_value());
  EXPECT_TRUE(account_exists(storage(), "acme", "1000"));
  EXPECT_FALSE(account_exists(storage(), "acme", "2000"));
  companies::ensure_company(storage(), "third", "Third");
  // Accounts are looked up by company and id together, so 1000 existing in two other companies
  // does not count for this one.
  EXPECT_FALSE(account_exists(storage(), "third", "1000"));

  // Both timestamps are moved to the past first. Without this, an update in the same second as the
  // creation could leave updated_at with the same text and the check below would prove nothing.
  execute(*storage().acquire(), "UPDATE ledger_accounts SET created_at = '2000-01-01 00:00:00', "
                                "updated_at = '2000-01-01 00:00:00'");
  const LedgerAccount changed{"acme", "1000", "Kasgeld", AccountType::ProfitLoss, std::nullopt, std::nullopt};
  update_account(storage(), changed);
  EXPECT_EQ(get_account(storage(), "acme", "1000"), changed);  // absent category clears it
  EXPECT_EQ(get_account(storage(), "other", "1000")->description, "Kas elders");
  std::string created, updated;
  // The acme company has a single account at this point, so the callback's values come from one
  // row.
  query(*storage().acquire(), "SELECT created_at, updated_at FROM ledger_accounts WHERE company_id = 'acme'",
        [&](const Row& row) {
          created = row.text("created_at");
          updated = row.text("updated_at");
        });
  // An update moves updated_at and must leave created_at as it was.
  EXPECT_EQ(created, "2000-01-01 00:00:00");
  EXPECT_NE(updated, "2000-01-01 00:00:00");
  // Updating an unknown account does nothing: no exception and no new row.
  EXPECT_NO_THROW(update_account(storage(), {"acme", "9999", "x", AccountType::Balance, {}, {}}));
  EXPECT_FALSE(account_exists(storage(), "acme", "9999"));
}

TEST_F(LedgerStoreTest, GetAccountHandsOnTheStoredAccountOrNothing) {
  // One optional field is set and one is absent, so the comparison below also shows that an absent
  // value comes back absent.
  const LedgerAccount cash{"acme", "1000", "Kas", AccountType::Balance, "liquide", std::nullopt};
  create_account(storage(), cash);
  EXPECT_EQ(get_account(storage(), "acme", "1000"), cash);
  EXPECT_FALSE(get_account(storage(), "acme", "2000").has_value());
  EXPECT_FALSE(get_account(storage(), "default", "1000").has_value());
}

TEST_F(LedgerStoreTest, CreateRefusesADuplicateAndAnUnknownCompany) {
  create_account(storage(), {"acme", "1000", "Kas", AccountType::Balance, {}, {}});
  // The first account repeats an existing company and id, the second names a company that does not
  // exist. Both surface as a Storage error, and the stored account keeps its description.
  for (const LedgerAccount& account : {LedgerAccount{"acme", "1000", "Dubbel", AccountType::Balance, {}, {}},
                                       LedgerAccount{"ghost", "1000", "Kas", AccountType::Balance, {}, {}}}) {
    try {
      create_account(storage(), account);
      ADD_FAILURE() << account.company_id;
    } catch (const DomainError& e) {
      EXPECT_EQ(e.kind(), DomainError::Kind::Storage) << e.what();
    }
  }
  EXPECT_EQ(get_account(storage(), "acme", "1000")->description, "Kas");
}

TEST_F(LedgerStoreTest, DeleteIsRefusedWhileLinesReferenceTheAccount) {
  create_account(storage(), {"acme", "1000", "Kas", AccountType::Balance, {}, {}});
  create_account(storage(), {"acme", "8000", "Omzet", AccountType::ProfitLoss, {}, {}});
  // One booking with two lines on the same account. The refusal must say 2, because it counts
  // lines and not transactions.
  book("acme", 1,
       {{"1000", core::DebitCredit::Debit, "10", nullptr}, {"1000", core::DebitCredit::Credit, "10", nullptr}});
  book("other", 1, {{"8000", core::DebitCredit::Debit, "10", nullptr}});
  try {
    delete_account(storage(), "acme", "1000");
    FAIL() << "expected a refusal";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind(), DomainError::Kind::Validation);
    EXPECT_EQ(e.text(), "Cannot delete account '1000': 2 transaction lines reference it");
  }
  EXPECT_TRUE(account_exists(storage(), "acme", "1000"));
  delete_account(storage(), "acme", "8000");  // only another company's lines use 8000
  EXPECT_FALSE(account_exists(storage(), "acme", "8000"));
  // Deleting an unknown account is silent, unlike delete_journal, which reports NotFound.
  EXPECT_NO_THROW(delete_account(storage(), "acme", "9999"));
}

// Five acme accounts whose order by description differs from their order by id, so a sort test can
// tell the two apart. The other company's account 1000 would show up as an extra row if a list
// ignored the company.
class LedgerListTest : public LedgerStoreTest {
 protected:
  LedgerListTest() {
    const LedgerAccount accounts[] = {
        {"acme", "1000", "KAS", AccountType::Balance, "liquide", {}},
        {"acme", "1100", "Bank ING", AccountType::Balance, "liquide", {}},
        {"acme", "4000", "Huur kantoor", AccountType::ProfitLoss, "huisvesting", {}},
        {"acme", "4010", "Energie", AccountType::ProfitLoss, "huisvesting", {}},
        {"acme", "8000", "Omzet 21% btw", AccountType::ProfitLoss, "omzet", {}},
    };
    for (const auto& a : accounts) create_account(storage(), a);
    create_account(storage(), {"other", "1000", "Kas", AccountType::Balance, "liquide", {}});
  }

  // Keeps the order in which list_accounts returned the items, so the same helper serves the
  // filter and the sort tests.
  std::vector<std::string> ids(const AccountFilter& filter, const core::ListParams& params = {}) const {
    std::vector<std::string> out;
    for (const auto& a : list_accounts(storage(), "acme", filter, params).items) out.push_back(a.id);
    return out;
  }
};

TEST_F(LedgerListTest, Filters) {
  struct Case {
    const char* name;
    AccountFilter filter;
    std::vector<std::string> expected;
  };
  const auto search = [](const char* text) {
    AccountFilter f;
    f.search = text;
    return f;
  };
  AccountFilter profit_loss_housing;
  profit_loss_housing.account_type = AccountType::ProfitLoss;
  profit_loss_housing.category = "huisvesting";
  AccountFilter balance_housing;
  balance_housing.account_type = AccountType::Balance;
  balance_housing.category = "huisvesting";
  AccountFilter balance;
  balance.account_type = AccountType::Balance;
  // A search matches anywhere in the id or description: "01" is found inside 4010 but not in 1000
  // or 1100. The text works as a LIKE pattern, so in "21%btw" the % covers the "% " of "21% btw",
  // and in "h_ur" the _ stands for the first u of Huur. Type and category must both hold, so a
  // balance account in huisvesting finds nothing.
  const std::vector<Case> cases = {
      {"none", {}, {"1000", "1100", "4000", "4010", "8000"}},
      {"empty search", search(""), {"1000", "1100", "4000", "4010", "8000"}},
      {"lower case finds upper case", search("kas"), {"1000"}},
      {"id", search("01"), {"4010"}},
      {"percent is a wildcard", search("21%btw"), {"8000"}},
      {"underscore is a wildcard", search("h_ur"), {"4000"}},
      {"quote is only a pattern", search("' OR 1=1 --"), {}},
      {"type", balance, {"1000", "1100"}},
      {"type and category", profit_loss_housing, {"4000", "4010"}},
      {"type and category exclude", balance_housing, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(c.filter), c.expected) << c.name;
    // The total counts the matches before paging. It equals the number of ids here because the
    // default page is large enough for five accounts.
    EXPECT_EQ(list_accounts(storage(), "acme", c.filter, {}).total, c.expected.size()) << c.name;
  }
}

TEST_F(LedgerListTest, Sorting) {
  struct Case {
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
    std::vector<std::string> expected;
  };
  // An unlisted column falls back to id but keeps the direction, so "Description" with "desc"
  // gives descending ids. Sorting by category also gives id order; an alphabetical sort would put
  // huisvesting, so 4000 and 4010, before liquide.
  const std::vector<Case> cases = {
      {"description", "desc", {"8000", "1000", "4000", "4010", "1100"}},
      {"description", std::nullopt, {"1100", "4010", "4000", "1000", "8000"}},
      {"Description", "desc", {"8000", "4010", "4000", "1100", "1000"}},  // not in the list: by id
      {"category", std::nullopt, {"1000", "1100", "4000", "4010", "8000"}},
      {"rgs_code", "desc", {"8000", "4010", "4000", "1100", "1000"}},
      {"description", "DESC", {"1100", "4010", "4000", "1000", "8000"}},  // only lower-case "desc"
  };
  for (const Case& c : cases) {
    core::ListParams params;
    params.sort_by = c.sort_by;
    params.sort_dir = c.sort_dir;
    EXPECT_EQ(ids({}, params), c.expected) << c.sort_by.value_or("-") << " " << c.sort_dir.value_or("-");
  }
  core::ListParams by_type;
  by_type.sort_by = "account_type";
  // Just the types are compared, so the order of accounts within one type is left open.
  std::vector<AccountType> types;
  for (const auto& a : list_accounts(storage(), "acme", {}, by_type).items) types.push_back(a.account_type);
  EXPECT_EQ(types, (std::vector<AccountType>{AccountType::Balance, AccountType::Balance, AccountType::ProfitLoss,
                                              AccountType::ProfitLoss, AccountType::ProfitLoss}));
}

TEST_F(LedgerListTest, Paging) {
  for (int i = 0; i < 60; ++i) {
    char id[8];
    // Ids run from 5000 to 5059 and sort between 4010 and 8000, making 65 accounts with the
    // fixture's five. The zero padding keeps text order equal to number order.
    std::snprintf(id, sizeof id, "5%03d", i);
    create_account(storage(), {"acme", id, "Kosten", AccountType::ProfitLoss, {}, {}});
  }
  core::ListParams params;
  params.page = 3;
  params.per_page = 20;
  const auto page = list_accounts(storage(), "acme", {}, params);
  EXPECT_EQ(page.total, 65u);
  ASSERT_EQ(page.items.size(), 20u);
  // Page 3 of 20 skips 40 rows. Four accounts come before 5000, which is therefore position 5, so
  // position 41 is 5036.
  EXPECT_EQ(page.items.front().id, "5036");  // positions 41 to 60 of 1000, 1100, 4000, 4010, 5000...
  EXPECT_EQ(page.items.back().id, "5055");

  // Page 4 holds the last five rows, so page 5 is past the end. A page size of zero gives no rows.
  // In the last pair the offset is about 1.6e19, beyond a signed 64-bit integer, and must still
  // give an empty page, not a wrapped offset. The total stays 65 throughout.
  for (const auto& [p, per_page] :
       {std::pair<std::uint32_t, std::uint32_t>{5, 20}, {1, 0}, {4'000'000'000u, 4'000'000'000u}}) {
    params.page = p;
    params.per_page = per_page;
    const auto empty = list_accounts(storage(), "acme", {}, params);
    EXPECT_TRUE(empty.items.empty()) << p << "/" << per_page;
    EXPECT_EQ(empty.total, 65u);
  }
}

class AccountBalanceTest : public LedgerStoreTest {
 protected:
  AccountBalanceTest() {
    create_account(storage(), {"acme", "1000", "Kas", AccountType::Balance, {}, {}});
    create_account(storage(), {"acme", "8000", "Omzet", AccountType::ProfitLoss, {}, {}});
  }
  // Fixes the company to acme and the year to 2024, so bookings elsewhere should never count. No
  // up_to means the whole year.
  core::AccountBalance balance(const char* account, std::optional<std::uint8_t> up_to = std::nullopt) const {
    return account_balance(storage(), "acme", account, 2024, up_to);
  }
};

TEST_F(AccountBalanceTest, NoLinesGivesZeros) {
  const auto b = balance("8000");
  // The description and type come from the account itself, so they are filled in even without
  // lines.
  EXPECT_EQ(b, (core::AccountBalance{"8000", "Omzet", AccountType::ProfitLoss, 0, 0, 0}));
}

TEST_F(AccountBalanceTest, ExactSumsOfPostedLinesOfTheYear) {
  book("acme", 1,
       {{"1000", core::DebitCredit::Debit, "100.00", nullptr}, {"8000", core::DebitCredit::Credit, "100.00", nullptr}});
  book("acme", 2, {{"1000", core::DebitCredit::Credit, "30.5", nullptr}});
  book("acme", 12, {{"1000", core::DebitCredit::Debit, "1.005", nullptr}});
  const std::int64_t unposted = book("acme", 3, {{"1000", core::DebitCredit::Debit, "500", nullptr}});
  // A booking made through book() counts as posted, so the flag is cleared by hand to show that
  // the 500 is left out.
  execute(*storage().acquire(), "UPDATE transactions SET is_posted = 0 WHERE id = ?1", unposted);
  book("acme", 1, {{"1000", core::DebitCredit::Debit, "7", nullptr}}, 2023);  // another year
  book("other", 1, {{"1000", core::DebitCredit::Debit, "7", nullptr}});      // another company

  const auto b = balance("1000");
  // Debit is 100.00 + 1.005 = 101.005, credit is 30.5, and the balance is debit minus credit,
  // 70.505. Comparing text shows that the sums are exact decimals.
  EXPECT_EQ(b.debit.to_string(), "101.005");
  EXPECT_EQ(b.credit.to_string(), "30.5");
  EXPECT_EQ(b.balance.to_string(), "70.505");
  EXPECT_EQ(b.description, "Kas");
  // The sign is not turned round for a profit and loss account: with credits alone, 0 - 100.00
  // stays negative.
  EXPECT_EQ(balance("8000").balance.to_string(), "-100.00");
}

TEST_F(AccountBalanceTest, BaseAmountCountsWhereALineHasOne) {
  book("acme", 1,
       {{"1000", core::DebitCredit::Debit, "100", "92.50"}, {"1000", core::DebitCredit::Credit, "10", nullptr}});
  const auto b = balance("1000");
  // The choice is made per line: the first counts its base amount of 92.50 instead of 100, the
  // second has none and counts its own 10.
  EXPECT_EQ(b.debit.to_string(), "92.50");
  EXPECT_EQ(b.credit.to_string(), "10");
}

TEST_F(AccountBalanceTest, UpToPeriod) {
  for (int period : {0, 1, 3, 4, 12}) book("acme", period, {{"1000", core::DebitCredit::Debit, "1", nullptr}});
  struct Case {
    std::optional<std::uint8_t> up_to;
    const char* debit;
  };
  // The limit is inclusive: up to 3 takes periods 0, 1 and 3. Zero is a real limit that keeps
  // period 0 alone, not a sign for no limit, and 255 is the largest value the type holds.
  for (const Case& c : {Case{std::nullopt, "5"}, Case{3, "3"}, Case{0, "1"}, Case{255, "5"}}) {
    // The cast to int matters for the message, since a uint8_t would print as a character; -1
    // marks the case without a limit.
    EXPECT_EQ(balance("1000", c.up_to).debit.to_string(), c.debit) << (c.up_to ? int{*c.up_to} : -1);
  }
}

TEST_F(AccountBalanceTest, UnreadableAmountsAndOtherSidesCountAsNothing) {
  book("acme", 1, {{"1000", core::DebitCredit::Debit, "5", nullptr}, {"1000", core::DebitCredit::Debit, "6", nullptr}});
  // Rows this system would never write, but a file edited by hand might hold.
  execute(*storage().acquire(), "UPDATE transaction_lines SET amount = 'abc' WHERE line_nr = 2");
  // The second line's 6 is now unreadable and adds nothing, so the 5 remains and the balance does
  // not fail.
  EXPECT_EQ(balance("1000").debit.to_string(), "5");
}

TEST_F(AccountBalanceTest, UnknownAccountIsNotFound) {
  // The line is there but account 4444 is not, so the lookup of the account decides the outcome,
  // not the presence of lines.
  book("acme", 1, {{"4444", core::DebitCredit::Debit, "5", nullptr}});
  try {
    balance("4444");
    FAIL() << "expected NotFound";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind(), DomainError::Kind::NotFound);
    EXPECT_EQ(e.entity(), "LedgerAccount");
    EXPECT_EQ(e.id(), "4444");
  }
}

}  // namespace
}  // namespace brevanto::ledger
