#include "core/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace brevanto::core {
namespace {

// The descriptor on which the child reports a failed exec; every one above it is closed, and
// a successful exec closes it too.
constexpr int kReportFd = 3;

[[noreturn]] void throw_errno(int error) { throw std::system_error(error, std::generic_category()); }

[[noreturn]] void fail_in_child(int report) {
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
  ::_exit(127);
}

// A copy of fd above the report number, so that placing one descriptor on its number never
// overwrites another that is still to be placed.
int lift(int fd, int report) {
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, kReportFd + 1);
  if (high < 0) fail_in_child(report);
  return high;
}

rlimit limit_of(std::uint64_t value) { return rlimit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)}; }

// In the child: only async-signal-safe calls.
[[noreturn]] void become_program(const ChildStart& start, int report_fd, pid_t server, int max_fd) {
  if (start.bound) {
    // A server that ended before the signal was asked for sends none: then the parent is
    // another process already.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(report_fd);
    if (::getppid() != server) ::_exit(127);
  }
  const int report = lift(report_fd, report_fd);
  const int input = lift(start.input, report);
  const int output = lift(start.output, report);
  const int error = lift(start.error, report);
  if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(error, STDERR_FILENO) < 0 ||
      ::dup3(report, kReportFd, O_CLOEXEC) < 0) {
    fail_in_child(report);
  }
  if (::close_range(kReportFd + 1, ~0U, 0) != 0) {
    for (int fd = kReportFd + 1; fd < max_fd; ++fd) ::close(fd);
  }
  if ((start.bound ? ::setpgid(0, 0) : ::setsid()) < 0) fail_in_child(kReportFd);
  // Ignored signals would stay ignored across exec.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
  if (start.bound) {
    const rlimit cpu = limit_of(start.bound->cpu_seconds);
    const rlimit memory = limit_of(start.bound->memory_bytes);
    const rlimit no_core = limit_of(0);
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0 || ::setrlimit(RLIMIT_AS, &memory) != 0 ||
        ::setrlimit(RLIMIT_CORE, &no_core) != 0) {
      fail_in_child(kReportFd);
    }
  }
  ::execve(start.path, start.argv, start.envp);
  fail_in_child(kReportFd);
}

// For kernels without close_range.
int descriptor_limit() {
  rlimit files{};
  return static_cast<int>(::getrlimit(RLIMIT_NOFILE, &files) == 0 ? std::min<rlim_t>(files.rlim_cur, 65536) : 65536);
}

}  // namespace

pid_t start_child(const ChildStart& start) {
  const int max_fd = descriptor_limit();
  const pid_t server = ::getpid();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw_errno(errno);
  const pid_t pid = ::fork();
  if (pid == 0) become_program(start, report[1], server, max_fd);
  const int fork_error = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    throw_errno(fork_error);
  }
  // Nothing comes before the exec closes the pipe; the reason comes when the child failed.
  int child_error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == 0) return pid;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  throw_errno(got == static_cast<ssize_t>(sizeof child_error) ? child_error : ECHILD);
}

}  // namespace brevanto::core
