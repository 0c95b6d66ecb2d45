#pragma once
// How much heap a piece of work holds at most: this test program replaces operator new and
// delete with versions that, while a meter runs, count the bytes handed out and given back.
// What the work allocates is measured, not the process's resident size, which other threads
// and the allocator's caches blur.
//
//   AllocationMeter meter;
//   const BankStatementFile read = parse_mt940(file, decimals_of);
//   EXPECT_LT(meter.peak(), 3 * file.size());

#include <cstddef>

namespace brevanto::bank::testing {

class AllocationMeter {
 public:
  AllocationMeter();  // counts from here; one meter at a time
  ~AllocationMeter();
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  // The most bytes held at once since the meter started, beyond what was held then (what the
  // allocator hands out for each request, its rounding included).
  std::size_t peak() const;
};

}  // namespace brevanto::bank::testing
