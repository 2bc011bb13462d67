// For tests that start a program as another user: the sanitizer options name suppression
// files in the source tree, which that user may not reach, and a sanitizer that cannot read
// its suppressions ends the program at once.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tallyvane::test_support {

// Points the sanitizer options of `environment` at copies in `folder` of the suppression
// files they name, readable by everyone. Options are separated by blanks or colons.
inline void CopySuppressionFiles(std::map<std::string, std::string>& environment,
                                 const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const std::string key = "suppressions=";
  int copies = 0;
  for (const char* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const auto found = environment.find(variable);
    if (found == environment.end()) continue;
    std::string& options = found->second;
    for (std::size_t at = options.find(key); at != std::string::npos; at = options.find(key, at + 1)) {
      if (at > 0 && options[at - 1] != ' ' && options[at - 1] != ':') continue;
      const std::size_t begin = at + key.size();
      const std::size_t length = options.find_first_of(" :", begin) - begin;  // npos - begin: to the end
      const std::string original = options.substr(begin, length);
      if (original.empty()) continue;
      const fs::path copy = folder / ("suppressions_" + std::to_string(++copies) + ".supp");
      fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
      fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
      options.replace(begin, original.size(), copy.string());
    }
  }
}

}  // namespace tallyvane::test_support
