#include "api/server.h"

#include <httplib.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace brevanto::api {

namespace {

Request to_request(const httplib::Request& in) {
  Request out;
  out.method = in.method;
  split_target(in.target, out);
  out.peer_address = in.remote_addr;
  out.headers.reserve(in.headers.size());
  for (const auto& [name, value] : in.headers) out.headers.push_back(Header{name, value});
  return out;
}

void write_reply(Reply&& reply, httplib::Response& out) {
  out.status = reply.status;
  for (Header& h : reply.headers) out.headers.emplace(std::move(h.name), std::move(h.value));
  out.body = std::move(reply.body);
}

}  // namespace

struct HttpServer::Impl {
  Service service;
  httplib::Server server;
  std::thread thread;
  std::atomic<bool> ended{false};
};

HttpServer::HttpServer(Service service, std::size_t max_body) : impl_(std::make_unique<Impl>()) {
  impl_->service = std::move(service);
  Impl* impl = impl_.get();
  auto plain = [impl](const httplib::Request& in, httplib::Response& out) {
    Request request = to_request(in);
    request.body = in.body;
    write_reply(impl->service(request), out);
  };
  // Bodies are read through the content reader: multipart parts arrive in their order, which
  // the library's own form map would lose.
  auto with_body = [impl](const httplib::Request& in, httplib::Response& out, const httplib::ContentReader& reader) {
    Request request = to_request(in);
    bool complete = false;
    if (in.is_multipart_form_data()) {
      request.multipart = true;
      complete = reader(
          [&](const httplib::MultipartFormData& part) {
            request.form_parts.push_back(FormPart{part.name, part.filename, part.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t size) {
            if (request.form_parts.empty()) return false;
            request.form_parts.back().content.append(data, size);
            return true;
          });
    } else {
      complete = reader([&](const char* data, std::size_t size) {
        request.body.append(data, size);
        return true;
      });
    }
    if (!complete) {
      write_reply(Reply::text(400, "Failed to buffer the request body: incomplete request body"), out);
      return;
    }
    write_reply(impl->service(request), out);
  };
  httplib::Server& s = impl_->server;
  s.Get(".*", plain);
  s.Options(".*", plain);
  s.Post(".*", with_body);
  s.Put(".*", with_body);
  s.Patch(".*", with_body);
  s.Delete(".*", with_body);
  s.set_payload_max_length(max_body);
  // Replies go out in several writes; without this, delayed ACKs stall keep-alive clients.
  s.set_tcp_nodelay(true);
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::bind(const std::string& host, int port) {
  if (port == 0) {
    int bound = impl_->server.bind_to_any_port(host);
    if (bound > 0) return bound;
  } else if (impl_->server.bind_to_port(host, port)) {
    return port;
  }
  throw std::runtime_error("cannot bind " + host + ":" + std::to_string(port));
}

bool HttpServer::listen() { return impl_->server.listen_after_bind(); }

void HttpServer::start() {
  impl_->thread = std::thread([impl = impl_.get()] {
    impl->server.listen_after_bind();
    impl->ended = true;
  });
  while (!impl_->server.is_running() && !impl_->ended) std::this_thread::yield();
}

void HttpServer::stop() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace brevanto::api
