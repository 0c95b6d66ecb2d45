#pragma once
// A local stand-in for an outside HTTP service, on 127.0.0.1 and a free port. Every request,
// of any method and path, is recorded (method, path, query, headers, body, form parts) and
// answered by what the test scripted for its path, else by the stub's default answer:
//
//   HttpStub stub;
//   stub.answer(200, R"({"rates":{}})");                      // every path
//   stub.answer("/v2/methods", {401, "nee", "text/plain"});    // one path, whatever the query
//   stub.answer_in_turn("/v2/payments", {{200, page1}, {500, "kapot"}});  // then the last again
//   stub.serve("/v2/payments", [&](const StubRequest& r) { return StubAnswer{200, page_for(r)}; });
//
// NewestFirst keeps a service's list newest first and cuts it into pages, as payment services
// list payments. hold() keeps every answer back until release(), so a client's time limit
// passes first. Stopped when destroyed, also when the test fails. Header-only, since
// test_support does not link the HTTP library: the test programs that include it do.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brevanto::testing {

struct StubPart {  // one part of a multipart form
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct StubRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // before the "?", as sent
  std::string query;   // after the "?", as sent
  httplib::Headers headers;
  std::string body;
  std::vector<StubPart> parts;

  // Every value of the header, in the order sent.
  std::vector<std::string> header_values(const std::string& name) const {
    std::vector<std::string> values;
    const auto [first, last] = headers.equal_range(name);
    for (auto it = first; it != last; ++it) values.push_back(it->second);
    return values;
  }
  // The first value of a query parameter, percent-decoded.
  std::optional<std::string> param(const std::string& name) const {
    httplib::Params params;
    httplib::detail::parse_query_text(query, params);
    const auto it = params.find(name);
    if (it == params.end()) return std::nullopt;
    return it->second;
  }
};

struct StubAnswer {
  int status = 200;
  std::string body = "{}";
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers = {};  // further header lines
};

// A list of items (JSON texts with an id), newest first, served in pages: a page starts at the
// item with the given id (the newest when none) and holds at most `limit` items; `next` is the
// id of the item after it.
class NewestFirst {
 public:
  struct Page {
    std::vector<std::string> items;
    std::optional<std::string> next;
  };
  void add_newest(std::string id, std::string item) { items_.insert(items_.begin(), {std::move(id), std::move(item)}); }
  void replace(const std::string& id, std::string item) {
    for (auto& entry : items_) {
      if (entry.first == id) entry.second = std::move(item);
    }
  }
  Page page(const std::optional<std::string>& from, std::size_t limit) const {
    auto it = items_.begin();
    if (from) it = std::find_if(items_.begin(), items_.end(), [&](const auto& entry) { return entry.first == *from; });
    Page page;
    for (; it != items_.end() && page.items.size() < limit; ++it) page.items.push_back(it->second);
    if (it != items_.end()) page.next = it->first;
    return page;
  }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

class HttpStub {
 public:
  using Handler = std::function<StubAnswer(const StubRequest&)>;

  HttpStub() {
    const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
      StubRequest seen{request.method, request.target, request.target, "", request.headers, request.body, {}};
      if (const auto question = request.target.find('?'); question != std::string::npos) {
        seen.path = request.target.substr(0, question);
        seen.query = request.target.substr(question + 1);
      }
      for (const auto& [name, file] : request.files) {
        seen.parts.push_back({file.name, file.filename, file.content_type, file.content});
      }
      std::unique_lock lock(mutex_);
      requests_.push_back(seen);
      // A held answer waits for release() (the destructor releases), at most 30 s.
      released_.wait_for(lock, std::chrono::seconds(30), [this] { return !holding_; });
      const StubAnswer answer = answer_for(seen);
      response.status = answer.status;
      for (const auto& [name, value] : answer.headers) response.set_header(name, value);
      response.set_content(answer.body, answer.content_type.c_str());
    };
    server_.Get(".*", handle).Post(".*", handle).Put(".*", handle).Delete(".*", handle).Patch(".*", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() before the accept loop runs would be lost and the join would hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HttpStub() {
    release();
    server_.stop();
    thread_.join();
  }
  HttpStub(const HttpStub&) = delete;
  HttpStub& operator=(const HttpStub&) = delete;

  int port() const { return port_; }
  // An address on the stub.
  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // The answer of every path that has none of its own.
  void answer(int status, std::string body, std::string content_type = "application/json") {
    std::lock_guard lock(mutex_);
    default_ = {status, std::move(body), std::move(content_type)};
  }
  // The answer of one path (any query).
  void answer(const std::string& path, StubAnswer answer) {
    serve(path, [answer = std::move(answer)](const StubRequest&) { return answer; });
  }
  // The answers of one path, one per request in turn; the last one then repeats.
  void answer_in_turn(const std::string& path, std::vector<StubAnswer> answers) {
    auto next = std::make_shared<std::size_t>(0);
    serve(path, [answers = std::move(answers), next](const StubRequest&) {
      const StubAnswer& answer = answers.at(std::min(*next, answers.size() - 1));
      ++*next;
      return answer;
    });
  }
  // Answers of one path made from the request (called under the stub's lock, one at a time).
  void serve(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
  }

  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    released_.notify_all();
  }
  std::vector<StubRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The requests of one path.
  std::vector<StubRequest> requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<StubRequest> of_path;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(of_path),
                 [&](const StubRequest& r) { return r.path == path; });
    return of_path;
  }

 private:
  StubAnswer answer_for(const StubRequest& request) const {
    const auto it = handlers_.find(request.path);
    return it == handlers_.end() ? default_ : it->second(request);
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool holding_ = false;
  StubAnswer default_;
  std::map<std::string, Handler> handlers_;
  std::vector<StubRequest> requests_;
};

}  // namespace brevanto::testing
