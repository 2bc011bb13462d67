#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/base/daily_log.h"
#include "core/base/host_address.h"
#include "core/base/paths.h"
#include "core/base/service_control.h"
#include "platform/system_queries/system_queries.h"
#include "tests/core_base/core_fixture.h"

namespace tallyvane {
namespace {

using testing_support::CoreTest;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WriteFile;

TEST_F(CoreTest, ResolveLocalHostSetsTheFirstIPv4AddressOfTheHostName) {
  UseInstallFolder();
  SharedSettings.SetHostIP("stale");
  std::string name, ip;
  const bool found = GetLocalHostNameAndIP(name, ip);
  ResolveLocalHost();
  EXPECT_EQ(SharedSettings.HostIP(), found ? ip : "");
  EXPECT_EQ(boxes.empty(), found);
}

// In a UTS namespace of its own, a child gives itself a name no resolver knows.
TEST_F(CoreTest, AnUnresolvableHostNameIsReportedAndLeavesTheAddressEmpty) {
  UseInstallFolder();
  ASSERT_TRUE(CheckLogDir());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWUTS) != 0) ::_exit(77);
    const char name[] = "tallyvane-no-such-host.invalid";
    if (::sethostname(name, sizeof name - 1) != 0) ::_exit(77);
    SharedSettings.SetHostIP("stale");
    ResolveLocalHost();
    const bool ok = SharedSettings.HostIP().empty() && boxes.size() == 1 &&
                    boxes[0].first == MessageBoxKind::Warning &&
                    boxes[0].second.rfind("ERR00305 : Network connection fail. : ", 0) == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no UTS namespace available";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string log = ReadFile(SharedSettings.LogDir() + "system_" + FormatDate(Now()) + ".log");
  EXPECT_NE(log.find("[WARMING] ERR00305 : Network connection fail. : "), std::string::npos) << log;
}

class ServiceControlTest : public CoreTest {
 protected:
  ScopedEnv units{"TALLYVANE_SYSTEMD_UNIT_DIR", dir / "units"};
  ScopedEnv path{"PATH", dir / "bin" + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  void SetUp() override {
    CoreTest::SetUp();
    WriteFile(dir / "bin/systemctl", "#!/bin/sh\necho \"$*\" >> \"" + dir / "calls" + "\"\n");
    ::chmod((dir / "bin/systemctl").c_str(), 0755);
    std::filesystem::create_directories(dir / "units");
    std::filesystem::create_directories(dir / "root/run/systemd/system");
  }
};

TEST_F(ServiceControlTest, TheDesktopsFourOperationsDriveTheUnitSilently) {
  UseInstallFolder("install folder");
  Paths.ServiceExePath = SharedSettings.AppPath() + "/bin/TallyvaneService";
  StopServiceByName(ServiceProgramName);
  InstallServiceByName(ServiceProgramName, ServiceProgramName, Paths.ServiceExePath);
  InstallServiceByName(ServiceProgramName, ServiceProgramName, Paths.ServiceExePath);
  StartServiceByName(ServiceProgramName);
  EXPECT_NE(ReadFile(dir / "units/Tallyvane.service").find("ExecStart=\"" + Paths.ServiceExePath + "\"\n"),
            std::string::npos);
  RemoveServiceByName(ServiceProgramName);
  RemoveServiceByName(ServiceProgramName);
  EXPECT_FALSE(Exists(dir / "units/Tallyvane.service"));
  EXPECT_EQ(ReadFile(dir / "calls"),
            "stop --no-block -- Tallyvane.service\n"
            "daemon-reload\nenable -- Tallyvane.service\n"
            "start --no-block -- Tallyvane.service\n"
            "disable -- Tallyvane.service\ndaemon-reload\n");
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace tallyvane
