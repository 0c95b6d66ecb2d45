// An export that the disk refuses half-way is a fault of the server's storage: it answers 500
// "error.storage", as every route does on a full disk, and never a client error. The disk is
// made full with a file size limit on this process (the export's file grows past it).

#include <signal.h>
#include <sys/resource.h>

#include <random>

#include "exports_stack.h"

namespace brevanto::testing {
namespace {

// While it lives, no file of this process grows past the limit: a write beyond it fails with
// EFBIG, as one on a full disk fails with ENOSPC, instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lowered{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, saved_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t saved_handler_ = SIG_DFL;
};

constexpr rlim_t kLimit = 512 * 1024;

class FullDiskExports : public ExportsStack {
 protected:
  // acme's year, with an account whose description no compression brings under the limit.
  FullDiskExports() {
    seed_year();
    std::mt19937 random(7);
    std::string description(3 * kLimit, ' ');
    for (char& c : description) c = static_cast<char>('a' + random() % 26);
    account("acme", "9000", description, core::AccountType::ProfitLoss);
    // The log starts over, so the database writes nothing near the limit while it holds.
    db.storage.acquire()->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
};

TEST_F(FullDiskExports, AnExportTheDiskRefusesAnswersAStorageFault) {
  for (const std::string target : {"/api/v1/xaf/export?company_id=acme&year=2025", "/api/v1/exports/full?company_id=acme",
                                   "/api/v1/exports/accountant?company_id=acme&year=2025"}) {
    HttpResponse refused;
    {
      const FileSizeLimit limit(kLimit);
      refused = get(target);
    }
    EXPECT_EQ(refused.status, 500) << target << ": " << refused.body;
    EXPECT_EQ(error_of(refused), "error.storage / Internal storage error \u2014 see server logs") << target;
    const HttpResponse whole = get(target);
    EXPECT_EQ(whole.status, 200) << target << ": " << whole.body;
    EXPECT_GT(whole.body.size(), kLimit) << target;
  }
}

}  // namespace
}  // namespace brevanto::testing
