// The class schemas: the WMI classes of the class declarations, which hold every class
// the system queries with its properties in the order WMI lists them and the CIM type and
// array flag of each. The registry categories' classes are not WMI classes and stay out.
#include <vector>

#include "foundation/text.h"
#include "platform/wmi/wmi.h"

namespace tallyvane::wmi {
namespace {

const std::vector<const WmiClassSchema*>& WmiClasses() {
  static const std::vector<const WmiClassSchema*> classes = [] {
    std::vector<const WmiClassSchema*> out;
    for (const ClassDeclaration& decl : AllClassDeclarations()) {
      if (decl.IsWmiClass()) out.push_back(&decl);
    }
    return out;
  }();
  return classes;
}

}  // namespace

const WmiClassSchema* FindWmiClassSchema(std::string_view className) {
  for (const WmiClassSchema* schema : WmiClasses()) {
    if (EqualsIgnoringCase(schema->ClassName, className)) return schema;
  }
  return nullptr;
}

std::span<const WmiClassSchema* const> AllWmiClassSchemas() { return WmiClasses(); }

}  // namespace tallyvane::wmi
