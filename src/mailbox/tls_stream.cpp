/*
 * Runs OpenSSL over a non-blocking socket so that its waits can be bounded. connect opens the
 * socket, attaches it to an SSL object through a custom BIO and completes the verified handshake;
 * reads and writes then go through the same Impl. When the BIO finds the socket not ready it sets
 * a retry flag, OpenSSL reports which direction it needs, and Impl::drive polls for that and
 * repeats the call. Impl owns the socket and the OpenSSL objects, so destroying it at any stage of
 * connect releases what exists so far.
 */
#include "mailbox/tls_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <system_error>

namespace brevanto::mailbox {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string os_error(int err) { return std::system_category().message(err); }

// Whole seconds are shown as such: 60000 gives "60 s", 1500 gives "1500 ms".
std::string timed_out(milliseconds timeout) {
  const auto ms = timeout.count();
  return "no answer within " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

// Waits until the socket is ready for events; false when the timeout passed first. Errors and
// hang-ups count as ready: the next operation on the socket reports them.
bool wait_ready(int fd, short events, milliseconds timeout) {
  // Fixed once before the loop, so a signal that interrupts poll does not start the full wait
  // again.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The cast drops fractions: with less than one millisecond left this is 0 and counts as timed
    // out.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready != 0 && !(ready < 0 && errno == EINTR)) return true;
    if (ready == 0) return false;
  }
}

// Tries the addresses in the order getaddrinfo gives them and returns the first connected socket,
// which the caller must close. Each address gets the full timeout, so three silent ones can take
// three times as long. When all fail, the error carries the text of the last failure only.
int connect_tcp(const std::string& host, std::uint16_t port, milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
    throw StreamError{StreamError::Stage::Tcp, ::gai_strerror(rc)};
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  std::string last = "could not resolve to any address";
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    // Non-blocking mode is what makes connect return EINPROGRESS here and lets OpenSSL ask for a
    // wait later, instead of either blocking without limit.
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = os_error(errno);
      continue;
    }
    int err = 0;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) err = errno;
    if (err == EINPROGRESS) {
      if (!wait_ready(fd, POLLOUT, timeout)) {
        last = "connect: " + timed_out(timeout);
        ::close(fd);
        continue;
      }
      // Writable means only that the attempt has ended. SO_ERROR tells how, and replaces
      // EINPROGRESS in err with 0 or the real error, such as ECONNREFUSED.
      socklen_t len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
    if (err == 0) return fd;
    last = os_error(err);
    ::close(fd);
  }
  throw StreamError{StreamError::Stage::Tcp, last};
}

// A socket BIO that writes with MSG_NOSIGNAL: a server that hangs up must not end the process
// with SIGPIPE.
int bio_write(BIO* bio, const char* data, int len) {
  // A retry flag left from an earlier call would make a real failure look like a socket that is
  // merely not ready.
  BIO_clear_retry_flags(bio);
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
  const ssize_t n = ::send(fd, data, static_cast<std::size_t>(len), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

// The 0 that recv gives when the server has closed is passed on without a retry flag, so drive
// ends with an error instead of waiting for more data.
int bio_read(BIO* bio, char* data, int len) {
  BIO_clear_retry_flags(bio);
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
  const ssize_t n = ::recv(fd, data, static_cast<std::size_t>(len), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

// OpenSSL flushes the BIO during the handshake and takes 0 as not done. Nothing is buffered here,
// so success is the right answer.
long bio_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

// Built once, on first use, and shared by all connections; it is never freed because live BIOs
// point to it. It has no destroy callback, so freeing a BIO leaves the socket open for ~Impl to
// close.
BIO_METHOD* socket_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "imap socket");
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_read(m, bio_read);
    BIO_meth_set_ctrl(m, bio_ctrl);
    return m;
  }();
  return method;
}

// OpenSSL's own reason comes first, then the system error, then a plain close. A rejected
// certificate also gets the verifier's finding, as in "certificate verify failed (certificate has
// expired)".
std::string ssl_failure(SSL* ssl, int err, int saved_errno) {
  std::string text;
  if (const unsigned long e = ERR_peek_last_error(); e != 0) {
    const char* reason = ERR_reason_error_string(e);
    text = reason != nullptr ? reason : "error " + std::to_string(e);
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) text += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
  } else if (err == SSL_ERROR_SYSCALL && saved_errno != 0) {
    text = os_error(saved_errno);
  } else {
    text = "connection closed by the server";
  }
  ERR_clear_error();
  return text;
}

}  // namespace

struct TlsStream::Impl {
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  milliseconds timeout{};

  // SSL_free also frees the BIO, which still refers to fd, so the socket is closed last. The
  // checks allow for a connect that failed before all members were set.
  ~Impl() {
    if (ssl != nullptr) SSL_free(ssl);
    if (ctx != nullptr) SSL_CTX_free(ctx);
    if (fd >= 0) ::close(fd);
  }

  // Runs the OpenSSL call until it completes, waiting (each wait bounded) whenever it needs the
  // socket.
  int drive(const std::function<int()>& op, StreamError::Stage stage) {
    for (;;) {
      // SSL_get_error also looks at this thread's error queue; an old entry would turn a mere need
      // to wait into a failure.
      ERR_clear_error();
      // Lets ssl_failure tell a system error from a close that set no errno.
      errno = 0;
      const int result = op();
      if (result > 0) return result;
      const int err = SSL_get_error(ssl, result);
      const int saved_errno = errno;
      // The direction comes from OpenSSL, not from the operation, since a read may need to write
      // first and the reverse. Any other result leaves 0 and is final.
      short events = 0;
      if (err == SSL_ERROR_WANT_READ) events = POLLIN;
      if (err == SSL_ERROR_WANT_WRITE) events = POLLOUT;
      if (events == 0) throw StreamError{stage, ssl_failure(ssl, err, saved_errno)};
      if (!wait_ready(fd, events, timeout)) throw StreamError{stage, timed_out(timeout)};
    }
  }
};

TlsStream::TlsStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TlsStream::TlsStream(TlsStream&&) noexcept = default;
TlsStream& TlsStream::operator=(TlsStream&&) noexcept = default;
// Defined here, like the moves, because unique_ptr needs the complete Impl to delete it.
TlsStream::~TlsStream() = default;

TlsStream TlsStream::connect(const std::string& host, std::uint16_t port, milliseconds timeout) {
  auto impl = std::make_unique<Impl>();
  impl->timeout = timeout;
  // Stored in Impl at once, so any later throw closes the socket.
  impl->fd = connect_tcp(host, port, timeout);
  const auto fail = [](const std::string& what) {
    ERR_clear_error();
    return StreamError{StreamError::Stage::Tls, what};
  };
  impl->ctx = SSL_CTX_new(TLS_client_method());
  if (impl->ctx == nullptr) throw fail("cannot create the TLS context");
  SSL_CTX_set_min_proto_version(impl->ctx, TLS1_2_VERSION);
  // The system's trusted roots (SSL_CERT_FILE and SSL_CERT_DIR when set); no way to relax this.
  SSL_CTX_set_default_verify_paths(impl->ctx);
  SSL_CTX_set_verify(impl->ctx, SSL_VERIFY_PEER, nullptr);
  impl->ssl = SSL_new(impl->ctx);
  // Stays null when SSL_new failed, so one check covers both allocations.
  BIO* bio = impl->ssl != nullptr ? BIO_new(socket_method()) : nullptr;
  if (bio == nullptr) throw fail("cannot create the TLS connection");
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(impl->fd)));
  // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
  BIO_set_init(bio, 1);
  // The SSL object now owns the BIO; passing it for both directions hands over a single reference.
  SSL_set_bio(impl->ssl, bio, bio);
  in6_addr address{};
  const bool is_ip = ::inet_pton(AF_INET, host.c_str(), &address) == 1 || ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
  // Must precede the handshake, which checks the certificate against this value. An IP address is
  // matched against the certificate's IP entries and sent without SNI, which carries DNS names
  // only.
  const bool named = is_ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(impl->ssl), host.c_str()) == 1
                           : SSL_set_tlsext_host_name(impl->ssl, host.c_str()) == 1 && SSL_set1_host(impl->ssl, host.c_str()) == 1;
  if (!named) throw fail("cannot verify the host name " + host);
  Impl& self = *impl;
  self.drive([&] { return SSL_connect(self.ssl); }, StreamError::Stage::Tls);
  return TlsStream(std::move(impl));
}

// drive returns only positive results, so the cast cannot wrap. Needs an open stream: impl_ is
// null after close or a move.
std::size_t TlsStream::read_some(char* buf, std::size_t size) {
  Impl& self = *impl_;
  const int chunk = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
  return static_cast<std::size_t>(self.drive([&] { return SSL_read(self.ssl, buf, chunk); }, StreamError::Stage::Io));
}

void TlsStream::write_all(std::string_view data) {
  Impl& self = *impl_;
  while (!data.empty()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX));
    // OpenSSL wants an unfinished write repeated with the same data. drive does so, as data and
    // chunk change only after it returns.
    const int written = self.drive([&] { return SSL_write(self.ssl, data.data(), chunk); }, StreamError::Stage::Io);
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

void TlsStream::close() {
  // Makes a second close, or one on a moved-from stream, do nothing.
  if (!impl_) return;
  if (impl_->ssl != nullptr) {
    SSL_shutdown(impl_->ssl);  // one close_notify, not waited for
    ERR_clear_error();
  }
  impl_.reset();
}

}  // namespace brevanto::mailbox
