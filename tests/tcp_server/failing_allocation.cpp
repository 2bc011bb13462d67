/*
 * Replaces the global operator new and delete so that, while failing is on, each allocation on a
 * marked thread throws std::bad_alloc and is counted, and all other allocations come from malloc.
 * The mark is per thread, while the on switch and the count are shared atomics.
 */
#include "tests/tcp_server/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

thread_local bool marked = false;
std::atomic<bool> failing{false};
std::atomic<int> refused{0};

void* Allocate(std::size_t size) {
  if (marked && failing.load(std::memory_order_relaxed)) {
    refused.fetch_add(1, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  for (;;) {
    // A size of 0 still asks malloc for one byte, so a usable non-null pointer comes back.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    // As the standard new does: call the new handler and retry until memory comes or no handler is
    // set.
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The refusal is counted before this catch turns it into nullptr.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
// Frees with free, to match the malloc in Allocate.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace tallyvane::test_support {

void MarkFailingThread() { marked = true; }

void FailMarkedThreads(bool on) { failing.store(on); }

int RefusedAllocations() { return refused.load(); }

std::thread StartMarkedThread(std::function<void()> body) {
  // Marks inside the new thread, since the mark is thread_local; the caller's thread stays
  // unmarked.
  return std::thread([body = std::move(body)] {
    MarkFailingThread();
    body();
  });
}

}  // namespace tallyvane::test_support
