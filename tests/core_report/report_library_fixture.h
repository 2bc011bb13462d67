// The fixture of the report library's tests: a fresh install folder whose report folder
// is TemplateDir, message boxes recorded instead of shown, and the daily log to read.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/base/globals.h"
#include "foundation/user_hooks.h"
#include "tests/core_base/test_support.h"

namespace tallyvane::test_support {

class ReportLibrary : public ::testing::Test {
 protected:
  TempFolder install;
  std::vector<std::pair<MessageBoxKind, std::string>> boxes;

  void SetUp() override {
    ResetCoreGlobals();
    SharedSettings.SetAppPath(install.Path());
    Paths.TemplateDir = install / "report/";
    std::filesystem::create_directories(Paths.TemplateDir);
    Hooks() = UserHooks{};
    Hooks().ShowMessageBox = [this](MessageBoxKind kind, const std::string& text) { boxes.emplace_back(kind, text); };
  }
  void TearDown() override {
    Hooks() = UserHooks{};
    ResetCoreGlobals();
  }
  std::string In(const std::string& file) const { return Paths.TemplateDir + file; }
  void Template(const std::string& name, const std::string& text = "x") { WriteFile(In(name + ".report"), text); }
  std::string LogText() const {
    std::string text;
    if (!std::filesystem::exists(install / "log")) return text;
    for (const auto& entry : std::filesystem::directory_iterator(install / "log")) text += ReadFile(entry.path());
    return text;
  }
};

}  // namespace tallyvane::test_support
