#include <mutex>
#include <stdexcept>

#include "platform/wmi/wmi.h"

namespace tallyvane::wmi {

WmiInstanceBuilder::WmiInstanceBuilder(const WmiClassSchema& schema)
    : schema_(schema), values_(schema.Properties.size()) {}

WmiInstanceBuilder& WmiInstanceBuilder::Set(std::string_view name, WmiValue value) {
  const int index = schema_.IndexOf(name);
  if (index < 0) {
    throw std::logic_error(std::string(schema_.ClassName) + " has no property " + std::string(name));
  }
  values_[static_cast<std::size_t>(index)] = std::move(value);
  return *this;
}

WmiInstanceBuilder& WmiInstanceBuilder::Set(std::string_view name, std::string text) {
  return Set(name, WmiValue::Of(std::move(text)));
}
WmiInstanceBuilder& WmiInstanceBuilder::Set(std::string_view name, const char* text) {
  return Set(name, WmiValue::Of(std::string(text)));
}
WmiInstanceBuilder& WmiInstanceBuilder::Set(std::string_view name, std::int64_t number) {
  return Set(name, WmiValue::Of(number));
}
WmiInstanceBuilder& WmiInstanceBuilder::Set(std::string_view name, std::uint64_t number) {
  return Set(name, WmiValue::Of(number));
}
WmiInstanceBuilder& WmiInstanceBuilder::Set(std::string_view name, int number) {
  return Set(name, WmiValue::Of(static_cast<std::int64_t>(number)));
}
WmiInstanceBuilder& WmiInstanceBuilder::Set(std::string_view name, unsigned number) {
  return Set(name, WmiValue::Of(static_cast<std::uint64_t>(number)));
}
WmiInstanceBuilder& WmiInstanceBuilder::Set(std::string_view name, double number) {
  return Set(name, WmiValue::Of(number));
}
WmiInstanceBuilder& WmiInstanceBuilder::Set(std::string_view name, bool flag) {
  return Set(name, WmiValue::Of(flag));
}

WmiInstance WmiInstanceBuilder::Take() {
  WmiInstance out = std::move(values_);
  values_.assign(schema_.Properties.size(), WmiValue{});
  return out;
}

namespace {
std::mutex providerLock;
std::shared_ptr<WmiProvider> provider;
}  // namespace

void SetWmiProvider(std::shared_ptr<WmiProvider> next) {
  std::lock_guard<std::mutex> lock(providerLock);
  provider = std::move(next);
}

std::shared_ptr<WmiProvider> CurrentWmiProvider() {
  std::lock_guard<std::mutex> lock(providerLock);
  return provider;
}

void ExpectCollection() {
  if (const auto current = CurrentWmiProvider()) current->ExpectCollection();
}

}  // namespace tallyvane::wmi
