// The provider's registry held to the class schemas: every class the inventory collects
// through WMI has exactly one collector, every collector names a known class, and every
// property a family's mapping table fills belongs to that class.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/categories.h"
#include "foundation/text.h"
#include "platform/linux/machine_provider.h"
#include "platform/wmi/wmi.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {

// The classes the provider is there for: the record type of every category filled from
// WMI, and the memory array the memory totals are read from.
std::set<std::string> ServedClasses() {
  std::set<std::string> classes;
  for (const CategoryDefinition& category : CategoryDefinitions) {
    if (category.HasCounts()) classes.insert(ToLowerAscii(category.RecordType));
  }
  classes.insert(ToLowerAscii("Win32_PhysicalMemoryArray"));
  return classes;
}

std::vector<const CollectorEntry*> EntriesFor(std::string_view className) {
  std::vector<const CollectorEntry*> found;
  for (const CollectorEntry& entry : MachineCollectors()) {
    if (EqualsIgnoringCase(entry.ClassName, className)) found.push_back(&entry);
  }
  return found;
}

TEST(MachineCollectors, EveryServedClassHasExactlyOneCollector) {
  const auto served = ServedClasses();
  ASSERT_EQ(served.size(), 31u);  // 30 WMI categories and the memory array
  std::size_t checked = 0;
  for (const wmi::WmiClassSchema* schema : wmi::AllWmiClassSchemas()) {
    if (served.count(ToLowerAscii(schema->ClassName)) == 0) continue;
    ++checked;
    EXPECT_EQ(EntriesFor(schema->ClassName).size(), 1u) << schema->ClassName << " needs exactly one collector";
  }
  // A served class without a schema would be skipped above; each must have one.
  for (const std::string& className : served) {
    EXPECT_NE(wmi::FindWmiClassSchema(className), nullptr) << className << " has no class schema";
  }
  EXPECT_EQ(checked, served.size());
}

TEST(MachineCollectors, EveryCollectorNamesAKnownClass) {
  ASSERT_FALSE(MachineCollectors().empty());
  for (const CollectorEntry& entry : MachineCollectors()) {
    const wmi::WmiClassSchema* schema = wmi::FindWmiClassSchema(entry.ClassName);
    ASSERT_NE(schema, nullptr) << entry.ClassName << " is no known class";
    EXPECT_EQ(schema->ClassName, entry.ClassName) << entry.ClassName << " is spelt unlike its schema";
    EXPECT_NE(entry.Collector.Collect, nullptr) << entry.ClassName;
    EXPECT_FALSE(entry.Collector.Properties.empty()) << entry.ClassName << " maps no property";
  }
}

TEST(MachineCollectors, EveryMappedPropertyBelongsToItsClass) {
  for (const CollectorEntry& entry : MachineCollectors()) {
    const wmi::WmiClassSchema* schema = wmi::FindWmiClassSchema(entry.ClassName);
    ASSERT_NE(schema, nullptr) << entry.ClassName;
    std::set<std::string_view> seen;
    for (const MappedProperty& property : entry.Collector.Properties) {
      // A second column for the same property would silently replace the first.
      EXPECT_TRUE(seen.insert(property.Name).second) << entry.ClassName << "." << property.Name << " mapped twice";
      if (property.OnlyWhereDeclared) continue;
      EXPECT_GE(schema->IndexOf(property.Name), 0) << entry.ClassName << " has no property " << property.Name;
    }
  }
}

// A column kept for the classes that declare it must be declared by at least one class
// its table serves, or it is dead.
TEST(MachineCollectors, ColumnsForSomeClassesServeOneOfThem) {
  for (const CollectorEntry& entry : MachineCollectors()) {
    for (const MappedProperty& property : entry.Collector.Properties) {
      if (!property.OnlyWhereDeclared) continue;
      bool declared = false;
      for (const CollectorEntry& other : MachineCollectors()) {
        if (other.Collector.Collect != entry.Collector.Collect) continue;
        const wmi::WmiClassSchema* schema = wmi::FindWmiClassSchema(other.ClassName);
        declared = declared || (schema && schema->IndexOf(property.Name) >= 0);
      }
      EXPECT_TRUE(declared) << property.Name << " of " << entry.ClassName << "'s table is in none of its classes";
    }
  }
}

TEST(MachineCollectors, ProviderServesTheRegisteredClassesOnly) {
  MachineWmiProvider provider{SysRoot(test_support::FixturePath("vm"))};
  for (const CollectorEntry& entry : MachineCollectors()) {
    std::vector<wmi::WmiInstance> instances;
    EXPECT_TRUE(provider.Enumerate(*wmi::FindWmiClassSchema(entry.ClassName), instances)) << entry.ClassName;
  }
  const wmi::WmiClassSchema unknown{"Win32_ComputerSystem", NoCategory, {}, FieldChooserUse::NotListed};
  std::vector<wmi::WmiInstance> instances;
  EXPECT_FALSE(provider.Enumerate(unknown, instances));
  EXPECT_TRUE(instances.empty());
}

}  // namespace
}  // namespace tallyvane::machine
