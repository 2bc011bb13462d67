// An in-memory provider for the WMI layer's tests: instances per class, a class that
// cannot be enumerated, or a provider error.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/wmi/wmi.h"

namespace tallyvane::wmi::test_support {

class FakeProvider : public WmiProvider {
 public:
  // Records the class (possibly with no instance). Classes never added fail to enumerate.
  std::vector<WmiInstance>& Class(const std::string& className) { return classes_[className]; }
  void Add(const std::string& className, WmiInstance instance) {
    classes_[className].push_back(std::move(instance));
  }
  void ThrowOn(const std::string& className) { throwing_ = className; }

  bool Enumerate(const WmiClassSchema& schema, std::vector<WmiInstance>& instances) override {
    ++calls;
    const std::string name(schema.ClassName);
    if (name == throwing_) throw std::runtime_error("provider failure");
    auto found = classes_.find(name);
    if (found == classes_.end()) return false;
    instances.insert(instances.end(), found->second.begin(), found->second.end());
    return true;
  }

  int calls = 0;

 private:
  std::map<std::string, std::vector<WmiInstance>> classes_;
  std::string throwing_;
};

// Installs a provider for one test and takes it away again.
class ProviderScope {
 public:
  explicit ProviderScope(std::shared_ptr<WmiProvider> provider) { SetWmiProvider(std::move(provider)); }
  ~ProviderScope() { SetWmiProvider(nullptr); }
  ProviderScope(const ProviderScope&) = delete;
  ProviderScope& operator=(const ProviderScope&) = delete;
};

inline const WmiClassSchema& Schema(const char* className) {
  const WmiClassSchema* schema = FindWmiClassSchema(className);
  if (schema == nullptr) throw std::logic_error(std::string("no schema for ") + className);
  return *schema;
}

}  // namespace tallyvane::wmi::test_support
