// Fixture trees for the machine readers: a temporary folder laid out like "/" (proc, sys,
// etc), written by the tests themselves and removed afterwards.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tallyvane::machine::testing {

class FixtureTree {
 public:
  FixtureTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tv_machine_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~FixtureTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  const std::string& Root() const { return root_; }

  void Write(const std::string& machinePath, const std::string& content) const {
    const auto path = std::filesystem::path(root_ + machinePath);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  void WriteBytes(const std::string& machinePath, const std::vector<std::uint8_t>& bytes) const {
    Write(machinePath, std::string(bytes.begin(), bytes.end()));
  }
  void Link(const std::string& machinePath, const std::string& target) const {
    const auto path = std::filesystem::path(root_ + machinePath);
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
  }
  void Mkdir(const std::string& machinePath) const {
    std::filesystem::create_directories(root_ + machinePath);
  }
  void Remove(const std::string& machinePath) const {
    std::filesystem::remove_all(root_ + machinePath);
  }

 private:
  std::string root_;
};

}  // namespace tallyvane::machine::testing
