// Services and drivers of this computer, in place of the Windows Service Control Manager.
//
// Services are systemd units "<name>.service" in the unit folder (TALLYVANE_SYSTEMD_UNIT_DIR,
// default /etc/systemd/system), driven with `systemctl` run from PATH with an argument
// vector, never through a shell. Where systemd is not the running init (no
// /run/systemd/system under TALLYVANE_SYSROOT) every service operation does nothing and
// returns False, as the callers expect of an unavailable manager.
//
// Drivers are the kernel's modules (built in, loaded, and installed but not loaded), the
// drivers registered on its buses and its file systems, read under TALLYVANE_SYSROOT.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tallyvane::scm {

bool SystemdIsRunning();
std::string UnitDirectory();
// A name usable as a unit name: letters, digits and ":-_.\@", not starting with "-" or ".".
bool IsValidServiceName(const std::string& name);
// The unit file's text for a program run as a service that starts with the system, in a
// sandbox: the file system read-only but the install folder's conf/, log/ and report/ (the
// install folder is the one above the program's folder), private /tmp and /dev, the
// capabilities the inventory needs and nothing else, new files not readable by others.
// The description names the program after `displayName`. nullopt when the program path
// holds a control character (it would break the file), a quote, an apostrophe or a
// backslash, or is not UTF-8 (systemd would refuse to start the unit).
std::optional<std::string> UnitFileText(const std::string& displayName, const std::string& programPath);

// Each returns True when every step succeeded. Install leaves an existing unit alone;
// start and stop do not wait for the service to reach the state; remove only deletes a
// unit that this layer's unit folder holds.
bool InstallService(const std::string& name, const std::string& displayName, const std::string& programPath);
bool StartService(const std::string& name);
bool StopService(const std::string& name);
bool RemoveService(const std::string& name);

// Runs `systemctl` with `arguments` (from PATH, output discarded). The exit code, or -1
// when it could not be run or did not exit normally.
int RunSystemctl(const std::vector<std::string>& arguments);

struct KernelDriver {
  std::string Name;         // the module name, "-" folded to "_" as the kernel names it
  std::string Description;  // the module's description when one is at hand, else ""
  bool Active = false;      // built in or loaded
  bool FileSystem = false;  // a module of the kernel's fs tree
};

// Every driver once, sorted by name: the modules built in (modules.builtin), loaded
// (/proc/modules) and installed (modules.dep), the modules and drivers /sys/module shows
// beyond these (all of them on a kernel without module lists; its folders for built-in
// parts of the kernel that merely take parameters, printk or workqueue, are no drivers),
// the drivers registered on the buses (/sys/bus/*/drivers, active), and the file systems
// the kernel mounts from a device (/proc/filesystems without the "nodev" ones, active
// file-system drivers). A module and a driver whose names differ only in "-" and "_" are
// one entry, named as the driver (the name a device shows for its driver).
// nullopt when none of these can be read. Descriptions come from modules.builtin.modinfo
// for built-in modules and from the .modinfo section of uncompressed module files for
// loaded modules; installed modules that are not loaded are not opened (that would read
// thousands of files).
std::optional<std::vector<KernelDriver>> EnumerateKernelDrivers();

}  // namespace tallyvane::scm
