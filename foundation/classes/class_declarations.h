// The classes the system knows, each declared once: its name, the category that shows
// it (where one does), and its columns in the order WMI lists them, each with its CIM
// type, array flag, decoder and whether the report designer's field chooser offers it.
//
// Everything else is read from here: the WMI class schemas (platform/wmi), the property
// decoder table and its three callers (property_table.h), the field chooser lists. A new
// class is one ClassDeclaration (plus a collector that fills it); the cross-table test
// (tests/classes/class_declarations_test.cpp) names anything a new declaration leaves out.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "foundation/categories.h"
#include "foundation/decoders/decoders.h"

namespace tallyvane {

// CIM type numbers as WMI reports them.
enum class CimType : int {
  SInt16 = 2, SInt32 = 3, Real32 = 4, Real64 = 5, String = 8, Boolean = 11, Object = 13,
  SInt8 = 16, UInt8 = 17, UInt16 = 18, UInt32 = 19, SInt64 = 20, UInt64 = 21,
  DateTime = 101, Reference = 102, Char16 = 103,
};

// Which callers apply a decoder (bit set).
enum DecoderCallers : unsigned {
  ReportsCaller = 1u << 0,
  WindowViewsCaller = 1u << 1,
  DetailMemoCaller = 1u << 2,
};

// The decoder of a column, if any. A formatter or single-value decoder serves the reports
// and the window views; a list decoder the reports and the detail memo, or the detail memo
// alone.
struct DecoderBinding {
  SingleValueDecoder Single = nullptr;
  ListDecoder List = nullptr;
  unsigned Callers = 0;  // DecoderCallers bits; 0 for a column without a decoder
  constexpr bool IsBound() const { return Callers != 0; }
};

// A column's CIM type and array flag, written as one word in the declarations.
struct ColumnType {
  CimType Cim;
  bool IsArray;
};

enum class FieldChooserUse { Listed, NotListed };

// One property of a class. The member names are those of the WMI schema that reads them.
struct ColumnDeclaration {
  std::string_view Name;
  CimType Type;
  bool IsArray;
  DecoderBinding Decoder;
  bool InFieldChooser;

  constexpr ColumnDeclaration(std::string_view name, ColumnType type, DecoderBinding decoder = {},
                              FieldChooserUse use = FieldChooserUse::Listed)
      : Name(name), Type(type.Cim), IsArray(type.IsArray), Decoder(decoder),
        InFieldChooser(use == FieldChooserUse::Listed) {}
  constexpr ColumnDeclaration(std::string_view name, ColumnType type, FieldChooserUse use)
      : ColumnDeclaration(name, type, {}, use) {}
};

inline constexpr int NoCategory = -1;

struct ClassDeclaration {
  std::string_view ClassName;
  int Category;                                   // position in the category table, or NoCategory
  std::span<const ColumnDeclaration> Properties;  // in the order WMI lists them
  FieldChooserUse FieldChooser;                   // whether the report designer offers the category

  // Position of a property (exact name), -1 when the class has none of that name.
  int IndexOf(std::string_view name) const;
  // A class that the WMI layer serves: one of a WMI category, or one without a category.
  // The registry categories' classes only name the values of their uninstall entries.
  bool IsWmiClass() const;
};

// Every class: those of the categories in table order, then those without a category.
std::span<const ClassDeclaration> AllClassDeclarations();
// The class of that name, compared without regard to case as WMI does; nullptr when none.
const ClassDeclaration* FindClassDeclaration(std::string_view className);
// The class a category shows; nullptr for a category without one (Drivers) or a position
// outside the table.
const ClassDeclaration* ClassOfCategory(int category);

// The field names the report designer's field chooser lists for a category, in column
// order; empty for a category it does not offer.
std::vector<std::string_view> FieldChooserFields(int category);

}  // namespace tallyvane
