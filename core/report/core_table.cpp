/*
 * Renders a category's table by dispatching on its key. An unknown key gets only the header.
 * Software, updates and drivers are built from ReportInventorySource's lists. Every other category
 * reads its result table, where row 0 holds property names and rows 1 to InstanceCount hold
 * instances. Fields are lower-cased once and matched against those names without regard to case.
 */
#include "core/report/core_table.h"

#include "core/report/report_inventory.h"
#include "core/report/report_snapshot.h"
#include "foundation/categories.h"
#include "foundation/classes/property_table.h"
#include "foundation/text.h"
#include "foundation/text_rules.h"

namespace tallyvane {

namespace {

// Row numbers from 1 alternate odd, even, odd; a row numbered 0 gets row_even.
const char* RowClass(long rowNumber) { return rowNumber % 2 != 0 ? "<tr class=row_odd>" : "<tr class=row_even>"; }

// Adds no escaping; callers pass text that is already escaped.
std::string Cell(const std::string& value) { return "<td>" + value + "</td>"; }

// The value of one result-table cell as reports show it, escaped for the page. Throws when the table is
// smaller than its counts say.
std::string FormatValue(int category, const T2DimStrArray& table, int row, int column) {
  // Row 0 holds the property names. .at throws std::out_of_range when the row or column lies
  // beyond the table.
  const std::string& property = table.at(0).at(static_cast<std::size_t>(column));
  const std::string& value = table.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
  return DecodeForReportAsHtml(CategoryDefinitions[static_cast<std::size_t>(category)].RecordType, property, value);
}

// The cells of instance Row of a WMI category: for each field in order, one cell per
// column whose property name equals the field without regard to case.
std::string WmiCells(int category, int row, const std::vector<std::string>& lowerFields) {
  const TCategoryState& state = ReportCategories()[category];
  const T2DimStrArray& table = state.Results;
  // Only the operating-system table turns a failing cell into an empty one. In any other category
  // the exception leaves the row and reaches RenderCoreTable's caller.
  const bool cellFailureIsEmptyCell = category == ciOperatingSystem;
  std::string cells;
  // Fields are the outer loop, so cells follow the field order. A field that matches no column
  // adds no cell, and one that matches two columns adds two.
  for (const std::string& field : lowerFields) {
    for (int column = 1; column <= state.PropertyCount; ++column) {
      if (!cellFailureIsEmptyCell) {
        if (ToLowerAscii(table.at(0).at(static_cast<std::size_t>(column))) == field) {
          cells += Cell(FormatValue(category, table, row, column));
        }
        continue;
      }
      try {
        if (ToLowerAscii(table.at(0).at(static_cast<std::size_t>(column))) == field) {
          cells += Cell(FormatValue(category, table, row, column));
        }
      } catch (...) {
        cells += "<td></td>";
      }
    }
  }
  return cells;
}

// The column whose property name is exactly Name; 0 when there is none.
int ColumnNamed(const TCategoryState& state, const char* name) {
  for (int column = 1; column <= state.PropertyCount; ++column) {
    if (state.Results.at(0).at(static_cast<std::size_t>(column)) == name) return column;
  }
  return 0;
}

std::string WmiRows(int category, const std::vector<std::string>& lowerFields) {
  const TCategoryState& state = ReportCategories()[category];
  // Logical disks list only fixed hard disks (media type 12), network adapters only
  // those with a connection status; both number the rows they write from 1.
  int filterColumn = 0;
  const bool diskFilter = category == ciLogicalDisk;
  const bool adapterFilter = category == ciNetworkAdapter;
  if (state.InstanceCount > 0) {
    if (diskFilter) filterColumn = ColumnNamed(state, "MediaType");
    if (adapterFilter) filterColumn = ColumnNamed(state, "NetConnectionStatus");
  }
  std::string rows;
  long written = 0;
  for (int row = 1; row <= state.InstanceCount; ++row) {
    if (diskFilter || adapterFilter) {
      // When the filter column is absent, no row of a disk or adapter table is written.
      if (filterColumn == 0) continue;
      const std::string& value = state.Results.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(filterColumn));
      if (diskFilter && value != "12") continue;
      if (adapterFilter && value == "NULL") continue;
      // Counts only the rows that are kept. With MediaType 12, 11, 12 in rows 1 to 3, rows 1 and 3
      // are written as numbers 1 and 2, so they are odd then even.
      ++written;
    } else {
      written = row;
    }
    rows += RowClass(written);
    rows += WmiCells(category, row, lowerFields);
    rows += "</tr>";
  }
  return rows;
}

std::string RegistryRows(bool updates, const std::vector<std::string>& lowerFields) {
  bool withName = false;
  bool withVersion = false;
  bool withPublisher = false;
  for (const std::string& field : lowerFields) {
    withName = withName || field == "displayname";
    withVersion = withVersion || field == "displayversion";
    withPublisher = withPublisher || field == "publisher";
  }
  std::string rows;
  long written = 0;
  // Reads the uninstall entries anew on each call. An entry classified as a kind other than the
  // one asked for is skipped.
  for (const TUninstallEntry& entry : ReportInventorySource().ReadUninstallEntries()) {
    const UninstallEntryKind kind = ClassifyUninstallEntry(entry.DisplayName, entry.Publisher, entry.ReleaseType);
    if (kind != (updates ? UninstallEntryKind::Update : UninstallEntryKind::Software)) continue;
    rows += RowClass(++written);
    // Cells come in this fixed order and only for these three fields, whatever the order of
    // Fields. Any other field gets a header cell but no data cell.
    if (withName) rows += Cell(EscapeHtml(entry.DisplayName));
    if (withVersion) rows += Cell(EscapeHtml(entry.DisplayVersion));
    if (withPublisher) rows += Cell(EscapeHtml(entry.Publisher));
    rows += "</tr>";
  }
  return rows;
}

std::string DriverRows() {
  std::string rows;
  long position = 0;
  for (const std::string& name : ReportInventorySource().ReadDriverNames()) {
    // Numbering starts from 0, so the first driver row is row_even. The fields are ignored, and
    // each row has the single name cell.
    rows += RowClass(position++);
    rows += Cell(EscapeHtml(name));
    rows += "</tr>";
  }
  return rows;
}

}  // namespace

std::string RenderCoreTable(const std::string& Key, const std::vector<std::string>& Fields) {
  std::vector<std::string> lowerFields;
  lowerFields.reserve(Fields.size());
  for (const std::string& field : Fields) lowerFields.push_back(ToLowerAscii(field));

  std::string table = "<fieldset><legend>" + Key + "</legend><table>";
  table += "<tr class=\"fieldheader\">";
  for (const std::string& field : Fields) table += Cell(field);
  table += "</tr>";

  // When the key is unknown (-1), the table keeps only its header row.
  const int category = ReportCategories().FindByKey(Key);
  switch (category) {
    case -1:
      break;
    case ciSoftware:
      table += RegistryRows(false, lowerFields);
      break;
    case ciPack:
      table += RegistryRows(true, lowerFields);
      break;
    case ciDriver:
      table += DriverRows();
      break;
    default:
      table += WmiRows(category, lowerFields);
      break;
  }
  table += "</table></fieldset>";
  return table;
}

std::string ResolveCategoryValue(const std::string& Key, const std::string& Property) {
  try {
    const int category = ReportCategories().FindByKey(Key);
    if (category < 0 || category == ciSoftware || category == ciPack || category == ciDriver) return {};
    const TCategoryState& state = ReportCategories()[category];
    const std::string property = ToLowerAscii(Property);
    std::string result;
    for (int column = 1; column <= state.PropertyCount; ++column) {
      // The loop goes on after a match, so when several columns match, the last one gives the
      // value. With no instances, nothing matches.
      if (state.InstanceCount > 0 &&
          ToLowerAscii(state.Results.at(0).at(static_cast<std::size_t>(column))) == property) {
        result = FormatValue(category, state.Results, 1, column);
      }
    }
    return result;
  } catch (...) {
    return {};
  }
}

}  // namespace tallyvane
