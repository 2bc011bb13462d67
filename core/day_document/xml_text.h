// What the day document needs beyond the XML library: the library writes any name and
// any bytes it is given, so names and texts are checked or made safe before they reach it.
#pragma once

#include <string>
#include <string_view>

namespace tallyvane::xmltext {

// True when text is a non-empty XML 1.0 name without a colon (an NCName), in UTF-8.
bool IsValidName(std::string_view text);

// The text as XML 1.0 can carry it: a byte sequence that is not UTF-8 becomes U+FFFD,
// a character XML does not allow (NUL, the C0 controls other than tab, LF and CR,
// surrogates, U+FFFE, U+FFFF) becomes a blank. A text that needs no change is returned
// unchanged.
std::string SafeText(std::string_view text);

// Appends `text` as the XML library writes an element's text: "&", "<" and ">" as
// entities, the C0 controls other than tab, LF and CR as "&#NN;" (two digits), every
// other byte as it is.
void AppendEscapedText(std::string& out, std::string_view text);

}  // namespace tallyvane::xmltext
