#include "platform/linux/common/collectors.h"

namespace tallyvane::machine {

void AddDeviceCollectors(std::vector<CollectorEntry>& /*collectors*/) {}

}  // namespace tallyvane::machine
