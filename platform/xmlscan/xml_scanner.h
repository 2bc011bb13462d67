// A small pull scanner for template text: it cuts the text into XML parts (declarations,
// comments, tags, text) without requiring well-formed XML. Tags need not be closed or
// nested and there is no root element; the report renderer gives the parts meaning.
//
// Templates are written by hand as HTML, so the scanner takes what a browser takes and
// never gives up on the rest of the text. A "<" that starts no markup ("1 < 2", "< b",
// "<3") and markup that never ends ("<a href='x", "<!-- note") are text, up to the next
// "<" that starts markup. An "&" that starts no known reference ("Tom & Jerry",
// "?a=1&b=2", "&#0;") is text as written. A tag may carry attributes the HTML way: a
// bare name ("<td nowrap>") or an unquoted value ("<td width=100>"). The scanner never
// reads past its own copy of the input, and it reads the text in time linear in its
// length, whatever the text holds.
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
  Content,    // text up to the next "<" that starts markup
};

struct TAttribute {
  std::string Name;
  std::string Value;  // references replaced, tab/CR/LF as blanks; empty for a bare name
};

class TXmlParser {
 public:
  // Takes a copy of Buffer up to (not including) its first NUL byte, as a C string would.
  void LoadFromBuffer(std::string_view Buffer);
  // Back to the start of the loaded text; the part becomes None.
  void StartScan();
  // Moves to the next part. False when none is left.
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
  // True for a start or empty-element tag that has an attribute written the HTML way (a
  // bare name or an unquoted value): such a tag is only whole as its author wrote it.
  bool CurHtmlAttributes() const { return htmlAttributes_; }

  // Offset of the first character of the current part.
  std::size_t CurStart() const { return partStart_; }
  // The current part as it stands in the text, from its first character to its last.
  std::string_view CurSource() const;

 private:
  struct TPart {
    TPartType type = TPartType::None;
    std::string name;
    std::string content;
    std::vector<TAttribute> attributes;
    bool htmlAttributes = false;
    std::size_t end = 0;  // offset after the part's last character
  };

  // Reads the markup that starts with the "<" at `at` into `part`. False when it is no
  // markup (the "<" is then text): not followed by a name, "/", "!" or "?", or not ended.
  bool ReadMarkup(std::size_t at, TPart& part);
  bool ReadTag(std::size_t at, TPart& part);
  bool ReadEndTag(std::size_t at, TPart& part);
  bool ReadDeclaration(std::size_t at, TPart& part);
  // A comment or CDATA section: its body runs from bodyStart to the terminator, which
  // ends the part.
  bool ReadEnclosed(std::size_t bodyStart, std::string_view terminator, std::size_t& noneFrom, TPartType type,
                    TPart& part);
  // Reads a name at `i` up to a blank, tab, CR, LF, "/", ">" or (in an attribute) "=";
  // false when it meets "<" (never inside a tag) or is empty.
  bool ReadName(std::size_t& i, bool attribute, std::string& out) const;
  bool ReadAttributeValue(std::size_t& i, TAttribute& attribute, bool& html);
  void SkipWhite(std::size_t& i) const;
  // text_.find(what, from), remembering where a search found nothing: no later search
  // for the same text can find it, so it ends at once.
  std::size_t FindFrom(std::string_view what, std::size_t from, std::size_t& noneFrom) const;
  void Take(TPart&& part);

  std::string text_;
  std::size_t pos_ = 0;
  std::size_t partStart_ = 0;
  std::size_t partEnd_ = 0;
  bool ended_ = false;
  TPartType partType_ = TPartType::None;
  std::string name_;
  std::string content_;
  std::vector<TAttribute> attributes_;
  bool htmlAttributes_ = false;

  // Markup found while reading text that ends at it, handed out by the next Scan().
  bool pendingValid_ = false;
  std::size_t pendingAt_ = 0;
  TPart pending_;

  // Offsets from which a terminator is known to be missing (npos: not known).
  std::size_t noSingleQuoteFrom_ = std::string::npos;
  std::size_t noDoubleQuoteFrom_ = std::string::npos;
  std::size_t noCommentEndFrom_ = std::string::npos;
  std::size_t noCDataEndFrom_ = std::string::npos;
  std::size_t noPIEndFrom_ = std::string::npos;
  // A declaration ("<!DOCTYPE ...") that ran to the end of the text unclosed: a later one
  // is taken to be unclosed too (its brackets and quotes nest the same way).
  std::size_t openDeclarationFrom_ = std::string::npos;
};

// Replaces the five predefined entity references (lt, gt, amp, apos, quot) and the
// numeric character references of Text (numeric ones written as UTF-8). Every other "&"
// is kept as written: an HTML entity ("&nbsp;"), an "&" that starts no reference ("Tom &
// Jerry", "&lt b") and a numeric reference to no valid character ("&#0;").
std::string ReplaceReferences(std::string_view Text);

}  // namespace tallyvane::xmlscan
