#pragma once
// A TLS client connection for the IMAP client: TCP to the first address of the host that
// answers, then a handshake that verifies the certificate chain against the default trust
// store and the host (name or IP address), with SNI for names. Every wait (connect, handshake,
// each read or write) ends after the timeout. OpenSSL stays inside the .cpp.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brevanto::mailbox {

// What went wrong on the wire; the IMAP client puts it into its own errors.
struct StreamError {
  enum class Stage { Tcp, Tls, Io };
  Stage stage;
  std::string text;
};

class TlsStream {
 public:
  // Throws StreamError (stage Tcp or Tls).
  static TlsStream connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);
  TlsStream(TlsStream&&) noexcept;
  TlsStream& operator=(TlsStream&&) noexcept;
  ~TlsStream();

  // At least one byte into buf; throws StreamError (stage Io) on a timeout, a closed
  // connection or any other failure.
  std::size_t read_some(char* buf, std::size_t size);
  void write_all(std::string_view data);
  // Closes without waiting for the server.
  void close();

  struct Impl;

 private:
  explicit TlsStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevanto::mailbox
