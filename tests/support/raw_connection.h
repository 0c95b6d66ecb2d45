#pragma once
// One TCP connection to a server on 127.0.0.1 that sends whatever bytes a test gives, when it
// gives them: for slow, idle, pipelining or lying clients. Closed when destroyed.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_client.h"

namespace brevanto::testing {

class RawConnection {
 public:
  explicit RawConnection(int port);  // throws std::runtime_error
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False when the server has closed or reset the connection.
  bool send(std::string_view data);
  // The next reply (head and a Content-Length body); nothing when the connection ends or the
  // timeout passes first.
  std::optional<HttpResponse> read_reply(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True once the server has closed the connection (what it still sends is skipped); false
  // when it is still open after the timeout.
  bool closed_within(std::chrono::milliseconds timeout);

 private:
  // Reads what arrives within the timeout into pending_; false on the end of the connection.
  bool read_more(std::chrono::milliseconds timeout);

  int fd_ = -1;
  std::string pending_;
};

}  // namespace brevanto::testing
