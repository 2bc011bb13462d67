// One fuzz input through the scanner and the renderer, with the checks that must hold
// for any text. Shared by the libFuzzer target and the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/report/report_inventory.h"
#include "core/report/report_labels.h"
#include "core/report/report_renderer.h"
#include "foundation/categories.h"
#include "platform/xmlscan/xml_scanner.h"

namespace tallyvane::fuzzing {

class TFuzzLabels final : public TReportLabelSource {
 public:
  std::string LabelCaption(TReportLabel) const override { return "label"; }
};

class TFuzzInventory final : public TReportInventorySource {
 public:
  std::vector<TUninstallEntry> ReadUninstallEntries() const override {
    return {{"Editor", "1.0", "Example", ""}, {"Hotfix 1", "1", "Microsoft Corporation", ""}, {"", "", "", ""}};
  }
  std::vector<std::string> ReadDriverNames() const override { return {"ext4", "nvme"}; }
};

// Result tables with a few instances, the category records, and prepared sources.
inline void PrepareFuzzInventory() {
  static const TFuzzLabels labels;
  static const TFuzzInventory inventory;
  Categories.Reset();
  for (int i = 0; i < CategoryCount; ++i) {
    const CategoryDefinition& definition = CategoryDefinitions[static_cast<std::size_t>(i)];
    Categories[i].Record.Key = definition.Key;
    Categories[i].Record.Caption = definition.Caption;
    if (definition.source != CategorySource::Wmi) continue;
    Categories[i].Results = {{"Instance", "Name", "MediaType", "NetConnectionStatus", "Availability", "Capabilities"},
                             {"1", "first", "12", "2", "3", "3|4"},
                             {"2", "second<br>", "11", "NULL", "NULL", ""}};
    Categories[i].PropertyCount = 5;
    Categories[i].InstanceCount = 2;
  }
  SetReportLabelSource(&labels);
  SetReportInventorySource(&inventory);
}

inline void Check(bool condition) {
  if (!condition) std::abort();
}

inline void FuzzOneTemplate(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = text.find('\0');
  const std::size_t length = nul == std::string::npos ? text.size() : nul;
  for (const bool normalize : {false, true}) {
    xmlscan::TXmlParser parser;
    parser.LoadFromBuffer(text);
    parser.StartScan();
    parser.Normalize = normalize;
    std::size_t parts = 0;
    std::size_t lastStart = 0;
    std::string sources;
    while (parser.Scan()) {
      // Nothing of the text is lost or read twice: without normalisation the parts'
      // sources put together are the text up to its first NUL byte.
      if (!normalize) {
        Check(parser.CurStart() == sources.size());
        sources += parser.CurSource();
      }
      // Every part starts after the one before and inside the text, so the scan ends.
      Check(parts == 0 || parser.CurStart() > lastStart);
      Check(parser.CurStart() < length);
      lastStart = parser.CurStart();
      ++parts;
      const xmlscan::TPartType type = parser.CurPartType();
      if (type == xmlscan::TPartType::StartTag || type == xmlscan::TPartType::EmptyTag ||
          type == xmlscan::TPartType::EndTag) {
        Check(!parser.CurName().empty());
      }
      for (const xmlscan::TAttribute& attribute : parser.CurAttr()) {
        Check(!attribute.Name.empty());
        Check(attribute.Value.find_first_of("\t\r\n") == std::string::npos);
      }
    }
    Check(!parser.Scan());
    Check(normalize || sources == text.substr(0, length));
  }
  // Field lists carry over from table to table, so the page may grow with the square of
  // the template; only a crash, a hang or a sanitizer report is a finding here.
  (void)RenderReportTemplate(text);
}

}  // namespace tallyvane::fuzzing
