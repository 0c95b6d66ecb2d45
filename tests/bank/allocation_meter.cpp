/*
 * Replaces the program's global operator new and delete with versions over malloc, aligned_alloc
 * and free, so that a running AllocationMeter can count heap use. A successful allocation goes
 * through meter_in, which raises the running total and then the peak; a release goes through
 * meter_out before the block is freed. The flag and both counters are process-wide atomics, so
 * work on other threads is counted too, and a second meter would reset the first one's figures.
 */
#include "bank/allocation_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace brevanto::bank::testing {
namespace {

std::atomic<bool> metering{false};
// Since the meter started: freeing what was held before it started goes below zero.
std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> most{0};

void meter_in(void* block) {
  // Relaxed order is enough for the flag: it only decides whether to count and guards no other
  // data.
  if (block == nullptr || !metering.load(std::memory_order_relaxed)) return;
  const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
  const std::int64_t now = held.fetch_add(size) + size;
  std::int64_t seen = most.load();
  // A failed exchange reloads seen, so the loop ends once this peak is stored or another thread
  // has stored one at least as high.
  while (now > seen && !most.compare_exchange_weak(seen, now)) {
  }
}

void meter_out(void* block) {
  if (block == nullptr || !metering.load(std::memory_order_relaxed)) return;
  held.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)));
}

void* metered_allocate(std::size_t size) {
  // malloc(0) may return null, which would be taken for exhaustion here.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  meter_in(block);
  return block;
}

void* metered_aligned_allocate(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
  void* block = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (block == nullptr) throw std::bad_alloc();
  meter_in(block);
  return block;
}

void metered_release(void* block) {
  // The block's size can only be asked while it is still allocated.
  meter_out(block);
  std::free(block);
}

}  // namespace

AllocationMeter::AllocationMeter() {
  held = 0;
  most = 0;
  // Counting starts last, after both counters are back at zero.
  metering = true;
}

AllocationMeter::~AllocationMeter() { metering = false; }

std::size_t AllocationMeter::peak() const { return static_cast<std::size_t>(most.load()); }

}  // namespace brevanto::bank::testing

using brevanto::bank::testing::metered_allocate;
using brevanto::bank::testing::metered_aligned_allocate;
using brevanto::bank::testing::metered_release;

void* operator new(std::size_t size) { return metered_allocate(size); }
void* operator new[](std::size_t size) { return metered_allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return metered_allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return metered_aligned_allocate(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return metered_aligned_allocate(size, alignment); }
void operator delete(void* block) noexcept { metered_release(block); }
void operator delete[](void* block) noexcept { metered_release(block); }
void operator delete(void* block, std::size_t) noexcept { metered_release(block); }
void operator delete[](void* block, std::size_t) noexcept { metered_release(block); }
void operator delete(void* block, std::align_val_t) noexcept { metered_release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { metered_release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { metered_release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { metered_release(block); }
