// The class declarations against the tables that read them: the category table, the WMI
// schemas, the decoders and the property decoder table. Each rule is checked for every
// class and column, and a failure names the class and the column, so a new declaration
// that leaves something out is told what.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "foundation/categories.h"
#include "foundation/classes/class_declarations.h"
#include "foundation/classes/property_table.h"
#include "foundation/decoders/decoders.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "platform/wmi/wmi.h"

namespace tallyvane {
namespace {

std::string Where(const ClassDeclaration& decl, const ColumnDeclaration& column) {
  return std::string(decl.ClassName) + "." + std::string(column.Name);
}

bool IsIntegerType(CimType type) {
  switch (type) {
    case CimType::SInt8: case CimType::UInt8: case CimType::SInt16: case CimType::UInt16:
    case CimType::SInt32: case CimType::UInt32: case CimType::SInt64: case CimType::UInt64:
      return true;
    default:
      return false;
  }
}

// The AllDecoders() entry of a column's decoder; nullptr when the list does not hold it.
const DecoderInfo* InfoOf(const DecoderBinding& binding) {
  for (const DecoderInfo& info : AllDecoders()) {
    if (binding.Single != nullptr && info.single == binding.Single) return &info;
    if (binding.List != nullptr && info.list == binding.List) return &info;
  }
  return nullptr;
}

// A code as an integer column's value text reads: the canonical decimal of a number.
bool IsNumberText(std::string_view code) {
  const auto value = ParseSignedDigits(code);
  return value && std::to_string(*value) == code;
}

// A list decoder reads the same code table, so a one-code value decodes as the list would.
bool HasListTwin(const DecoderInfo& single) {
  for (const DecoderInfo& info : AllDecoders()) {
    if (info.shape == DecoderShape::List && info.codes.data() == single.codes.data() &&
        info.codes.size() == single.codes.size()) {
      return true;
    }
  }
  return false;
}

int DeclarationsOfCategory(int category) {
  int count = 0;
  for (const ClassDeclaration& decl : AllClassDeclarations()) count += decl.Category == category;
  return count;
}

TEST(ClassDeclarations, EveryCategoryWithATableHasExactlyOneClass) {
  for (int i = 0; i < CategoryCount; ++i) {
    const CategoryDefinition& category = CategoryDefinitions[static_cast<std::size_t>(i)];
    SCOPED_TRACE(std::string("category ") + category.Caption + " (" + category.RecordType + ")");
    if (!category.HasResultTable()) {
      EXPECT_EQ(DeclarationsOfCategory(i), 0) << "the driver list has no class";
      EXPECT_EQ(ClassOfCategory(i), nullptr);
      continue;
    }
    ASSERT_EQ(DeclarationsOfCategory(i), 1) << "declare exactly one ClassDeclaration for this category";
    const ClassDeclaration* decl = ClassOfCategory(i);
    ASSERT_NE(decl, nullptr);
    EXPECT_EQ(decl->ClassName, category.RecordType)
        << "the category's record type names another class than its ClassDeclaration";
    EXPECT_EQ(FindClassDeclaration(category.RecordType), decl);
    const wmi::WmiClassSchema* schema = wmi::FindWmiClassSchema(category.RecordType);
    if (category.source == CategorySource::Wmi) {
      EXPECT_EQ(schema, decl) << "a WMI category's class has no WMI schema";
      EXPECT_FALSE(decl->Properties.empty()) << "a WMI class without columns";
    } else {
      EXPECT_EQ(schema, nullptr) << "a registry category's class is not a WMI class";
    }
  }
}

TEST(ClassDeclarations, EveryClassIsNamedByItsCategoryOrServedByWmiAlone) {
  std::set<std::string> names;
  for (const ClassDeclaration& decl : AllClassDeclarations()) {
    SCOPED_TRACE(std::string(decl.ClassName));
    EXPECT_TRUE(names.insert(ToLowerAscii(decl.ClassName)).second) << "class declared twice";
    EXPECT_TRUE(decl.ClassName.starts_with("Win32_"));
    if (decl.Category == NoCategory) {
      EXPECT_TRUE(decl.IsWmiClass());
      EXPECT_EQ(TCategoryTable::FindByRecordType(decl.ClassName), -1)
          << "a category shows this class, but its ClassDeclaration names no category";
    } else {
      ASSERT_GE(decl.Category, 0);
      ASSERT_LT(decl.Category, CategoryCount);
      EXPECT_EQ(CategoryDefinitions[static_cast<std::size_t>(decl.Category)].RecordType, decl.ClassName)
          << "the ClassDeclaration's category does not name it as its record type";
    }
    EXPECT_EQ(wmi::FindWmiClassSchema(decl.ClassName), decl.IsWmiClass() ? &decl : nullptr);
    EXPECT_EQ(FindClassDeclaration(ToUpperAscii(decl.ClassName)), &decl);
  }
}

TEST(ClassDeclarations, WmiSchemasAreTheWmiClassesInDeclarationOrder) {
  std::vector<const ClassDeclaration*> expected;
  for (const ClassDeclaration& decl : AllClassDeclarations()) {
    if (decl.IsWmiClass()) expected.push_back(&decl);
  }
  const auto schemas = wmi::AllWmiClassSchemas();
  ASSERT_EQ(schemas.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(schemas[i], expected[i]) << "schema " << i << ": " << schemas[i]->ClassName;
  }
}

TEST(ClassDeclarations, ColumnNamesAreUniqueWithinAClass) {
  // WMI and the reports compare property names without regard to case.
  for (const ClassDeclaration& decl : AllClassDeclarations()) {
    std::map<std::string, std::string_view> seen;
    for (const ColumnDeclaration& column : decl.Properties) {
      EXPECT_FALSE(column.Name.empty()) << decl.ClassName << " has a column without a name";
      const auto [at, inserted] = seen.emplace(ToLowerAscii(column.Name), column.Name);
      EXPECT_TRUE(inserted) << Where(decl, column) << " repeats " << at->second;
    }
  }
}

TEST(ClassDeclarations, EveryDecoderBindingIsWellFormed) {
  for (const ClassDeclaration& decl : AllClassDeclarations()) {
    for (const ColumnDeclaration& column : decl.Properties) {
      const DecoderBinding& binding = column.Decoder;
      if (!binding.IsBound()) {
        EXPECT_EQ(binding.Single, nullptr) << Where(decl, column) << ": a decoder without callers";
        EXPECT_EQ(binding.List, nullptr) << Where(decl, column) << ": a decoder without callers";
        continue;
      }
      const DecoderInfo* info = InfoOf(binding);
      ASSERT_NE(info, nullptr) << Where(decl, column) << ": its decoder is not in AllDecoders()";
      if (info->shape == DecoderShape::List) {
        EXPECT_EQ(binding.Single, nullptr) << Where(decl, column);
        EXPECT_TRUE(binding.Callers == (ReportsCaller | DetailMemoCaller) || binding.Callers == DetailMemoCaller)
            << Where(decl, column) << ": a list decoder serves the reports and the memo, or the memo alone";
      } else {
        EXPECT_EQ(binding.List, nullptr) << Where(decl, column);
        EXPECT_EQ(binding.Callers, ReportsCaller | WindowViewsCaller)
            << Where(decl, column) << ": a single-value decoder serves the reports and the window views";
      }
    }
  }
}

// Each decoder shape fits the values its column holds:
//  - a list decoder splits at "|", so its column is an array (stored "|"-joined);
//  - a formatter takes one value: a datetime formatter a datetime, the others a number;
//  - a single-value decoder compares the whole value with its codes, so its column holds
//    one integer; or one text when its codes are texts no number is written as ("02");
//    or an array whose decoder shares its code table with a list decoder, so that a
//    one-code value decodes as the list would and any other stays as stored.
TEST(ClassDeclarations, EveryDecoderFitsItsColumn) {
  for (const ClassDeclaration& decl : AllClassDeclarations()) {
    for (const ColumnDeclaration& column : decl.Properties) {
      if (!column.Decoder.IsBound()) continue;
      const DecoderInfo* info = InfoOf(column.Decoder);
      if (info == nullptr) continue;  // reported by EveryDecoderBindingIsWellFormed
      const std::string where = Where(decl, column) + " (" + std::string(info->name) + ")";
      switch (info->shape) {
        case DecoderShape::List:
          EXPECT_TRUE(column.IsArray) << where << ": a list decoder on a column that is not an array";
          break;
        case DecoderShape::Formatter:
          EXPECT_FALSE(column.IsArray) << where << ": a formatter on an array column";
          if (info->single == &FormatCimDateTime) {
            EXPECT_EQ(column.Type, CimType::DateTime) << where << ": a datetime formatter on another type";
          } else {
            EXPECT_TRUE(IsIntegerType(column.Type)) << where << ": a number formatter on a column without numbers";
          }
          break;
        case DecoderShape::SingleValue: {
          if (column.IsArray) {
            EXPECT_TRUE(HasListTwin(*info))
                << where << ": a single-value decoder on an array column, without a list decoder of the same codes";
            break;
          }
          if (IsIntegerType(column.Type)) break;
          EXPECT_EQ(column.Type, CimType::String) << where << ": a single-value decoder on a column of this type";
          for (const CodeEntry& code : info->codes) {
            if (!IsNumberText(code.code)) continue;
            ADD_FAILURE() << where << ": a text column decoded by numeric codes such as " << code.code;
            break;
          }
          break;
        }
      }
    }
  }
}

TEST(ClassDeclarations, EveryDecoderIsBoundToSomeColumn) {
  std::set<std::string_view> bound;
  for (const ClassDeclaration& decl : AllClassDeclarations()) {
    for (const ColumnDeclaration& column : decl.Properties) {
      if (const DecoderInfo* info = column.Decoder.IsBound() ? InfoOf(column.Decoder) : nullptr) {
        bound.insert(info->name);
      }
    }
  }
  for (const DecoderInfo& info : AllDecoders()) {
    EXPECT_TRUE(bound.count(info.name)) << info.name << " decodes no column of any class";
  }
}

// The device status codes of the CIM device classes mean the same in every class, so
// a class that has one of these columns decodes it.
TEST(ClassDeclarations, SharedDeviceStatusColumnsAreDecodedWherePresent) {
  const std::map<std::string_view, SingleValueDecoder> shared = {
      {"Availability", &DecodeAvailability},
      {"ConfigManagerErrorCode", &DecodeConfigManagerErrorCode},
      {"StatusInfo", &DecodeStatusInfo},
  };
  for (const ClassDeclaration& decl : AllClassDeclarations()) {
    for (const ColumnDeclaration& column : decl.Properties) {
      const auto found = shared.find(column.Name);
      if (found != shared.end()) {
        EXPECT_EQ(column.Decoder.Single, found->second) << Where(decl, column) << " is not decoded";
      }
      if (column.Name == "PowerManagementCapabilities") {
        EXPECT_TRUE(column.Decoder.IsBound()) << Where(decl, column) << " is not decoded";
      }
    }
  }
}

TEST(ClassDeclarations, PropertyDecoderTableHoldsOneEntryPerBoundColumn) {
  std::size_t boundColumns = 0;
  for (const ClassDeclaration& decl : AllClassDeclarations()) {
    for (const ColumnDeclaration& column : decl.Properties) {
      if (!column.Decoder.IsBound()) continue;
      ++boundColumns;
      const DecoderInfo* info = InfoOf(column.Decoder);
      bool found = false;
      for (const PropertyDecoderEntry& entry : PropertyDecoderTable()) {
        if (entry.className != decl.ClassName || entry.propertyName != column.Name) continue;
        EXPECT_FALSE(found) << Where(decl, column) << " has two entries";
        found = true;
        EXPECT_EQ(entry.single, column.Decoder.Single) << Where(decl, column);
        EXPECT_EQ(entry.list, column.Decoder.List) << Where(decl, column);
        EXPECT_EQ(entry.callers, column.Decoder.Callers) << Where(decl, column);
        if (info != nullptr) {
          EXPECT_EQ(entry.decoderName, info->name) << Where(decl, column);
        }
      }
      EXPECT_TRUE(found) << Where(decl, column) << " has no entry";
    }
  }
  EXPECT_EQ(PropertyDecoderTable().size(), boundColumns);
}

// Win32_CacheMemory carries the documented property set, in WMI's alphabetical order;
// its decoders of Access, Associativity, Availability and CacheType read real columns.
TEST(ClassDeclarations, CacheMemoryHasTheDocumentedPropertySet) {
  const ClassDeclaration* decl = FindClassDeclaration("Win32_CacheMemory");
  ASSERT_NE(decl, nullptr);
  ASSERT_EQ(decl->Properties.size(), 53u);
  for (std::size_t i = 1; i < decl->Properties.size(); ++i) {
    EXPECT_LT(ToLowerAscii(decl->Properties[i - 1].Name), ToLowerAscii(decl->Properties[i].Name));
  }
  const struct {
    const char* name;
    CimType type;
    bool isArray;
    SingleValueDecoder decoder;
  } added[] = {
      {"Access", CimType::UInt16, false, &DecodeAccess},
      {"AdditionalErrorData", CimType::UInt8, true, nullptr},
      {"Associativity", CimType::UInt16, false, &DecodeAssociativity},
      {"Availability", CimType::UInt16, false, &DecodeAvailability},
      {"BlockSize", CimType::UInt64, false, nullptr},
      {"CacheSpeed", CimType::UInt32, false, nullptr},
      {"CacheType", CimType::UInt16, false, &DecodeCacheType},
  };
  for (std::size_t i = 0; i < std::size(added); ++i) {
    SCOPED_TRACE(added[i].name);
    const ColumnDeclaration& column = decl->Properties[i];
    EXPECT_EQ(column.Name, added[i].name);
    EXPECT_EQ(column.Type, added[i].type);
    EXPECT_EQ(column.IsArray, added[i].isArray);
    EXPECT_EQ(column.Decoder.Single, added[i].decoder);
  }
  EXPECT_EQ(decl->Properties[7].Name, "Caption");
  EXPECT_EQ(decl->Properties.back().Name, "WritePolicy");
}

}  // namespace
}  // namespace tallyvane
