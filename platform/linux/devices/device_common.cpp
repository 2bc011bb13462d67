#include "platform/linux/devices/device_common.h"

#include <climits>
#include <cstdlib>

#include "foundation/text.h"

namespace tallyvane::machine::devices {

std::optional<std::uint64_t> ParseUnsigned(std::string_view text, int base) {
  std::string t = Trim(text);
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    t.erase(0, 2);
    base = 16;
  }
  if (t.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : t) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    if (digit >= base) return std::nullopt;
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::optional<std::int64_t> ParseSigned(std::string_view text) {
  const std::string t = Trim(text);
  if (t.empty()) return std::nullopt;
  const bool negative = t[0] == '-';
  const auto magnitude = ParseUnsigned(std::string_view(t).substr(negative ? 1 : 0));
  if (!magnitude) return std::nullopt;
  if (negative) {
    if (*magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - *magnitude);
  }
  if (*magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

std::optional<unsigned> ReadHexAttribute(const SysRoot& root, const std::string& path) {
  const auto text = root.ReadAttribute(path);
  if (!text) return std::nullopt;
  const auto value = ParseUnsigned(*text, 16);
  if (!value || *value > 0xFFFFFFu) return std::nullopt;
  return static_cast<unsigned>(*value);
}

std::optional<std::string> NonEmpty(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::string t = Trim(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<std::string> ComputerName(const SysRoot& root) {
  auto name = NonEmpty(root.ReadAttribute("/proc/sys/kernel/hostname"));
  if (!name) name = NonEmpty(root.ReadAttribute("/etc/hostname"));
  if (!name) return std::nullopt;
  const auto dot = name->find('.');
  if (dot != std::string::npos && dot > 0) name->resize(dot);
  return name;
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
  if (out.size() <= base.size() || out.compare(0, base.size(), base) != 0 || out[base.size()] != '/') {
    return std::nullopt;
  }
  return out.substr(base.size());
}

namespace {
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "dddd:bb:dd.f"
bool IsPciSlot(std::string_view s) {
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
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < bitmap.size()) {
    while (i < bitmap.size() && bitmap[i] == ' ') ++i;
    const auto start = i;
    while (i < bitmap.size() && bitmap[i] != ' ') ++i;
    if (i > start) words.push_back(bitmap.substr(start, i - start));
  }
  // Each word is one C long of the kernel: 64 bits on the machines we run on.
  const std::size_t word = bit / 64;
  if (word >= words.size()) return false;
  const auto value = ParseUnsigned(words[words.size() - 1 - word], 16);
  return value && ((*value >> (bit % 64)) & 1U);
}

wmi::WmiValue TextArray(const std::vector<std::string>& items) {
  std::vector<wmi::WmiScalar> scalars(items.begin(), items.end());
  return wmi::WmiValue::Array(std::move(scalars));
}

wmi::WmiValue CodeArray(const std::vector<int>& codes) {
  std::vector<wmi::WmiScalar> scalars;
  for (int code : codes) scalars.emplace_back(static_cast<std::int64_t>(code));
  return wmi::WmiValue::Array(std::move(scalars));
}

void SetSystemProperties(wmi::WmiInstanceBuilder& builder, std::string_view className,
                         const std::optional<std::string>& systemName) {
  builder.Set("CreationClassName", std::string(className));
  builder.Set("SystemCreationClassName", "Win32_ComputerSystem");
  SetIf(builder, "SystemName", systemName);
}

}  // namespace tallyvane::machine::devices
