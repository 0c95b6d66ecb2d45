#pragma once
// Tables of request bodies: each read with its reader and written back (so defaults and
// absent members show), or refused with the reader's message.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace brevanto::json::cases {

// The body read and written back, or "refused: " and the reader's message.
template <class T>
std::string outcome(std::string_view body) {
  try {
    return to_json(read_body<T>(body));
  } catch (const JsonError& e) {
    return "refused: " + e.message;
  }
}

struct Case {
  std::string body;
  std::function<std::string(std::string_view)> read;
  std::string expected;
};

inline void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(c.read(c.body), c.expected);
  }
}

}  // namespace brevanto::json::cases
