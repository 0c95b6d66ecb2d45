// Replies in the content coding the request's Accept-Encoding asks for, with Vary naming it on
// every reply whose coding it decides: through the whole API on a loopback port, and for the
// Vary lines a handler set itself.

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>

#include "journals_stack.h"
#include "test_server.h"

namespace brevanto::testing {
namespace {

// The inflated gzip stream, or nothing when it is none.
std::optional<std::string> gunzip(std::string_view data) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  int result = Z_OK;
  while (result == Z_OK) {
    char buffer[4096];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  if (result != Z_STREAM_END || z.avail_in != 0) return std::nullopt;
  return out;
}

using ContentCoding = JournalsStack;

TEST_F(ContentCoding, TheCodingFollowsTheWeightsOfAcceptEncoding) {
  add_accounts({"1300", "4000"});
  book_created(booking("2024-01-05", {{"4000", "Debit", "10"}, {"1300", "Credit", "10"}}, "Huur januari"));
  const std::string target = "/api/v1/transactions?company_id=acme";
  const HttpResponse plain = get(target);
  ASSERT_EQ(plain.status, 200) << plain.body;
  ASSERT_FALSE(plain.header("content-encoding"));
  const Json expected = Json::parse(plain.body);

  struct Case {
    std::vector<std::string> accept_encoding;  // one header line each
    bool gzip;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{""}, false},
      {{"gzip"}, true},
      {{"GZIP"}, true},
      {{"x-gzip"}, true},
      {{"gzip;q=1.0"}, true},
      {{"gzip;q=0.001"}, true},
      {{"gzip; Q=0.5"}, true},
      {{"gzip;q=0"}, false},
      {{"gzip;q=0.000"}, false},
      {{"identity;q=1, gzip;q=0"}, false},
      {{"identity;q=1, gzip;q=0.5"}, false},
      {{"identity;q=0.5, gzip;q=0.5"}, true},
      {{"identity;q=0, gzip"}, true},
      {{"br;q=0.5, gzip;q=0.8"}, true},
      {{"gzip, gzip;q=0"}, false},
      {{", , gzip ,"}, true},
      {{"identity", "gzip"}, true},
      {{"*"}, true},
      {{"*;q=0.5"}, true},
      {{"*;q=0"}, false},
      {{"gzip;q=0, *"}, false},
      {{"identity;q=1, *;q=0.5"}, false},
      {{"br, *;q=0.1"}, true},
      {{"br"}, false},
      {{"deflate, br"}, false},
      {{"nogzip"}, false},
      // Nothing acceptable: the reply goes uncompressed rather than refused.
      {{"identity;q=0"}, false},
      {{"*;q=0, br"}, false},
      // An entry whose weight does not read counts for nothing.
      {{"gzip;q=1.5"}, false},
      {{"gzip;q=1.001"}, false},
      {{"gzip;q=0.0001"}, false},
      {{"gzip;q=-1"}, false},
      {{"gzip;q=.5"}, false},
      {{"gzip;q="}, false},
      {{"gzip;q=abc"}, false},
      {{"gzip;q =0.5"}, false},
      {{"gzip;level=9"}, false},
      {{"gzip;q=0.5;q=1"}, false},
      {{"gzip;q=2, gzip"}, true},
      {{"identity;q=x, gzip;q=0.5"}, true},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& line : c.accept_encoding) trace += "[" + line + "]";
    SCOPED_TRACE(trace.empty() ? "no Accept-Encoding" : trace);
    HeaderList headers = as("boss");
    for (const std::string& line : c.accept_encoding) headers.emplace_back("Accept-Encoding", line);
    const HttpResponse reply = get(target, headers);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("content-encoding"), c.gzip ? std::optional<std::string>("gzip") : std::nullopt);
    // The layers' own Vary, with the coding's added, on one line.
    EXPECT_EQ(reply.header_count("vary"), 1u);
    EXPECT_EQ(reply.header("vary"),
              "origin, access-control-request-method, access-control-request-headers, accept-encoding");
    const std::optional<std::string> body = c.gzip ? gunzip(reply.body) : reply.body;
    ASSERT_TRUE(body);
    EXPECT_EQ(Json::parse(*body), expected);
  }
}

// What a handler put in Vary stays; accept-encoding joins it once, and only where the coding
// could differ.
TEST(ReplyVary, AcceptEncodingIsAddedOnceWhereTheCodingDepends) {
  struct Case {
    std::string name;
    api::Reply reply;
    std::vector<std::string> vary;  // the reply's Vary lines as sent, in order
  };
  const auto json_with = [](std::vector<std::string> vary) {
    api::Reply reply = api::Reply::json(200, R"({"items":[1,2,3]})");
    for (std::string& v : vary) reply.add_header("Vary", v);
    return reply;
  };
  api::Reply png = api::Reply::text(200, "\x89PNG");
  png.set_header("Content-Type", "image/png");
  const std::vector<Case> cases = {
      {"none", json_with({}), {"accept-encoding"}},
      {"another field", json_with({"origin"}), {"origin, accept-encoding"}},
      {"two lines", json_with({"origin", "accept"}), {"origin, accept-encoding", "accept"}},
      {"named already", json_with({"Origin, Accept-Encoding"}), {"Origin, Accept-Encoding"}},
      {"named on the second line", json_with({"origin", "ACCEPT-ENCODING"}), {"origin", "ACCEPT-ENCODING"}},
      {"every field", json_with({"*"}), {"*"}},
      {"no body", api::Reply::empty(204), {}},
      {"not compressed", png, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server([reply = c.reply](api::Request&) { return reply; });
    for (const char* accept : {"gzip", "identity"}) {
      const HttpResponse response = server.client().get("/", {{"Accept-Encoding", accept}});
      std::vector<std::string> vary;
      for (const auto& [name, value] : response.headers) {
        if (api::header_name_equals(name, "vary")) vary.push_back(value);
      }
      EXPECT_EQ(vary, c.vary) << accept;
    }
  }
}

}  // namespace
}  // namespace brevanto::testing
