// Fixture trees for the machine readers: a temporary folder laid out like "/" (proc, sys,
// etc), written by the tests themselves and removed afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace tallyvane::machine::test_support {

// Owns a TempFolder and writes into it by machine paths such as "/proc/1/stat". These are appended
// to the folder path as plain strings, so each must begin with a slash. Every writer creates
// missing parent folders first.
class FixtureTree {
 public:
  const std::string& Root() const { return folder_.Path(); }

  void Write(const std::string& machinePath, const std::string& content) const {
    const auto path = std::filesystem::path(Root() + machinePath);
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps bytes such as NULs unchanged, and trunc replaces any earlier content of
    // the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  void WriteBytes(const std::string& machinePath, const std::vector<std::uint8_t>& bytes) const {
    Write(machinePath, std::string(bytes.begin(), bytes.end()));
  }
  void Link(const std::string& machinePath, const std::string& target) const {
    const auto path = std::filesystem::path(Root() + machinePath);
    std::filesystem::create_directories(path.parent_path());
    // The target is stored exactly as given, so an absolute target points outside the tree.
    std::filesystem::create_symlink(target, path);
  }
  void Mkdir(const std::string& machinePath) const {
    std::filesystem::create_directories(Root() + machinePath);
  }
  void Remove(const std::string& machinePath) const {
    std::filesystem::remove_all(Root() + machinePath);
  }

 private:
  tallyvane::test_support::TempFolder folder_;
};

}  // namespace tallyvane::machine::test_support
