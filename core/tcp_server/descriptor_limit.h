// The process's limit of open descriptors. Each client of the inventory server holds one
// descriptor (today's document is one per server thread), and the soft limit that a
// service manager or a desktop session hands out (often 1024) is far below the hard
// limit, so both programs raise it at start.
#pragma once

#include <cstddef>

namespace tallyvane {

// Raises the soft RLIMIT_NOFILE to the hard limit; a failure leaves the limit as it was.
void RaiseDescriptorLimit();

// How many more descriptors this process may open now: the soft limit less those open
// (counted in /proc/self/fd). Very large when there is no limit.
std::size_t FreeDescriptors();

}  // namespace tallyvane
