// The README's first steps, run as written: each request of its "First steps" section goes
// through the API router over a fresh database, and each answer must be the one the README
// shows (the members it shows; a value written "<name>" is taken from the answer and stands in
// for "<name>" in the requests after it).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <sstream>

#include "api/api_router.h"
#include "api/rate_limiter.h"
#include "app/seeds.h"
#include "core/clock.h"
#include "support/process.h"
#include "support/test_db.h"

namespace brevanto::testing {
namespace {

using Json = nlohmann::ordered_json;

struct Step {
  std::string request;  // "METHOD target", header lines, then the body
  std::string answer;   // "STATUS" and the JSON body
};

// The fenced blocks of the README's "## First steps" section, in pairs.
std::vector<Step> first_steps() {
  const std::string readme = read_file(std::filesystem::path(PROJECT_ROOT) / "README.md");
  const std::size_t start = readme.find("\n## First steps\n");
  if (start == std::string::npos) return {};
  const std::size_t end = readme.find("\n## ", start + 1);
  const std::string section = readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::vector<std::string> blocks;
  for (std::size_t open = section.find("\n```"); open != std::string::npos;) {
    const std::size_t body = section.find('\n', open + 1) + 1;
    const std::size_t close = section.find("\n```", body - 1);
    blocks.push_back(section.substr(body, close - body + 1));
    open = section.find("\n```", section.find('\n', close + 1));
  }
  std::vector<Step> steps;
  for (std::size_t i = 0; i + 1 < blocks.size(); i += 2) steps.push_back({blocks[i], blocks[i + 1]});
  return steps;
}

std::string substitute(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

bool placeholder(const Json& value) {
  return value.is_string() && value.get<std::string>().size() > 2 && value.get<std::string>().front() == '<' &&
         value.get<std::string>().back() == '>';
}

// Where the answer differs from what the README shows; placeholders take the answer's value.
void compare(const Json& shown, const Json& got, const std::string& where, std::map<std::string, std::string>& values,
             std::vector<std::string>& faults) {
  if (placeholder(shown)) {
    values[shown.get<std::string>()] = got.is_string() ? got.get<std::string>() : got.dump();
  } else if (shown.is_object() && got.is_object()) {
    for (const auto& [name, value] : shown.items()) {
      if (!got.contains(name)) {
        faults.push_back(where + "." + name + " is missing");
      } else {
        compare(value, got[name], where + "." + name, values, faults);
      }
    }
  } else if (shown.is_array() && got.is_array() && shown.size() <= got.size()) {
    for (std::size_t i = 0; i < shown.size(); ++i) compare(shown[i], got[i], where + "[" + std::to_string(i) + "]", values, faults);
  } else if (shown != got) {
    faults.push_back(where + " is " + got.dump() + ", not " + shown.dump());
  }
}

api::Request parse_request(const std::string& text) {
  std::istringstream in(text);
  api::Request request;
  std::string target;
  in >> request.method >> target;
  const std::size_t question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);
  request.peer_address = "127.0.0.1";
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && !line.empty()) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      request.body = line + "\n";
      break;
    }
    request.headers.push_back({line.substr(0, colon), line.substr(line.find_first_not_of(" ", colon + 1))});
  }
  while (std::getline(in, line)) request.body += line + "\n";
  return request;
}

TEST(Readme, TheFirstStepsRunAsWritten) {
  const std::vector<Step> steps = first_steps();
  ASSERT_GE(steps.size(), 6u) << "the README's First steps section has fewer requests than it names";
  TestDb db;
  app::seed_database(db.storage, test_db_url(db.dir));  // as every start does
  api::AppState state{db.storage, api::make_login_limiter(), api::make_feature_limiter(), nullptr, core::now(), false, {}};
  const api::Router router = api::build_api_router(std::move(state), api::api_route_groups(), {});

  std::map<std::string, std::string> values;
  for (const Step& step : steps) {
    const std::string request_text = substitute(step.request, values);
    SCOPED_TRACE(request_text);
    api::Request request = parse_request(request_text);
    const std::optional<api::Reply> reply = router.handle(request);
    ASSERT_TRUE(reply.has_value());
    const std::size_t space = step.answer.find(' ');
    EXPECT_EQ(std::to_string(reply->status), step.answer.substr(0, space)) << reply->body;
    std::vector<std::string> faults;
    compare(Json::parse(step.answer.substr(space + 1)), Json::parse(reply->body), "answer", values, faults);
    for (const std::string& fault : faults) ADD_FAILURE() << fault << "\nanswer: " << reply->body;
  }
}

}  // namespace
}  // namespace brevanto::testing
