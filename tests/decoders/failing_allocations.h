// The global allocation functions of the decoder failure test, which can be told to fail.
//
// They are defined in their own unit (failing_allocations.cpp): where the test's code could
// see their bodies, GCC 12 inlined them at -O1 and above and then took the free() inside
// operator delete for a mismatch with operator new (a false -Wmismatched-new-delete).
#pragma once

namespace tallyvane::test_support {

// As `after` below: every allocation fails.
inline constexpr int FailAll = -2;

// While it lives, allocations on this thread fail as `after` says: n >= 0, the allocation
// after the next n ones fails (and only that one); FailAll, every one; -1, none.
class FailingAllocations {
 public:
  explicit FailingAllocations(int after);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace tallyvane::test_support
