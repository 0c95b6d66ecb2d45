#include "ocr/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/child_process.h"

extern char** environ;

namespace brevanto::ocr {
namespace {

[[noreturn]] void throw_errno(int error) { throw std::system_error(error, std::generic_category()); }

// A descriptor closed when the guard goes.
struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
};

// A pipe whose ends close on exec; the child gets its end as a standard descriptor.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void close_write() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// The channel to a program's standard input: a socket pair rather than a pipe, so that a
// program that exits without reading everything costs a failed send (MSG_NOSIGNAL), never a
// SIGPIPE in the server.
struct InputChannel {
  int parent = -1;
  int child = -1;
  InputChannel() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw_errno(errno);
    parent = fds[0];
    child = fds[1];
    ::shutdown(parent, SHUT_RD);
    const int flags = ::fcntl(parent, F_GETFL);
    ::fcntl(parent, F_SETFL, flags | O_NONBLOCK);
  }
  ~InputChannel() {
    close_parent();
    close_child();
  }
  void close_parent() {
    if (parent >= 0) ::close(parent);
    parent = -1;
  }
  void close_child() {
    if (child >= 0) ::close(child);
    child = -1;
  }
};

// The file that a program name stands for: a name with a slash as it is, else the first
// executable file of that name on the search path.
std::string program_file(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  if (program.empty()) throw_errno(ENOENT);
  const char* search = std::getenv("PATH");
  std::string_view folders = search != nullptr ? search : "/bin:/usr/bin";
  int error = ENOENT;
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      error = EACCES;
    }
    if (colon == std::string_view::npos) throw_errno(error);
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string ProgramRun::status_text() const {
  if (!signal) return "exit status: " + std::to_string(exit_code);
  const char* abbrev = ::sigabbrev_np(*signal);
  std::string text = "signal: " + std::to_string(*signal);
  if (abbrev != nullptr) text += std::string(" (SIG") + abbrev + ")";
  return text;
}

std::optional<ChildSlots::Slot> ChildSlots::try_take() {
  const std::lock_guard lock(mu_);
  if (taken_ >= capacity_) return std::nullopt;
  ++taken_;
  return Slot(*this);
}

void ChildSlots::give_back() {
  const std::lock_guard lock(mu_);
  --taken_;
}

ChildSlots& child_slots() {
  static ChildSlots slots(2 * std::max(1U, std::thread::hardware_concurrency()));
  return slots;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const ProgramOptions& options) {
  const std::optional<ChildSlots::Slot> slot = child_slots().try_take();
  if (!slot) throw ChildrenBusy();
  const std::string file = program_file(program);
  Pipe out;
  Pipe err;
  std::optional<InputChannel> in;
  std::optional<FileDescriptor> null_input;
  if (options.input) {
    in.emplace();
  } else {
    null_input.emplace(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (null_input->fd < 0) throw_errno(errno);
  }

  // The server's environment, but the program may use one thread: recognition runs for many
  // requests at once, and OpenMP's threads would each claim every core.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("OMP_THREAD_LIMIT=")) environment.emplace_back(*e);
  }
  environment.emplace_back("OMP_THREAD_LIMIT=1");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const std::chrono::seconds cpu = std::max(
      std::chrono::seconds(1), options.cpu_limit.value_or(std::chrono::ceil<std::chrono::seconds>(options.time_limit)));
  const pid_t pid = core::start_child({file.c_str(), argv.data(), envp.data(), in ? in->child : null_input->fd,
                                       out.write, err.write,
                                       core::ChildLimits{static_cast<std::uint64_t>(cpu.count()), options.memory_bytes}});
  out.close_write();
  err.close_write();
  std::string_view input = options.input.value_or(std::string_view{});
  if (in) {
    in->close_child();
    if (input.empty()) in->close_parent();
  }

  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  // Standard output, standard error, then standard input while there is input left to send.
  std::array<pollfd, 3> fds = {pollfd{out.read, POLLIN, 0}, pollfd{err.read, POLLIN, 0},
                               pollfd{in ? in->parent : -1, POLLOUT, 0}};
  std::array<std::string*, 2> sinks = {&run.out, &run.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      run.timed_out = true;  // cannot wait any more: end it as if its time were up
      break;
    }
    for (std::size_t i = 0; i < sinks.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_pipes;
      }
    }
    if (run.out.size() > options.max_output_bytes || run.err.size() > options.max_output_bytes) {
      run.output_overflow = true;
      break;
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::send(fds[2].fd, input.data(), std::min<std::size_t>(input.size(), 1 << 16),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      // Everything sent, or the program stopped reading: its input ends here.
      if (input.empty() || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        in->close_parent();
        fds[2].fd = -1;
      }
    }
  }
  if (in) in->close_parent();
  if (run.timed_out || run.output_overflow) ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  } else {
    run.exit_code = WEXITSTATUS(status);
  }
  return run;
}

}  // namespace brevanto::ocr
