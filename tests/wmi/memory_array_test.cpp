#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "tests/wmi/fake_provider.h"

namespace tallyvane {
namespace {

using wmi::WmiInstanceBuilder;
using wmi::WmiValue;
using wmi::test_support::FakeProvider;
using wmi::test_support::ProviderScope;
using wmi::test_support::Schema;

class MemoryArrayTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
  ProviderScope scope{provider};
  int devices = -7;
  std::int64_t capacity = -7;

  void AddArray(WmiValue use, WmiValue memoryDevices, WmiValue maxCapacity) {
    provider->Add("Win32_PhysicalMemoryArray", WmiInstanceBuilder(Schema("Win32_PhysicalMemoryArray"))
                                                   .Set("Use", std::move(use))
                                                   .Set("MemoryDevices", std::move(memoryDevices))
                                                   .Set("MaxCapacity", std::move(maxCapacity))
                                                   .Take());
  }
  static WmiValue N(std::uint64_t value) { return WmiValue::Of(value); }
};

TEST_F(MemoryArrayTest, SystemMemoryArrayGivesSlotsAndCapacity) {
  AddArray(N(3), N(4), N(67108864));
  GetPhysicalMemoryArrayInfo(devices, capacity);
  EXPECT_EQ(devices, 4);
  EXPECT_EQ(capacity, 67108864);
}

TEST_F(MemoryArrayTest, OnlyTheSecondIsSystemMemory) {
  AddArray(N(4), N(1), N(1024));  // video memory
  AddArray(N(3), N(2), N(33554432));
  GetPhysicalMemoryArrayInfo(devices, capacity);
  EXPECT_EQ(devices, 2);
  EXPECT_EQ(capacity, 33554432);
}

TEST_F(MemoryArrayTest, ALaterSystemArrayOverwritesAnEarlierOne) {
  AddArray(N(3), N(2), N(16777216));
  AddArray(N(3), N(8), N(268435456));
  GetPhysicalMemoryArrayInfo(devices, capacity);
  EXPECT_EQ(devices, 8);
  EXPECT_EQ(capacity, 268435456);
}

TEST_F(MemoryArrayTest, CapacityBeyondSigned32BitsIsRead) {
  AddArray(N(3), N(16), N(4294967295u));
  GetPhysicalMemoryArrayInfo(devices, capacity);
  EXPECT_EQ(devices, 16);
  EXPECT_EQ(capacity, 4294967295);
}

TEST_F(MemoryArrayTest, OutValuesUntouchedWithoutASystemArray) {
  AddArray(N(4), N(1), N(1024));
  AddArray(WmiValue::Null(), N(2), N(2048));
  GetPhysicalMemoryArrayInfo(devices, capacity);
  EXPECT_EQ(devices, -7);
  EXPECT_EQ(capacity, -7);
}

TEST_F(MemoryArrayTest, OutValuesUntouchedWhenTheQueryFindsNothingOrFails) {
  provider->Class("Win32_PhysicalMemoryArray");  // no instance
  GetPhysicalMemoryArrayInfo(devices, capacity);
  EXPECT_EQ(devices, -7);
  EXPECT_EQ(capacity, -7);

  wmi::SetWmiProvider(nullptr);  // the query fails
  GetPhysicalMemoryArrayInfo(devices, capacity);
  EXPECT_EQ(devices, -7);
  EXPECT_EQ(capacity, -7);
}

TEST_F(MemoryArrayTest, NonIntegerValueOfTheSystemArrayFails) {
  AddArray(N(3), WmiValue::Null(), N(1024));
  EXPECT_THROW(GetPhysicalMemoryArrayInfo(devices, capacity), std::runtime_error);
  EXPECT_EQ(devices, -7);
  EXPECT_EQ(capacity, -7);

  provider->Class("Win32_PhysicalMemoryArray").clear();
  AddArray(N(3), N(4), WmiValue::Null());
  EXPECT_THROW(GetPhysicalMemoryArrayInfo(devices, capacity), std::runtime_error);
  EXPECT_EQ(devices, -7);
}

TEST_F(MemoryArrayTest, NonIntegerValueOfAnotherArrayDoesNotMatter) {
  AddArray(N(4), WmiValue::Null(), WmiValue::Null());
  AddArray(N(3), N(2), N(8388608));
  GetPhysicalMemoryArrayInfo(devices, capacity);
  EXPECT_EQ(devices, 2);
  EXPECT_EQ(capacity, 8388608);
}

}  // namespace
}  // namespace tallyvane
