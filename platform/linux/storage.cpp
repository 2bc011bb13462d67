/*
 * Reads the machine's drives and mounted volumes from sysfs and /proc under a SysRoot and
 * publishes them as Win32_DiskDrive, Win32_CDROMDrive, Win32_FloppyDrive, Win32_TapeDrive and
 * Win32_LogicalDisk instances. ReadBlockDrives and ReadTapeDrives gather facts for each device.
 * ReadBlockIndex, ParseMountInfo, ReadDiskLinks and a VolumeStatter feed BuildLogicalDisks, which
 * turns mount entries into logical disks. Each Collect function fills a small Facts struct for one
 * item at a time and passes it to MapInstance with a constexpr table of per-property lambdas. The
 * parsers take plain text so tests can feed fixtures, and a root other than "/" reads volume sizes
 * from a fixture file instead of calling statvfs.
 */
#include "platform/linux/storage.h"

#include <sys/statvfs.h>

#include <array>
#include <limits>
#include <set>

#include "foundation/numbers.h"
#include "foundation/text.h"
#include "platform/linux/machine_files.h"
#include "platform/linux/pci.h"

namespace tallyvane::machine {

namespace {

// The unit serial number page of a SCSI device: four header bytes, then the text.
std::optional<std::string> SerialFromVpdPage(const std::optional<std::string>& page) {
  // Byte 1 must be the page code 0x80, and at least the four header bytes must be there; a shorter
  // or different page gives no serial.
  if (!page || page->size() < 4 || static_cast<unsigned char>((*page)[1]) != 0x80) return std::nullopt;
  // Bytes 2 and 3 hold the text length, high byte first; substr below clamps it, so a length
  // larger than the data keeps only what is present.
  const std::size_t length = (static_cast<unsigned char>((*page)[2]) << 8) | static_cast<unsigned char>((*page)[3]);
  std::string text = page->substr(4, length);
  for (char& c : text) {
    // Control and non-ASCII bytes become blanks, so a padded or binary serial does not carry
    // unprintable characters into the text.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = ' ';
  }
  return NonEmpty(text);
}

// A vendor text worth showing: SCSI gives "ATA" for every SATA disk and virtio a
// numeric id, neither of which names a maker.
std::optional<std::string> MeaningfulVendor(std::optional<std::string> vendor) {
  vendor = NonEmpty(std::move(vendor));
  // The placeholder check runs on the already filtered text, so " ATA " counts the same as "ATA";
  // a prefix of "0x" marks the numeric id.
  if (!vendor || *vendor == "ATA" || vendor->rfind("0x", 0) == 0) return std::nullopt;
  return vendor;
}

// The PCI function a drive is, when its device sits right below one: a virtio device
// ("/0000:00:02.0/virtio1") or an NVMe controller ("/0000:3d:00.0/nvme/nvme0"). Drives
// behind a host adapter (SATA, SCSI, USB, card readers) are not the adapter's function.
std::optional<PciDevice> OwnPciFunction(const SysRoot& root, const std::string& devicePath) {
  // The slot found in the path is searched for again from the end, so what follows it is the part
  // of the path below that PCI function.
  const auto slot = PciSlotInPath(devicePath);
  if (!slot) return std::nullopt;
  const std::size_t at = devicePath.rfind("/" + *slot);
  if (at == std::string::npos) return std::nullopt;
  const std::string_view below = std::string_view(devicePath).substr(at + 1 + slot->size());
  // Only a path that goes straight from the function into a virtio or nvme node counts; anything
  // else in between means the drive sits behind some other adapter.
  if (below.rfind("/virtio", 0) != 0 && below.rfind("/nvme/", 0) != 0) return std::nullopt;
  return ReadPciDevice(root, *slot);
}

// Tests are ordered on purpose: a USB or SATA disk's path also holds a "/host" segment, so "/usb"
// and "/ata" are checked before the generic SCSI match. Nullopt when no known segment appears.
std::optional<std::string> InterfaceFromPath(std::string_view path) {
  if (path.find("/usb") != std::string_view::npos) return "USB";
  if (path.find("/firewire") != std::string_view::npos || path.find("/fw") != std::string_view::npos) return "1394";
  if (path.find("/ata") != std::string_view::npos) return "IDE";
  if (path.find("/nvme") != std::string_view::npos || path.find("/virtio") != std::string_view::npos ||
      path.find("/host") != std::string_view::npos) {
    return "SCSI";
  }
  return std::nullopt;
}

// True for text made only of digits and exactly three colons, such as "2:0:1:0"; "2:0:1" or
// "host2" give false.
bool IsScsiAddress(std::string_view name) {
  int colons = 0;
  for (char c : name) {
    if (c == ':') ++colons;
    else if (c < '0' || c > '9') return false;
  }
  return colons == 3;
}

std::string UnderscoreBlanks(std::string text) {
  for (char& c : text) {
    if (c == ' ') c = '_';
  }
  return text;
}

std::optional<std::string> JoinNonEmpty(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Both parts present are joined with one blank, for example vendor "ACME" and model "DVD RW"
  // give "ACME DVD RW"; with one part missing the other is used alone.
  if (a && b) return *a + " " + *b;
  if (a) return a;
  return b;
}

// "host:channel:target:lun" as its four numbers; nullopt unless all four are there.
std::optional<std::array<unsigned, 4>> ScsiAddressParts(const std::optional<std::string>& address) {
  if (!address) return std::nullopt;
  std::array<unsigned, 4> parts{};
  std::size_t start = 0;
  // Each pass takes the text up to the next colon, or to the end for the last part; "2:0:1:0"
  // gives {2, 0, 1, 0}. Text after a fourth colon is never read.
  for (int i = 0; i < 4; ++i) {
    auto end = address->find(':', start);
    if (end == std::string::npos) end = address->size();
    const auto value = ParseUnsignedAttribute(std::string_view(*address).substr(start, end - start));
    // Any part that fails to parse, including a missing one, drops the whole address.
    if (!value) return std::nullopt;
    parts[static_cast<std::size_t>(i)] = static_cast<unsigned>(*value);
    start = end + 1;
  }
  return parts;
}

}  // namespace

// Builds one BlockDrive for each entry of /sys/block that has a device link. Results come in
// directory order, and CollectDiskDrives numbers disks in that order.
std::vector<BlockDrive> ReadBlockDrives(const SysRoot& root) {
  std::vector<BlockDrive> drives;
  for (const auto& name : root.ListDir("/sys/block")) {
    const std::string base = "/sys/block/" + name;
    // Entries with no device link, which virtual block devices lack, are not drives and are
    // skipped.
    if (!root.Exists(base + "/device")) continue;
    BlockDrive d;
    d.Name = name;
    const auto scsiType = root.ReadAttribute(base + "/device/type");
    // SCSI peripheral type 5 is a CD/DVD device, so an optical drive is found even when its kernel
    // name does not start with "sr". A drive that matches neither test keeps the default Kind.
    if (name.rfind("sr", 0) == 0 || scsiType == std::optional<std::string>("5")) d.Kind = BlockKind::Optical;
    else if (name.rfind("fd", 0) == 0) d.Kind = BlockKind::Floppy;
    if (const auto sectors = root.ReadAttribute(base + "/size")) {
      // The size attribute counts 512-byte sectors whatever the logical block size, so 1953525168
      // sectors give 1000204886016 bytes.
      if (const auto n = ParseUnsignedAttribute(*sectors)) d.SizeBytes = *n * 512;  // always 512-byte units
    }
    if (const auto lbs = root.ReadAttribute(base + "/queue/logical_block_size")) {
      // A zero or unreadable block size leaves LogicalBlockSize as it was, which keeps the sector
      // division in DiskFacts from using zero.
      if (const auto n = ParseUnsignedAttribute(*lbs); n && *n > 0) d.LogicalBlockSize = static_cast<unsigned>(*n);
    }
    d.Removable = root.ReadAttribute(base + "/removable") == std::optional<std::string>("1");
    d.ReadOnly = root.ReadAttribute(base + "/ro") == std::optional<std::string>("1");
    const auto vendor = NonEmpty(root.ReadAttribute(base + "/device/vendor"));
    // GenericVendor is taken from the raw vendor before MeaningfulVendor drops "ATA", so the
    // Manufacturer column can still tell a SATA disk apart from one with no vendor at all.
    d.GenericVendor = vendor == std::optional<std::string>("ATA");
    d.Vendor = MeaningfulVendor(vendor);
    d.Model = ReadText(root, base + "/device/model");
    d.Serial = ReadText(root, base + "/serial");
    if (!d.Serial) d.Serial = ReadText(root, base + "/device/serial");
    // The serial is tried from three sources in order: the block attribute, then the device
    // attribute, then the SCSI unit serial page; the first one that gives text wins.
    if (!d.Serial) d.Serial = SerialFromVpdPage(root.ReadFile(base + "/device/vpd_pg80"));
    d.Firmware = ReadText(root, base + "/device/rev");
    if (!d.Firmware) d.Firmware = ReadText(root, base + "/device/firmware_rev");
    // The resolved device path carries both the SCSI address, as its last element, and the bus
    // segments that InterfaceFromPath looks for.
    const auto devicePath = ResolveMachinePath(root, base + "/device");
    if (devicePath) {
      const std::string last = BaseName(*devicePath);
      if (IsScsiAddress(last)) d.ScsiAddress = last;
      d.InterfaceType = InterfaceFromPath(*devicePath);
      // A virtio or NVMe disk is a PCI function itself: its maker is the function's
      // vendor, and a virtio disk, which names no model, has the function's name.
      if (const auto pci = OwnPciFunction(root, *devicePath)) {
        const bool virtio = devicePath->find("/virtio") != std::string::npos;
        if (!d.Model && virtio) d.Model = DefaultPciNames().Device(pci->VendorId, pci->DeviceId);
        // The PCI vendor is used only when the disk names no maker and gives no SATA placeholder,
        // so a real vendor string always takes precedence.
        if (!d.Vendor && !d.GenericVendor) d.PciVendor = DefaultPciNames().Vendor(pci->VendorId);
      }
    }
    for (const auto& entry : root.ListDir(base)) {
      // A partition shows up as a subdirectory named after the disk, such as sda1 under sda, that
      // holds a "partition" file; other subdirectories such as queue or holders are not counted.
      if (entry.rfind(name, 0) == 0 && root.Exists(base + "/" + entry + "/partition")) ++d.Partitions;
    }
    drives.push_back(std::move(d));
  }
  return drives;
}

// Unlike ReadBlockDrives, this keeps every /sys/block entry, including those with no device link,
// so that mounts of virtual devices can still be matched to a block entry.
BlockIndex ReadBlockIndex(const SysRoot& root) {
  BlockIndex index;
  for (const auto& name : root.ListDir("/sys/block")) {
    const std::string base = "/sys/block/" + name;
    BlockIndex::Entry disk;
    disk.Name = name;
    disk.Disk = name;
    disk.Removable = root.ReadAttribute(base + "/removable") == std::optional<std::string>("1");
    disk.Optical = name.rfind("sr", 0) == 0 || root.ReadAttribute(base + "/device/type") == std::optional<std::string>("5");
    disk.Floppy = name.rfind("fd", 0) == 0;
    // The dev attribute is "major:minor" text, the same form as the third field of mountinfo, so
    // mounts can be looked up directly by that field.
    if (const auto dev = root.ReadAttribute(base + "/dev")) index.ByDevNumber[*dev] = disk;
    index.ByName[name] = disk;
    for (const auto& entry : root.ListDir(base)) {
      if (entry.rfind(name, 0) != 0 || !root.Exists(base + "/" + entry + "/partition")) continue;
      // Each partition starts as a copy of its disk, so it keeps the disk's Removable, Optical,
      // Floppy and Disk values; only Name changes to the partition's own.
      BlockIndex::Entry part = disk;
      part.Name = entry;
      if (const auto dev = root.ReadAttribute(base + "/" + entry + "/dev")) index.ByDevNumber[*dev] = part;
      index.ByName[entry] = part;
    }
  }
  return index;
}

// The cdrom info text is a table: the "drive name" row lists the drives, and each later row gives
// one value per drive in the same column order.
std::map<std::string, OpticalAbilities> ParseCdromInfo(std::string_view text) {
  std::map<std::string, OpticalAbilities> out;
  std::vector<std::string> drives;
  for (const std::string_view line : SplitLines(text)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = Trim(line.substr(0, colon));
    std::vector<std::string> values;
    for (const std::string_view value : SplitBlanks(line.substr(colon + 1))) values.emplace_back(value);
    if (key == "drive name") {
      // A new "drive name" row replaces the column list, and every drive it names gets an entry,
      // even if no ability row follows.
      drives = values;
      for (const auto& d : drives) out[d];
      continue;
    }
    // Values past the number of known drives are ignored, and rows that come before any "drive
    // name" row are dropped because drives is still empty.
    for (std::size_t i = 0; i < values.size() && i < drives.size(); ++i) {
      auto& a = out[drives[i]];
      const bool yes = values[i] == "1";
      if (key == "drive speed") {
        // A speed of 0 or one that does not parse leaves Speed unset.
        if (const auto n = ParseUnsignedAttribute(values[i]); n && *n > 0) a.Speed = static_cast<unsigned>(*n);
      } else if (key == "Can read DVD") {
        a.ReadsDvd = yes;
      } else if (key == "Can write CD-R" || key == "Can write CD-RW") {
        // The CD-R and CD-RW rows both feed WritesCd, so each is combined with OR; a 0 on one row
        // does not undo a 1 on the other.
        a.WritesCd = a.WritesCd || yes;
      } else if (key == "Can write DVD-R" || key == "Can write DVD-RAM") {
        a.WritesDvd = a.WritesDvd || yes;
      }
    }
  }
  return out;
}

std::vector<TapeDrive> ReadTapeDrives(const SysRoot& root) {
  std::vector<TapeDrive> tapes;
  for (const auto& name : root.ListDir("/sys/class/scsi_tape")) {
    // st0 is the drive; nst0 and the mode variants st0l, st0m, st0a are views of it.
    if (name.size() < 3 || name.rfind("st", 0) != 0) continue;
    // The number after "st" becomes the index in the TAPE device name; a name whose rest does not
    // parse is skipped.
    const auto number = ParseUnsignedAttribute(std::string_view(name).substr(2));
    if (!number) continue;
    const std::string base = "/sys/class/scsi_tape/" + name + "/device";
    TapeDrive t;
    t.Name = name;
    t.Number = static_cast<unsigned>(*number);
    t.Vendor = ReadText(root, base + "/vendor");
    t.Model = ReadText(root, base + "/model");
    t.Firmware = ReadText(root, base + "/rev");
    if (const auto path = ResolveMachinePath(root, base)) {
      if (IsScsiAddress(BaseName(*path))) t.ScsiAddress = BaseName(*path);
    }
    tapes.push_back(std::move(t));
  }
  return tapes;
}

// mountinfo writes blanks, tabs, newlines and backslashes in paths as a backslash and three octal
// digits, so "/mnt/my\040disk" becomes "/mnt/my disk".
std::string UnescapeMountPath(std::string_view text) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash not followed by three octal digits, or too close to the end to have them, is
    // copied through unchanged.
    if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) &&
        octal(text[i + 2]) && octal(text[i + 3])) {
      out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += text[i];
  }
  return out;
}

namespace {

// Only mounts whose type is in one of these two sets become logical disks; proc, tmpfs, overlay
// and every other type are skipped. The std::less<> comparator allows lookup without building a
// new key.
const std::set<std::string, std::less<>> kDiskFileSystems = {
    "ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk",
    "f2fs", "jfs", "reiserfs", "hfs", "hfsplus", "iso9660", "udf", "zfs", "bcachefs", "nilfs2", "ufs", "minix"};
const std::set<std::string, std::less<>> kNetworkFileSystems = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p",
    "fuse.sshfs", "fuse.glusterfs", "fuse.rclone", "davfs", "fuse.davfs2"};

// Matches whole comma-separated items only, so "ro" is found in "rw,ro" but not in
// "errors=remount-ro"; empty options never match.
bool HasOption(std::string_view options, std::string_view option) {
  std::size_t start = 0;
  while (start <= options.size()) {
    auto end = options.find(',', start);
    if (end == std::string_view::npos) end = options.size();
    if (options.substr(start, end - start) == option) return true;
    start = end + 1;
  }
  return false;
}

// udev writes unusual characters of labels as "\xHH".
std::string UnescapeUdev(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "\x20" becomes a blank; when the two characters after "\x" are not hex, the backslash is
    // copied as plain text.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      if (const auto v = ParseUnsignedAttribute(text.substr(i + 2, 2), 16)) {
        out += static_cast<char>(*v);
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

// A line such as "36 25 8:1 / /home rw,relatime shared:1 - ext4 /dev/sda1 rw" gives DevNumber
// "8:1", MountPoint "/home", FsType "ext4" and Source "/dev/sda1".
std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  for (const std::string_view line : SplitLines(text)) {
    const auto fields = SplitBlanks(line);
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // The search for the "-" separator starts after the six fixed fields and skips any optional
    // fields; a line with too few fields, or with no type and source after the dash, is dropped.
    if (fields.size() < 6 || dash + 2 >= fields.size()) continue;
    MountEntry m;
    m.DevNumber = std::string(fields[2]);
    m.Root = UnescapeMountPath(fields[3]);
    m.MountPoint = UnescapeMountPath(fields[4]);
    m.Options = std::string(fields[5]);
    m.FsType = std::string(fields[dash + 1]);
    m.Source = UnescapeMountPath(fields[dash + 2]);
    // Super options are optional here; when they are empty, BuildLogicalDisks falls back to the
    // per-mount options.
    if (dash + 3 < fields.size()) m.SuperOptions = std::string(fields[dash + 3]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::optional<VolumeStats> StatVolume(const std::string& realPath) {
  struct statvfs info{};
  if (::statvfs(realPath.c_str(), &info) != 0) return std::nullopt;
  VolumeStats s;
  // f_blocks and f_bavail count fragment-size units; f_bsize is used only when the fragment size
  // is reported as 0.
  const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
  s.SizeBytes = static_cast<std::uint64_t>(info.f_blocks) * unit;
  // f_bavail is the space available to unprivileged users, so FreeBytes leaves out blocks reserved
  // for root.
  s.FreeBytes = static_cast<std::uint64_t>(info.f_bavail) * unit;
  s.BlockSize = unit;
  s.Blocks = info.f_blocks;
  s.MaxNameLength = info.f_namemax;
  return s;
}

// Each fixture line holds a path, a unit size, a block count, the available blocks and the longest
// name length; lines starting with '#' or with any other field count are skipped.
std::map<std::string, VolumeStats> ParseStatvfsFixture(std::string_view text) {
  std::map<std::string, VolumeStats> volumes;
  for (const std::string_view line : SplitLines(text)) {
    const auto fields = SplitBlanks(line);
    if (fields.size() != 5 || fields[0].front() == '#') continue;
    const auto unit = ParseUnsignedDigits(fields[1]);
    const auto blocks = ParseUnsignedDigits(fields[2]);
    const auto available = ParseUnsignedDigits(fields[3]);
    const auto longestName = ParseUnsignedDigits(fields[4]);
    // A line whose available count exceeds its block count is treated as malformed and dropped.
    if (!unit || !blocks || !available || !longestName || *available > *blocks) continue;
    // Sizes past 64 bits are no volume's.
    if (*unit != 0 && *blocks > std::numeric_limits<std::uint64_t>::max() / *unit) continue;
    VolumeStats s;
    s.SizeBytes = *blocks * *unit;
    s.FreeBytes = *available * *unit;
    s.BlockSize = *unit;
    s.Blocks = *blocks;
    s.MaxNameLength = *longestName;
    volumes[UnescapeMountPath(fields[0])] = s;
  }
  return volumes;
}

VolumeStatter VolumeStatterFor(const SysRoot& root) {
  // Only the live root "/" calls statvfs; any other root answers from the fixture, and with no
  // fixture file every lookup gives nullopt.
  if (root.Root() == "/") return StatVolume;
  // Keyed by the real path the collector asks for, as StatVolume would be.
  std::map<std::string, VolumeStats> volumes;
  if (const auto text = root.ReadFile(StatvfsFixtureFile)) {
    // Keys are passed through root.Path because BuildLogicalDisks asks with root.Path of the mount
    // point, and both sides must produce the same string.
    for (auto& [mountPoint, stats] : ParseStatvfsFixture(*text)) volumes.emplace(root.Path(mountPoint), stats);
  }
  return [volumes = std::move(volumes)](const std::string& realPath) -> std::optional<VolumeStats> {
    const auto found = volumes.find(realPath);
    if (found == volumes.end()) return std::nullopt;
    return found->second;
  };
}

// Each link, such as a by-label entry pointing to "../../sdb1", is keyed by the target's base name
// "sdb1" and maps to the unescaped link name. When two links point to the same device, the first
// one listed is kept.
std::map<std::string, std::string> ReadDiskLinks(const SysRoot& root, std::string_view folder) {
  std::map<std::string, std::string> out;
  const std::string base(folder);
  for (const auto& name : root.ListDir(base)) {
    const auto target = root.ReadLink(base + "/" + name);
    if (!target) continue;
    out.emplace(BaseName(*target), UnescapeUdev(name));
  }
  return out;
}

std::vector<LogicalDisk> BuildLogicalDisks(const std::vector<MountEntry>& mounts, const BlockIndex& blocks,
                                           const std::map<std::string, std::string>& labels,
                                           const std::map<std::string, std::string>& uuids,
                                           const SysRoot& root, const VolumeStatter& stat) {
  std::vector<LogicalDisk> out;
  std::set<std::string> seen;
  for (const auto& m : mounts) {
    const bool network = kNetworkFileSystems.count(m.FsType) > 0;
    const bool local = kDiskFileSystems.count(m.FsType) > 0;
    if (!network && !local) continue;
    // The same file system mounted again is the same disk.
    const std::string key = m.Source.rfind("/dev/", 0) == 0 ? m.Source : m.DevNumber;
    // The second insert also merges different sources that share a device number. Because of
    // short-circuit evaluation it runs only when the first key was new.
    if (!seen.insert(key).second || !seen.insert("dev:" + m.DevNumber).second) continue;
    LogicalDisk d;
    d.Mount = m;
    // Whether the volume can be written is the file system's own state: a mount that only
    // this process's namespace sees read-only (a sandboxed service's whole file system, a
    // read-only bind mount) leaves the volume writable.
    d.ReadOnly = HasOption(m.SuperOptions.empty() ? m.Options : m.SuperOptions, "ro");
    // Network mounts get DriveType 4 and no block lookup, MediaType or statvfs call, so their size
    // columns stay null.
    if (network) {
      d.DriveType = 4;
    } else {
      const BlockIndex::Entry* block = nullptr;
      // The lookup tries the device number first and falls back to the base name of a /dev source
      // when that number is not in the index.
      if (auto it = blocks.ByDevNumber.find(m.DevNumber); it != blocks.ByDevNumber.end()) block = &it->second;
      if (!block && m.Source.rfind("/dev/", 0) == 0) {
        if (auto it = blocks.ByName.find(BaseName(m.Source)); it != blocks.ByName.end()) block = &it->second;
      }
      // Optical wins over removable, and an entry with no matching block counts as a fixed local
      // disk, type 3.
      if (block && block->Optical) {
        d.DriveType = 5;
        d.MediaType = 11;
      } else if (block && (block->Removable || block->Floppy)) {
        d.DriveType = 2;
        d.MediaType = block->Floppy ? 0 : 11;
      } else {
        d.DriveType = 3;
        d.MediaType = 12;
      }
      if (block) {
        // Labels and UUIDs are keyed by the matched entry's own name, which for a partition is the
        // partition's name, not its disk's.
        if (auto it = labels.find(block->Name); it != labels.end()) d.Label = it->second;
        if (auto it = uuids.find(block->Name); it != uuids.end()) d.Uuid = it->second;
      }
      if (stat) d.Stats = stat(root.Path(m.MountPoint));
    }
    out.push_back(std::move(d));
  }
  return out;
}

namespace {

// ======================= Win32_DiskDrive

// The SCSI address columns every drive class shares.
template <class Facts>
WmiValue ScsiPart(const Facts& f, std::size_t part) {
  // Part 0 is the SCSI host, 1 the channel, 2 the target and 3 the LUN; a drive with no parsed
  // address gives null for all four columns.
  return f.Scsi ? Number((*f.Scsi)[part]) : WmiValue::Null();
}

struct DiskFacts {
  const BlockDrive* Disk = nullptr;
  // Index counts only drives of kind Disk in ReadBlockDrives order and sets the number in
  // \\.\PHYSICALDRIVE<n>.
  int Index = 0;
  std::optional<std::array<unsigned, 4>> Scsi;
  std::optional<std::string> SystemName;
  std::string DeviceId() const { return "\\\\.\\PHYSICALDRIVE" + std::to_string(Index); }
  // The logical geometry Windows reports for every disk: 255 heads, 63 sectors a track.
  std::optional<std::uint64_t> Sectors() const {
    if (!Disk->SizeBytes) return std::nullopt;
    // Divides by LogicalBlockSize, which ReadBlockDrives sets only from a positive value;
    // 500107862016 bytes at 512 bytes each give 976773168 sectors.
    return *Disk->SizeBytes / Disk->LogicalBlockSize;
  }
  std::optional<std::uint64_t> Cylinders() const {
    if (!Disk->SizeBytes) return std::nullopt;
    // 255 × 63 = 16065 sectors per cylinder, so 976773168 sectors give 60801 cylinders, with the
    // remainder dropped. Sectors() has a value here because SizeBytes was checked first.
    return *Sectors() / (255 * 63);
  }
  std::vector<std::uint16_t> Capabilities() const {
    // These codes and the texts in CapabilityDescriptions are built by the same tests in the same
    // order, so the two arrays stay in step; any change must touch both.
    std::vector<std::uint16_t> caps{3};
    if (!Disk->ReadOnly) caps.push_back(4);
    if (Disk->Removable) caps.push_back(7);
    return caps;
  }
  std::vector<std::string> CapabilityDescriptions() const {
    std::vector<std::string> texts{"Random Access"};
    if (!Disk->ReadOnly) texts.emplace_back("Supports Writing");
    if (Disk->Removable) texts.emplace_back("Supports Removable Media");
    return texts;
  }
};

constexpr Column<DiskFacts> DiskDriveColumns[] = {
    {"BytesPerSector", [](const DiskFacts& f) { return Number(f.Disk->LogicalBlockSize); }},
    {"Capabilities", [](const DiskFacts& f) { return Codes(f.Capabilities()); }},
    {"CapabilityDescriptions", [](const DiskFacts& f) { return Texts(f.CapabilityDescriptions()); }},
    {"Caption", [](const DiskFacts& f) { return Text(f.Disk->Model); }},
    {"ConfigManagerErrorCode", [](const DiskFacts&) { return Number(0); }},
    {"CreationClassName", [](const DiskFacts&) { return Text("Win32_DiskDrive"); }},
    {"Description", [](const DiskFacts&) { return Text("Disk drive"); }},
    {"DeviceID", [](const DiskFacts& f) { return Text(f.DeviceId()); }},
    {"FirmwareRevision", [](const DiskFacts& f) { return Text(f.Disk->Firmware); }},
    {"Index", [](const DiskFacts& f) { return Number(f.Index); }},
    {"InterfaceType", [](const DiskFacts& f) { return Text(f.Disk->InterfaceType); }},
    // The maker where the disk names one; the words Windows shows for the standard disk
    // driver where it gives only the SATA placeholder; the PCI vendor of a virtio or NVMe
    // disk, which names none.
    {"Manufacturer", [](const DiskFacts& f) {
       if (f.Disk->Vendor) return Text(f.Disk->Vendor);
       if (f.Disk->GenericVendor) return Text("(Standard disk drives)");
       return Text(f.Disk->PciVendor);
     }},
    {"MediaLoaded", [](const DiskFacts& f) { return Flag(f.Disk->SizeBytes.value_or(0) > 0); }},
    {"MediaType", [](const DiskFacts& f) {
       if (f.Disk->Removable) return Text("Removable Media");
       return Text(f.Disk->InterfaceType == std::optional<std::string>("USB") ? "External hard disk media"
                                                                               : "Fixed hard disk media");
     }},
    {"Model", [](const DiskFacts& f) { return Text(f.Disk->Model); }},
    {"Name", [](const DiskFacts& f) { return Text(f.DeviceId()); }},
    {"Partitions", [](const DiskFacts& f) { return Number(f.Disk->Partitions); }},
    {"SCSIBus", [](const DiskFacts& f) { return ScsiPart(f, 1); }},
    {"SCSILogicalUnit", [](const DiskFacts& f) { return ScsiPart(f, 3); }},
    {"SCSIPort", [](const DiskFacts& f) { return ScsiPart(f, 0); }},
    {"SCSITargetId", [](const DiskFacts& f) { return ScsiPart(f, 2); }},
    {"SectorsPerTrack", [](const DiskFacts& f) { return f.Disk->SizeBytes ? Number(63) : WmiValue::Null(); }},
    {"SerialNumber", [](const DiskFacts& f) { return Text(f.Disk->Serial); }},
    {"Size", [](const DiskFacts& f) { return Number(f.Disk->SizeBytes); }},
    {"Status", [](const DiskFacts&) { return Text("OK"); }},
    {"SystemCreationClassName", [](const DiskFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const DiskFacts& f) { return Text(f.SystemName); }},
    {"TotalCylinders", [](const DiskFacts& f) { return Number(f.Cylinders()); }},
    {"TotalHeads", [](const DiskFacts& f) { return f.Disk->SizeBytes ? Number(255) : WmiValue::Null(); }},
    {"TotalSectors", [](const DiskFacts& f) { return Number(f.Sectors()); }},
    {"TotalTracks", [](const DiskFacts& f) {
       const auto cylinders = f.Cylinders();
       // Tracks are cylinders times 255 heads: 60801 cylinders give 15504255 tracks.
       return cylinders ? Number(*cylinders * 255) : WmiValue::Null();
     }},
    {"TracksPerCylinder", [](const DiskFacts& f) { return f.Disk->SizeBytes ? Number(255) : WmiValue::Null(); }},
};

bool CollectDiskDrives(const SysRoot& root, const wmi::WmiClassSchema& schema,
                       std::vector<wmi::WmiInstance>& instances) {
  // One DiskFacts is reused for every drive; Disk points into the vector returned by
  // ReadBlockDrives, which the range-for keeps alive while each instance is mapped.
  DiskFacts f;
  f.SystemName = ComputerName(root);
  for (const auto& drive : ReadBlockDrives(root)) {
    if (drive.Kind != BlockKind::Disk) continue;
    f.Disk = &drive;
    f.Scsi = ScsiAddressParts(drive.ScsiAddress);
    instances.push_back(MapInstance(schema, DiskDriveColumns, f));
    // Index advances only after a disk is emitted, so optical and floppy drives never take a
    // PHYSICALDRIVE number.
    ++f.Index;
  }
  // Succeeds even when no disks are found, giving an empty class.
  return true;
}

// ======================= Win32_CDROMDrive

struct CdromFacts {
  const BlockDrive* Drive = nullptr;
  std::optional<OpticalAbilities> Abilities;
  std::optional<std::string> MountPoint;
  std::optional<std::string> VolumeName;
  std::optional<std::array<unsigned, 4>> Scsi;
  std::optional<std::string> SystemName;
  std::string PnpDeviceId() const {
    // With vendor "ACME", model "DVD RW" and address "1:0:0:0" this gives
    // "SCSI\CDROM&VEN_ACME&PROD_DVD_RW\1:0:0:0"; a drive with no SCSI address uses its kernel
    // name, such as "sr0".
    return "SCSI\\CDROM&VEN_" + UnderscoreBlanks(Drive->Vendor.value_or("")) + "&PROD_" +
           UnderscoreBlanks(Drive->Model.value_or("")) + "\\" + Drive->ScsiAddress.value_or(Drive->Name);
  }
  bool Loaded() const { return Drive->SizeBytes.value_or(0) > 0; }
  // With no cdrom info row for the drive, Writes is false and the drive is described as read-only.
  bool Writes() const { return Abilities && (Abilities->WritesCd || Abilities->WritesDvd); }
};

constexpr Column<CdromFacts> CdromDriveColumns[] = {
    {"Availability", [](const CdromFacts&) { return Number(3); }},
    {"Capabilities", [](const CdromFacts& f) {
       std::vector<std::uint16_t> caps{3, 7};
       if (f.Writes()) caps.push_back(4);
       return Codes(caps);
     }},
    {"CapabilityDescriptions", [](const CdromFacts& f) {
       std::vector<std::string> texts{"Random Access", "Supports Removable Media"};
       if (f.Writes()) texts.emplace_back("Supports Writing");
       return Texts(texts);
     }},
    {"Caption", [](const CdromFacts& f) { return Text(JoinNonEmpty(f.Drive->Vendor, f.Drive->Model)); }},
    {"ConfigManagerErrorCode", [](const CdromFacts&) { return Number(0); }},
    {"CreationClassName", [](const CdromFacts&) { return Text("Win32_CDROMDrive"); }},
    {"Description", [](const CdromFacts&) { return Text("CD-ROM Drive"); }},
    {"DeviceID", [](const CdromFacts& f) { return Text(f.PnpDeviceId()); }},
    {"Drive", [](const CdromFacts& f) { return Text(f.MountPoint); }},
    {"Id", [](const CdromFacts& f) { return Text(f.MountPoint); }},
    {"Manufacturer", [](const CdromFacts& f) { return Text(f.Drive->Vendor); }},
    {"MediaLoaded", [](const CdromFacts& f) { return Flag(f.Loaded()); }},
    {"MediaType", [](const CdromFacts& f) {
       // The most capable medium is chosen first: a DVD writer before a CD writer, before a DVD
       // reader, with plain CD-ROM last.
       if (f.Abilities && f.Abilities->WritesDvd) return Text("DVD Writer");
       if (f.Abilities && f.Abilities->WritesCd) return Text("CD Writer");
       if (f.Abilities && f.Abilities->ReadsDvd) return Text("DVD-ROM");
       return Text("CD-ROM");
     }},
    {"MfrAssignedRevisionLevel", [](const CdromFacts& f) { return Text(f.Drive->Firmware); }},
    {"Name", [](const CdromFacts& f) { return Text(JoinNonEmpty(f.Drive->Vendor, f.Drive->Model)); }},
    {"PNPDeviceID", [](const CdromFacts& f) { return Text(f.PnpDeviceId()); }},
    {"RevisionLevel", [](const CdromFacts& f) { return Text(f.Drive->Firmware); }},
    {"SCSIBus", [](const CdromFacts& f) { return ScsiPart(f, 1); }},
    {"SCSILogicalUnit", [](const CdromFacts& f) { return ScsiPart(f, 3); }},
    {"SCSIPort", [](const CdromFacts& f) { return ScsiPart(f, 0); }},
    {"SCSITargetId", [](const CdromFacts& f) { return ScsiPart(f, 2); }},
    {"SerialNumber", [](const CdromFacts& f) { return Text(f.Drive->Serial); }},
    {"Size", [](const CdromFacts& f) { return f.Loaded() ? Number(f.Drive->SizeBytes) : WmiValue::Null(); }},
    {"Status", [](const CdromFacts&) { return Text("OK"); }},
    {"SystemCreationClassName", [](const CdromFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const CdromFacts& f) { return Text(f.SystemName); }},
    {"VolumeName", [](const CdromFacts& f) { return Text(f.VolumeName); }},
};

bool CollectCdromDrives(const SysRoot& root, const wmi::WmiClassSchema& schema,
                        std::vector<wmi::WmiInstance>& instances) {
  // Missing proc files turn into empty text, which gives no abilities and no mounts instead of an
  // error.
  const auto info = ParseCdromInfo(root.ReadFile("/proc/sys/dev/cdrom/info").value_or(""));
  const auto mounts = ParseMountInfo(root.ReadFile("/proc/self/mountinfo").value_or(""));
  const auto labels = ReadDiskLinks(root, "/dev/disk/by-label");
  const auto systemName = ComputerName(root);
  for (const auto& drive : ReadBlockDrives(root)) {
    if (drive.Kind != BlockKind::Optical) continue;
    CdromFacts f;
    f.Drive = &drive;
    f.SystemName = systemName;
    f.Scsi = ScsiAddressParts(drive.ScsiAddress);
    if (auto it = info.find(drive.Name); it != info.end()) f.Abilities = it->second;
    for (const auto& m : mounts) {
      // Only a mount whose source is exactly the drive's /dev node counts, and the first one in
      // mountinfo order is used.
      if (m.Source == "/dev/" + drive.Name) {
        f.MountPoint = m.MountPoint;
        break;
      }
    }
    // The label is reported only while media is loaded, so a label link left over after a disc is
    // removed is not shown.
    if (auto it = labels.find(drive.Name); it != labels.end() && f.Loaded()) f.VolumeName = it->second;
    instances.push_back(MapInstance(schema, CdromDriveColumns, f));
  }
  return true;
}

// ======================= Win32_FloppyDrive

struct FloppyFacts {
  const BlockDrive* Drive = nullptr;
  std::optional<std::string> SystemName;
  // DeviceID and PNPDeviceID come from the kernel name, such as "fd0".
  std::string PnpDeviceId() const { return "FDC\\GENERIC_FLOPPY_DRIVE\\" + Drive->Name; }
};

constexpr Column<FloppyFacts> FloppyDriveColumns[] = {
    {"Capabilities", [](const FloppyFacts&) { return Codes({3, 4, 7}); }},
    {"CapabilityDescriptions", [](const FloppyFacts&) {
       return Texts({"Random Access", "Supports Writing", "Supports Removable Media"});
     }},
    {"Caption", [](const FloppyFacts&) { return Text("Floppy disk drive"); }},
    {"ConfigManagerErrorCode", [](const FloppyFacts&) { return Number(0); }},
    {"CreationClassName", [](const FloppyFacts&) { return Text("Win32_FloppyDrive"); }},
    {"Description", [](const FloppyFacts&) { return Text("Floppy disk drive"); }},
    {"DeviceID", [](const FloppyFacts& f) { return Text(f.PnpDeviceId()); }},
    {"Name", [](const FloppyFacts&) { return Text("Floppy disk drive"); }},
    {"PNPDeviceID", [](const FloppyFacts& f) { return Text(f.PnpDeviceId()); }},
    {"Status", [](const FloppyFacts&) { return Text("OK"); }},
    {"SystemCreationClassName", [](const FloppyFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const FloppyFacts& f) { return Text(f.SystemName); }},
};

bool CollectFloppyDrives(const SysRoot& root, const wmi::WmiClassSchema& schema,
                         std::vector<wmi::WmiInstance>& instances) {
  FloppyFacts f;
  f.SystemName = ComputerName(root);
  for (const auto& drive : ReadBlockDrives(root)) {
    if (drive.Kind != BlockKind::Floppy) continue;
    f.Drive = &drive;
    instances.push_back(MapInstance(schema, FloppyDriveColumns, f));
  }
  return true;
}

// ======================= Win32_TapeDrive

struct TapeFacts {
  const TapeDrive* Tape = nullptr;
  std::optional<std::string> SystemName;
  // The tape's number from its st name is used, so "st0" becomes \\.\TAPE0.
  std::string DeviceId() const { return "\\\\.\\TAPE" + std::to_string(Tape->Number); }
};

constexpr Column<TapeFacts> TapeDriveColumns[] = {
    {"Capabilities", [](const TapeFacts&) { return Codes({2, 4, 7}); }},
    {"CapabilityDescriptions", [](const TapeFacts&) {
       return Texts({"Sequential Access", "Supports Writing", "Supports Removable Media"});
     }},
    {"Caption", [](const TapeFacts& f) { return Text(JoinNonEmpty(f.Tape->Vendor, f.Tape->Model)); }},
    {"ConfigManagerErrorCode", [](const TapeFacts&) { return Number(0); }},
    {"CreationClassName", [](const TapeFacts&) { return Text("Win32_TapeDrive"); }},
    {"Description", [](const TapeFacts&) { return Text("Tape drive"); }},
    {"DeviceID", [](const TapeFacts& f) { return Text(f.DeviceId()); }},
    {"Manufacturer", [](const TapeFacts& f) { return Text(f.Tape->Vendor); }},
    {"Name", [](const TapeFacts& f) { return Text(f.DeviceId()); }},
    {"PNPDeviceID", [](const TapeFacts& f) {
       return Text("SCSI\\SEQUENTIAL&VEN_" + UnderscoreBlanks(f.Tape->Vendor.value_or("")) + "&PROD_" +
                   UnderscoreBlanks(f.Tape->Model.value_or("")) + "\\" + f.Tape->ScsiAddress.value_or(f.Tape->Name));
     }},
    {"Status", [](const TapeFacts&) { return Text("OK"); }},
    {"SystemCreationClassName", [](const TapeFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const TapeFacts& f) { return Text(f.SystemName); }},
};

bool CollectTapeDrives(const SysRoot& root, const wmi::WmiClassSchema& schema,
                       std::vector<wmi::WmiInstance>& instances) {
  TapeFacts f;
  f.SystemName = ComputerName(root);
  for (const auto& tape : ReadTapeDrives(root)) {
    f.Tape = &tape;
    instances.push_back(MapInstance(schema, TapeDriveColumns, f));
  }
  return true;
}

// ======================= Win32_LogicalDisk

std::string WindowsFileSystemName(const std::string& type) {
  // Types with a Windows name are translated; every other type is shown in upper case, so "xfs"
  // becomes "XFS".
  if (type == "vfat") return "FAT32";
  if (type == "msdos") return "FAT";
  // fuseblk is reported as NTFS along with the kernel NTFS drivers.
  if (type == "ntfs" || type == "ntfs3" || type == "fuseblk") return "NTFS";
  if (type == "exfat") return "exFAT";
  if (type == "iso9660") return "CDFS";
  return ToUpperAscii(type);
}

// Matches the DriveType values BuildLogicalDisks sets; 3 and any unknown value read as a local
// fixed disk.
std::string DriveDescription(int driveType) {
  switch (driveType) {
    case 2: return "Removable Disk";
    case 4: return "Network Connection";
    case 5: return "CD-ROM Disc";
    default: return "Local Fixed Disk";
  }
}

struct LogicalDiskFacts {
  const LogicalDisk* Disk = nullptr;
  std::optional<std::string> SystemName;
  const MountEntry& Mount() const { return Disk->Mount; }
  const std::optional<VolumeStats>& Stats() const { return Disk->Stats; }
};

constexpr Column<LogicalDiskFacts> LogicalDiskColumns[] = {
    {"Access", [](const LogicalDiskFacts& f) { return Number(f.Disk->ReadOnly ? 1 : 3); }},
    {"BlockSize", [](const LogicalDiskFacts& f) { return f.Stats() ? Number(f.Stats()->BlockSize) : WmiValue::Null(); }},
    {"Caption", [](const LogicalDiskFacts& f) { return Text(f.Mount().MountPoint); }},
    {"Compressed", [](const LogicalDiskFacts&) { return Flag(false); }},
    {"CreationClassName", [](const LogicalDiskFacts&) { return Text("Win32_LogicalDisk"); }},
    {"Description", [](const LogicalDiskFacts& f) { return Text(DriveDescription(f.Disk->DriveType)); }},
    {"DeviceID", [](const LogicalDiskFacts& f) { return Text(f.Mount().MountPoint); }},
    {"DriveType", [](const LogicalDiskFacts& f) { return Number(f.Disk->DriveType); }},
    {"FileSystem", [](const LogicalDiskFacts& f) { return Text(WindowsFileSystemName(f.Mount().FsType)); }},
    {"FreeSpace", [](const LogicalDiskFacts& f) { return f.Stats() ? Number(f.Stats()->FreeBytes) : WmiValue::Null(); }},
    {"MaximumComponentLength", [](const LogicalDiskFacts& f) {
       // A length of 0 means the file system gave none, so the column stays null.
       return f.Stats() && f.Stats()->MaxNameLength > 0 ? Number(f.Stats()->MaxNameLength) : WmiValue::Null();
     }},
    {"MediaType", [](const LogicalDiskFacts& f) { return Number(f.Disk->MediaType); }},
    {"Name", [](const LogicalDiskFacts& f) { return Text(f.Mount().MountPoint); }},
    {"NumberOfBlocks", [](const LogicalDiskFacts& f) { return f.Stats() ? Number(f.Stats()->Blocks) : WmiValue::Null(); }},
    {"ProviderName", [](const LogicalDiskFacts& f) {
       // Only network mounts name a provider, their mount source such as "server:/export".
       return f.Disk->DriveType == 4 ? Text(f.Mount().Source) : WmiValue::Null();
     }},
    {"Size", [](const LogicalDiskFacts& f) { return f.Stats() ? Number(f.Stats()->SizeBytes) : WmiValue::Null(); }},
    {"SystemCreationClassName", [](const LogicalDiskFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const LogicalDiskFacts& f) { return Text(f.SystemName); }},
    {"VolumeName", [](const LogicalDiskFacts& f) { return Text(f.Disk->Label); }},
    // The file system's UUID without its dashes, as Windows writes a volume serial.
    {"VolumeSerialNumber", [](const LogicalDiskFacts& f) {
       // A FAT UUID "ABCD-1234" becomes "ABCD1234", and lower-case hex is raised to upper case.
       if (!f.Disk->Uuid) return WmiValue::Null();
       std::string serial;
       for (char c : *f.Disk->Uuid) {
         if (c != '-') serial += c;
       }
       return Text(ToUpperAscii(serial));
     }},
};

bool CollectLogicalDisks(const SysRoot& root, const wmi::WmiClassSchema& schema,
                         std::vector<wmi::WmiInstance>& instances) {
  const auto table = root.ReadFile("/proc/self/mountinfo");
  // This is the only failure case; missing label or UUID folders, block entries or statvfs data
  // only leave columns null.
  if (!table) return false;  // without a mount table the class cannot be read at all
  LogicalDiskFacts f;
  f.SystemName = ComputerName(root);
  const auto disks = BuildLogicalDisks(ParseMountInfo(*table), ReadBlockIndex(root),
                                       ReadDiskLinks(root, "/dev/disk/by-label"),
                                       ReadDiskLinks(root, "/dev/disk/by-uuid"), root, VolumeStatterFor(root));
  for (const auto& disk : disks) {
    f.Disk = &disk;
    instances.push_back(MapInstance(schema, LogicalDiskColumns, f));
  }
  return true;
}

// Each property list is derived from the same column table its collector maps, so the advertised
// properties and the filled ones cannot drift apart.
constexpr auto DiskDriveProperties = PropertiesOf(DiskDriveColumns);
constexpr auto CdromDriveProperties = PropertiesOf(CdromDriveColumns);
constexpr auto FloppyDriveProperties = PropertiesOf(FloppyDriveColumns);
constexpr auto TapeDriveProperties = PropertiesOf(TapeDriveColumns);
constexpr auto LogicalDiskProperties = PropertiesOf(LogicalDiskColumns);

}  // namespace

// Each collector pairs a Collect function with its property list; the five are exported, while the
// tables and functions stay in the unnamed namespace.
const ClassCollector DiskDriveCollector{CollectDiskDrives, DiskDriveProperties};
const ClassCollector CdromDriveCollector{CollectCdromDrives, CdromDriveProperties};
const ClassCollector FloppyDriveCollector{CollectFloppyDrives, FloppyDriveProperties};
const ClassCollector TapeDriveCollector{CollectTapeDrives, TapeDriveProperties};
const ClassCollector LogicalDiskCollector{CollectLogicalDisks, LogicalDiskProperties};

}  // namespace tallyvane::machine
