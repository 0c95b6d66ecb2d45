// Faults of the database file, as a client meets them: a booking into a file that was removed
// under the server, or whose log could not be synced to disk, is refused 503 and nothing is
// acknowledged, while reads go on; a read or a booking that meets damaged pages answers 500 with
// a reply that says the database is damaged.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "storage/pool.h"

#include "journals_stack.h"
#include "support/zip_reader.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

class StorageFaults : public JournalsStack {
 protected:
  explicit StorageFaults(storage::PoolOptions options = fast_pool_options()) : JournalsStack(options) {
    add_accounts({"1300", "4000"});
  }

  Json entry(const std::string& description) const {
    return booking("2024-01-05", {{"4000", "Debit", "10"}, {"1300", "Credit", "10"}}, description);
  }
  // A booking by an administrator into the company, as the query and the body name it.
  HttpResponse book_into(const std::string& company) const {
    Json body = entry("into " + company);
    body["company_id"] = company;
    return book(body, "company_id=" + company + "&force=true");
  }
  std::string booked_descriptions() const {
    const HttpResponse reply = get("/api/v1/transactions?company_id=acme");
    if (reply.status != 200) return "status " + std::to_string(reply.status) + ": " + reply.body;
    const Json page = body_of(reply);
    std::string out;
    for (const Json& tx : page["items"]) out += (out.empty() ? "" : ",") + tx["description"].get<std::string>();
    return out;
  }

  // Serves the books again over a pool opened after the b-tree pages named were damaged in the
  // file, so that no connection holds a sound copy of them.
  void damage(const std::string& pages_sql, const std::function<void(std::string& page)>& harm) {
    std::vector<std::int64_t> roots;
    std::int64_t page_size = 0;
    {
      auto conn = db.storage.acquire();
      conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
      storage::query(*conn, pages_sql, [&](const storage::Row& row) { roots.push_back(row.integer_at(0)); });
      page_size = storage::query_int(*conn, "PRAGMA page_size");
    }
    server.reset();
    router.reset();
    std::fstream file(test_db_file(db.dir), std::ios::in | std::ios::out | std::ios::binary);
    for (const std::int64_t root : roots) {
      std::string page(static_cast<std::size_t>(page_size), '\0');
      file.seekg((root - 1) * page_size);
      file.read(page.data(), page_size);
      harm(page);
      file.seekp((root - 1) * page_size);
      file.write(page.data(), page_size);
    }
    file.close();
    db.storage = storage::SqliteStorage::connect(test_db_url(db.dir), fast_pool_options());
    start();
  }
};

// Whether the pool keeps its connections, so that a request's steps (the login among them) take
// one it opened before the file went, or keeps none, so that every step opens a new one (as when
// the connections it has are all busy).
enum class PoolConnections { kept, opened_each_time };

storage::PoolOptions pool_options(PoolConnections connections) {
  storage::PoolOptions options = fast_pool_options();
  if (connections == PoolConnections::opened_each_time) options.max_lifetime = std::chrono::seconds(0);
  return options;
}

class StorageFileGone : public StorageFaults, public ::testing::WithParamInterface<PoolConnections> {
 protected:
  StorageFileGone() : StorageFaults(pool_options(GetParam())) {}
};

TEST_P(StorageFileGone, ABookingIntoAFileRemovedUnderTheServerIsRefusedAndReadsGoOn) {
  const std::string gone =
      "error.storage_gone / Database file has gone \u2014 writes are refused until the server is restarted";
  book_created(entry("before"));
  ASSERT_EQ(booked_descriptions(), "before");
  // Connections opened while the file was there: a pool that keeps its connections keeps two of
  // them for the requests below, and the test holds the third, which reads what the file held.
  std::vector<storage::PooledConnection> opened;
  for (int i = 0; i < 3; ++i) opened.push_back(db.storage.acquire());
  storage::PooledConnection held = std::move(opened.back());
  opened.pop_back();
  opened.clear();
  fs::remove_all(db.dir.path());

  const HttpResponse refused = book(entry("after"), "force=true");
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(error_of(refused), gone);
  const HttpResponse again = book(entry("again"), "force=true");
  EXPECT_EQ(again.status, 503) << again.body;
  EXPECT_EQ(error_of(again), gone);
  if (GetParam() == PoolConnections::kept) {
    EXPECT_EQ(booked_descriptions(), "before");
  } else {  // a read that has to open a connection to the gone file is answered as the writes are
    const HttpResponse read = get("/api/v1/transactions?company_id=acme");
    EXPECT_EQ(read.status, 503) << read.body;
    EXPECT_EQ(error_of(read), gone);
  }
  std::string held_reads;
  storage::query(*held, "SELECT description FROM transactions WHERE company_id = 'acme' ORDER BY id",
                 [&](const storage::Row& row) { held_reads += row.text_at(0).value_or("?"); });
  EXPECT_EQ(held_reads, "before");
}

INSTANTIATE_TEST_SUITE_P(LoginStep, StorageFileGone,
                         ::testing::Values(PoolConnections::kept, PoolConnections::opened_each_time),
                         [](const auto& info) {
                           return info.param == PoolConnections::kept ? "TakesAConnectionItHad"
                                                                      : "OpensANewConnection";
                         });

// A booking whose log cannot be synced to disk is not acknowledged: it is committed (another
// connection to the file sees it) but answered as a refused write, and so is every write after
// it, while reads go on.
TEST_F(StorageFaults, ABookingWhoseLogCannotBeSyncedIsRefused) {
  book_created(entry("before"));
  storage::Connection probe(test_db_file(db.dir).string(), std::chrono::seconds(5), 0);
  std::atomic<bool> committed_before_sync{false};
  db.storage.pool().log_sync().set_sync_hook([&] {
    if (storage::query_int(probe, "SELECT COUNT(*) FROM transactions WHERE description = 'unsynced'") == 0) return;
    committed_before_sync = true;
    throw std::runtime_error("Input/output error");
  });
  const std::string gone =
      "error.storage_gone / Database file has gone \u2014 writes are refused until the server is restarted";
  const HttpResponse refused = book(entry("unsynced"), "force=true");
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(error_of(refused), gone);
  EXPECT_TRUE(committed_before_sync);
  const HttpResponse again = book(entry("again"), "force=true");
  EXPECT_EQ(again.status, 503) << again.body;
  EXPECT_EQ(error_of(again), gone);
  const std::string booked = booked_descriptions();
  EXPECT_TRUE(booked == "before,unsynced" || booked == "unsynced,before") << booked;
}

// Pages of unreadable kind (every page of the bookings' table and its indexes) fail what reads them.
TEST_F(StorageFaults, WhatMeetsADamagedPageAnswersThatTheDatabaseIsDamaged) {
  book_created(entry("before"));
  damage("SELECT rootpage FROM sqlite_master WHERE tbl_name = 'transactions' AND rootpage > 0",
         [](std::string& page) { page[0] = '\xff'; });
  const std::string damaged = "error.storage_damaged / The database is damaged \u2014 see server logs";
  const HttpResponse read = get("/api/v1/transactions?company_id=acme");
  EXPECT_EQ(read.status, 500) << read.body;
  EXPECT_EQ(error_of(read), damaged);
  const HttpResponse written = book(entry("after"), "force=true");
  EXPECT_EQ(written.status, 500) << written.body;
  EXPECT_EQ(error_of(written), damaged);
}

// Ways the companies' index page can be damaged so that a lookup through it finds no company:
// its cells point into its own header (caught only when cells are checked as the page is read),
// or its cell count says it holds none.
struct IndexDamage {
  std::string name;
  std::function<void(std::string& page)> harm;
};

void PrintTo(const IndexDamage& damage, std::ostream* out) { *out << damage.name; }

int cell_count(const std::string& page) {
  return static_cast<unsigned char>(page[3]) << 8 | static_cast<unsigned char>(page[4]);
}

const std::vector<IndexDamage> kIndexDamages = {
    {"CellsPointIntoTheHeader",
     [](std::string& page) {
       for (int i = 0; i < cell_count(page); ++i) {
         page[static_cast<std::size_t>(8 + 2 * i)] = '\0';
         page[static_cast<std::size_t>(9 + 2 * i)] = '\x0a';
       }
     }},
    {"NoCellsLeft",
     [](std::string& page) {
       page[3] = '\0';
       page[4] = '\0';
     }},
};

class DamagedCompaniesIndex : public StorageFaults, public ::testing::WithParamInterface<IndexDamage> {};

// A company that exists is never refused as unknown because the page that should name it is
// damaged: a booking into it (found missing by the tables' company check), a booking into a
// company where the caller holds no key (found missing by the refusal that tells an
// administrator so), the read of the company and a change of its workflow status all say that
// the database is damaged.
TEST_P(DamagedCompaniesIndex, IsAnsweredAsADamagedDatabaseNotAsAnUnknownCompany) {
  damage("SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_companies_1'", GetParam().harm);
  const std::string damaged = "error.storage_damaged / The database is damaged \u2014 see server logs";
  for (const std::string company : {"acme", "beta"}) {
    const HttpResponse written = book_into(company);
    EXPECT_EQ(written.status, 500) << company << ": " << written.body;
    EXPECT_EQ(error_of(written), damaged) << company;
  }
  const HttpResponse read = get("/api/v1/companies/acme");
  EXPECT_EQ(read.status, 500) << read.body;
  EXPECT_EQ(error_of(read), damaged);
  const HttpResponse workflow = post("/api/v1/workbench/bulk-workflow?company_id=acme",
                                     {{"company_ids", {"beta"}}, {"status", "closed"}}, as("boss"));
  EXPECT_EQ(workflow.status, 500) << workflow.body;
  EXPECT_EQ(error_of(workflow), damaged);
  // Work over many companies goes on, and says the company's failure.
  const HttpResponse reports =
      post("/api/v1/workbench/bulk-jaarrekening?company_id=acme",
           {{"company_ids", {"beta"}}, {"fiscal_year", 2024}, {"post_result_destination", true}}, as("boss"));
  ASSERT_EQ(reports.status, 200) << reports.body;
  std::vector<ZipEntry> entries = read_zip(reports.body);
  ASSERT_EQ(entries.size(), 1u);
  const Json item = Json::parse(entries[0].content)["items"][0];
  EXPECT_EQ(item["company_id"], "beta");
  EXPECT_EQ(item["status"], "failed");
  EXPECT_EQ(item["reason"].get<std::string>().rfind("Storage error: database disk image is malformed", 0), 0u)
      << item.dump();
}

INSTANTIATE_TEST_SUITE_P(Forms, DamagedCompaniesIndex, ::testing::ValuesIn(kIndexDamages),
                         [](const auto& info) { return info.param.name; });

// On a sound file the same requests get their usual answers: a company nobody made is unknown,
// and one where the caller holds no key is refused for the key.
TEST_F(StorageFaults, OnASoundFileAnUnknownCompanyIsAnsweredAsUnknown) {
  const HttpResponse unknown = book_into("nosuch");
  EXPECT_EQ(unknown.status, 400) << unknown.body;
  EXPECT_EQ(error_of(unknown), "error.invalid_company_id / error.invalid_company_id");
  const HttpResponse keyless = book_into("beta");
  EXPECT_EQ(keyless.status, 400) << keyless.body;
  EXPECT_EQ(error_of(keyless), "error.permission_denied / error.permission_denied");
  const HttpResponse read = get("/api/v1/companies/nosuch");
  EXPECT_EQ(read.status, 404) << read.body;
  EXPECT_EQ(error_of(read), "error.not_found / Company 'nosuch' not found");
}

}  // namespace
}  // namespace brevanto::testing
