#include "mail/smtp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace brevanto::mail {
namespace {

constexpr long kTimeoutSeconds = 60;
// The EHLO argument: the address literal of 127.0.0.1, percent-encoded in the URL path
// (libcurl decodes the path into its greeting).
constexpr const char* kGreetingPath = "/%5B127.0.0.1%5D";

// The server's replies, as libcurl hands each of their lines to the header callback; the
// last refusal is kept, so that a failure can say why in the server's own words and code (a
// refusal of the message after DATA is only "Weird server reply" to libcurl).
class Replies {
 public:
  static std::size_t take_line(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Replies*>(user)->add(std::string_view(data, size * count));
    return size * count;
  }

  // The last reply with a code of 400 or more, on one line ("554 5.7.1 Refused"); empty when
  // the server refused nothing.
  const std::string& last_refusal() const { return refusal_; }

 private:
  static constexpr std::size_t kMaxReplyBytes = 300;

  // "554-first", "554 last": the lines of one reply, each after its code, "-" before all but
  // the last; kept as "554 first last".
  void add(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.size() < 3) return;
    if (reply_.empty()) reply_ = line.substr(0, 3);
    if (line.size() > 4) {
      reply_ += ' ';
      // The text goes into logs and error replies: printable ASCII only.
      for (const char c : line.substr(4)) reply_ += c >= 0x20 && c < 0x7F ? c : ' ';
    }
    if (reply_.size() > kMaxReplyBytes) reply_.resize(kMaxReplyBytes);
    if (line.size() > 3 && line[3] == '-') return;
    if (reply_[0] >= '4') refusal_ = reply_;
    reply_.clear();
  }

  std::string reply_;  // the lines of the reply being read
  std::string refusal_;
};

struct Upload {
  std::string_view data;
  std::size_t offset = 0;
};

std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, upload->data.size() - upload->offset);
  std::memcpy(buffer, upload->data.data() + upload->offset, n);
  upload->offset += n;
  return n;
}

CURL* start_client() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("the SMTP client could not be started");
  return curl;
}

void set_url_part(CURLU* url, CURLUPart part, const std::string& value, const char* what) {
  const CURLUcode rc = curl_url_set(url, part, value.c_str(), 0);
  if (rc != CURLUE_OK) throw std::runtime_error(std::string("invalid ") + what + ": " + curl_url_strerror(rc));
}

template <class T>
void set_option(CURL* curl, CURLoption option, T value) {
  const CURLcode rc = curl_easy_setopt(curl, option, value);
  if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
}

}  // namespace

void smtp_send(const SmtpServer& server, const std::string& mail_from, const std::string& rcpt_to,
               const std::string& message) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(start_client(), curl_easy_cleanup);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) throw std::runtime_error("out of memory");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(nullptr, curl_slist_free_all);

  // The URL is assembled part by part, so no setting can smuggle in a path or credentials.
  const bool ipv6 = !server.host.empty() && server.host.find(':') != std::string::npos && server.host.front() != '[';
  set_url_part(url.get(), CURLUPART_SCHEME, server.security == SmtpSecurity::ImplicitTls ? "smtps" : "smtp",
               "scheme");
  set_url_part(url.get(), CURLUPART_HOST, ipv6 ? "[" + server.host + "]" : server.host, "host");
  set_url_part(url.get(), CURLUPART_PORT, std::to_string(server.port), "port");
  set_url_part(url.get(), CURLUPART_PATH, kGreetingPath, "path");

  CURL* c = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  set_option(c, CURLOPT_ERRORBUFFER, error);
  set_option(c, CURLOPT_CURLU, url.get());
  set_option(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  set_option(c, CURLOPT_NOSIGNAL, 1L);
  set_option(c, CURLOPT_TIMEOUT, kTimeoutSeconds);
  set_option(c, CURLOPT_USE_SSL, static_cast<long>(server.security == SmtpSecurity::None ? CURLUSESSL_NONE
                                                                                           : CURLUSESSL_ALL));
  set_option(c, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* ca_file = std::getenv(kSmtpCaFileEnv); ca_file != nullptr && *ca_file != '\0') {
    set_option(c, CURLOPT_CAINFO, ca_file);
  }
  set_option(c, CURLOPT_USERNAME, server.username.c_str());
  set_option(c, CURLOPT_PASSWORD, server.password.c_str());
  set_option(c, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");

  const std::string from = "<" + mail_from + ">";
  set_option(c, CURLOPT_MAIL_FROM, from.c_str());
  recipients.reset(curl_slist_append(nullptr, ("<" + rcpt_to + ">").c_str()));
  if (!recipients) throw std::runtime_error("out of memory");
  set_option(c, CURLOPT_MAIL_RCPT, recipients.get());

  Upload upload{message};
  set_option(c, CURLOPT_UPLOAD, 1L);
  set_option(c, CURLOPT_READFUNCTION, &read_upload);
  set_option(c, CURLOPT_READDATA, &upload);
  set_option(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

  Replies replies;
  set_option(c, CURLOPT_HEADERFUNCTION, &Replies::take_line);
  set_option(c, CURLOPT_HEADERDATA, &replies);

  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) return;
  // A refusal says why in the server's own words, with its code: 4xx may pass on a retry, 5xx not.
  long code = 0;
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code >= 400 &&
      replies.last_refusal().starts_with(std::to_string(code))) {
    throw std::runtime_error(replies.last_refusal());
  }
  throw std::runtime_error(error[0] != '\0' ? error : curl_easy_strerror(rc));
}

}  // namespace brevanto::mail
