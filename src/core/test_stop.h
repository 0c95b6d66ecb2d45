#pragma once
// Points between the steps of a long write at which the test build can hold the process, so
// that a process test can end it there (kill -9) and see what the next start finds. In any other
// build a point is nothing.

#include <string_view>

namespace brevanto::core {

#ifdef BREVANTO_TEST_STOPS
// When the environment's BREVANTO_TEST_STOP is "<point>:<step>" of this point and step: logs
// "Test stop at <point>:<step>" and waits there until the process is ended.
void test_stop(std::string_view point, int step);
#else
inline void test_stop(std::string_view, int) {}
#endif

}  // namespace brevanto::core
