#include "support/process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace brevanto::testing {

namespace {

int decode_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

pid_t spawn_child(const ChildOptions& options) {
  // Everything the child needs is prepared before fork: between fork and exec only
  // async-signal-safe calls are allowed.
  std::vector<char*> argv;
  for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> own_environment;
  if (options.environment) {
    for (const std::string& entry : *options.environment) own_environment.push_back(const_cast<char*>(entry.c_str()));
    own_environment.push_back(nullptr);
  }
  char* const* envp = options.environment ? own_environment.data() : environ;
  const std::string dir = options.working_dir.string();
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A parent gone before the signal was asked for would never send it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(126);
    if (options.stdout_fd >= 0 && ::dup2(options.stdout_fd, STDOUT_FILENO) < 0) ::_exit(126);
    if (options.stderr_fd >= 0 && ::dup2(options.stderr_fd, STDERR_FILENO) < 0) ::_exit(126);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execvpe(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  return pid;
}

Process::Process(const ProcessOptions& options) {
  const auto open_output = [](const std::filesystem::path& file) {
    const std::string name = file.empty() ? "/dev/null" : file.string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open " + name);
    return fd;
  };
  const int out_fd = open_output(options.stdout_file);
  int err_fd = -1;
  try {
    err_fd = open_output(options.stderr_file);
    std::vector<std::string> argv{options.program.string()};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    pid_ = spawn_child({argv, options.environment, options.working_dir, out_fd, err_fd});
  } catch (...) {
    ::close(out_fd);
    if (err_fd >= 0) ::close(err_fd);
    throw;
  }
  ::close(out_fd);
  ::close(err_fd);
}

Process::~Process() { stop(); }

std::optional<int> Process::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = decode_status(raw);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

bool Process::running() { return !wait_for_exit(std::chrono::milliseconds(0)); }

void Process::stop() {
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGTERM);
  if (!wait_for_exit(std::chrono::seconds(5))) {
    ::kill(pid_, SIGKILL);
    wait_for_exit(std::chrono::seconds(5));
  }
}

void Process::kill() {
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  wait_for_exit(std::chrono::seconds(5));
}

// A port the kernel hands out by itself (to the client side of every connection the tests
// running beside this one make) can be taken again between this probe and the server's bind,
// so the port comes from below the kernel's range, spread by process id and a counter so that
// test programs side by side seldom try the same one.
int free_loopback_port() {
  int lowest_ephemeral = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> lowest_ephemeral;
  constexpr int kFirst = 10000;
  const int span = std::max(lowest_ephemeral - kFirst, 1000);
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int port = kFirst + static_cast<int>((static_cast<unsigned>(::getpid()) * 7919u + counter++) % span);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);  // free on every address, for the servers bound to all of them
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
  throw std::runtime_error("cannot find a free port");
}

// Through the stream buffer in one go: a character at a time, a backup of 30 MB takes seconds.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string port_env(int port) { return "PORT=" + std::to_string(port); }

}  // namespace brevanto::testing
