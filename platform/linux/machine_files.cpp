/*
 * Shared helpers for reading machine files under a SysRoot: attribute readers that trim text and
 * parse decimal or hexadecimal numbers, the host name with a uname fallback, line and word
 * splitting, path helpers that follow links and find PCI slots, and a bit test over kernel
 * bitmaps. The readers go through the root's ReadAttribute or ReadLink, so the same code reads a
 * live machine or a recorded tree. Only ComputerName and ResolveMachinePath reach the running
 * system directly, and ComputerName only when the root is "/".
 */
#include "platform/linux/machine_files.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "foundation/numbers.h"
#include "foundation/text.h"

namespace tallyvane::machine {

std::optional<std::string> NonEmpty(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string trimmed = Trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> ReadText(const SysRoot& root, const std::string& path) {
  return NonEmpty(root.ReadAttribute(path));
}

std::optional<std::uint64_t> ReadCount(const SysRoot& root, const std::string& path) {
  const auto text = root.ReadAttribute(path);
  if (!text) return std::nullopt;
  // Trimmed first, so blanks and a line end around the digits do not make the parse fail.
  return ParseUnsignedDigits(Trim(*text));
}

std::optional<unsigned> ReadHexAttribute(const SysRoot& root, const std::string& path) {
  const auto text = root.ReadAttribute(path);
  if (!text) return std::nullopt;
  const auto value = ParseUnsignedAttribute(*text, 16);
  // Values above 0xFFFFFF are refused, so an id of 0x1000000 gives nullopt rather than a wider
  // number.
  if (!value || *value > 0xFFFFFFu) return std::nullopt;
  return static_cast<unsigned>(*value);
}

std::optional<std::string> ComputerName(const SysRoot& root) {
  if (auto name = ReadText(root, "/proc/sys/kernel/hostname")) return name;
  // uname reports the running kernel, so it is consulted only when the root is the live machine;
  // for a recorded tree it would name the host doing the reading.
  if (root.Root() == "/") {
    struct utsname names{};
    if (::uname(&names) == 0) return std::string(names.nodename);
  }
  return std::nullopt;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The <= lets a text ending in '\n' stop cleanly. For "a\nb\n", start reaches 4, which equals
  // the size, find fails and no empty last line is pushed. An empty text gives no lines.
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> SplitBlanks(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // After the last word, the blank skip can reach the end with start == i, so this check keeps
    // trailing blanks from adding an empty word.
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::string BaseName(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> DriverOf(const SysRoot& root, const std::string& devicePath) {
  const auto link = root.ReadLink(devicePath + "/driver");
  if (!link) return std::nullopt;
  return NonEmpty(BaseName(*link));
}

std::optional<std::string> ResolveMachinePath(const SysRoot& root, std::string_view machinePath) {
  const std::string real = root.Path(machinePath);
  // realpath follows every link on the real filesystem. Given a null buffer, it allocates the
  // result, which is freed right after copying.
  char* resolved = ::realpath(real.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  if (root.Root() == "/") return out;
  char* rootResolved = ::realpath(root.Root().c_str(), nullptr);
  if (!rootResolved) return std::nullopt;
  const std::string base(rootResolved);
  std::free(rootResolved);
  if (out == base) return std::string("/");
  // The result must be the root itself or lie below it, followed by '/'. With base "/tmp/r",
  // "/tmp/r2/sys" is refused although it shares the prefix, and "/tmp/r/sys/x" gives "/sys/x".
  if (out.size() <= base.size() || out.compare(0, base.size(), base) != 0 || out[base.size()] != '/') {
    return std::nullopt;
  }
  return out.substr(base.size());
}

namespace {
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "dddd:bb:dd.f"
bool IsPciSlot(std::string_view s) {
  // Exactly 12 characters: four domain digits, ':', two bus digits, ':', two device digits, '.',
  // and one function digit, as in "0000:00:1f.2".
  if (s.size() != 12) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == 4 || i == 7) {
      if (s[i] != ':') return false;
    } else if (i == 10) {
      if (s[i] != '.') return false;
    } else if (!IsHex(s[i])) {
      return false;
    }
  }
  return true;
}
}  // namespace

std::optional<std::string> PciSlotInPath(std::string_view devicePath) {
  std::optional<std::string> found;
  std::size_t start = 0;
  // Every '/'-separated component is tested, and a later match replaces an earlier one. For
  // ".../0000:00:01.0/0000:01:00.0/..." the result is "0000:01:00.0".
  while (start <= devicePath.size()) {
    auto end = devicePath.find('/', start);
    if (end == std::string_view::npos) end = devicePath.size();
    const auto part = devicePath.substr(start, end - start);
    if (IsPciSlot(part)) found = std::string(part);
    start = end + 1;
  }
  return found;
}

bool TestBit(std::string_view bitmap, unsigned bit) {
  const auto words = SplitBlanks(bitmap);
  // Each word is one C long of the kernel: 64 bits on the machines we run on.
  const std::size_t word = bit / 64;
  // A bit past the words given counts as clear.
  if (word >= words.size()) return false;
  // Word 0 is the last one written. With bitmap "1 2", bit 1 reads "2" and is set; bit 64 reads
  // "1" at bit 0 and is also set.
  const auto value = ParseUnsignedAttribute(words[words.size() - 1 - word], 16);
  return value && ((*value >> (bit % 64)) & 1U);
}

}  // namespace tallyvane::machine
