// Our stand-in for the Windows registry: two hive files in the text format of registry
// exports, plus the installed-package database served as the uninstall key.
//
// HKEY_CURRENT_USER:  $XDG_CONFIG_HOME/marnox/registry.reg (default ~/.config/marnox/registry.reg)
// HKEY_LOCAL_MACHINE: <TALLYVANE_SYSROOT>/etc/marnox/registry.reg; its key
//   "\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall" also lists every package of
//   <TALLYVANE_SYSROOT>/var/lib/dpkg/status as a subkey.
// Key names are compared without regard to case; value names exactly as stored.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tallyvane::registry {

enum class RootKey { CurrentUser, LocalMachine };

enum class RegDataType { Unknown, String, ExpandString, Integer, Binary };

// A failed read (a value of another type, a missing value where one is required).
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One open key at a time, like the platform's registry object. Every method works on a
// snapshot of the hive taken when the key was opened.
class TRegistry {
 public:
  explicit TRegistry(RootKey root);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens a key without creating it. A leading "\" marks a path from the root key; a
  // relative path is taken from the currently open key (or the root). False when the
  // key does not exist or the hive cannot be read.
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();

  // Subkey names and value names of the open key, in stored order.
  std::vector<std::string> GetKeyNames() const;
  std::vector<std::string> GetValueNames() const;
  bool ValueExists(const std::string& name) const;
  RegDataType GetDataType(const std::string& name) const;

  // A string or expandable string value; "" for a missing value. Throws RegistryError
  // for a value of another type.
  std::string ReadString(const std::string& name) const;
  // A DWORD value. Throws RegistryError for a missing value or one of another type.
  std::int32_t ReadInteger(const std::string& name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// While an object of this class lives, the keys its thread opens come from the hive
// snapshots that thread took at its first open inside the scope: a walk over many keys
// checks the files once and sees one consistent state of them. Outside any scope every
// open checks the files anew. Scopes may nest; the outermost one decides.
class SnapshotScope {
 public:
  SnapshotScope();
  ~SnapshotScope();
  SnapshotScope(const SnapshotScope&) = delete;
  SnapshotScope& operator=(const SnapshotScope&) = delete;
};

// Sets the string value `name` of `key` (a path below HKEY_CURRENT_USER, parts joined by
// "\") in the current user's hive file. The file keeps what it holds and gets one more
// section naming the key and the value, which wins over what the lines before it say; a
// missing file and its folder are made. A file in the registry editor's UTF-16 form is
// written back as UTF-8. The file is replaced in one rename (a link is followed to the
// file it names), so a reader never finds half of it. "" on success, else the reason: a
// control character in the key, the name or the text, or a file that cannot be read or
// written.
std::string WriteCurrentUserString(const std::string& key, const std::string& name, const std::string& text);

// The hive files' paths as the conventions above name them.
std::string CurrentUserHivePath();
std::string LocalMachineHivePath();

}  // namespace tallyvane::registry
