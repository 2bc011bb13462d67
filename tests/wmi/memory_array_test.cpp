/*
 * Checks GetPhysicalMemoryArrayInfo against a fake provider that returns hand-built
 * Win32_PhysicalMemoryArray instances. The device count and maximum capacity come from an array
 * whose Use is 3, and a later such array overwrites an earlier one. Arrays with Use 4 or a null
 * Use are passed over. Each output is written only when its value converts, so every test starts
 * both at -7 and checks whether they moved. An optional list gets one sentence for each value of
 * the system array that was left out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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
  // Declared before scope so that it is built first and outlives it: members are destroyed in
  // reverse order, so the scope removes the provider before the fixture drops its reference.
  std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
  ProviderScope scope{provider};
  // -7 is a marker that no test expects the function to write, so a test can tell an untouched
  // output from a written one.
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
  // 4294967295 is above the largest signed 32-bit int, so it comes back whole only because
  // capacity is read into the 64-bit output.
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
  // Registers the class with no instance, so enumeration succeeds but yields nothing; clearing the
  // provider below makes enumeration itself fail instead.
  provider->Class("Win32_PhysicalMemoryArray");  // no instance
  GetPhysicalMemoryArrayInfo(devices, capacity);
  EXPECT_EQ(devices, -7);
  EXPECT_EQ(capacity, -7);

  wmi::SetWmiProvider(nullptr);  // the query fails
  GetPhysicalMemoryArrayInfo(devices, capacity);
  EXPECT_EQ(devices, -7);
  EXPECT_EQ(capacity, -7);
}

// A value of the system array that is no whole number (or none in range) is left out and
// named; the other value is still read.
TEST_F(MemoryArrayTest, AValueOfTheSystemArrayThatIsNoNumberIsLeftOutAndNamed) {
  struct Case {
    const char* name;
    WmiValue memoryDevices, maxCapacity;
    int devices;
    std::int64_t capacity;
    std::vector<std::string> leftOut;
  };
  const std::vector<Case> cases{
      {"no device count", WmiValue::Null(), N(1024), -7, 1024,
       {"the system memory array's MemoryDevices (\"NULL\" is not a whole number)"}},
      {"no capacity", N(4), WmiValue::Null(), 4, -7,
       {"the system memory array's MaxCapacity (\"NULL\" is not a whole number)"}},
      {"a count beyond an int", N(4294967296u), N(2048), -7, 2048,
       {"the system memory array's MemoryDevices (\"4294967296\" is not a number in range)"}},
      {"neither", WmiValue::Null(), WmiValue::Null(), -7, -7,
       {"the system memory array's MemoryDevices (\"NULL\" is not a whole number)",
        "the system memory array's MaxCapacity (\"NULL\" is not a whole number)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The provider lives for the whole test, so without clearing, arrays from earlier cases would
    // still be enumerated and their values read and named as well.
    provider->Class("Win32_PhysicalMemoryArray").clear();
    AddArray(N(3), c.memoryDevices, c.maxCapacity);
    // Outputs are reset for each case because an earlier case may have written them.
    devices = -7;
    capacity = -7;
    std::vector<std::string> leftOut;
    EXPECT_NO_THROW(GetPhysicalMemoryArrayInfo(devices, capacity, &leftOut));
    EXPECT_EQ(devices, c.devices);
    EXPECT_EQ(capacity, c.capacity);
    EXPECT_EQ(leftOut, c.leftOut);
    // Without a list to tell it in, the same values are left out.
    devices = -7;
    capacity = -7;
    EXPECT_NO_THROW(GetPhysicalMemoryArrayInfo(devices, capacity));
    EXPECT_EQ(devices, c.devices);
    EXPECT_EQ(capacity, c.capacity);
  }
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
