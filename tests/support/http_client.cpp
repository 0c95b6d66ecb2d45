/*
 * Sends a request over a fresh socket and turns the bytes that come back into a status, headers
 * and body. HttpClient::send builds the request text, Socket carries it and reads until the server
 * closes, and parse_http_response splits the result. Asking for "Connection: close" is what makes
 * that reading end, so the two belong together.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace brevanto::testing {

namespace {

// Ignores case in ASCII letters; the casts matter because tolower is undefined for negative char
// values.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Owns one connected descriptor; copying is deleted since two owners would close it twice.
class Socket {
 public:
  Socket(const std::string& host, int port, std::chrono::milliseconds timeout) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 us. The limit holds for a single wait on the socket, not for
    // the whole exchange.
    tv.tv_sec = static_cast<long>(timeout.count() / 1000);
    tv.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // Takes a numeric IPv4 address; a name such as "localhost" is not looked up and throws.
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) throw std::runtime_error("bad address " + host);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("connect: " + std::string(std::strerror(errno)));
    }
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  void write_all(std::string_view data) {
    while (!data.empty()) {
      // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed by
      // the server into an error instead of a SIGPIPE that ends the test program.
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send: " + std::string(std::strerror(errno)));
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  std::string read_to_end() {
    std::string out;
    char buf[16384];
    while (true) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return out;
      // With a receive time-out any signal ends the wait early, even one that is ignored.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // The server may reset the connection after a complete reply (an unread body).
        if (errno == ECONNRESET && !out.empty()) return out;
        // A receive time-out lands here too, even when part of the reply has come in.
        throw std::runtime_error("recv: " + std::string(std::strerror(errno)));
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

// Joins the chunks: "4", "Wiki", "0", each ended by CRLF, gives "Wiki". Trailers after the zero
// chunk are left unread.
std::string decode_chunked(std::string_view data) {
  std::string out;
  while (true) {
    auto eol = data.find("\r\n");
    if (eol == std::string_view::npos) throw std::runtime_error("bad chunked body");
    // The size is hexadecimal, and stoul stops at a ";", so chunk extensions are ignored.
    std::size_t size = std::stoul(std::string(data.substr(0, eol)), nullptr, 16);
    data.remove_prefix(eol + 2);
    if (size == 0) return out;
    out.append(data.substr(0, size));
    // Skips the chunk and its CRLF. A chunk cut short empties data here, and the next round throws
    // for want of a size line.
    data.remove_prefix(std::min(data.size(), size + 2));
  }
}

}  // namespace

HttpResponse parse_http_response(const std::string& raw) {
  auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) throw std::runtime_error("incomplete response: " + raw.substr(0, 200));
  std::string_view head(raw.data(), head_end);
  HttpResponse response;
  auto line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  auto space = status_line.find(' ');
  // In "HTTP/1.1 200 OK" the space is at 8, so the three characters from 9 give 200.
  response.status = std::stoi(std::string(status_line.substr(space + 1, 3)));
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    auto colon = line.find(':');
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    // The head was cut before its blank line, so its last header has no CRLF.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  std::string_view body(raw.data() + head_end + 4, raw.size() - head_end - 4);
  // Chunked goes before Content-Length, as HTTP requires when a reply carries both.
  if (auto te = response.header("transfer-encoding"); te && same_name(*te, "chunked")) {
    response.body = decode_chunked(body);
  } else if (auto length = response.header("content-length")) {
    // Bytes beyond the stated length are dropped; a body shorter than it is kept as it came,
    // without an error.
    response.body = std::string(body.substr(0, std::stoul(*length)));
  } else {
    response.body = std::string(body);
  }
  return response;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

std::size_t HttpResponse::header_count(std::string_view name) const {
  std::size_t count = 0;
  for (const auto& entry : headers) count += same_name(entry.first, name) ? 1 : 0;
  return count;
}

HttpClient::HttpClient(int port, std::string host) : port_(port), host_(std::move(host)) {}

HttpResponse HttpClient::send(std::string_view method, std::string_view target, const HeaderList& headers,
                              std::string_view body) const {
  std::string request;
  request.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  request.append("Host: ").append(host_).append(":").append(std::to_string(port_)).append("\r\n");
  request.append("Connection: close\r\n");
  for (const auto& [name, value] : headers) request.append(name).append(": ").append(value).append("\r\n");
  bool sized = false;
  for (const auto& entry : headers) sized = sized || same_name(entry.first, "content-length");
  // An empty POST, PUT or PATCH still says "Content-Length: 0", so the server need not guess
  // whether a body follows.
  if (!sized && (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")) {
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  }
  request.append("\r\n").append(body);
  Socket socket(host_, port_, timeout_);
  socket.write_all(request);
  return parse_http_response(socket.read_to_end());
}

HttpResponse HttpClient::post_json(std::string_view target, std::string_view body, HeaderList headers) const {
  bool typed = false;
  for (const auto& entry : headers) typed = typed || same_name(entry.first, "content-type");
  if (!typed) headers.emplace_back("Content-Type", "application/json");
  return send("POST", target, headers, body);
}

}  // namespace brevanto::testing
