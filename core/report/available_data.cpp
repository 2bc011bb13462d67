/*
 * Builds the Available data list and its insert snippets by scanning ReportLabelVariables and the
 * category table in place. AvailableDataSnippet maps an item back to its category through
 * CategoryOfCaption and builds category text with CoreTableSnippet.
 */
#include "core/report/available_data.h"

#include <cstddef>

#include "core/report/report_labels.h"
#include "foundation/categories.h"
#include "foundation/classes/class_declarations.h"

namespace tallyvane {

namespace {

// Indexes the table without a bounds check; every caller here passes 0 to CategoryCount - 1.
const CategoryDefinition& Definition(int category) { return CategoryDefinitions[static_cast<std::size_t>(category)]; }

void AddVariablesOf(int category, std::vector<std::string>& items) {
  for (const TReportLabelVariable& variable : ReportLabelVariables) {
    if (variable.Category == category) items.emplace_back(variable.Item);
  }
}

}  // namespace

std::vector<std::string> AvailableDataItems() {
  std::vector<std::string> items;
  AddVariablesOf(-1, items);
  for (int category = 0; category < CategoryCount; ++category) {
    AddVariablesOf(category, items);
    items.emplace_back(Definition(category).Caption);
  }
  return items;
}

std::optional<std::string> AvailableDataSnippet(std::string_view item) {
  for (const TReportLabelVariable& variable : ReportLabelVariables) {
    // Variables are matched before captions, so an item equal to both a variable and a caption
    // inserts the variable tag.
    if (item == variable.Item) return ReportVariableTag(variable);
  }
  const int category = CategoryOfCaption(item);
  if (category >= 0 && FieldChooserFields(category).empty()) return CoreTableSnippet(Definition(category).Key, {"Name"});
  return std::nullopt;
}

int CategoryOfCaption(std::string_view caption) {
  for (int category = 0; category < CategoryCount; ++category) {
    if (caption == Definition(category).Caption) return category;
  }
  return -1;
}

std::string CoreTableSnippet(std::string_view key, const std::vector<std::string_view>& fields) {
  // The key and field names go in unescaped, so they must not contain quotes or markup.
  std::string snippet = "<core.table name=\"";
  snippet += key;
  snippet += "\">";
  for (std::string_view field : fields) {
    snippet += "<fields name=\"";
    snippet += field;
    snippet += "\" />";
  }
  snippet += "</core.table>";
  return snippet;
}

}  // namespace tallyvane
