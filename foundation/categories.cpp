/*
 * Holds the one process-wide category table and its lookups. Reset clears every state; both
 * finders scan positions in table order and return the first match or -1. FreeResultTables
 * releases the tables of the categories that have one.
 */
#include "foundation/categories.h"

#include <exception>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/user_hooks.h"

namespace tallyvane {

TCategoryTable Categories;

void TCategoryTable::Reset() {
  for (auto& item : items_) item = TCategoryState{};
}

int TCategoryTable::FindByKey(std::string_view key) const {
  for (int i = 0; i < CategoryCount; ++i) {
    if (EqualsIgnoringCase(items_[static_cast<std::size_t>(i)].Record.Key, key)) return i;
  }
  return -1;
}

int TCategoryTable::FindByRecordType(std::string_view recordType) {
  for (int i = 0; i < CategoryCount; ++i) {
    if (recordType == CategoryDefinitions[static_cast<std::size_t>(i)].RecordType) return i;
  }
  return -1;
}

void FreeResultTables() {
  try {
    for (int i = 0; i < CategoryCount; ++i) {
      if (!CategoryDefinitions[static_cast<std::size_t>(i)].HasResultTable()) continue;
      // Swapping with a temporary also releases the table's capacity, which clear would keep.
      T2DimStrArray().swap(Categories[i].Results);
    }
  } catch (const std::exception& e) {
    ShowMessageBox(MessageBoxKind::Error, WithDescription(ErrResultsNotFreed, e.what()));
    LogThroughHook(ErrResultsNotFreed, LogLevelError);
  }
}

}  // namespace tallyvane
