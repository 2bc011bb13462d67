// Storage: disk drives, CD/DVD, floppy and tape drives from sysfs (/sys/block,
// /sys/class/scsi_tape), and the logical disks from the mount table with statvfs.
// Classes: Win32_DiskDrive, Win32_CDROMDrive, Win32_FloppyDrive, Win32_TapeDrive,
// Win32_LogicalDisk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/mapping.h"
#include "platform/sysroot/sysroot.h"

namespace tallyvane::machine {

// ---- Facts

enum class BlockKind { Disk, Optical, Floppy };

// One entry of /sys/block that is backed by hardware (loop, ram, zram, device-mapper
// and md devices have no "device" and are no drives).
struct BlockDrive {
  std::string Name;                      // "sda"
  BlockKind Kind = BlockKind::Disk;
  std::optional<std::uint64_t> SizeBytes;
  unsigned LogicalBlockSize = 512;
  bool Removable = false;
  bool ReadOnly = false;
  std::optional<std::string> Vendor;          // a vendor that names a maker
  bool GenericVendor = false;                 // "ATA": the SCSI layer's word for any SATA disk
  std::optional<std::string> PciVendor;       // maker of the PCI function the disk is (virtio, NVMe)
  std::optional<std::string> Model;
  std::optional<std::string> Serial;
  std::optional<std::string> Firmware;
  std::optional<std::string> ScsiAddress;    // "host:channel:target:lun"
  std::optional<std::string> InterfaceType;  // "IDE", "SCSI", "USB", "1394"
  unsigned Partitions = 0;
};

std::vector<BlockDrive> ReadBlockDrives(const SysRoot& root);

// The drive's name for a block device name, partitions included ("sda1" gives "sda"),
// and whether the device is removable; keyed by "major:minor" and by name.
struct BlockIndex {
  struct Entry {
    std::string Name;
    std::string Disk;
    bool Removable = false;
    bool Optical = false;
    bool Floppy = false;
  };
  std::map<std::string, Entry> ByDevNumber;
  std::map<std::string, Entry> ByName;
};
BlockIndex ReadBlockIndex(const SysRoot& root);

// /proc/sys/dev/cdrom/info, one column per drive.
struct OpticalAbilities {
  std::optional<unsigned> Speed;
  bool ReadsDvd = false;
  bool WritesCd = false;
  bool WritesDvd = false;
};
std::map<std::string, OpticalAbilities> ParseCdromInfo(std::string_view text);

struct TapeDrive {
  std::string Name;  // "st0"
  unsigned Number = 0;
  std::optional<std::string> Vendor;
  std::optional<std::string> Model;
  std::optional<std::string> Firmware;
  std::optional<std::string> ScsiAddress;
};
std::vector<TapeDrive> ReadTapeDrives(const SysRoot& root);

// One line of /proc/self/mountinfo, with the escapes of the paths undone.
struct MountEntry {
  std::string DevNumber;   // "8:1"
  std::string Root;        // the part of the file system mounted, "/" for all of it
  std::string MountPoint;
  std::string Options;     // per-mount options, "rw,relatime"
  std::string FsType;
  std::string Source;
  std::string SuperOptions;  // the file system's own options, "rw,errors=remount-ro"; "" when not given
};
std::vector<MountEntry> ParseMountInfo(std::string_view text);
// Undoes the octal escapes of the mount tables' paths: "\040" for a blank and so on.
std::string UnescapeMountPath(std::string_view text);

struct VolumeStats {
  std::uint64_t SizeBytes = 0;
  std::uint64_t FreeBytes = 0;   // what an ordinary user may still write
  std::uint64_t BlockSize = 0;
  std::uint64_t Blocks = 0;
  std::uint64_t MaxNameLength = 0;
};
// statvfs of a real path; nullopt when it fails.
std::optional<VolumeStats> StatVolume(const std::string& realPath);
using VolumeStatter = std::function<std::optional<VolumeStats>(const std::string& realPath)>;

// A fixture tree's volume numbers. statvfs under a root folder other than "/" would
// measure the disk the tree lies on, not the machine it describes, so such a tree gives
// its numbers in this file under its root, one line per mount point:
//
//   <mount point> <fragment size> <blocks> <available blocks> <longest name>
//
// with the mount point escaped as in mountinfo ("\040" for a blank), the numbers in
// decimal, blanks between the fields; a line starting with "#" is a comment. Size is
// blocks x fragment size, free space available blocks x fragment size (as statvfs's
// f_frsize, f_blocks, f_bavail and f_namemax). A line that does not read so is skipped.
inline constexpr std::string_view StatvfsFixtureFile = "/tallyvane/statvfs";
// Mount point (unescaped) to its numbers.
std::map<std::string, VolumeStats> ParseStatvfsFixture(std::string_view text);
// statvfs for the machine itself (root "/"); for a fixture tree, the numbers of its
// StatvfsFixtureFile, and none (null sizes) for a mount point the file does not name.
VolumeStatter VolumeStatterFor(const SysRoot& root);

struct LogicalDisk {
  MountEntry Mount;
  int DriveType = 0;                 // 2 removable, 3 local, 4 network, 5 compact disc
  std::optional<int> MediaType;      // 11 removable media, 12 fixed hard disk media
  bool ReadOnly = false;
  std::optional<VolumeStats> Stats;
  std::optional<std::string> Label;
  std::optional<std::string> Uuid;
};

// The logical disks of a mount table: local block file systems typed by the drive behind
// them, network file systems as network drives (their sizes are not asked for: a server
// that does not answer would hold the collection), and every other file system (proc,
// sysfs, tmpfs, cgroup, overlay, squashfs, ...) left out. A file system mounted again
// (bind mounts, the same device twice) is listed once, at its first mount point.
std::vector<LogicalDisk> BuildLogicalDisks(const std::vector<MountEntry>& mounts, const BlockIndex& blocks,
                                           const std::map<std::string, std::string>& labels,
                                           const std::map<std::string, std::string>& uuids,
                                           const SysRoot& root, const VolumeStatter& stat);

// Block device name to the label or UUID udev published under /dev/disk.
std::map<std::string, std::string> ReadDiskLinks(const SysRoot& root, std::string_view folder);

// ---- Classes

extern const ClassCollector DiskDriveCollector;
extern const ClassCollector CdromDriveCollector;
extern const ClassCollector FloppyDriveCollector;
extern const ClassCollector TapeDriveCollector;
extern const ClassCollector LogicalDiskCollector;

}  // namespace tallyvane::machine
