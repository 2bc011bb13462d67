// A provider that replays a recorded inventory file (XML) instead of reading the machine.
#pragma once

#include <string>

#include "platform/wmi/wmi.h"

namespace tallyvane::wmi {

class SnapshotWmiProvider : public WmiProvider {
 public:
  // Reads and checks the file at once. A missing, unreadable or malformed file makes
  // every query fail; the reason is logged once.
  explicit SnapshotWmiProvider(std::string path);
  ~SnapshotWmiProvider() override;
  bool Enumerate(const WmiClassSchema& schema, std::vector<WmiInstance>& instances) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyvane::wmi
