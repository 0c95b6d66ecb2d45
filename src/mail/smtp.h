#pragma once
// One SMTP session over libcurl: connect, secure, log in, send one message, quit.

#include <cstdint>
#include <string>

namespace brevanto::mail {

enum class SmtpSecurity {
  None,         // plain connection
  StartTls,     // plain connection that must be upgraded before anything else is sent
  ImplicitTls,  // TLS from the first byte
};

struct SmtpServer {
  std::string host;
  std::uint16_t port = 587;
  SmtpSecurity security = SmtpSecurity::StartTls;
  std::string username;
  std::string password;
};

// The server's certificate is always checked against the host, using the system's trust
// store, or the CA file named by this environment variable when it is set (the tests
// point it at their self-signed certificate).
inline constexpr const char* kSmtpCaFileEnv = "BREVANTO_SMTP_CA_FILE";

// Sends the message (complete RFC 5322 text with CRLF line ends) from the envelope sender
// to the one recipient, both bare addresses. Logs in with the username and password by
// PLAIN or LOGIN, whichever the server offers first in that order. Times out after 60 s.
// Throws std::runtime_error with the reason: a refusal by the server as its code and text
// ("554 5.7.1 Message refused"), else the client's own; the reason never holds the password.
void smtp_send(const SmtpServer& server, const std::string& mail_from, const std::string& rcpt_to,
               const std::string& message);

}  // namespace brevanto::mail
