#include "platform/registry/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "foundation/numbers.h"
#include "foundation/text.h"
#include "platform/fs/files.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::registry {

namespace {

constexpr const char* UninstallKeyPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct HiveValue {
  std::string name;
  RegDataType type = RegDataType::Unknown;
  std::string text;            // String and ExpandString
  std::uint32_t dword = 0;     // Integer
};

// One key of a parsed hive. Subkeys keep the order in which they were first seen; the
// index finds one by its lower-cased name.
struct HiveKey {
  std::string name;
  std::vector<HiveValue> values;
  std::vector<std::unique_ptr<HiveKey>> subkeys;
  std::unordered_map<std::string, std::size_t> index;

  HiveKey* Find(std::string_view child) const {
    // The lower-cased name goes through one buffer per thread: looking up keys allocates nothing.
    thread_local std::string lowered;
    lowered.assign(child);
    for (char& c : lowered) c = ToLowerAscii(c);
    const auto it = index.find(lowered);
    return it == index.end() ? nullptr : subkeys[it->second].get();
  }
  HiveKey& Ensure(const std::string& child) {
    if (HiveKey* found = Find(child)) return *found;
    index.emplace(ToLowerAscii(child), subkeys.size());
    subkeys.push_back(std::make_unique<HiveKey>());
    subkeys.back()->name = child;
    return *subkeys.back();
  }
  void Remove(std::string_view child) {
    const auto it = index.find(ToLowerAscii(child));
    if (it == index.end()) return;
    subkeys.erase(subkeys.begin() + static_cast<std::ptrdiff_t>(it->second));
    index.clear();
    for (std::size_t i = 0; i < subkeys.size(); ++i) index.emplace(ToLowerAscii(subkeys[i]->name), i);
  }
  const HiveValue* FindValue(std::string_view valueName) const {
    for (const auto& v : values) {
      if (v.name == valueName) return &v;
    }
    return nullptr;
  }
  void SetValue(HiveValue value) {
    for (auto& v : values) {
      if (v.name == value.name) {
        v = std::move(value);
        return;
      }
    }
    values.push_back(std::move(value));
  }
  void RemoveValue(std::string_view valueName) {
    std::erase_if(values, [&](const HiveValue& v) { return v.name == valueName; });
  }
};

// Key path components split at "\"; empty components (a leading, trailing or doubled
// separator) are dropped.
std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto end = path.find('\\');
    if (end != 0) parts.emplace_back(path.substr(0, end));
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return parts;
}

// UTF-16LE bytes (as the hex(1)/hex(2) forms and Unicode export files hold them) to UTF-8;
// unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve(size / 2);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::uint32_t unit = static_cast<std::uint32_t>(data[i] | (data[i + 1] << 8));
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < size) {
      const std::uint32_t low = static_cast<std::uint32_t>(data[i + 2] | (data[i + 3] << 8));
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, unit);  // an unpaired surrogate is written as U+FFFD
  }
  return out;
}

// A quoted text starting at text[pos] == '"', with the export's escapes \\ and \"; pos
// ends after the closing quote. False when the quote is not closed.
bool ParseQuoted(std::string_view text, std::size_t& pos, std::string& out) {
  out.clear();
  ++pos;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\\' && pos + 1 < text.size()) {
      out += text[pos + 1];
      pos += 2;
    } else if (c == '"') {
      ++pos;
      return true;
    } else {
      out += c;
      ++pos;
    }
  }
  return false;
}

bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == ',')) ++pos;
    if (pos >= text.size()) break;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ',' && text[pos] != ' ' && text[pos] != '\t') ++pos;
    // One or two hexadecimal digits per byte.
    const std::string_view digits = text.substr(start, pos - start);
    const std::optional<std::uint64_t> byte = digits.size() <= 2 ? ParseUnsignedDigits(digits, 16) : std::nullopt;
    if (!byte) return false;
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return true;
}

std::string StripTrailingNuls(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The data part of a value line (after "="). False for a malformed or deleting line
// (deleting sets `remove`).
bool ParseValueData(std::string_view data, HiveValue& value, bool& remove) {
  remove = false;
  if (data == "-") {
    remove = true;
    return false;
  }
  if (!data.empty() && data.front() == '"') {
    std::size_t pos = 0;
    if (!ParseQuoted(data, pos, value.text)) return false;
    if (!Trim(data.substr(pos)).empty()) return false;
    value.type = RegDataType::String;
    return true;
  }
  const std::string lower = ToLowerAscii(data.substr(0, std::min<std::size_t>(data.size(), 8)));
  if (lower.rfind("dword:", 0) == 0) {
    // At most eight hexadecimal digits, blanks around them allowed.
    const std::string digits = Trim(data.substr(6));
    const std::optional<std::uint64_t> dword = digits.size() <= 8 ? ParseUnsignedDigits(digits, 16) : std::nullopt;
    if (!dword) return false;
    value.type = RegDataType::Integer;
    value.dword = static_cast<std::uint32_t>(*dword);
    return true;
  }
  if (lower.rfind("hex", 0) != 0) return false;
  std::size_t colon = data.find(':');
  if (colon == std::string_view::npos) return false;
  std::string kind = ToLowerAscii(data.substr(3, colon - 3));
  std::vector<std::uint8_t> bytes;
  if (!ParseHexBytes(data.substr(colon + 1), bytes)) return false;
  if (kind.empty()) {
    value.type = RegDataType::Binary;
  } else if (kind.size() >= 3 && kind.front() == '(' && kind.back() == ')') {
    const std::string code = kind.substr(1, kind.size() - 2);
    if (code == "1" || code == "2") {
      value.type = code == "1" ? RegDataType::String : RegDataType::ExpandString;
      value.text = StripTrailingNuls(Utf16LeToUtf8(bytes.data(), bytes.size()));
    } else if (code == "3") {
      value.type = RegDataType::Binary;
    } else if (code == "4" && bytes.size() == 4) {
      value.type = RegDataType::Integer;
      value.dword = static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                               (static_cast<std::uint32_t>(bytes[3]) << 24));
    } else {
      value.type = RegDataType::Unknown;  // multi-string, QWORD, none, ...
    }
  } else {
    return false;
  }
  return true;
}

// The export text as UTF-8: a UTF-16LE file (what the registry editor writes by
// default) is converted, a UTF-8 byte-order mark dropped.
std::string DecodeExportText(const std::string& raw) {
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
      static_cast<unsigned char>(raw[1]) == 0xFE) {
    return Utf16LeToUtf8(reinterpret_cast<const std::uint8_t*>(raw.data()) + 2, raw.size() - 2);
  }
  if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
  return raw;
}

bool IsRootName(std::string_view name, RootKey root) {
  if (root == RootKey::CurrentUser) {
    return EqualsIgnoringCase(name, "HKEY_CURRENT_USER") || EqualsIgnoringCase(name, "HKCU");
  }
  return EqualsIgnoringCase(name, "HKEY_LOCAL_MACHINE") || EqualsIgnoringCase(name, "HKLM");
}

// Parses an export text into the tree of one root key. Sections of another root key and
// lines that do not parse are skipped.
void ParseExport(const std::string& raw, RootKey root, HiveKey& tree) {
  const std::string text = DecodeExportText(raw);
  std::vector<std::string> lines;
  {
    std::string line;
    std::istringstream in(text);
    std::string pending;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string trimmed = Trim(line);
      if (!pending.empty()) {
        pending += trimmed;
      } else {
        pending = trimmed;
      }
      // A hex value continues on the next line after a trailing backslash.
      if (!pending.empty() && pending.back() == '\\' && pending.front() != '[' &&
          pending.find("=hex") != std::string::npos) {
        pending.pop_back();
        continue;
      }
      lines.push_back(std::move(pending));
      pending.clear();
    }
    if (!pending.empty()) lines.push_back(std::move(pending));
  }

  HiveKey* current = nullptr;
  for (const std::string& line : lines) {
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      current = nullptr;
      const std::size_t close = line.rfind(']');
      if (close == std::string::npos || close < 1) continue;
      std::string_view path(line.data() + 1, close - 1);
      const bool remove = !path.empty() && path.front() == '-';
      if (remove) path.remove_prefix(1);
      std::vector<std::string> parts = SplitKeyPath(path);
      if (parts.empty() || !IsRootName(parts.front(), root)) continue;
      if (remove) {
        HiveKey* parent = &tree;
        for (std::size_t i = 1; parent && i + 1 < parts.size(); ++i) parent = parent->Find(parts[i]);
        if (parent && parts.size() > 1) parent->Remove(parts.back());
        continue;
      }
      current = &tree;
      for (std::size_t i = 1; i < parts.size(); ++i) current = &current->Ensure(parts[i]);
      continue;
    }
    if (!current) continue;
    HiveValue value;
    std::size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (line.front() == '"') {
      if (!ParseQuoted(line, pos, value.name)) continue;
    } else {
      continue;  // the header line and anything unrecognised
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') continue;
    const std::string data = Trim(std::string_view(line).substr(pos + 1));
    bool remove = false;
    if (ParseValueData(data, value, remove)) {
      current->SetValue(std::move(value));
    } else if (remove) {
      current->RemoveValue(value.name);
    }
  }
}

// --- the installed-package database ---------------------------------------------------

struct DpkgPackage {
  std::string package, architecture, version, maintainer, installedSize, status;
};

std::vector<DpkgPackage> ParseDpkgStatus(const std::string& text) {
  std::vector<DpkgPackage> packages;
  DpkgPackage current;
  bool any = false;
  auto flush = [&] {
    if (any && !current.package.empty()) packages.push_back(current);
    current = DpkgPackage{};
    any = false;
  };
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (Trim(line).empty()) {
      flush();
      continue;
    }
    if (line.front() == ' ' || line.front() == '\t') continue;  // continuation of a field
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string field = ToLowerAscii(std::string_view(line).substr(0, colon));
    const std::string value = Trim(std::string_view(line).substr(colon + 1));
    any = true;
    if (field == "package") current.package = value;
    else if (field == "architecture") current.architecture = value;
    else if (field == "version") current.version = value;
    else if (field == "maintainer") current.maintainer = value;
    else if (field == "installed-size") current.installedSize = value;
    else if (field == "status") current.status = value;
  }
  flush();
  return packages;
}

// Packages whose files are on the disk: fully installed ones and those that are unpacked
// or half configured. Removed packages that left only their configuration are not.
bool HasFilesInstalled(const std::string& status) {
  const std::size_t lastBlank = status.find_last_of(' ');
  const std::string state = lastBlank == std::string::npos ? status : status.substr(lastBlank + 1);
  return state == "installed" || state == "triggers-pending" || state == "triggers-awaited" ||
         state == "half-configured" || state == "unpacked";
}

// "Jane Doe <jane@example.org>" gives "Jane Doe".
std::string MaintainerName(const std::string& maintainer) {
  const std::size_t angle = maintainer.find('<');
  if (angle == std::string::npos || angle == 0) return maintainer;
  return Trim(std::string_view(maintainer).substr(0, angle));
}

HiveValue StringValue(const char* name, std::string text) {
  HiveValue v;
  v.name = name;
  v.type = RegDataType::String;
  v.text = std::move(text);
  return v;
}

// The uninstall key: one subkey per installed package (status-file order), then the
// hive's own subkeys; a hive subkey named like a package adds to and overrides its values.
void MergeUninstallKey(HiveKey& tree, const std::string& statusText) {
  std::vector<DpkgPackage> packages = ParseDpkgStatus(statusText);
  std::erase_if(packages, [](const DpkgPackage& p) { return !HasFilesInstalled(p.status); });
  std::map<std::string, int> occurrences;
  for (const auto& p : packages) ++occurrences[p.package];

  HiveKey* uninstallKey = &tree;
  for (const auto& part : SplitKeyPath(UninstallKeyPath)) uninstallKey = &uninstallKey->Ensure(part);
  HiveKey& uninstall = *uninstallKey;
  // The hive's own subkeys go behind the packages.
  std::vector<std::unique_ptr<HiveKey>> fromHive = std::move(uninstall.subkeys);
  uninstall.subkeys.clear();
  uninstall.index.clear();

  for (const auto& p : packages) {
    // Multi-arch packages installed for several architectures appear once per architecture.
    const std::string keyName =
        occurrences[p.package] > 1 && !p.architecture.empty() ? p.package + ":" + p.architecture : p.package;
    HiveKey& key = uninstall.Ensure(keyName);
    key.SetValue(StringValue("DisplayName", p.package));
    key.SetValue(StringValue("DisplayVersion", p.version));
    key.SetValue(StringValue("Publisher", MaintainerName(p.maintainer)));
    // Decimal kibibytes with an optional sign (only "-0" of the negatives fits), as the
    // field has always been read; a size beyond 32 bits is left out.
    const std::optional<std::int64_t> size = ParseSignedDigits(p.installedSize);
    if (size && *size >= 0 && *size <= 0xFFFFFFFFll) {
      HiveValue sizeValue;
      sizeValue.name = "EstimatedSize";  // kibibytes, as the uninstall entries hold it
      sizeValue.type = RegDataType::Integer;
      sizeValue.dword = static_cast<std::uint32_t>(*size);
      key.SetValue(std::move(sizeValue));
    }
  }
  for (auto& sub : fromHive) {
    HiveKey* target = uninstall.Find(sub->name);
    if (!target) {
      uninstall.index.emplace(ToLowerAscii(sub->name), uninstall.subkeys.size());
      uninstall.subkeys.push_back(std::move(sub));
      continue;
    }
    for (auto& v : sub->values) target->SetValue(std::move(v));
    for (auto& child : sub->subkeys) {
      if (!target->Find(child->name)) {
        target->index.emplace(ToLowerAscii(child->name), target->subkeys.size());
        target->subkeys.push_back(std::move(child));
      }
    }
  }
}

// --- snapshots, shared while the files stay the same ------------------------------------

struct FileSignature {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;
  bool operator==(const FileSignature&) const = default;
};

FileSignature SignatureOf(const std::string& path) {
  FileSignature sig;
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return sig;
  sig.exists = true;
  sig.device = info.st_dev;
  sig.inode = info.st_ino;
  sig.size = info.st_size;
  sig.mtimeNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return sig;
}

// Whole file; nullopt when it exists but cannot be read (a folder in its place counts as
// unreadable, so a later open tries again).
std::optional<std::string> ReadWholeFile(const std::string& path, bool& exists) {
  struct stat info{};
  exists = ::stat(path.c_str(), &info) == 0;
  if (!exists) return std::string();
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

struct Snapshot {
  std::string hivePath, statusPath;
  FileSignature hiveSig, statusSig;
  std::shared_ptr<const HiveKey> tree;
};

std::mutex snapshotLock;
std::map<RootKey, Snapshot> snapshots;

std::string DpkgStatusPath() { return machine::SysRoot::FromEnvironment().Path("/var/lib/dpkg/status"); }

// The snapshots a thread holds while a SnapshotScope lives on it.
struct ScopeState {
  int depth = 0;
  std::map<RootKey, Snapshot> held;
};
thread_local ScopeState scopeState;

std::shared_ptr<const HiveKey> LoadFreshSnapshot(RootKey root, const std::string& hivePath,
                                                 const std::string& statusPath);

// The hive of `root` as the files hold it now (or, inside a scope, as they held it at the
// scope's first open); nullptr when the hive file exists but cannot be read.
std::shared_ptr<const HiveKey> LoadSnapshot(RootKey root) {
  if (scopeState.depth > 0) {
    const auto held = scopeState.held.find(root);
    if (held != scopeState.held.end()) return held->second.tree;
  }
  const std::string hivePath = root == RootKey::CurrentUser ? CurrentUserHivePath() : LocalMachineHivePath();
  const std::string statusPath = root == RootKey::LocalMachine ? DpkgStatusPath() : std::string();
  if (scopeState.depth == 0) return LoadFreshSnapshot(root, hivePath, statusPath);
  std::shared_ptr<const HiveKey> tree = LoadFreshSnapshot(root, hivePath, statusPath);
  // A hive that cannot be read is tried again by the next open.
  if (tree) scopeState.held[root] = Snapshot{hivePath, statusPath, {}, {}, tree};
  return tree;
}

std::shared_ptr<const HiveKey> LoadFreshSnapshot(RootKey root, const std::string& hivePath,
                                                 const std::string& statusPath) {
  const FileSignature hiveSig = SignatureOf(hivePath);
  const FileSignature statusSig = statusPath.empty() ? FileSignature{} : SignatureOf(statusPath);
  {
    std::lock_guard<std::mutex> guard(snapshotLock);
    const auto it = snapshots.find(root);
    if (it != snapshots.end() && it->second.hivePath == hivePath && it->second.statusPath == statusPath &&
        it->second.hiveSig == hiveSig && it->second.statusSig == statusSig) {
      return it->second.tree;
    }
  }
  bool exists = false;
  const std::optional<std::string> hiveText = ReadWholeFile(hivePath, exists);
  if (!hiveText) return nullptr;
  auto tree = std::make_shared<HiveKey>();
  ParseExport(*hiveText, root, *tree);
  if (root == RootKey::LocalMachine) {
    bool statusExists = false;
    const std::optional<std::string> status = ReadWholeFile(statusPath, statusExists);
    // An unreadable package database leaves the uninstall key to the hive alone.
    MergeUninstallKey(*tree, status.value_or(std::string()));
  }
  std::lock_guard<std::mutex> guard(snapshotLock);
  snapshots[root] = Snapshot{hivePath, statusPath, hiveSig, statusSig, tree};
  return tree;
}

}  // namespace

SnapshotScope::SnapshotScope() { ++scopeState.depth; }

SnapshotScope::~SnapshotScope() {
  if (--scopeState.depth == 0) scopeState.held.clear();
}

struct TRegistry::Impl {
  RootKey root;
  std::shared_ptr<const HiveKey> tree;  // the snapshot the open key lives in
  const HiveKey* current = nullptr;
  std::string currentPath;  // the open key's path from the root, parts joined by "\"
  // The parent of the last key opened, as written and as found: a walk that opens one
  // sibling after another starts from there instead of from the root each time.
  std::string parentPath;
  const HiveKey* parent = nullptr;

  const HiveKey& Current() const {
    if (!current) throw RegistryError("No registry key is open");
    return *current;
  }
};

TRegistry::TRegistry(RootKey root) : impl_(std::make_unique<Impl>()) { impl_->root = root; }
TRegistry::~TRegistry() = default;

namespace {

// The key at `path` (parts joined by "\\", empty parts skipped) below `root`; nullptr when
// a part does not exist. Walks the parts in place, without allocating per part.
const HiveKey* WalkPath(const HiveKey& root, std::string_view path) {
  const HiveKey* node = &root;
  while (!path.empty()) {
    const auto end = path.find('\\');
    const std::string_view part = path.substr(0, end);
    if (!part.empty()) {
      node = node->Find(part);
      if (!node) return nullptr;
    }
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return node;
}

}  // namespace

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  const bool absolute = !key.empty() && key.front() == '\\';
  std::string path = absolute || !impl_->current ? std::string() : impl_->currentPath;
  path += '\\';
  path += key;

  std::shared_ptr<const HiveKey> tree = LoadSnapshot(impl_->root);
  if (!tree) return false;
  // A walk over thousands of sibling keys opens each by its full path: the parent found
  // for the previous open serves again while the snapshot and the parent's path are the same.
  const std::size_t lastSeparator = path.rfind('\\');
  const std::string_view parentPath = std::string_view(path).substr(0, lastSeparator);
  const bool sameParent = impl_->parent && tree == impl_->tree && parentPath == impl_->parentPath;
  const HiveKey* parent = sameParent ? impl_->parent : WalkPath(*tree, parentPath);
  if (!parent) return false;
  const std::string_view last = std::string_view(path).substr(lastSeparator + 1);
  const HiveKey* node = last.empty() ? parent : parent->Find(last);
  if (!node) return false;

  if (!sameParent) impl_->parentPath.assign(parentPath);
  impl_->parent = parent;
  impl_->tree = std::move(tree);
  impl_->current = node;
  impl_->currentPath = std::move(path);
  return true;
}

void TRegistry::CloseKey() {
  impl_->current = nullptr;
  impl_->parent = nullptr;
  impl_->parentPath.clear();
  impl_->currentPath.clear();
  impl_->tree.reset();
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (!impl_->current) return names;
  names.reserve(impl_->current->subkeys.size());
  for (const auto& sub : impl_->current->subkeys) names.push_back(sub->name);
  return names;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (!impl_->current) return names;
  for (const auto& v : impl_->current->values) names.push_back(v.name);
  return names;
}

bool TRegistry::ValueExists(const std::string& name) const {
  return impl_->current && impl_->current->FindValue(name) != nullptr;
}

RegDataType TRegistry::GetDataType(const std::string& name) const {
  if (!impl_->current) return RegDataType::Unknown;
  const HiveValue* v = impl_->current->FindValue(name);
  return v ? v->type : RegDataType::Unknown;
}

std::string TRegistry::ReadString(const std::string& name) const {
  const HiveValue* v = impl_->Current().FindValue(name);
  if (!v) return std::string();
  if (v->type != RegDataType::String && v->type != RegDataType::ExpandString) {
    throw RegistryError("Invalid data type for '" + name + "'");
  }
  return v->text;
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
  const HiveValue* v = impl_->Current().FindValue(name);
  if (!v) throw RegistryError("Value '" + name + "' does not exist");
  if (v->type != RegDataType::Integer) throw RegistryError("Invalid data type for '" + name + "'");
  return static_cast<std::int32_t>(v->dword);
}

std::string CurrentUserHivePath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    base = files::HomeFolder() + "/.config";
  }
  return base + "/marnox/registry.reg";
}

namespace {

// A text as the export writes it between quotes: "\\" and "\"" escaped.
std::string QuotedExportText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

std::string WriteCurrentUserString(const std::string& key, const std::string& name, const std::string& text) {
  // The export is read line by line: a line break would end the value early.
  if (HasControlCharacter(key) || HasControlCharacter(name) || HasControlCharacter(text)) {
    return "a control character cannot be written into the registry file";
  }
  const std::vector<std::string> parts = SplitKeyPath(key);
  if (parts.empty() || name.empty()) return "no key or value name";
  if (std::any_of(parts.begin(), parts.end(),
                  [](const std::string& part) { return part.find(']') != std::string::npos; })) {
    return "a key name with \"]\" cannot be written into the registry file";
  }

  namespace fs = std::filesystem;
  std::error_code error;
  fs::path hive = CurrentUserHivePath();
  // A hive kept elsewhere and linked here (a managed dotfile) stays where it is.
  if (fs::is_symlink(hive, error)) {
    const fs::path target = fs::canonical(hive, error);
    if (error) return hive.string() + ": " + error.message();
    hive = target;
  }
  bool exists = false;
  const std::optional<std::string> raw = ReadWholeFile(hive.string(), exists);
  if (!raw) return hive.string() + ": cannot be read";
  std::string content = exists ? DecodeExportText(*raw) : std::string();
  if (Trim(content).empty()) content = "Windows Registry Editor Version 5.00\r\n";
  if (content.back() != '\n') content += "\r\n";
  std::string section = "\r\n[HKEY_CURRENT_USER";
  for (const std::string& part : parts) section += "\\" + part;
  section += "]\r\n" + QuotedExportText(name) + "=" + QuotedExportText(text) + "\r\n";
  content += section;

  fs::create_directories(hive.parent_path(), error);
  if (error) return hive.parent_path().string() + ": " + error.message();
  const files::FileStatus written = files::ReplaceFile(hive.string(), content, files::ReplaceOptions{0600, false, {}});
  if (!written) return written.Path + ": " + std::strerror(written.Error);
  return std::string();
}

std::string LocalMachineHivePath() {
  return machine::SysRoot::FromEnvironment().Path("/etc/marnox/registry.reg");
}

}  // namespace tallyvane::registry
