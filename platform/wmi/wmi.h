// Our stand-in for WMI: class schemas, typed instance values, the provider interface and
// RunWmiQuery, which turns a provider's instances into a result table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/categories.h"
#include "foundation/classes/class_declarations.h"

namespace tallyvane::wmi {

// The class schemas are the WMI classes of the class declarations (foundation/classes):
// a class's Properties are its columns in the order WMI lists them, each with its CIM type
// and array flag.
using tallyvane::CimType;
using WmiPropertySchema = ColumnDeclaration;
using WmiClassSchema = ClassDeclaration;

// The schema of a class, the name compared without regard to case as WMI does;
// nullptr for a class the system does not know.
const WmiClassSchema* FindWmiClassSchema(std::string_view className);
// Every known class schema: the classes of the WMI categories in table order, then
// Win32_PhysicalMemoryArray.
std::span<const WmiClassSchema* const> AllWmiClassSchemas();

// One scalar as a provider gives it. Integers of either sign, reals, Booleans and texts
// (string, datetime, reference and uint64 are texts or integers as convenient).
using WmiScalar = std::variant<std::int64_t, std::uint64_t, double, bool, std::string>;

struct WmiValue {
  bool IsNull = true;
  bool IsArray = false;
  std::vector<WmiScalar> Items;  // one item for a scalar, any number for an array

  static WmiValue Null() { return {}; }
  static WmiValue Of(WmiScalar scalar) {
    // Built with push_back rather than an initializer list, which copies the scalar and
    // draws a false "may be used uninitialized" from optimising GCC builds.
    WmiValue value;
    value.IsNull = false;
    value.Items.push_back(std::move(scalar));
    return value;
  }
  static WmiValue Array(std::vector<WmiScalar> items) { return {false, true, std::move(items)}; }
};

// The values of one instance, in schema order (one per schema property).
using WmiInstance = std::vector<WmiValue>;

// Fills an instance by property name; unset properties stay null. Naming a property
// the class does not have is a programming error and throws std::logic_error.
class WmiInstanceBuilder {
 public:
  explicit WmiInstanceBuilder(const WmiClassSchema& schema);
  WmiInstanceBuilder& Set(std::string_view name, WmiValue value);
  // Shorthands for a non-null scalar.
  WmiInstanceBuilder& Set(std::string_view name, std::string text);
  WmiInstanceBuilder& Set(std::string_view name, const char* text);
  WmiInstanceBuilder& Set(std::string_view name, std::int64_t number);
  WmiInstanceBuilder& Set(std::string_view name, std::uint64_t number);
  WmiInstanceBuilder& Set(std::string_view name, int number);
  WmiInstanceBuilder& Set(std::string_view name, unsigned number);
  WmiInstanceBuilder& Set(std::string_view name, double number);
  WmiInstanceBuilder& Set(std::string_view name, bool flag);
  WmiInstance Take();

 private:
  const WmiClassSchema& schema_;
  WmiInstance values_;
};

// Where the instances come from: the machine, a recorded snapshot, or a test double.
class WmiProvider {
 public:
  virtual ~WmiProvider() = default;
  // Appends the instances of the class in the provider's order. False when the class
  // cannot be enumerated (the query then fails with -1); true with none appended when
  // the class simply has no instance.
  virtual bool Enumerate(const WmiClassSchema& schema, std::vector<WmiInstance>& instances) = 0;
  // A collection follows shortly: what it needs to have begun before it may begin now
  // (the machine's provider takes a reading of the processor load, so that the load is
  // measured over the time until the collection instead of making it wait).
  virtual void ExpectCollection() {}
  // The memory the machine has installed, in bytes, where no memory module is listed and
  // the provider knows it otherwise (the machine's: the kernel's memory blocks); null when
  // it does not, and the operating system's visible memory stands in.
  virtual std::optional<std::int64_t> InstalledMemoryBytes() { return std::nullopt; }
  // How many process command lines the enumerations of Win32_Process since the last call
  // cut to MaxCommandLineCharacters; the count starts again from 0.
  virtual std::uint64_t TakeCommandLinesCut() { return 0; }
};

// The longest command line a process is reported with, in characters: the longest the
// platform the classes come from allows. Anyone can start processes whose argument list
// is megabytes long; kept whole, a few of them would swell every copy of the inventory.
inline constexpr std::size_t MaxCommandLineCharacters = 32767;

// The provider RunWmiQuery asks. With none set every query fails with -1.
void SetWmiProvider(std::shared_ptr<WmiProvider> provider);
std::shared_ptr<WmiProvider> CurrentWmiProvider();
// Tells the current provider (if any) that a collection follows shortly.
void ExpectCollection();

// The value text of one value of the given CIM type. False when it cannot be converted
// (text is then empty). Null reads "NULL"; integers their decimal text, exact even beyond
// signed 32 bits; reals the shortest general floating-point text; strings, uint64,
// datetimes and references the text as given; Booleans "True"/"False"; objects
// "<CIM Object>"; char16 "<16-bit character>"; other types the empty text. An array joins
// its element texts with "|" (empty array: empty text); only integer, string and uint64
// arrays have a text.
bool WmiValueText(const WmiValue& value, CimType type, std::string& text);

}  // namespace tallyvane::wmi

namespace tallyvane {

// Runs one query on the local computer: Computer ".", Namespace "root\CIMV2", and a
// class name (or "SELECT * FROM <class>" / "SELECT <p1>, <p2> FROM <class>").
// Result: the property count, 0 with an empty table for no instances, -1 on failure.
// Results: row 0 "Instance" and the property names, rows 1..N the instance number and
// the value texts. On failure Results keeps what was filled and Instances the count
// enumerated, if any. Another computer or namespace, a user name or password (a local
// connection takes the caller's own), no provider, an unknown class or property, or any
// other query text fail. Never throws.
int RunWmiQuery(const std::string& Computer, const std::string& Namespace, const std::string& User,
                const std::string& Password, const std::string& QueryOrClass, T2DimStrArray& Results,
                int& Instances);

// The slot count and maximum capacity (kilobytes) of the system memory array
// ("Use" = "3"; a later one wins); out values untouched when no array qualifies or the
// query fails. A value that is not a whole number in range (a firmware structure too
// short to hold it gives none) is left out: its out value stays as it was, the other one
// is still read, and LeftOut (when given) gets a text that says which value and why.
void GetPhysicalMemoryArrayInfo(int& MemoryDevices, std::int64_t& MaxCapacity,
                                std::vector<std::string>* LeftOut = nullptr);

}  // namespace tallyvane
