// A provider that replays a recorded inventory file (XML) instead of reading the machine.
//
// The file (UTF-8) records, for each class it knows, every instance with its property
// values:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <wmi-snapshot computer="DESKTOP-4TQ7" recorded="2024-05-13T09:12:44">
//     <class name="Win32_BIOS">
//       <instance>
//         <property name="Manufacturer">Dell Inc.</property>
//         <property name="BIOSVersion"><item>DELL   - 1072009</item><item>1.18.0</item></property>
//         <property name="SerialNumber" null="true"/>
//       </instance>
//     </class>
//     <class name="Win32_TapeDrive"/>
//   </wmi-snapshot>
//
// - The root element is "wmi-snapshot"; its attributes are for people and are not read.
// - "class": one per recorded class, named as the system knows it (letter case is free).
//   A class with no "instance" element has no instances (the query gives 0); a class
//   that is not recorded at all cannot be enumerated (the query fails with -1, as a
//   class without a source does on the machine).
// - "instance": one per object, in the order the queries return them.
// - "property": at most once per instance, named as in the class schema. A property that
//   is left out, or carries null="true" (and no content), is null. A scalar's value is
//   the element's text, kept exactly (blanks, tabs, and CR LF written as "&#13;&#10;",
//   since XML reading turns a bare CR LF into LF). An array property holds one "item"
//   element per element, in index order; an array property without items is an empty
//   array.
// - Values are checked against the property's CIM type: integers are whole decimal
//   numbers within the type's range, uint64 a whole unsigned decimal, reals decimal
//   numbers, Booleans "true" or "false"; strings, datetimes (the CIM form
//   "20240513091244.500000+120" as recorded), references, char16 and objects are texts.
//
// A missing, unreadable or malformed file (including an unknown class or property, a
// repeated class or property, or a value that does not fit its type) is rejected as a
// whole: every query then fails with -1, and the reason is logged once, at the first
// query. Nothing about a bad file ever ends the program.
#pragma once

#include <memory>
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

  // True when the file was read and checked without fault.
  bool IsUsable() const;
  // Why the file cannot be used; empty when it can.
  const std::string& FailureReason() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyvane::wmi
