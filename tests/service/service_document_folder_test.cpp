// Whole-program tests of a day-document folder (FilenamePath) the agent cannot write: it
// says so once at its start, naming the folder and the reason, and goes on serving the
// answer record; each save that fails says so again. Under systemd, a folder the
// sandbox keeps read-only is named with the way out (a drop-in with ReadWritePaths=).
// The read-only mount is the unit's: tallyvane_confine makes every mount read-only but
// the install folder's conf/, log/ and report/, as ProtectSystem=strict with
// ReadWritePaths= does.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/tcp_server/inventory_protocol.h"
#include "tests/service/service_process.h"

namespace tallyvane::test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

enum class TFolderKind {
  Writable,       // a folder outside the install folder that the agent may write
  Missing,        // nothing under the name
  UnderAFile,     // a name below a regular file
  NotPermitted,   // a folder whose mode lets the agent's user not write it
  ReadOnlyMount,  // a folder the unit's sandbox mounts read-only
};

struct TFolderCase {
  const char* name;
  TFolderKind kind;
  bool underSystemd;   // INVOCATION_ID is set, as systemd sets it for a unit it starts
  const char* reason;  // the error's text; "" when the folder can be written
  bool dropInHint;     // the line names the drop-in
};

// Named in failures by its row.
void PrintTo(const TFolderCase& c, std::ostream* out) { *out << c.name; }

class DocumentFolderTest : public ::testing::TestWithParam<TFolderCase> {};

TEST_P(DocumentFolderTest, IsNamedOnceAtStartAndTheAgentServesOn) {
  const TFolderCase& c = GetParam();
  const bool confined = c.kind == TFolderKind::ReadOnlyMount;
  if (confined && ::geteuid() != 0) GTEST_SKIP() << "the read-only mount of the unit's sandbox needs root";

  TInstallFolder folder;
  int port = FreePort();
  const fs::path snapshot = folder.Root() / "snapshot.xml";
  WriteEmptySnapshot(snapshot);
  fs::path documents = folder.Root() / "documents";
  switch (c.kind) {
    case TFolderKind::Missing:
      break;
    case TFolderKind::UnderAFile:
      std::ofstream(folder.Root() / "a-file") << "not a folder";
      documents = folder.Root() / "a-file" / "documents";
      break;
    default:
      fs::create_directories(documents);
  }
  std::ofstream(folder.IniFile(), std::ios::binary)
      << "[System]\r\nAutoSaveConfig=0\r\n\r\n[Server]\r\nServerEnable=1\r\nPort=" << port
      << "\r\n\r\n[Tallyvane Backup File]\r\nFilenamePath=" << documents.string() << "/\r\n";

  TStartOptions options = ListeningOn(folder, port);
  if (c.kind == TFolderKind::NotPermitted) {
    // Root writes any folder: the agent runs as "nobody" then, the folder staying closed.
    const auto unprivileged = UnprivilegedStart({folder.Root()});
    if (!unprivileged) GTEST_SKIP() << "running as root, and there is no \"nobody\" user to run the service as";
    options.User = unprivileged->User;
    fs::permissions(documents, fs::perms(0555));
  }
  if (confined) {
    options.Wrapper = {TALLYVANE_CONFINE_BINARY};
    for (const char* name : {"conf", "log", "report"}) {
      options.Wrapper.insert(options.Wrapper.end(), {"--writable", (folder.Install() / name).string()});
    }
    options.Wrapper.push_back("--");
  }
  auto environment = folder.Environment();
  environment["TALLYVANE_WMI_SNAPSHOT"] = snapshot.string();
  environment.erase("INVOCATION_ID");
  if (c.underSystemd) environment["INVOCATION_ID"] = "0123456789abcdef0123456789abcdef";

  TServiceProcess service({}, environment, folder.Root() / "stderr.txt", options);
  ASSERT_TRUE(StartedAndListening(folder, port));
  // The folder, the settings that name it and the file that holds them.
  const std::string named = "The day-document folder \"" + documents.string() +
                            "/\" ([Tallyvane Backup File] FilenamePath and Filename in \"" + folder.IniFile().string() +
                            "\") ";
  const std::string line =
      *c.reason == '\0'
          ? std::string()
          : "[ERROR] " + named + "cannot be written: " + c.reason +
                ". No day document can be saved until it can; the agent goes on serving." +
                (c.dropInHint ? " Under systemd the agent writes only the folders its unit names in "
                                "ReadWritePaths=: a drop-in that adds this one (systemctl edit Tallyvane) lets it "
                                "write there."
                              : "") +
                "\r\n";
  const std::string started = folder.LogText();
  if (line.empty()) {
    EXPECT_THAT(started, Not(HasSubstr("day-document folder")));
  } else {
    // Said at the start, before the server takes its first request.
    ASSERT_THAT(started, HasSubstr(line));
    EXPECT_LT(started.find(line), started.find("Application starts."));
  }
  // Nothing else keeps the agent from its work: the standard error stays empty.
  EXPECT_EQ(ReadWholeFile(folder.Root() / "stderr.txt"), "");

  // A refresh request is answered and its save runs (and fails, saying why, where the
  // folder is closed); the agent serves on, the record alone when there is no document.
  EXPECT_EQ(Exchange(port, "REF TALVANEINF\n").size(), AnswerRecordSize);
  ASSERT_TRUE(WaitUntil([&] { return folder.LogText().find("Refresh and save TalVan data.") != std::string::npos; },
                        30s))
      << folder.LogText();
  const std::string fetched = Exchange(port, "XML TALVANEINF\n");
  const fs::path document = documents / folder.TodayDocument().filename();
  if (line.empty()) {
    ASSERT_TRUE(fs::is_regular_file(document));
    EXPECT_EQ(fetched.substr(AnswerRecordSize), ReadWholeFile(document));
    EXPECT_GT(fetched.size(), AnswerRecordSize);
  } else {
    EXPECT_EQ(fetched.size(), AnswerRecordSize);
    EXPECT_TRUE(WaitUntil(
        [&] { return folder.LogText().find("Sent TalVan data to server failure.") != std::string::npos; }, 20s));
    EXPECT_THAT(folder.LogText(), HasSubstr("ERR00605"));
  }
  EXPECT_FALSE(fs::exists(folder.TodayDocument())) << "saved in the report folder instead";

  // A stop ends it as always; the end's save of the missing document fails again, and
  // the folder was named once all the same.
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(20s), 0);
  const std::string log = folder.LogText();
  EXPECT_THAT(log, HasSubstr("[INFO] Application stops."));
  if (!line.empty()) {
    EXPECT_EQ(Occurrences(log, named), 1u) << log;
    EXPECT_EQ(Occurrences(log, "ERR00605"), 2u) << log;
  } else {
    EXPECT_THAT(log, Not(HasSubstr("ERR0060"))) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DocumentFolderTest,
    ::testing::Values(
        TFolderCase{"Writable", TFolderKind::Writable, true, "", false},
        TFolderCase{"Missing", TFolderKind::Missing, false, "No such file or directory", false},
        TFolderCase{"UnderAFile", TFolderKind::UnderAFile, false, "Not a directory", false},
        // Only a read-only mount is the sandbox's doing: a closed mode needs no drop-in.
        TFolderCase{"NotPermittedUnderSystemd", TFolderKind::NotPermitted, true, "Permission denied", false},
        TFolderCase{"ReadOnlyMount", TFolderKind::ReadOnlyMount, false, "Read-only file system", false},
        TFolderCase{"ReadOnlyMountUnderSystemd", TFolderKind::ReadOnlyMount, true, "Read-only file system", true}),
    [](const ::testing::TestParamInfo<TFolderCase>& info) { return std::string(info.param.name); });

// A registered install folder (AppPath) that the sandbox keeps read-only still ends the
// agent, as any working folder it cannot write does, with the line on standard error;
// under systemd that line names the drop-in too.
TEST(InstallFolderUnderTheSandbox, AReadOnlyOneEndsTheAgentAndUnderSystemdNamesTheDropIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "the read-only mount of the unit's sandbox needs root";
  for (const bool underSystemd : {false, true}) {
    TInstallFolder folder;
    auto environment = folder.Environment();
    environment.erase("INVOCATION_ID");
    if (underSystemd) environment["INVOCATION_ID"] = "0123456789abcdef0123456789abcdef";
    TStartOptions options;
    // Nothing stays writable: the unit names another install folder's conf/, log/ and report/.
    options.Wrapper = {TALLYVANE_CONFINE_BINARY, "--"};
    const std::string hint = underSystemd ? " Under systemd the agent writes only the folders its unit names in "
                                            "ReadWritePaths=: a drop-in that adds this one (systemctl edit "
                                            "Tallyvane) lets it write there."
                                          : "";
    // The log folder there, then none, so that it would have to be made.
    for (const char* state : {"cannot be written", "cannot be made"}) {
      if (std::string(state) == "cannot be made") fs::remove(folder.Log());
      {
        TServiceProcess service({}, environment, folder.Root() / "stderr.txt", options);
        EXPECT_EQ(service.Wait(20s), 1) << underSystemd << " " << state;
      }
      EXPECT_EQ(ReadWholeFile(folder.Root() / "stderr.txt"),
                "The log folder \"" + folder.Log().string() + "/\" " + state + ": Read-only file system." + hint + "\n")
          << underSystemd;
      EXPECT_FALSE(fs::exists(folder.TodayLog())) << underSystemd << " " << state;
    }
  }
}

}  // namespace
}  // namespace tallyvane::test_support
