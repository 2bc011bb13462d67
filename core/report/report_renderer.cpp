#include "core/report/report_renderer.h"

#include <utility>

#include "core/report/core_table.h"
#include "core/report/report_labels.h"
#include "foundation/text.h"

namespace tallyvane {

using xmlscan::TAttribute;
using xmlscan::TPartType;
using xmlscan::TXmlParser;

TElementNode::TElementNode(std::string name, const std::vector<TAttribute>* attributes)
    : Name(std::move(name)) {
  if (attributes == nullptr) return;
  Attributes.reserve(attributes->size());
  for (const TAttribute& attribute : *attributes) Attributes.push_back(attribute.Name + "=" + attribute.Value);
}

TElementNode::~TElementNode() = default;

std::string TElementNode::FirstAttributeValue() const {
  if (Attributes.empty()) return {};
  const std::string& entry = Attributes.front();
  const std::size_t equals = entry.find('=');
  return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
}

namespace {

// A copied tag: "<", the name, the attributes from the last to the first, each as a
// blank, its name, "=" and its value in double quotes, then Close. A tag with an
// attribute written the HTML way ("<td nowrap>", "<td width=100>") is not rebuilt but
// copied as its author wrote it: a bare name has no value to quote, and rebuilding it
// would change what the browser reads.
std::string CopyTag(const std::string& name, const std::vector<TAttribute>& attributes, const char* close) {
  std::string tag = "<" + name;
  for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
    tag += ' ';
    tag += it->Name;
    tag += "=\"";
    // The value is written between double quotes, so a double quote inside it (from a
    // single-quoted attribute or "&quot;") is written as its reference; otherwise it
    // would end the value early and break the tag.
    for (char c : it->Value) {
      if (c == '"') {
        tag += "&quot;";
      } else {
        tag += c;
      }
    }
    tag += '"';
  }
  tag += close;
  return tag;
}

bool IsVariableName(const std::string& name) { return name.front() == '%' && name.back() == '%'; }

std::string LabelValue(TReportLabel label) {
  const TReportLabelSource* source = ReportLabelSource();
  return source == nullptr ? std::string() : EscapeHtml(source->LabelCaption(label));
}

}  // namespace

std::string ResolveReportVariable(const std::string& Name) {
  const std::string key = ToLowerAscii(Name);
  for (const TReportLabelVariable& variable : ReportLabelVariables) {
    if (key == variable.Key) return LabelValue(variable.Label);
  }
  const std::size_t dot = key.find('.');
  if (dot != std::string::npos) return ResolveCategoryValue(key.substr(0, dot), key.substr(dot + 1));
  return {};
}

std::string RenderReportTemplate(const std::string& Template) {
  std::string output;
  try {
    std::string tableKey;
    std::vector<std::string> fields;
    TXmlParser parser;
    parser.LoadFromBuffer(Template);
    parser.StartScan();
    parser.Normalize = false;
    while (parser.Scan()) {
      const std::string& name = parser.CurName();
      const std::vector<TAttribute>& attributes = parser.CurAttr();
      switch (parser.CurPartType()) {
        case TPartType::StartTag:
          if (name == "core.table") {
            if (!attributes.empty()) {
              const TElementNode node("", &attributes);
              tableKey = node.FirstAttributeValue();
              fields.clear();
            } else {
              output += "<" + name + ">";
            }
          } else if (IsVariableName(name)) {
            const std::string key = name.size() > 2 ? name.substr(1, name.size() - 2) : std::string();
            output += ResolveReportVariable(key);
          } else if (parser.CurHtmlAttributes()) {
            output += parser.CurSource();
          } else {
            output += CopyTag(name, attributes, ">");
          }
          break;
        case TPartType::EmptyTag:
          if (name == "fields") {
            if (!attributes.empty()) {
              const TElementNode node("", &attributes);
              fields.push_back(node.FirstAttributeValue());
            }
          } else if (parser.CurHtmlAttributes()) {
            output += parser.CurSource();
          } else {
            output += CopyTag(name, attributes, " />");
          }
          break;
        case TPartType::EndTag:
          if (name == "core.table") {
            output += RenderCoreTable(tableKey, fields);
          } else {
            output += "</" + name + ">";
          }
          break;
        case TPartType::Content:
        case TPartType::CData:
          output += parser.CurContent();
          break;
        case TPartType::XmlDecl:
        case TPartType::PI:
        case TPartType::Comment:
        case TPartType::DocType:
        case TPartType::None:
          break;
      }
    }
  } catch (...) {
    // The page ends where the failure happened; the text built so far is the result.
  }
  return output;
}

}  // namespace tallyvane
