// A small pull scanner for template text: it cuts the text into XML parts (declarations,
// comments, tags, text) without requiring well-formed XML. Tags need not be closed or
// nested and there is no root element; the report renderer gives the parts meaning.
//
// The scanner never reads past its own copy of the input. Malformed input (a "<" whose
// tag never ends, an attribute without "=" or quotes, an "&" that starts no reference)
// ends the scan at that point: Scan() returns false and Failed() tells the two endings
// apart. Everything delivered before that stays valid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallyvane::xmlscan {

enum class TPartType {
  None,       // before the first Scan() and after the last
  XmlDecl,    // "<?xml" followed by a blank, tab, CR or LF, up to "?>"
  PI,         // any other "<?" ... "?>"
  Comment,    // "<!--" ... "-->"
  DocType,    // "<!DOCTYPE" ... ">" (and any other "<!" declaration)
  CData,      // "<![CDATA[" ... "]]>"; content reported unchanged
  StartTag,   // "<name attr='v'>"
  EmptyTag,   // "<name attr='v'/>"
  EndTag,     // "</name>"
  Content,    // text up to the next "<"
};

struct TAttribute {
  std::string Name;
  std::string Value;  // references replaced, tab/CR/LF as blanks
};

class TXmlParser {
 public:
  // Takes a copy of Buffer up to (not including) its first NUL byte, as a C string would.
  void LoadFromBuffer(std::string_view Buffer);
  // Back to the start of the loaded text; the part becomes None.
  void StartScan();
  // Moves to the next part. False when none is left: at the end, or at malformed input.
  bool Scan();

  // With normalisation on, text content is trimmed of surrounding white space and a part
  // made only of white space is skipped. On by default, as in the usual scanners.
  bool Normalize = true;

  TPartType CurPartType() const { return partType_; }
  // Tag name for tags, target for processing instructions; empty otherwise.
  const std::string& CurName() const { return name_; }
  // Text of a content part or CDATA section; the inner text of comments and declarations.
  const std::string& CurContent() const { return content_; }
  // Attributes of a start or empty-element tag, in document order.
  const std::vector<TAttribute>& CurAttr() const { return attributes_; }

  // True when the scan ended at malformed input rather than at the end of the text.
  bool Failed() const { return failed_; }
  // Offset of the first character of the current part (or of the malformed one).
  std::size_t CurStart() const { return partStart_; }

 private:
  bool Fail();
  bool ScanTag();
  bool ScanEndTag();
  bool ScanMarkup();  // "<!" and "<?" forms
  // A comment or CDATA section: its body runs from bodyStart to the terminator, which ends the part.
  bool ScanEnclosed(std::size_t bodyStart, std::string_view terminator, TPartType type);
  bool ScanContent();
  bool ScanName(std::string& out);
  bool ScanAttributeValue(std::string& out);
  void SkipWhite();

  std::string text_;
  std::size_t pos_ = 0;
  std::size_t partStart_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  TPartType partType_ = TPartType::None;
  std::string name_;
  std::string content_;
  std::vector<TAttribute> attributes_;
};

// Replaces the five predefined entity references and numeric character references of
// Text (numeric ones written as UTF-8). Other named references ("&nbsp;") are kept as
// written. False for an "&" that starts no well-formed reference, or a numeric
// reference to no valid character; Out then holds what was decoded before it.
bool ReplaceReferences(std::string_view Text, std::string& Out);

}  // namespace tallyvane::xmlscan
