/*
 * Tests two things: how the local host's address gets into the shared settings, and how the
 * service-control calls drive a systemd unit. For CoreTest cases, the fixture's hostname and hosts
 * files decide what the lookup sees, and a failure shows up as an entry in boxes and a line in the
 * day's log. The live-machine case forks a child that renames itself and reports back only through
 * its exit status. The ServiceControlTest case checks the unit folder and the calls file.
 */
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/base/daily_log.h"
#include "core/base/host_address.h"
#include "core/base/paths.h"
#include "core/base/service_control.h"
#include "platform/system_queries/local_address.h"
#include "platform/system_queries/system_queries.h"
#include "tests/core_base/core_fixture.h"

namespace tallyvane {
namespace {

using tallyvane::test_support::CoreTest;
using tallyvane::test_support::Exists;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::ScopedEnv;
using tallyvane::test_support::ServiceControlTest;
using tallyvane::test_support::WriteFile;

// The answer record's address and the computer summary's come from one rule; the
// fixture root (CoreTest's TALLYVANE_SYSROOT) names its own computer and address.
TEST_F(CoreTest, ResolveLocalHostSetsTheAddressOfTheComputerSummary) {
  UseInstallFolder();
  WriteFile(dir / "root/proc/sys/kernel/hostname", "fixture-box\n");
  WriteFile(dir / "root/etc/hosts", "127.0.1.1 fixture-box-old\n203.0.113.9 fixture-box\n");
  // The stale value proves that ResolveLocalHost wrote the address rather than leaving it as it
  // was.
  SharedSettings.SetHostIP("stale");
  std::string name, ip;
  // The same rule is called directly first, so the settings must hold exactly the address this
  // call returns.
  ASSERT_TRUE(GetLocalHostNameAndIP(name, ip));
  ResolveLocalHost();
  EXPECT_EQ(SharedSettings.HostIP(), ip);
  EXPECT_EQ(SharedSettings.HostIP(), "203.0.113.9");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CoreTest, NoAddressForTheHostNameIsReportedAndLeavesTheAddressEmpty) {
  UseInstallFolder();
  // The log folder is prepared so that the warning can also be written to the day's system log,
  // which is read below.
  ASSERT_TRUE(CheckLogDir());
  WriteFile(dir / "root/proc/sys/kernel/hostname", "fixture-box\n");
  // Only another name has an address, so the lookup for fixture-box finds nothing.
  WriteFile(dir / "root/etc/hosts", "203.0.113.9 someone-else\n");
  SharedSettings.SetHostIP("stale");
  ResolveLocalHost();
  EXPECT_EQ(SharedSettings.HostIP(), "");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Warning);
  // rfind at position 0 checks that the message starts with the ERR00305 text.
  EXPECT_EQ(boxes[0].second.rfind("ERR00305 : Network connection fail. : ", 0), 0u) << boxes[0].second;
  EXPECT_NE(boxes[0].second.find("\"fixture-box\""), std::string::npos) << boxes[0].second;
  const std::string log = ReadFile(SharedSettings.LogDir() + "system_" + FormatDate(Now()) + ".log");
  EXPECT_NE(log.find("[WARMING] ERR00305 : Network connection fail. : "), std::string::npos) << log;
}

TEST_F(CoreTest, AMachineThatDoesNotSayItsNameLeavesTheAddressEmptyWithoutAReport) {
  UseInstallFolder();
  // No hostname file is written, so the machine gives no name; the address is still cleared, but
  // nothing is reported.
  WriteFile(dir / "root/etc/hosts", "203.0.113.9 fixture-box\n");
  SharedSettings.SetHostIP("stale");
  ResolveLocalHost();
  EXPECT_EQ(SharedSettings.HostIP(), "");
  EXPECT_TRUE(boxes.empty());
}

// On the live machine, in a UTS namespace of its own, a child gives itself a name no
// resolver knows: the address of the default route's interface (or a global one) still
// stands; only a machine without either reports the failed lookup.
TEST_F(CoreTest, AnUnresolvableHostNameDoesNotHideTheRoutesAddress) {
  UseInstallFolder();
  ASSERT_TRUE(CheckLogDir());
  // Computed in the parent before the fork from the live route table and interface addresses; an
  // empty result means the child must report the failure instead.
  const auto chosen = ChooseLocalIPv4(ReadFile("/proc/net/route"), ReadInterfaceAddresses());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child drops TALLYVANE_SYSROOT so its lookup reads the live system rather than the fixture
  // root.
  if (child == 0) {
    ::unsetenv("TALLYVANE_SYSROOT");
    // Exit code 77 marks a machine where the child cannot get its own UTS namespace or set a name;
    // the parent turns it into a skip.
    if (::unshare(CLONE_NEWUTS) != 0) ::_exit(77);
    const char name[] = "tallyvane-no-such-host.invalid";
    // sizeof name - 1 leaves out the terminating NUL.
    if (::sethostname(name, sizeof name - 1) != 0) ::_exit(77);
    SharedSettings.SetHostIP("stale");
    ResolveLocalHost();
    bool ok = false;
    if (chosen) {
      ok = SharedSettings.HostIP() == *chosen && boxes.empty();
    } else {
      ok = SharedSettings.HostIP().empty() && boxes.size() == 1 && boxes[0].first == MessageBoxKind::Warning &&
           boxes[0].second.rfind("ERR00305 : Network connection fail. : ", 0) == 0;
    }
    ::_exit(ok ? 0 : 1);
  }
  // The child's verdict arrives only as its exit status: 0 passes, 1 fails, 77 skips.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no UTS namespace available";
  EXPECT_EQ(WEXITSTATUS(status), 0) << (chosen ? "expected " + *chosen : std::string("expected the failure report"));
}

TEST_F(ServiceControlTest, TheDesktopsFourOperationsDriveTheUnitSilently) {
  // The folder name contains a space, which is why ExecStart must carry the path in quotes.
  UseInstallFolder("install folder");
  Paths.ServiceExePath = SharedSettings.AppPath() + "/bin/TallyvaneService";
  StopServiceByName(ServiceProgramName);
  InstallServiceByName(ServiceProgramName, ServiceProgramName, Paths.ServiceExePath);
  // The second install adds no calls; the expected list has only one daemon-reload and enable
  // after the stop.
  InstallServiceByName(ServiceProgramName, ServiceProgramName, Paths.ServiceExePath);
  StartServiceByName(ServiceProgramName);
  EXPECT_NE(ReadFile(dir / "units/Tallyvane.service").find("ExecStart=\"" + Paths.ServiceExePath + "\"\n"),
            std::string::npos);
  RemoveServiceByName(ServiceProgramName);
  // Removing a unit that is already gone records nothing more.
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
