// The report template language: HTML text with variable tags ("<%cpu.name%>") that stand
// for single inventory values and table elements ("<core.table name="CPU"><fields
// name="Name" /></core.table>") that stand for a whole category table. The renderer
// turns a template into the body of a report page.
#pragma once

#include <string>
#include <vector>

#include "platform/xmlscan/xml_scanner.h"

namespace tallyvane {

// Holds one table or field tag while the renderer reads it.
class TElementNode {
 public:
  // Attributes may be absent (nullptr): the list then stays empty.
  TElementNode(std::string Name, const std::vector<xmlscan::TAttribute>* Attributes);
  virtual ~TElementNode();
  TElementNode(const TElementNode&) = delete;
  TElementNode& operator=(const TElementNode&) = delete;

  std::string Name;
  // One entry per attribute in document order: its name, "=" and its value.
  std::vector<std::string> Attributes;

  // The value part of the first entry (the text after its first "="); empty when the
  // tag has no attribute.
  std::string FirstAttributeValue() const;
};

// The rendered page body. Text that is not well-formed XML (a lone "&" or "<", a bare or
// unquoted attribute) is copied as written and the rest of the template renders. Never
// fails towards the caller: at a failure (a failing category table) the text built so
// far is the result.
std::string RenderReportTemplate(const std::string& Template);

// The value of one variable key, compared after lower-casing, HTML-escaped (it is an
// inventory value); the empty text for an unknown key. Keys with a "." that are no label go to ResolveCategoryValue.
std::string ResolveReportVariable(const std::string& Name);

}  // namespace tallyvane
