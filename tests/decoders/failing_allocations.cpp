#include "tests/decoders/failing_allocations.h"

#include <cstdlib>
#include <new>

namespace {

// -1: allocations succeed. n >= 0: the allocation after the next n ones fails (and only
// that one). FailAll: every allocation fails.
thread_local int failAfter = -1;

}  // namespace

namespace tallyvane::test_support {

FailingAllocations::FailingAllocations(int after) { failAfter = after; }
FailingAllocations::~FailingAllocations() { failAfter = -1; }

}  // namespace tallyvane::test_support

void* operator new(std::size_t size) {
  if (failAfter == tallyvane::test_support::FailAll) throw std::bad_alloc();
  if (failAfter >= 0 && failAfter-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
