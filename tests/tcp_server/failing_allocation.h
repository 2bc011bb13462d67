// Allocations that fail on the threads a test chooses, for tests of what the server does
// when memory runs out: this test program replaces the global operator new (and its
// deletes, which go with it), so that while failing is on every allocation of a marked
// thread throws std::bad_alloc, as a process at its address space limit sees. Other
// threads (the test's own) allocate as usual.
#pragma once

#include <functional>
#include <thread>

namespace tallyvane::test_support {

// Marks the calling thread: its allocations fail while failing is on.
void MarkFailingThread();
// Turns failing on or off for every marked thread.
void FailMarkedThreads(bool on);
// Allocations refused since the program began.
int RefusedAllocations();
// Makes a thread as std::thread does, marked (a server's thread starter).
std::thread StartMarkedThread(std::function<void()> body);

}  // namespace tallyvane::test_support
