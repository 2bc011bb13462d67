// Small text and size helpers shared by every layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallyvane {

// ASCII-only case folding: locale-independent and safe on any thread.
char ToLowerAscii(char c);
char ToUpperAscii(char c);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// Leading and trailing blanks, tabs, CR and LF removed.
std::string Trim(std::string_view text);
// True when the text holds an ASCII control character (below 0x20, or DEL): one that
// would break a line-based file such as a unit or a registry export.
bool HasControlCharacter(std::string_view text);

// True when Path exists and is a folder (a file or a missing path gives False).
bool IsExistingFolder(const std::string& Path);

// Appends the UTF-8 form of CodePoint to Out. A value UTF-8 cannot carry (a surrogate,
// U+D800 to U+DFFF, or anything above U+10FFFF) is written as U+FFFD, so Out stays
// well-formed UTF-8 whatever it is given.
void AppendUtf8(std::string& Out, char32_t CodePoint);

// Text made safe to stand as HTML content or inside a quoted attribute value: "&", "<",
// ">", '"' and "'" become their character references; everything else is copied.
std::string EscapeHtml(std::string_view Text);

// The length of the valid UTF-8 sequence at Text[Index] (1 to 4 bytes; Index < size), or 0
// when the bytes there are none: a stray continuation byte, a lead byte without its
// continuation bytes, an overlong form, a surrogate or a code point above U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view Text, std::size_t Index);
// True when Text is well-formed UTF-8: no stray continuation byte, no cut sequence, no
// overlong form, no surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view Text);

// UTF-16 code units in the byte order given (no byte-order mark), appended to Out as
// UTF-8. What is no UTF-16 text, an unpaired surrogate or a last byte without its pair,
// is appended as U+FFFD (one for each such unit or byte), so Out is always well-formed
// UTF-8. The result is the place in Bytes (counted from 0) of the first such unit or
// byte, or npos when every unit decoded.
std::size_t DecodeUtf16(std::string_view Bytes, bool BigEndian, std::string& Out);
// Well-formed UTF-8 as UTF-16 code units in the byte order given (no byte-order mark),
// appended to Out; false when Text is not well-formed UTF-8 (Out then holds the units of
// the part before the first bad byte).
bool EncodeUtf16(std::string_view Text, bool BigEndian, std::string& Out);

// Text in the Windows-1252 code page as UTF-8: every byte is one character (the five
// bytes the code page leaves unassigned stand for the control characters of the same
// number, as Windows maps them), so no byte is lost.
std::string Windows1252ToUtf8(std::string_view Text);

// Every " ", "/" and "\" becomes "_"; everything else is copied.
std::string ReplaceSpaceAndSlashes(std::string_view Text);

// Compact size texts of the memory and disk views: "1.00K", "10.0M", "100G", "1023".
std::string FormatByteSize(std::int64_t Bytes);
// The memory-only form: no kilobyte or byte step, "512M", "1.00G".
std::string FormatMemorySize(std::int64_t Bytes);

}  // namespace tallyvane
