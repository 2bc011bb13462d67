// The table from WMI class and property to decoder, read from the decoder bindings of the
// class declarations (class_declarations.h), and the three ways the system applies it. Callers
// ask here instead of repeating the rules:
//
//  - reports (category tables and single values of report pages): DecodeForReport;
//  - window views (category loaders and detail views): DecodeForView;
//  - the detail memo beside a hardware detail list: FindMemoDecoder / DecodeForMemo.
//
// Classes are named as WMI names them ("Win32_Processor"). A property that the table does
// not name, and every property of Win32_Process, Win32_BaseBoard, Win32_Software,
// Win32_Pack and Win32_Driver, is shown as stored by every caller.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/classes/class_declarations.h"
#include "foundation/decoders/decoders.h"

namespace tallyvane {

struct PropertyDecoderEntry {
  std::string_view className;
  std::string_view propertyName;
  std::string_view decoderName;  // as in AllDecoders()
  SingleValueDecoder single;     // formatter or single-value decoder, else nullptr
  ListDecoder list;              // list decoder, else nullptr
  unsigned callers;              // DecoderCallers bits
};

// Every entry, one per bound column: grouped by class in the order of the category table,
// within a class in column order.
std::span<const PropertyDecoderEntry> PropertyDecoderTable();

// Reports: class and property names compared without regard to case. Formatters and
// single-value decoders get the value as stored; list decoders get it with leading and
// trailing blanks and control characters removed, and the style "HTML". The list entries
// AcceleratorCapabilities and PowerManagementCapabilities of Win32_VideoController are not
// applied here. Without a decoder the value comes back unchanged.
std::string DecodeForReport(std::string_view className, std::string_view propertyName,
                            const std::string& value);

// The same value as a piece of an HTML page: the value's own text (the stored value, a
// decoded or formatted text, each list item) is escaped with EscapeHtml, and only the
// "<br>" between the items of a list stays markup. Inventory values are outside input: a
// process or package name holding markup must show as text, never become an element.
std::string DecodeForReportAsHtml(std::string_view className, std::string_view propertyName,
                                  const std::string& value);

// Window views: names compared exactly. Only formatters and single-value decoders apply;
// a property that the table gives to a list decoder is shown as stored. (Win32_Processor,
// Win32_CacheMemory and Win32_DiskDrive give PowerManagementCapabilities to the
// single-value DecodePowerManagementCapabilities, so only a one-code value is decoded.)
std::string DecodeForView(std::string_view className, std::string_view propertyName,
                          const std::string& value);

// Detail memo: the list decoder of a property (names compared exactly), nullptr when the
// property has none. The caller passes the trimmed value and the style "Memo".
using MemoDecoder = ListDecoder;
MemoDecoder FindMemoDecoder(std::string_view className, std::string_view propertyName);

// The whole detail-memo step: nullopt when the property has no memo decoder (the memo is
// hidden), otherwise the value with leading and trailing blanks and control characters
// removed, decoded with the style "Memo".
std::optional<std::string> DecodeForMemo(std::string_view className,
                                         std::string_view propertyName,
                                         const std::string& value);

// True for the classes whose detail list has a memo beside it: every class of the table
// from Win32_BIOS to Win32_Battery except Win32_Processor and Win32_PhysicalMemory.
bool HasDetailMemo(std::string_view className);

}  // namespace tallyvane
