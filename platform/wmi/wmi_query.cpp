// RunWmiQuery and the value texts: a provider's typed instances become the text table
// that every collector, the day document and the reports work on.
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "foundation/numbers.h"
#include "foundation/text.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::wmi {
namespace {

bool IsIntegerType(CimType type) {
  switch (type) {
    case CimType::SInt8: case CimType::UInt8: case CimType::SInt16: case CimType::UInt16:
    case CimType::SInt32: case CimType::UInt32: case CimType::SInt64:
      return true;
    default:
      return false;
  }
}

// A value the provider holds as a signed or unsigned integer, in decimal; false for any
// other kind of value.
bool StoredIntegerText(const WmiScalar& item, std::string& out) {
  if (const auto* i = std::get_if<std::int64_t>(&item)) {
    out += std::to_string(*i);
    return true;
  }
  if (const auto* u = std::get_if<std::uint64_t>(&item)) {
    out += std::to_string(*u);
    return true;
  }
  return false;
}

// Integer types. A value that fits a signed 32-bit integer reads as that number; a larger
// one (a page-fault count, 4 GB of adapter memory, a sint64 byte count) reads as its
// exact decimal text, so one large value no longer fails the whole query.
bool IntegerText(const WmiScalar& item, std::string& out) {
  if (StoredIntegerText(item, out)) return true;
  if (const auto* d = std::get_if<double>(&item)) {
    if (!std::isfinite(*d) || std::trunc(*d) != *d || std::fabs(*d) > 9.2e18) return false;
    out += std::to_string(static_cast<std::int64_t>(*d));
    return true;
  }
  if (const auto* s = std::get_if<std::string>(&item)) {
    // Providers may give 64-bit integers as decimal texts, as WMI itself does.
    if (const auto signedValue = ParseSignedDigits(*s)) {
      out += std::to_string(*signedValue);
      return true;
    }
    const std::string_view digits = std::string_view(*s).substr(s->starts_with('+') ? 1 : 0);
    if (const auto unsignedValue = ParseUnsignedDigits(digits)) {
      out += std::to_string(*unsignedValue);
      return true;
    }
    return false;
  }
  return false;  // a Boolean is not an integer
}

bool RealText(const WmiScalar& item, CimType type, std::string& out) {
  double value = 0;
  if (const auto* d = std::get_if<double>(&item)) {
    value = *d;
  } else if (const auto* i = std::get_if<std::int64_t>(&item)) {
    value = static_cast<double>(*i);
  } else if (const auto* u = std::get_if<std::uint64_t>(&item)) {
    value = static_cast<double>(*u);
  } else {
    return false;
  }
  if (std::isnan(value)) {
    out += "NAN";
    return true;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "INF" : "-INF";
    return true;
  }
  // The shortest text that reads back as the same value: a real32 is written as the
  // single-precision number it is ("0.1", not "0.100000001490116").
  char buffer[64];
  std::to_chars_result result{};
  if (type == CimType::Real32 && std::fabs(value) <= std::numeric_limits<float>::max()) {
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value),
                           std::chars_format::general);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
  }
  if (result.ec != std::errc()) return false;
  out.append(buffer, result.ptr);
  return true;
}

// Strings, uint64 values, datetimes and references: the text as given.
bool PlainText(const WmiScalar& item, bool integersAllowed, std::string& out) {
  if (const auto* s = std::get_if<std::string>(&item)) {
    out += *s;
    return true;
  }
  return integersAllowed && StoredIntegerText(item, out);
}

bool BooleanText(const WmiScalar& item, std::string& out) {
  if (const auto* b = std::get_if<bool>(&item)) {
    out += *b ? "True" : "False";
    return true;
  }
  if (const auto* i = std::get_if<std::int64_t>(&item)) {
    out += *i != 0 ? "True" : "False";
    return true;
  }
  if (const auto* u = std::get_if<std::uint64_t>(&item)) {
    out += *u != 0 ? "True" : "False";
    return true;
  }
  return false;
}

bool ScalarText(const WmiScalar& item, CimType type, std::string& out) {
  if (IsIntegerType(type)) return IntegerText(item, out);
  switch (type) {
    case CimType::Real32:
    case CimType::Real64:
      return RealText(item, type, out);
    case CimType::String:
      return PlainText(item, true, out);
    case CimType::UInt64:
      return PlainText(item, true, out);
    case CimType::Boolean:
      return BooleanText(item, out);
    case CimType::Object:
      out += "<CIM Object>";
      return true;
    case CimType::DateTime:
    case CimType::Reference:
      return PlainText(item, false, out);
    case CimType::Char16:
      out += "<16-bit character>";
      return true;
    default:
      return true;  // a type without a rule reads as the empty text
  }
}

// Arrays have a text only for the integer types, strings and uint64.
bool ArrayConvertible(CimType type) {
  return IsIntegerType(type) || type == CimType::String || type == CimType::UInt64;
}

}  // namespace

bool WmiValueText(const WmiValue& value, CimType type, std::string& text) {
  text.clear();
  if (value.IsNull) {
    text = "NULL";
    return true;
  }
  if (!value.IsArray) {
    if (value.Items.size() != 1) return false;
    if (!ScalarText(value.Items.front(), type, text)) {
      text.clear();
      return false;
    }
    return true;
  }
  if (!ArrayConvertible(type)) return false;
  for (std::size_t i = 0; i < value.Items.size(); ++i) {
    if (i > 0) text += '|';
    if (!ScalarText(value.Items[i], type, text)) {
      text.clear();
      return false;
    }
  }
  return true;
}

}  // namespace tallyvane::wmi

namespace tallyvane {
namespace {

using wmi::WmiClassSchema;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsIdentifier(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// What a query asks for: the class and, for a projection, which of its properties.
struct QueryPlan {
  const WmiClassSchema* schema = nullptr;
  std::vector<int> columns;  // schema positions, in schema order
};

// The local computer under any of the names WMI accepts for it.
bool IsLocalComputer(std::string_view computer) {
  return computer.empty() || computer == "." || EqualsIgnoringCase(computer, "localhost");
}

bool IsCimv2Namespace(std::string_view ns) {
  return EqualsIgnoringCase(ns, "root\\CIMV2") || EqualsIgnoringCase(ns, "root/CIMV2");
}

void AllColumns(QueryPlan& plan) {
  plan.columns.clear();
  for (std::size_t i = 0; i < plan.schema->Properties.size(); ++i) {
    plan.columns.push_back(static_cast<int>(i));
  }
}

// "SELECT * FROM <class>" or "SELECT <p1>, <p2> FROM <class>"; anything else (a WHERE
// clause, an unknown class or property, a missing FROM) is not a query this layer runs.
bool PlanSelect(std::string_view query, QueryPlan& plan) {
  std::string_view rest = query.substr(6);  // after "SELECT"
  if (rest.empty() || !IsBlank(rest.front())) return false;
  // Find the keyword FROM as a word of its own.
  std::size_t fromPos = std::string_view::npos;
  for (std::size_t i = 0; i + 4 <= rest.size(); ++i) {
    if (i > 0 && IsBlank(rest[i - 1]) && EqualsIgnoringCase(rest.substr(i, 4), "FROM") &&
        i + 4 < rest.size() && IsBlank(rest[i + 4])) {
      fromPos = i;
      break;
    }
  }
  if (fromPos == std::string_view::npos) return false;
  const std::string selectList = Trim(rest.substr(0, fromPos));
  const std::string className = Trim(rest.substr(fromPos + 4));
  if (!IsIdentifier(className)) return false;
  plan.schema = wmi::FindWmiClassSchema(className);
  if (plan.schema == nullptr) return false;
  if (selectList == "*") {
    AllColumns(plan);
    return true;
  }
  std::vector<bool> chosen(plan.schema->Properties.size(), false);
  std::string_view list = selectList;
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string name = Trim(list.substr(0, comma));
    if (!IsIdentifier(name)) return false;
    bool found = false;
    for (std::size_t i = 0; i < plan.schema->Properties.size(); ++i) {
      if (EqualsIgnoringCase(plan.schema->Properties[i].Name, name)) {
        chosen[i] = true;
        found = true;
        break;
      }
    }
    if (!found) return false;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // A projected object keeps its class's property order, whatever order the list names.
  plan.columns.clear();
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (chosen[i]) plan.columns.push_back(static_cast<int>(i));
  }
  return true;
}

bool PlanQuery(std::string_view queryOrClass, QueryPlan& plan) {
  if (queryOrClass.starts_with("SELECT")) return PlanSelect(queryOrClass, plan);
  plan.schema = wmi::FindWmiClassSchema(queryOrClass);
  if (plan.schema == nullptr) return false;
  AllColumns(plan);
  return true;
}

int RunPlannedQuery(const QueryPlan& plan, wmi::WmiProvider& provider, T2DimStrArray& Results,
                    int& Instances) {
  const WmiClassSchema& schema = *plan.schema;
  std::vector<wmi::WmiInstance> objects;
  if (!provider.Enumerate(schema, objects)) return -1;
  Instances = static_cast<int>(objects.size());
  if (objects.empty()) return 0;

  const std::size_t columnCount = plan.columns.size();
  std::string text;
  for (std::size_t n = 1; n <= objects.size(); ++n) {
    const wmi::WmiInstance& object = objects[n - 1];
    if (n == 1) {
      Results.assign(objects.size() + 1, std::vector<std::string>(columnCount + 1));
      Results[0][0] = "Instance";
    }
    Results[n][0] = std::to_string(n);
    if (object.size() != schema.Properties.size()) return -1;
    for (std::size_t j = 1; j <= columnCount; ++j) {
      const auto index = static_cast<std::size_t>(plan.columns[j - 1]);
      const wmi::WmiPropertySchema& property = schema.Properties[index];
      if (n == 1) Results[0][j] = std::string(property.Name);
      const wmi::WmiValue& value = object[index];
      if (!value.IsNull && value.IsArray != property.IsArray) return -1;
      if (!wmi::WmiValueText(value, property.Type, text)) return -1;
      Results[n][j] = std::move(text);
    }
  }
  return static_cast<int>(columnCount);
}

}  // namespace

int RunWmiQuery(const std::string& Computer, const std::string& Namespace, const std::string& User,
                const std::string& Password, const std::string& QueryOrClass, T2DimStrArray& Results,
                int& Instances) {
  Results.clear();
  Instances = 0;
  try {
    // Only this computer is served, in its CIMV2 namespace, with the caller's own
    // credentials: WMI itself refuses a user name on a local connection.
    if (!IsLocalComputer(Computer) || !IsCimv2Namespace(Namespace)) return -1;
    if (!User.empty() || !Password.empty()) return -1;
    const std::shared_ptr<wmi::WmiProvider> provider = wmi::CurrentWmiProvider();
    if (!provider) return -1;
    QueryPlan plan;
    if (!PlanQuery(QueryOrClass, plan)) return -1;
    return RunPlannedQuery(plan, *provider, Results, Instances);
  } catch (...) {
    // A provider's error ends the query like a failed enumeration; it never escapes.
    return -1;
  }
}

namespace {

// The column of a header name in row 0, -1 when there is none.
int ColumnOf(const T2DimStrArray& table, std::string_view name) {
  const std::vector<std::string>& header = table.front();
  for (std::size_t j = 1; j < header.size(); ++j) {
    if (header[j] == name) return static_cast<int>(j);
  }
  return -1;
}

// A whole number within T's range, else nothing, with the reason in LeftOut.
template <typename T>
std::optional<T> WholeNumber(const std::string& text, const char* column, std::vector<std::string>* LeftOut) {
  const std::optional<std::int64_t> value = ParseSignedDigits(text);
  if (!value || *value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max()) {
    if (LeftOut) {
      LeftOut->push_back(std::string("the system memory array's ") + column + " (\"" + text + "\" is not " +
                         (value ? "a number in range" : "a whole number") + ")");
    }
    return std::nullopt;
  }
  return static_cast<T>(*value);
}

}  // namespace

void GetPhysicalMemoryArrayInfo(int& MemoryDevices, std::int64_t& MaxCapacity, std::vector<std::string>* LeftOut) {
  T2DimStrArray table;
  int instances = 0;
  const int properties =
      RunWmiQuery(".", "root\\CIMV2", "", "", "Win32_PhysicalMemoryArray", table, instances);
  if (properties <= 0 || instances <= 0 || table.empty()) return;
  const int useColumn = ColumnOf(table, "Use");
  if (useColumn < 0) return;
  const int devicesColumn = ColumnOf(table, "MemoryDevices");
  const int capacityColumn = ColumnOf(table, "MaxCapacity");
  for (std::size_t row = 1; row < table.size(); ++row) {
    const std::vector<std::string>& cells = table[row];
    if (cells[static_cast<std::size_t>(useColumn)] != "3") continue;  // 3: system memory
    if (devicesColumn < 0 || capacityColumn < 0) {
      throw std::runtime_error("Win32_PhysicalMemoryArray has no MemoryDevices or MaxCapacity");
    }
    // One firmware value that cannot be read costs that value, not the inventory.
    if (const auto devices = WholeNumber<int>(cells[static_cast<std::size_t>(devicesColumn)], "MemoryDevices", LeftOut)) {
      MemoryDevices = *devices;
    }
    if (const auto capacity =
            WholeNumber<std::int64_t>(cells[static_cast<std::size_t>(capacityColumn)], "MaxCapacity", LeftOut)) {
      MaxCapacity = *capacity;
    }
  }
}

}  // namespace tallyvane
