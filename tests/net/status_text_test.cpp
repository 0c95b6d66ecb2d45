/*
 * Checks that status_text joins a code to its standard phrase and gives a fixed placeholder for
 * unknown codes.
 */
#include <gtest/gtest.h>

#include "net/status_text.h"

namespace brevanto::net {
namespace {

TEST(StatusText, StandardPhraseOrUnknown) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace brevanto::net
