#include "platform/linux/common/collectors.h"

namespace tallyvane::machine {

void AddSystemCollectors(std::vector<CollectorEntry>& /*collectors*/) {}

}  // namespace tallyvane::machine
