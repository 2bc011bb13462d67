/*
 * Exercises RunWmiQuery, which turns a class name or a simple SELECT into a table of strings,
 * against a fake provider. The first row holds Instance and then the property names in schema
 * order. Each later row holds a 1-based instance number and that instance's values: arrays joined
 * by '|', booleans as True and unset values as NULL. The return is the column count without the
 * number column, or -1 on any failure, including a provider exception. An empty result or an early
 * failure leaves the table empty and the count at 0, while a value that fails to convert keeps the
 * rows filled so far.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/wmi/fake_provider.h"

namespace tallyvane {
namespace {

using ::testing::ElementsAre;
using wmi::WmiInstanceBuilder;
using wmi::WmiValue;
using wmi::test_support::FakeProvider;
using wmi::test_support::ProviderScope;
using wmi::test_support::Schema;

// Queries root\CIMV2 on the local computer with no user or password, a target RunWmiQuery accepts,
// so each test passes only the class name or query text.
int Query(const std::string& queryOrClass, T2DimStrArray& results, int& instances) {
  return RunWmiQuery(".", "root\\CIMV2", "", "", queryOrClass, results, instances);
}

class RunWmiQueryTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
  ProviderScope scope{provider};
  // Tables start dirty so that every test sees what the query leaves in them.
  T2DimStrArray results{{"stale"}};
  int instances = 99;

  void AddBios(const char* manufacturer, const char* version) {
    provider->Add("Win32_BIOS", WmiInstanceBuilder(Schema("Win32_BIOS"))
                                    .Set("Manufacturer", manufacturer)
                                    .Set("SMBIOSBIOSVersion", version)
                                    .Set("PrimaryBIOS", true)
                                    .Set("BiosCharacteristics", WmiValue::Array({std::uint64_t{4}, std::uint64_t{7}}))
                                    .Take());
  }
};

TEST_F(RunWmiQueryTest, TableHasHeaderRowAndNumberedRowsInSchemaOrder) {
  AddBios("Dell Inc.", "1.18.0");
  AddBios("American Megatrends Inc.", "F12");
  const wmi::WmiClassSchema& schema = Schema("Win32_BIOS");

  const int properties = Query("Win32_BIOS", results, instances);

  // 27 is the number of properties in the Win32_BIOS schema, and every row has one more cell for
  // the instance number.
  ASSERT_EQ(properties, 27);
  EXPECT_EQ(instances, 2);
  ASSERT_EQ(results.size(), 3u);
  for (const auto& row : results) ASSERT_EQ(row.size(), 28u);
  EXPECT_EQ(results[0][0], "Instance");
  for (std::size_t j = 0; j < schema.Properties.size(); ++j) {
    EXPECT_EQ(results[0][j + 1], schema.Properties[j].Name);
  }
  EXPECT_EQ(results[1][0], "1");
  EXPECT_EQ(results[2][0], "2");
  const auto column = [&](const char* name) { return static_cast<std::size_t>(schema.IndexOf(name) + 1); };
  EXPECT_EQ(results[1][column("Manufacturer")], "Dell Inc.");
  EXPECT_EQ(results[2][column("Manufacturer")], "American Megatrends Inc.");
  EXPECT_EQ(results[2][column("SMBIOSBIOSVersion")], "F12");
  EXPECT_EQ(results[1][column("PrimaryBIOS")], "True");
  EXPECT_EQ(results[1][column("BiosCharacteristics")], "4|7");
  // SerialNumber was never set on the builder, so its cell reads NULL rather than an empty string.
  EXPECT_EQ(results[1][column("SerialNumber")], "NULL");
}

TEST_F(RunWmiQueryTest, NoInstancesGivesZeroAndAnEmptyTable) {
  // The class is registered with no instance, so enumeration succeeds and the return is 0, not -1,
  // yet not even a header row is written.
  provider->Class("Win32_TapeDrive");
  EXPECT_EQ(Query("Win32_TapeDrive", results, instances), 0);
  EXPECT_EQ(instances, 0);
  EXPECT_TRUE(results.empty());
}

TEST_F(RunWmiQueryTest, ClassThatCannotBeEnumeratedFails) {
  // Win32_Battery has a schema but was never added to the fake, so Enumerate returns false.
  EXPECT_EQ(Query("Win32_Battery", results, instances), -1);
  EXPECT_EQ(instances, 0);
  EXPECT_TRUE(results.empty());
}

TEST_F(RunWmiQueryTest, UnknownClassFailsWithoutAskingTheProvider) {
  EXPECT_EQ(Query("Win32_Service", results, instances), -1);
  EXPECT_EQ(Query("", results, instances), -1);
  // Neither text has a schema, so the call fails before Enumerate, which is what increments calls.
  EXPECT_EQ(provider->calls, 0);
  EXPECT_TRUE(results.empty());
}

TEST_F(RunWmiQueryTest, ClassNameIgnoresLetterCaseButHeaderKeepsSchemaSpelling) {
  AddBios("Dell Inc.", "1.18.0");
  EXPECT_EQ(Query("win32_bios", results, instances), 27);
  // BiosCharacteristics is the first property in schema order, so it fills column 1 whatever
  // letter case the caller used.
  EXPECT_EQ(results[0][1], "BiosCharacteristics");
}

TEST_F(RunWmiQueryTest, ProviderErrorIsAFailureNotAnException) {
  provider->ThrowOn("Win32_Bus");
  EXPECT_EQ(Query("Win32_Bus", results, instances), -1);
  EXPECT_TRUE(results.empty());
}

TEST(RunWmiQueryWithoutProvider, Fails) {
  wmi::SetWmiProvider(nullptr);
  T2DimStrArray results{{"stale"}};
  int instances = 5;
  EXPECT_EQ(Query("Win32_BIOS", results, instances), -1);
  EXPECT_EQ(instances, 0);
  EXPECT_TRUE(results.empty());
}

TEST_F(RunWmiQueryTest, OnlyTheLocalComputerWithItsOwnCredentials) {
  AddBios("Dell Inc.", "1.18.0");
  // Accepted: the local computer as '.', 'localhost' or empty, root\cimv2 in any letter case or
  // with a forward slash, and empty credentials. Another computer, another namespace or any user
  // or password gives -1.
  const struct {
    const char* computer;
    const char* ns;
    const char* user;
    const char* password;
    int expected;
  } cases[] = {
      {".", "root\\CIMV2", "", "", 27},
      {".", "ROOT\\cimv2", "", "", 27},
      {"localhost", "root/cimv2", "", "", 27},
      {"", "root\\CIMV2", "", "", 27},
      {"OTHERPC", "root\\CIMV2", "", "", -1},
      {".", "root\\default", "", "", -1},
      {".", "root\\CIMV2", "admin", "secret", -1},
      {".", "root\\CIMV2", "", "secret", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.computer) + " " + c.ns + " " + c.user);
    EXPECT_EQ(RunWmiQuery(c.computer, c.ns, c.user, c.password, "Win32_BIOS", results, instances),
              c.expected);
  }
}

// One value that does not convert ends the query; what was filled before stays.
TEST_F(RunWmiQueryTest, FailureKeepsWhatWasFilled) {
  const wmi::WmiClassSchema& schema = Schema("Win32_BaseBoard");
  provider->Add("Win32_BaseBoard", WmiInstanceBuilder(schema).Set("Manufacturer", "ASUSTeK").Take());
  // Depth gets a string where the schema expects a real, so converting it fails in the second
  // instance.
  provider->Add("Win32_BaseBoard", WmiInstanceBuilder(schema)
                                       .Set("Caption", "Base Board")
                                       .Set("Depth", std::string("deep"))  // not a real
                                       .Take());

  EXPECT_EQ(Query("Win32_BaseBoard", results, instances), -1);

  // The count is set from the enumeration before rows are filled, so it stays 2 even though the
  // query fails.
  EXPECT_EQ(instances, 2);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0][0], "Instance");
  EXPECT_EQ(results[0].back(), "Width");  // the header was complete after row 1
  EXPECT_EQ(results[1][static_cast<std::size_t>(schema.IndexOf("Manufacturer") + 1)], "ASUSTeK");
  EXPECT_EQ(results[2][0], "2");
  EXPECT_EQ(results[2][1], "Base Board");                                           // Caption
  // Rows are sized ahead with empty cells and filled in schema order; filling stops at Depth, so
  // later properties such as Manufacturer stay empty instead of reading NULL.
  EXPECT_EQ(results[2][static_cast<std::size_t>(schema.IndexOf("Depth") + 1)], "");  // failed here
  EXPECT_EQ(results[2][static_cast<std::size_t>(schema.IndexOf("Manufacturer") + 1)], "");
}

TEST_F(RunWmiQueryTest, FailureInTheFirstInstanceLeavesAPartialHeader) {
  const wmi::WmiClassSchema& schema = Schema("Win32_BaseBoard");
  // With the first instance failing, the header name for Depth is written before its value fails,
  // and the name cells after it stay empty.
  provider->Add("Win32_BaseBoard", WmiInstanceBuilder(schema).Set("Depth", "x").Take());
  EXPECT_EQ(Query("Win32_BaseBoard", results, instances), -1);
  ASSERT_EQ(results.size(), 2u);
  const auto depth = static_cast<std::size_t>(schema.IndexOf("Depth") + 1);
  EXPECT_EQ(results[0][depth], "Depth");
  EXPECT_EQ(results[0][depth + 1], "");
}

TEST_F(RunWmiQueryTest, InstanceOfTheWrongShapeFails) {
  const wmi::WmiClassSchema& schema = Schema("Win32_Keyboard");
  // An instance that holds one value fewer than the schema has properties is rejected as a whole.
  provider->Add("Win32_Keyboard", wmi::WmiInstance(schema.Properties.size() - 1));
  EXPECT_EQ(Query("Win32_Keyboard", results, instances), -1);

  provider->Class("Win32_Keyboard").clear();
  provider->Add("Win32_Keyboard", WmiInstanceBuilder(schema)
                                      .Set("Caption", WmiValue::Array({std::string("x")}))  // not an array
                                      .Take());
  EXPECT_EQ(Query("Win32_Keyboard", results, instances), -1);
}

// An integer beyond signed 32 bits no longer empties the whole category.
TEST_F(RunWmiQueryTest, LargeIntegersKeepTheirExactText) {
  const wmi::WmiClassSchema& video = Schema("Win32_VideoController");
  provider->Add("Win32_VideoController", WmiInstanceBuilder(video)
                                             .Set("Name", "NVIDIA GeForce RTX 3060")
                                             .Set("AdapterRAM", std::uint64_t{4293918720u})
                                             .Take());
  ASSERT_EQ(Query("Win32_VideoController", results, instances), 59);
  // 4293918720 is beyond a signed 32-bit int, and the cell keeps its full decimal text.
  EXPECT_EQ(results[1][static_cast<std::size_t>(video.IndexOf("AdapterRAM") + 1)], "4293918720");

  const wmi::WmiClassSchema& process = Schema("Win32_Process");
  provider->Add("Win32_Process", WmiInstanceBuilder(process)
                                     .Set("Name", "chrome.exe")
                                     .Set("PageFaults", std::uint64_t{3000000000u})
                                     .Set("WorkingSetSize", std::string("8589934592"))
                                     .Take());
  // The second query replaces the table, so results[1] is now the process row; 45 is the
  // Win32_Process schema's property count.
  ASSERT_EQ(Query("Win32_Process", results, instances), 45);
  EXPECT_EQ(results[1][static_cast<std::size_t>(process.IndexOf("PageFaults") + 1)], "3000000000");
  EXPECT_EQ(results[1][static_cast<std::size_t>(process.IndexOf("WorkingSetSize") + 1)], "8589934592");
}

TEST_F(RunWmiQueryTest, SelectStarIsTheWholeClass) {
  AddBios("Dell Inc.", "1.18.0");
  T2DimStrArray byClass;
  int byClassInstances = 0;
  ASSERT_EQ(Query("Win32_BIOS", byClass, byClassInstances), 27);
  // A SELECT * gives the same table as the bare class name, cell for cell.
  EXPECT_EQ(Query("SELECT * FROM Win32_BIOS", results, instances), 27);
  EXPECT_EQ(results, byClass);
  // FROM and the class name ignore letter case, and runs of spaces, including trailing ones, are
  // allowed.
  EXPECT_EQ(Query("SELECT   *   from   win32_bios  ", results, instances), 27);
}

TEST_F(RunWmiQueryTest, SelectedPropertiesComeInClassOrder) {
  AddBios("Dell Inc.", "1.18.0");
  // Columns follow schema order, not the order listed, and names match without regard to case
  // while the header keeps the schema spelling. The return counts the selected columns.
  ASSERT_EQ(Query("SELECT SMBIOSBIOSVersion, manufacturer FROM Win32_BIOS", results, instances), 2);
  EXPECT_EQ(instances, 1);
  EXPECT_THAT(results[0], ElementsAre("Instance", "Manufacturer", "SMBIOSBIOSVersion"));
  EXPECT_THAT(results[1], ElementsAre("1", "Dell Inc.", "1.18.0"));
  ASSERT_EQ(Query("SELECT Manufacturer,Manufacturer FROM Win32_BIOS", results, instances), 1);
  EXPECT_THAT(results[0], ElementsAre("Instance", "Manufacturer"));
}

TEST_F(RunWmiQueryTest, OtherQueryTextsFail) {
  AddBios("Dell Inc.", "1.18.0");
  // Each text is outside the supported form (a WHERE clause, a missing part, an unknown property
  // or class, a trailing comma, no spaces around *) or, for lowercase select, is taken as a class
  // name with no schema.
  for (const char* text : {
           "SELECT * FROM Win32_BIOS WHERE PrimaryBIOS = TRUE",
           "SELECT * FROM",
           "SELECT *",
           "SELECT FROM Win32_BIOS",
           "SELECT Nonexistent FROM Win32_BIOS",
           "SELECT Name, FROM Win32_BIOS",
           "SELECT * FROM Win32_Nothing",
           "SELECT*FROM Win32_BIOS",
           "select * from Win32_BIOS",  // not a query: taken as a class name
           "ASSOCIATORS OF {Win32_BIOS}",
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Query(text, results, instances), -1);
    EXPECT_TRUE(results.empty());
  }
}

TEST_F(RunWmiQueryTest, ALaterFailedQueryReplacesAnEarlierAnswer) {
  AddBios("Dell Inc.", "1.18.0");
  ASSERT_EQ(Query("Win32_BIOS", results, instances), 27);
  // Removing the provider makes the second call fail, and the table and count from the successful
  // call are cleared, not kept.
  wmi::SetWmiProvider(nullptr);
  EXPECT_EQ(Query("Win32_BIOS", results, instances), -1);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(instances, 0);
}

}  // namespace
}  // namespace tallyvane
