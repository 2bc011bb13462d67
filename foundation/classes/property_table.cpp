#include "foundation/classes/property_table.h"

#include <vector>

#include "foundation/text.h"

namespace tallyvane {

namespace {

// The name AllDecoders() gives a decoder function; empty for one it does not list.
std::string_view DecoderName(const DecoderBinding& binding) {
  for (const DecoderInfo& info : AllDecoders()) {
    if (binding.Single != nullptr && info.single == binding.Single) return info.name;
    if (binding.List != nullptr && info.list == binding.List) return info.name;
  }
  return {};
}

std::vector<PropertyDecoderEntry> CollectEntries() {
  std::vector<PropertyDecoderEntry> entries;
  for (const ClassDeclaration& decl : AllClassDeclarations()) {
    for (const ColumnDeclaration& column : decl.Properties) {
      const DecoderBinding& binding = column.Decoder;
      if (!binding.IsBound()) continue;
      entries.push_back({decl.ClassName, column.Name, DecoderName(binding), binding.Single,
                         binding.List, binding.Callers});
    }
  }
  return entries;
}

const std::vector<PropertyDecoderEntry>& Entries() {
  static const std::vector<PropertyDecoderEntry> entries = CollectEntries();
  return entries;
}

enum class NameMatch { Exact, IgnoringCase };

bool NamesMatch(std::string_view a, std::string_view b, NameMatch how) {
  return how == NameMatch::Exact ? a == b : EqualsIgnoringCase(a, b);
}

// The entry a caller applies: the first one for the class and property whose callers
// include the given one.
const PropertyDecoderEntry* FindEntry(std::string_view className, std::string_view propertyName,
                                      unsigned caller, NameMatch how) {
  for (const PropertyDecoderEntry& entry : Entries()) {
    if ((entry.callers & caller) == 0) continue;
    if (NamesMatch(entry.propertyName, propertyName, how) &&
        NamesMatch(entry.className, className, how)) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const PropertyDecoderEntry> PropertyDecoderTable() { return Entries(); }

std::string DecodeForReport(std::string_view className, std::string_view propertyName,
                            const std::string& value) {
  const PropertyDecoderEntry* entry =
      FindEntry(className, propertyName, ReportsCaller, NameMatch::IgnoringCase);
  if (entry == nullptr) return value;
  if (entry->list != nullptr) return entry->list(TrimBlanksAndControls(value), "HTML");
  return entry->single(value);
}

std::string DecodeForReportAsHtml(std::string_view className, std::string_view propertyName,
                                  const std::string& value) {
  const PropertyDecoderEntry* entry =
      FindEntry(className, propertyName, ReportsCaller, NameMatch::IgnoringCase);
  if (entry == nullptr) return EscapeHtml(value);
  if (entry->list == nullptr) return EscapeHtml(entry->single(value));
  // The decoder joins its items with the separator; each piece between two separators is
  // text of the value and is escaped, the separators stay line breaks.
  const std::string_view separator = ListSeparator("HTML");
  const std::string decoded = entry->list(TrimBlanksAndControls(value), "HTML");
  std::string html;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = decoded.find(separator, start);
    html += EscapeHtml(std::string_view(decoded).substr(start, end - start));
    if (end == std::string::npos) break;
    html += separator;
    start = end + separator.size();
  }
  return html;
}

std::string DecodeForView(std::string_view className, std::string_view propertyName,
                          const std::string& value) {
  const PropertyDecoderEntry* entry =
      FindEntry(className, propertyName, WindowViewsCaller, NameMatch::Exact);
  if (entry == nullptr || entry->single == nullptr) return value;
  return entry->single(value);
}

MemoDecoder FindMemoDecoder(std::string_view className, std::string_view propertyName) {
  const PropertyDecoderEntry* entry =
      FindEntry(className, propertyName, DetailMemoCaller, NameMatch::Exact);
  return entry == nullptr ? nullptr : entry->list;
}

std::optional<std::string> DecodeForMemo(std::string_view className,
                                         std::string_view propertyName,
                                         const std::string& value) {
  const MemoDecoder decoder = FindMemoDecoder(className, propertyName);
  if (decoder == nullptr) return std::nullopt;
  return decoder(TrimBlanksAndControls(value), "Memo");
}

bool HasDetailMemo(std::string_view className) {
  for (const PropertyDecoderEntry& entry : Entries()) {
    if ((entry.callers & DetailMemoCaller) != 0 && entry.className == className) return true;
  }
  return false;
}

}  // namespace tallyvane
