// The servers and tools a test starts end with the test process, also when it dies without
// stopping them: a child left running would hold CTest's output pipe until its time limit.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "support/process.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {

// Waits until nobody holds the pipe's write end any more; false when that takes longer than
// the limit (meant only to end a failing test, not to time anything).
bool wait_for_end_of_file(int fd) {
  char buffer[256];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 120'000) <= 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

TEST(TestChildren, EndWhenTheTestProcessDies) {
  const struct {
    const char* name;
    std::function<std::shared_ptr<void>(const TempDir&)> start;  // the guard of the running child
  } cases[] = {
      {"the mail sink", [](const TempDir& dir) { return std::make_shared<SmtpSink>(dir.path(), SmtpSinkOptions{}); }},
      {"a process",
       [](const TempDir& dir) {
         return std::make_shared<Process>(ProcessOptions{"/bin/sleep", {}, dir.path(), {}, {}, {"600"}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);  // inherited by every child, as CTest's pipe is
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
      // The test process that dies: in a group of its own, so that whatever it leaves can be
      // ended below when the check fails.
      ::setpgid(0, 0);
      ::close(fds[0]);
      try {
        const std::shared_ptr<void> running = c.start(dir);
        ::kill(::getpid(), SIGKILL);  // before the guard could stop anything
      } catch (...) {
      }
      ::_exit(1);
    }
    ::setpgid(test, test);
    ::close(fds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(test, &status, 0), test);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child could not start: " << status;
    const bool ended = wait_for_end_of_file(fds[0]);
    ::close(fds[0]);
    EXPECT_TRUE(ended) << "a child outlived the process that started it";
    if (!ended) ::kill(-test, SIGKILL);
  }
}

}  // namespace
}  // namespace brevanto::testing
