#include "api/server.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/file_posix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "api/content_coding.h"
#include "api/error_reply.h"
#include "api/log.h"
#include "api/multipart.h"
#include "core/spool_file.h"
#include "storage/wait_notice.h"

namespace brevanto::api {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Unread input after a reply that refused a body is drained this long before the socket is
// closed, so the client reads the reply instead of a reset connection.
constexpr std::chrono::seconds kLinger{2};
constexpr std::size_t kReadChunk = 16 * 1024;
// A body kept in a file goes out in pieces of this size.
constexpr std::size_t kFileChunk = 256 * 1024;
// After a request this long, or a reply this large, the memory the work freed is handed back to
// the system, rather than kept by the allocator for good.
constexpr std::chrono::milliseconds kLongRequest{250};
constexpr std::size_t kLargeReply = 16 * 1024 * 1024;

// Threads that run the service for complete requests, one request at a time each, `count` at a
// time. A worker that waits for its turn to write (storage::WaitNotice) does not count meanwhile:
// another thread takes the next request, so the writers in line never keep the reads from being
// served. Threads are added for that up to kExtraWorkers beyond the count, kept once made.
class WorkerPool : private storage::WaitNotice {
 public:
  static constexpr std::size_t kExtraWorkers = 64;

  explicit WorkerPool(std::size_t count) : count_(std::max<std::size_t>(count, 1)) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count_; ++i) add_thread();
  }
  ~WorkerPool() { stop(); }

  void submit(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }
  // Lets the tasks under way finish, drops the waiting ones and joins.
  void stop() {
    std::deque<std::function<void()>> dropped;
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(tasks_);
      threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }

 private:
  void add_thread() { threads_.emplace_back([this] { run(); }); }

  void run() {
    storage::set_thread_wait_notice(this);
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || (!tasks_.empty() && serving_ < count_); });
        if (stopping_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        ++serving_;
      }
      task();
      {
        std::lock_guard lock(mutex_);
        --serving_;
      }
      wake_.notify_one();
    }
  }

  void waiting_begins() noexcept override {
    {
      std::lock_guard lock(mutex_);
      --serving_;
      ++waiting_;
      // A thread to take the next request, unless one is free already.
      const bool none_free = threads_.size() == serving_ + waiting_;
      if (none_free && !stopping_ && threads_.size() < count_ + kExtraWorkers) {
        try {
          add_thread();
        } catch (const std::exception&) {
          // no thread to be had: the requests wait for a worker, as without the notice
        }
      }
    }
    wake_.notify_one();
  }
  void waiting_ends() noexcept override {
    std::lock_guard lock(mutex_);
    --waiting_;
    ++serving_;
  }

  const std::size_t count_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::size_t serving_ = 0;  // threads running a task, but for those waiting for their turn
  std::size_t waiting_ = 0;  // threads running a task and waiting for their turn
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Open connections per client address.
class ClientCounts {
 public:
  explicit ClientCounts(std::size_t cap) : cap_(cap) {}
  bool enter(const std::string& address) {
    std::lock_guard lock(mutex_);
    std::size_t& count = counts_[address];
    if (count >= cap_) return false;
    ++count;
    return true;
  }
  void leave(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(address);
    if (it != counts_.end() && --it->second == 0) counts_.erase(it);
  }

 private:
  std::size_t cap_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> counts_;
};

struct Shared {
  Shared(Service s, BodyLimit b, const TransportLimits& l)
      : service(std::move(s)),
        body_limit(std::move(b)),
        limits(l),
        clients(l.max_connections_per_client),
        pool(l.workers) {}

  // Time for this many bytes at the minimum rate, after the grace of the header timeout.
  std::chrono::milliseconds transfer_time(std::size_t bytes) const {
    const auto rate = std::max<std::size_t>(limits.min_bytes_per_second, 1);
    return limits.header_timeout + std::chrono::milliseconds(bytes / rate * 1000 + bytes % rate * 1000 / rate);
  }

  Service service;
  BodyLimit body_limit;
  TransportLimits limits;
  ClientCounts clients;
  WorkerPool pool;
};

// Media types whose replies are worth compressing.
bool compressible(std::string_view type) {
  return (type.starts_with("text/") && type != "text/event-stream") || type == "image/svg+xml" ||
         type == "application/javascript" || type == "application/json" || type == "application/xml" ||
         type == "application/xhtml+xml";
}

std::optional<std::string> gzip(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) return std::nullopt;
  return out;
}

// A header line must not be able to end the head early.
bool safe_header(const Header& h) {
  auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  return !h.name.empty() && std::none_of(h.name.begin(), h.name.end(), bad) &&
         std::none_of(h.value.begin(), h.value.end(), bad) && h.name.find(':') == std::string::npos;
}

// Whether the head leaves the request's length or its host open to more than one reading, so
// that a proxy in front could take part of the body for a request of its own: only a single
// `chunked` may frame a request body (HTTP/1.0 knows no codings at all), and an HTTP/1.1
// request names exactly one Host.
bool ambiguous_framing(const http::request_header<>& head) {
  const std::size_t codings = head.count(http::field::transfer_encoding);
  if (codings > 1 || (codings == 1 && (head.version() < 11 ||
                                       !beast::iequals(head[http::field::transfer_encoding], "chunked")))) {
    return true;
  }
  const std::size_t hosts = head.count(http::field::host);
  return hosts > 1 || (hosts == 0 && head.version() >= 11);
}

// The reply as it goes on the wire: the head and body, or the head alone and the file that
// holds the body.
struct Wire {
  std::string text;
  std::shared_ptr<core::SpoolFile> file;
};

Wire serialize(const Request& request, Reply reply, bool keep_alive) {
  const auto content_type = reply.header("content-type");
  const bool typed = content_type.has_value();
  if (!reply.body_file && !reply.body.empty() && !reply.has_header("content-encoding") && typed &&
      compressible(*content_type)) {
    // Compressed or not by the request's Accept-Encoding: a cache in front must know that.
    vary_on_accept_encoding(reply.headers);
    if (reply_coding(request.headers) == ContentCoding::gzip) {
      if (auto packed = gzip(reply.body)) {
        reply.body = std::move(*packed);
        reply.add_header("Content-Encoding", "gzip");
      }
    }
  }
  const std::uint64_t length = reply.body_file ? reply.body_file->size() : reply.body.size();
  std::string reason(http::obsolete_reason(static_cast<http::status>(reply.status)));
  if (reason.starts_with("<")) reason.clear();  // a status the table does not know
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
  for (const Header& h : reply.headers) {
    if (!safe_header(h) || header_name_equals(h.name, "content-length") || header_name_equals(h.name, "connection") ||
        header_name_equals(h.name, "transfer-encoding")) {
      continue;
    }
    out.append(h.name).append(": ").append(h.value).append("\r\n");
  }
  if (!typed && length > 0) out += "Content-Type: text/plain\r\n";
  const bool bodiless = reply.status < 200 || reply.status == 204 || reply.status == 304;
  if (!bodiless) out += "Content-Length: " + std::to_string(length) + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  Wire wire;
  if (!bodiless && request.method != "HEAD") {
    if (reply.body_file) {
      if (length > 0) wire.file = std::move(reply.body_file);
    } else {
      out += reply.body;
    }
  }
  wire.text = std::move(out);
  return wire;
}

Reply answer(const Shared& shared, Request& request) {
  if (!request.body.empty() && is_multipart_form_data(request.header("content-type").value_or(""))) {
    auto parts = parse_multipart(*request.header("content-type"), request.body);
    request.multipart = true;
    if (parts) {
      request.form_parts = std::move(*parts);
    } else {
      request.form_unreadable = true;
    }
    std::string().swap(request.body);
  }
  try {
    Reply reply = shared.service(request);
    // A body still held back goes to its file here, where a disk that refuses it is answered.
    if (reply.body_file) reply.body_file->flush();
    return reply;
  } catch (const std::exception&) {
    return Reply::empty(500);
  }
}

// One client connection: reads a request head within the header deadline, the body at the
// minimum rate, hands the request to the workers and writes their reply; then waits for the
// next request until the idle timeout. Every step runs on the connection's strand.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::string address, Shared& shared)
      : stream_(std::move(socket)), address_(std::move(address)), shared_(shared) {}
  ~Connection() { shared_.clients.leave(address_); }

  void start() { read_head(); }

 private:
  void read_head() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_.limits.max_header_bytes));
    // The limit is set once the head is known; until then no declared length may fail the head.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(shared_.limits.header_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    if (ec) {
      // A head that is not HTTP gets a bare refusal; a timeout or a closed connection ends it.
      if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        refuse_head(ec == http::error::header_limit ? 431 : 400);
      }
      return;
    }
    const auto& head = parser_->get();
    // Nothing after such a head is read as a request: the refusal closes the connection.
    if (ambiguous_framing(head)) return refuse_head(400);
    request_ = Request{};
    request_.method = std::string(head.method_string());
    split_target(std::string_view(head.target().data(), head.target().size()), request_);
    request_.peer_address = address_;
    for (const auto& field : head) {
      request_.headers.push_back(Header{std::string(field.name_string()), std::string(field.value())});
    }
    if (parser_->is_done()) return dispatch(parser_->keep_alive());
    if (!shared_.body_limit) return receive_body(BodyPlan{shared_.limits.max_body});
    // The judgement of the head may read the database (the caller's credentials): a worker makes
    // it, and the body is read only as far as it allows.
    shared_.pool.submit([self = shared_from_this()] {
      BodyPlan plan;  // nothing of the body when the judgement fails
      try {
        plan = self->shared_.body_limit(self->request_);
      } catch (const std::exception& e) {
        module_logger("brevanto_api::server")->error("cannot judge a request's head: {}", e.what());
      }
      asio::post(self->stream_.get_executor(),
                 [self, plan = std::move(plan)]() mutable { self->receive_body(std::move(plan)); });
    });
  }

  // A bare refusal of the head; the connection closes after it, whatever else was sent.
  void refuse_head(int status) { write(serialize(Request{}, Reply::empty(status), false), false, false); }

  void receive_body(BodyPlan plan) {
    request_.busy = plan.busy;
    request_.body_limit = plan.limit;
    const std::string_view expect = request_.header("expect").value_or("");
    const bool expects_continue = beast::iequals(beast::string_view(expect.data(), expect.size()), "100-continue");
    const auto length = parser_->content_length();
    if (length ? *length > plan.limit : plan.limit == 0) return refuse_body();
    if (plan.to_file) {
      if (!receive_into_file(plan.limit, std::move(plan.reservation))) return;
    } else {
      parser_->body_limit(plan.limit);  // cuts a chunked body off at the limit
    }
    body_started_ = std::chrono::steady_clock::now();
    received_ = 0;
    if (expects_continue) {
      auto go_on = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      stream_.expires_after(shared_.limits.header_timeout);
      asio::async_write(stream_, asio::buffer(*go_on),
                        [self = shared_from_this(), go_on](beast::error_code ec, std::size_t) {
                          if (!ec) self->read_body();
                        });
      return;
    }
    read_body();
  }

  // The rest of the body goes into a new BodyFile; false (after a 500 reply) when none can be
  // made.
  bool receive_into_file(std::uint64_t limit, std::shared_ptr<const void> reservation) {
    try {
      auto file = std::make_shared<BodyFile>(std::move(reservation));
      beast::file_posix handle;
      handle.native_handle(file->take_descriptor());
      file_parser_.emplace(std::move(*parser_));
      parser_.reset();
      beast::error_code ec;
      file_parser_->get().body().reset(std::move(handle), ec);
      if (ec) throw std::system_error(ec);
      file_parser_->body_limit(limit);
      request_.body_file = std::move(file);
      return true;
    } catch (const std::exception& e) {
      module_logger("brevanto_api::server")->error("cannot receive a body into a file: {}", e.what());
      file_parser_.reset();
      write(serialize(request_, Reply::empty(500), false), false, false);
      return false;
    }
  }

  // The deadline grows with every byte received: a body must keep up the minimum rate.
  void read_body() {
    if (file_parser_) return read_file_body();
    stream_.expires_at(body_started_ + shared_.transfer_time(parser_->get().body().size()));
    http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit) return self->refuse_body();
      if (ec) return;
      if (self->parser_->is_done()) return self->dispatch(self->parser_->keep_alive());
      self->read_body();
    });
  }

  void read_file_body() {
    stream_.expires_at(body_started_ + shared_.transfer_time(received_));
    http::async_read_some(stream_, buffer_, *file_parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                            self->received_ += n;
                            if (ec == http::error::body_limit) return self->refuse_body();
                            if (ec) return;
                            if (self->file_parser_->is_done()) return self->dispatch(self->file_parser_->keep_alive());
                            self->read_file_body();
                          });
  }

  // The body stays unread; the service answers the request without it and the connection closes.
  void refuse_body() {
    request_.body_refused = true;
    request_.body_file.reset();
    dispatch(false);
  }

  void dispatch(bool keep_alive) {
    if (!request_.body_refused && file_parser_) {
      struct stat st {};
      if (::fstat(file_parser_->get().body().file().native_handle(), &st) == 0) {
        request_.body_file->set_size(static_cast<std::uint64_t>(st.st_size));
      }
    } else if (!request_.body_refused) {
      request_.body = std::move(parser_->get().body());
    }
    parser_.reset();
    file_parser_.reset();
    stream_.expires_never();  // the time the service takes is not the client's
    shared_.pool.submit([self = shared_from_this(), keep_alive] {
      const auto started = std::chrono::steady_clock::now();
      Wire wire = serialize(self->request_, answer(self->shared_, self->request_), keep_alive);
      self->request_ = Request{};
      const bool long_request = std::chrono::steady_clock::now() - started >= kLongRequest;
      if (long_request || wire.file) malloc_trim(0);
      const bool large = wire.text.size() >= kLargeReply;  // handed back once it has been sent
      asio::post(self->stream_.get_executor(), [self, wire = std::move(wire), keep_alive, large]() mutable {
        self->write(std::move(wire), keep_alive, large);
      });
    });
  }

  void write(Wire wire, bool keep_alive, bool trim_after) {
    auto out = std::make_shared<std::string>(std::move(wire.text));
    stream_.expires_after(shared_.transfer_time(out->size()));
    asio::async_write(stream_, asio::buffer(*out),
                      [self = shared_from_this(), out, file = std::move(wire.file), keep_alive, trim_after](
                          beast::error_code ec, std::size_t) mutable {
                        if (ec) return;
                        out.reset();
                        if (trim_after) self->shared_.pool.submit([] { malloc_trim(0); });
                        if (file) return self->send_file(std::move(file), 0, keep_alive);
                        self->sent(keep_alive);
                      });
  }

  // The body kept in a file, piece after piece; a file that cannot be read ends the connection.
  void send_file(std::shared_ptr<core::SpoolFile> file, std::uint64_t offset, bool keep_alive) {
    if (offset >= file->size()) return sent(keep_alive);
    auto chunk = std::make_shared<std::string>(std::min<std::uint64_t>(kFileChunk, file->size() - offset), '\0');
    std::size_t n = 0;
    try {
      n = file->read_at(offset, chunk->data(), chunk->size());
    } catch (const std::exception& e) {
      module_logger("brevanto_api::server")->error("A reply's file cannot be read: {}", e.what());
    }
    if (n == 0) return;  // the connection closes with the reply cut short
    stream_.expires_after(shared_.transfer_time(n));
    asio::async_write(stream_, asio::buffer(chunk->data(), n),
                      [self = shared_from_this(), file = std::move(file), chunk, next = offset + n, keep_alive](
                          beast::error_code ec, std::size_t) mutable {
                        if (ec) return;
                        self->send_file(std::move(file), next, keep_alive);
                      });
  }

  void sent(bool keep_alive) {
    if (keep_alive) {
      await_request();
    } else {
      linger();
    }
  }

  // Between requests of a kept-alive connection: the idle timeout until the next one begins.
  void await_request() {
    if (buffer_.size() > 0) return read_head();  // already sent behind the last one
    stream_.expires_after(shared_.limits.idle_timeout);
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return;
                              self->buffer_.commit(n);
                              self->read_head();
                            });
  }

  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLinger);
    drain();
  }

  void drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (!ec) self->drain();
                            });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  // Takes over from parser_ after the head when the body goes into a file.
  std::optional<http::request_parser<http::basic_file_body<beast::file_posix>>> file_parser_;
  Request request_;
  std::chrono::steady_clock::time_point body_started_;
  std::uint64_t received_ = 0;  // bytes read since the body began (file bodies)
  std::string address_;
  Shared& shared_;
};

// One descriptor held free for the moment the process has run out of them: a connection that
// cannot be accepted for want of a descriptor is accepted on this one, told to come back, and
// closed, rather than left waiting in the queue until its client gives up. The reply is made
// beforehand: at that moment the process has nothing to spare (a sanitizer's checks, for one,
// need descriptors of their own).
class SpareDescriptor {
 public:
  SpareDescriptor()
      : busy_reply_(serialize(Request{}, busy_response("error.server_busy", std::chrono::seconds(1)), false).text) {
    take();
  }
  ~SpareDescriptor() { give_up(); }
  SpareDescriptor(const SpareDescriptor&) = delete;
  SpareDescriptor& operator=(const SpareDescriptor&) = delete;

  // Accepts one waiting connection in the spare's place and answers it 503 with "retry-after".
  // False when there was no spare to give up or no connection came.
  bool refuse_one(int listener) {
    if (fd_ < 0) take();  // another thread had the slot the last time
    if (fd_ < 0) return false;
    give_up();
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn >= 0) {
      refuse(conn);
      ::close(conn);
    }
    take();
    return conn >= 0;
  }

 private:
  void take() { fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
  void give_up() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // What the client sent already is read first: a socket closed with unread input is reset, and
  // the reset may take the reply with it.
  void refuse(int conn) const {
    char sink[4096];
    for (std::size_t drained = 0; drained < 16 * sizeof sink;) {
      const ssize_t n = ::recv(conn, sink, sizeof sink, MSG_DONTWAIT);
      if (n <= 0) break;
      drained += static_cast<std::size_t>(n);
    }
    [[maybe_unused]] const ssize_t sent =
        ::send(conn, busy_reply_.data(), busy_reply_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(conn, SHUT_WR);
  }

  const std::string busy_reply_;
  int fd_ = -1;
};

bool out_of_descriptors(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == beast::error_code(ENFILE, beast::system_category());
}

// Runs the event loop until it is stopped; a handler that throws ends only its own connection.
void run_loop(asio::io_context& io) {
  while (true) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      module_logger("brevanto_api::server")->error("HTTP transport: {}", e.what());
    }
  }
}

}  // namespace

struct HttpServer::Impl {
  Impl(Service service, BodyLimit body_limit, const TransportLimits& limits)
      : shared(std::move(service), std::move(body_limit), limits) {}

  void accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors: the connection waiting is answered on the spare, then the next.
        if (out_of_descriptors(ec) && spare.refuse_one(acceptor.native_handle())) return accept();
        // Otherwise, and when no spare could be had: try again shortly instead of spinning.
        retry.expires_after(std::chrono::milliseconds(100));
        retry.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec) accept();
        });
        return;
      }
      admit(std::move(socket));
      accept();
    });
  }

  void admit(tcp::socket socket) {
    beast::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return;
    std::string address = peer.address().to_string();
    if (!shared.clients.enter(address)) return;  // the socket closes here
    socket.set_option(tcp::no_delay(true), ec);  // replies must not wait for delayed ACKs
    std::make_shared<Connection>(std::move(socket), std::move(address), shared)->start();
  }

  // Declared first: the connections that the io_context still holds use it when they go.
  Shared shared;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  SpareDescriptor spare;
  std::thread thread;
  std::atomic<bool> stopped{false};
};

HttpServer::HttpServer(Service service, BodyLimit body_limit, TransportLimits limits)
    : impl_(std::make_unique<Impl>(std::move(service), std::move(body_limit), limits)) {}

HttpServer::~HttpServer() { stop(); }

int HttpServer::bind(const std::string& host, int port) {
  try {
    const tcp::endpoint endpoint(asio::ip::make_address(host), static_cast<unsigned short>(port));
    tcp::acceptor& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    return acceptor.local_endpoint().port();
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot bind " + host + ":" + std::to_string(port) + ": " + e.what());
  }
}

bool HttpServer::listen() {
  impl_->accept();
  run_loop(impl_->io);
  return impl_->stopped.load();
}

void HttpServer::start() {
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { run_loop(impl->io); });
}

void HttpServer::stop() {
  impl_->stopped = true;
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->shared.pool.stop();
}

}  // namespace brevanto::api
