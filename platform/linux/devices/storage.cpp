#include "platform/linux/devices/storage.h"

#include <sys/statvfs.h>

#include <set>

#include "foundation/text.h"
#include "platform/linux/devices/device_common.h"
#include "platform/linux/devices/pci.h"

namespace tallyvane::machine::devices {

namespace {

// The unit serial number page of a SCSI device: four header bytes, then the text.
std::optional<std::string> SerialFromVpdPage(const std::optional<std::string>& page) {
  if (!page || page->size() < 4 || static_cast<unsigned char>((*page)[1]) != 0x80) return std::nullopt;
  const std::size_t length = (static_cast<unsigned char>((*page)[2]) << 8) | static_cast<unsigned char>((*page)[3]);
  std::string text = page->substr(4, length);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = ' ';
  }
  return NonEmpty(text);
}

// A vendor text worth showing: SCSI gives "ATA" for every SATA disk and virtio a
// numeric id, neither of which names a maker.
std::optional<std::string> MeaningfulVendor(std::optional<std::string> vendor) {
  vendor = NonEmpty(std::move(vendor));
  if (!vendor || *vendor == "ATA" || vendor->rfind("0x", 0) == 0) return std::nullopt;
  return vendor;
}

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
  if (a && b) return *a + " " + *b;
  if (a) return a;
  return b;
}

void SetScsiAddress(wmi::WmiInstanceBuilder& b, const std::optional<std::string>& address) {
  if (!address) return;
  unsigned parts[4];
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    auto end = address->find(':', start);
    if (end == std::string::npos) end = address->size();
    const auto value = ParseUnsigned(std::string_view(*address).substr(start, end - start));
    if (!value) return;
    parts[i] = static_cast<unsigned>(*value);
    start = end + 1;
  }
  b.Set("SCSIPort", parts[0]);
  b.Set("SCSIBus", parts[1]);
  b.Set("SCSITargetId", parts[2]);
  b.Set("SCSILogicalUnit", parts[3]);
}

}  // namespace

std::vector<BlockDrive> ReadBlockDrives(const SysRoot& root) {
  std::vector<BlockDrive> drives;
  for (const auto& name : root.ListDir("/sys/block")) {
    const std::string base = "/sys/block/" + name;
    if (!root.Exists(base + "/device")) continue;
    BlockDrive d;
    d.Name = name;
    const auto scsiType = root.ReadAttribute(base + "/device/type");
    if (name.rfind("sr", 0) == 0 || scsiType == std::optional<std::string>("5")) d.Kind = BlockKind::Optical;
    else if (name.rfind("fd", 0) == 0) d.Kind = BlockKind::Floppy;
    if (const auto sectors = root.ReadAttribute(base + "/size")) {
      if (const auto n = ParseUnsigned(*sectors)) d.SizeBytes = *n * 512;  // always 512-byte units
    }
    if (const auto lbs = root.ReadAttribute(base + "/queue/logical_block_size")) {
      if (const auto n = ParseUnsigned(*lbs); n && *n > 0) d.LogicalBlockSize = static_cast<unsigned>(*n);
    }
    d.Removable = root.ReadAttribute(base + "/removable") == std::optional<std::string>("1");
    d.ReadOnly = root.ReadAttribute(base + "/ro") == std::optional<std::string>("1");
    d.Vendor = MeaningfulVendor(root.ReadAttribute(base + "/device/vendor"));
    d.Model = NonEmpty(root.ReadAttribute(base + "/device/model"));
    d.Serial = NonEmpty(root.ReadAttribute(base + "/serial"));
    if (!d.Serial) d.Serial = NonEmpty(root.ReadAttribute(base + "/device/serial"));
    if (!d.Serial) d.Serial = SerialFromVpdPage(root.ReadFile(base + "/device/vpd_pg80"));
    d.Firmware = NonEmpty(root.ReadAttribute(base + "/device/rev"));
    if (!d.Firmware) d.Firmware = NonEmpty(root.ReadAttribute(base + "/device/firmware_rev"));
    const auto devicePath = ResolveMachinePath(root, base + "/device");
    if (devicePath) {
      const std::string last = BaseName(*devicePath);
      if (IsScsiAddress(last)) d.ScsiAddress = last;
      d.InterfaceType = InterfaceFromPath(*devicePath);
      // A virtio disk names no model; the PCI function it is is its only name.
      if (!d.Model && devicePath->find("/virtio") != std::string::npos) {
        if (const auto slot = PciSlotInPath(*devicePath)) {
          if (const auto pci = ReadPciDevice(root, *slot)) d.Model = DefaultPciNames().Device(pci->VendorId, pci->DeviceId);
        }
      }
    }
    for (const auto& entry : root.ListDir(base)) {
      if (entry.rfind(name, 0) == 0 && root.Exists(base + "/" + entry + "/partition")) ++d.Partitions;
    }
    drives.push_back(std::move(d));
  }
  return drives;
}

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
    if (const auto dev = root.ReadAttribute(base + "/dev")) index.ByDevNumber[*dev] = disk;
    index.ByName[name] = disk;
    for (const auto& entry : root.ListDir(base)) {
      if (entry.rfind(name, 0) != 0 || !root.Exists(base + "/" + entry + "/partition")) continue;
      BlockIndex::Entry part = disk;
      part.Name = entry;
      if (const auto dev = root.ReadAttribute(base + "/" + entry + "/dev")) index.ByDevNumber[*dev] = part;
      index.ByName[entry] = part;
    }
  }
  return index;
}

wmi::WmiInstance MapDiskDrive(const BlockDrive& disk, int index, const wmi::WmiClassSchema& schema,
                              const std::optional<std::string>& systemName) {
  wmi::WmiInstanceBuilder b(schema);
  const std::string deviceId = "\\\\.\\PHYSICALDRIVE" + std::to_string(index);
  b.Set("DeviceID", deviceId);
  b.Set("Name", deviceId);
  b.Set("Index", index);
  SetIf(b, "Caption", disk.Model);
  SetIf(b, "Model", disk.Model);
  b.Set("Description", "Disk drive");
  SetIf(b, "Manufacturer", disk.Vendor);
  SetIf(b, "SerialNumber", disk.Serial);
  SetIf(b, "FirmwareRevision", disk.Firmware);
  SetIf(b, "InterfaceType", disk.InterfaceType);
  b.Set("MediaType", disk.Removable ? "Removable Media"
                     : disk.InterfaceType == std::optional<std::string>("USB") ? "External hard disk media"
                                                                               : "Fixed hard disk media");
  b.Set("MediaLoaded", disk.SizeBytes.value_or(0) > 0);
  b.Set("Partitions", disk.Partitions);
  b.Set("BytesPerSector", disk.LogicalBlockSize);
  if (disk.SizeBytes) {
    b.Set("Size", *disk.SizeBytes);
    // The logical geometry Windows reports for every disk: 255 heads, 63 sectors a track.
    const std::uint64_t sectors = *disk.SizeBytes / disk.LogicalBlockSize;
    const std::uint64_t cylinders = sectors / (255 * 63);
    b.Set("TotalSectors", sectors);
    b.Set("TotalCylinders", cylinders);
    b.Set("TotalTracks", cylinders * 255);
    b.Set("TotalHeads", 255);
    b.Set("TracksPerCylinder", 255);
    b.Set("SectorsPerTrack", 63);
  }
  std::vector<int> caps{3};
  std::vector<std::string> capTexts{"Random Access"};
  if (!disk.ReadOnly) {
    caps.push_back(4);
    capTexts.emplace_back("Supports Writing");
  }
  if (disk.Removable) {
    caps.push_back(7);
    capTexts.emplace_back("Supports Removable Media");
  }
  b.Set("Capabilities", CodeArray(caps));
  b.Set("CapabilityDescriptions", TextArray(capTexts));
  SetScsiAddress(b, disk.ScsiAddress);
  b.Set("ConfigManagerErrorCode", 0);
  b.Set("Status", "OK");
  SetSystemProperties(b, "Win32_DiskDrive", systemName);
  return b.Take();
}

std::map<std::string, OpticalAbilities> ParseCdromInfo(std::string_view text) {
  std::map<std::string, OpticalAbilities> out;
  std::vector<std::string> drives;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(pos, end - pos);
    pos = end + 1;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = Trim(line.substr(0, colon));
    std::vector<std::string> values;
    std::string current;
    for (char c : line.substr(colon + 1)) {
      if (c == '\t' || c == ' ') {
        if (!current.empty()) values.push_back(std::move(current));
        current.clear();
      } else {
        current += c;
      }
    }
    if (!current.empty()) values.push_back(std::move(current));
    if (key == "drive name") {
      drives = values;
      for (const auto& d : drives) out[d];
      continue;
    }
    for (std::size_t i = 0; i < values.size() && i < drives.size(); ++i) {
      auto& a = out[drives[i]];
      const bool yes = values[i] == "1";
      if (key == "drive speed") {
        if (const auto n = ParseUnsigned(values[i]); n && *n > 0) a.Speed = static_cast<unsigned>(*n);
      } else if (key == "Can read DVD") {
        a.ReadsDvd = yes;
      } else if (key == "Can write CD-R" || key == "Can write CD-RW") {
        a.WritesCd = a.WritesCd || yes;
      } else if (key == "Can write DVD-R" || key == "Can write DVD-RAM") {
        a.WritesDvd = a.WritesDvd || yes;
      }
    }
  }
  return out;
}

wmi::WmiInstance MapCdromDrive(const BlockDrive& drive, const std::optional<OpticalAbilities>& abilities,
                               const std::optional<std::string>& mountPoint,
                               const std::optional<std::string>& volumeName, const wmi::WmiClassSchema& schema,
                               const std::optional<std::string>& systemName) {
  wmi::WmiInstanceBuilder b(schema);
  const auto name = JoinNonEmpty(drive.Vendor, drive.Model);
  const std::string pnp = "SCSI\\CDROM&VEN_" + UnderscoreBlanks(drive.Vendor.value_or("")) + "&PROD_" +
                          UnderscoreBlanks(drive.Model.value_or("")) + "\\" +
                          drive.ScsiAddress.value_or(drive.Name);
  b.Set("DeviceID", pnp);
  b.Set("PNPDeviceID", pnp);
  SetIf(b, "Name", name);
  SetIf(b, "Caption", name);
  b.Set("Description", "CD-ROM Drive");
  SetIf(b, "Manufacturer", drive.Vendor);
  SetIf(b, "RevisionLevel", drive.Firmware);
  SetIf(b, "MfrAssignedRevisionLevel", drive.Firmware);
  SetIf(b, "SerialNumber", drive.Serial);
  SetIf(b, "Drive", mountPoint);
  SetIf(b, "Id", mountPoint);
  SetIf(b, "VolumeName", volumeName);
  const bool loaded = drive.SizeBytes.value_or(0) > 0;
  b.Set("MediaLoaded", loaded);
  if (loaded) b.Set("Size", *drive.SizeBytes);
  std::vector<int> caps{3, 7};
  std::vector<std::string> capTexts{"Random Access", "Supports Removable Media"};
  std::string mediaType = "CD-ROM";
  if (abilities) {
    if (abilities->WritesDvd) mediaType = "DVD Writer";
    else if (abilities->WritesCd) mediaType = "CD Writer";
    else if (abilities->ReadsDvd) mediaType = "DVD-ROM";
    if (abilities->WritesCd || abilities->WritesDvd) {
      caps.push_back(4);
      capTexts.emplace_back("Supports Writing");
    }
  }
  b.Set("MediaType", mediaType);
  b.Set("Capabilities", CodeArray(caps));
  b.Set("CapabilityDescriptions", TextArray(capTexts));
  SetScsiAddress(b, drive.ScsiAddress);
  b.Set("ConfigManagerErrorCode", 0);
  b.Set("Availability", 3);
  b.Set("Status", "OK");
  SetSystemProperties(b, "Win32_CDROMDrive", systemName);
  return b.Take();
}

wmi::WmiInstance MapFloppyDrive(const BlockDrive& drive, const wmi::WmiClassSchema& schema,
                                const std::optional<std::string>& systemName) {
  wmi::WmiInstanceBuilder b(schema);
  const std::string pnp = "FDC\\GENERIC_FLOPPY_DRIVE\\" + drive.Name;
  b.Set("DeviceID", pnp);
  b.Set("PNPDeviceID", pnp);
  b.Set("Name", "Floppy disk drive");
  b.Set("Caption", "Floppy disk drive");
  b.Set("Description", "Floppy disk drive");
  b.Set("Capabilities", CodeArray({3, 4, 7}));
  b.Set("CapabilityDescriptions", TextArray({"Random Access", "Supports Writing", "Supports Removable Media"}));
  b.Set("ConfigManagerErrorCode", 0);
  b.Set("Status", "OK");
  SetSystemProperties(b, "Win32_FloppyDrive", systemName);
  return b.Take();
}

std::vector<TapeDrive> ReadTapeDrives(const SysRoot& root) {
  std::vector<TapeDrive> tapes;
  for (const auto& name : root.ListDir("/sys/class/scsi_tape")) {
    // st0 is the drive; nst0 and the mode variants st0l, st0m, st0a are views of it.
    if (name.size() < 3 || name.rfind("st", 0) != 0) continue;
    const auto number = ParseUnsigned(std::string_view(name).substr(2));
    if (!number) continue;
    const std::string base = "/sys/class/scsi_tape/" + name + "/device";
    TapeDrive t;
    t.Name = name;
    t.Number = static_cast<unsigned>(*number);
    t.Vendor = NonEmpty(root.ReadAttribute(base + "/vendor"));
    t.Model = NonEmpty(root.ReadAttribute(base + "/model"));
    t.Firmware = NonEmpty(root.ReadAttribute(base + "/rev"));
    if (const auto path = ResolveMachinePath(root, base)) {
      if (IsScsiAddress(BaseName(*path))) t.ScsiAddress = BaseName(*path);
    }
    tapes.push_back(std::move(t));
  }
  return tapes;
}

wmi::WmiInstance MapTapeDrive(const TapeDrive& tape, const wmi::WmiClassSchema& schema,
                              const std::optional<std::string>& systemName) {
  wmi::WmiInstanceBuilder b(schema);
  const std::string deviceId = "\\\\.\\TAPE" + std::to_string(tape.Number);
  b.Set("DeviceID", deviceId);
  b.Set("Name", deviceId);
  const auto caption = JoinNonEmpty(tape.Vendor, tape.Model);
  SetIf(b, "Caption", caption);
  b.Set("Description", "Tape drive");
  SetIf(b, "Manufacturer", tape.Vendor);
  b.Set("PNPDeviceID", "SCSI\\SEQUENTIAL&VEN_" + UnderscoreBlanks(tape.Vendor.value_or("")) + "&PROD_" +
                           UnderscoreBlanks(tape.Model.value_or("")) + "\\" + tape.ScsiAddress.value_or(tape.Name));
  b.Set("Capabilities", CodeArray({2, 4, 7}));
  b.Set("CapabilityDescriptions", TextArray({"Sequential Access", "Supports Writing", "Supports Removable Media"}));
  b.Set("ConfigManagerErrorCode", 0);
  b.Set("Status", "OK");
  SetSystemProperties(b, "Win32_TapeDrive", systemName);
  return b.Take();
}

namespace {

// Octal escapes of mountinfo paths: "\040" for a blank and so on.
std::string UnescapeMountPath(std::string_view text) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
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

std::vector<std::string_view> SplitBlanks(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const auto start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

const std::set<std::string, std::less<>> kDiskFileSystems = {
    "ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk",
    "f2fs", "jfs", "reiserfs", "hfs", "hfsplus", "iso9660", "udf", "zfs", "bcachefs", "nilfs2", "ufs", "minix"};
const std::set<std::string, std::less<>> kNetworkFileSystems = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p",
    "fuse.sshfs", "fuse.glusterfs", "fuse.rclone", "davfs", "fuse.davfs2"};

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
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      if (const auto v = ParseUnsigned(text.substr(i + 2, 2), 16)) {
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

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const auto fields = SplitBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 6 || dash + 2 >= fields.size()) continue;
    MountEntry m;
    m.DevNumber = std::string(fields[2]);
    m.Root = UnescapeMountPath(fields[3]);
    m.MountPoint = UnescapeMountPath(fields[4]);
    m.Options = std::string(fields[5]);
    m.FsType = std::string(fields[dash + 1]);
    m.Source = UnescapeMountPath(fields[dash + 2]);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::optional<VolumeStats> StatVolume(const std::string& realPath) {
  struct statvfs info{};
  if (::statvfs(realPath.c_str(), &info) != 0) return std::nullopt;
  VolumeStats s;
  const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
  s.SizeBytes = static_cast<std::uint64_t>(info.f_blocks) * unit;
  s.FreeBytes = static_cast<std::uint64_t>(info.f_bavail) * unit;
  s.BlockSize = unit;
  s.Blocks = info.f_blocks;
  s.MaxNameLength = info.f_namemax;
  return s;
}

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
    if (!seen.insert(key).second || !seen.insert("dev:" + m.DevNumber).second) continue;
    LogicalDisk d;
    d.Mount = m;
    d.ReadOnly = HasOption(m.Options, "ro");
    if (network) {
      d.DriveType = 4;
    } else {
      const BlockIndex::Entry* block = nullptr;
      if (auto it = blocks.ByDevNumber.find(m.DevNumber); it != blocks.ByDevNumber.end()) block = &it->second;
      if (!block && m.Source.rfind("/dev/", 0) == 0) {
        if (auto it = blocks.ByName.find(BaseName(m.Source)); it != blocks.ByName.end()) block = &it->second;
      }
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

std::string WindowsFileSystemName(const std::string& type) {
  if (type == "vfat") return "FAT32";
  if (type == "msdos") return "FAT";
  if (type == "ntfs" || type == "ntfs3" || type == "fuseblk") return "NTFS";
  if (type == "exfat") return "exFAT";
  if (type == "iso9660") return "CDFS";
  return ToUpperAscii(type);
}

std::string DriveDescription(int driveType) {
  switch (driveType) {
    case 2: return "Removable Disk";
    case 4: return "Network Connection";
    case 5: return "CD-ROM Disc";
    default: return "Local Fixed Disk";
  }
}

}  // namespace

wmi::WmiInstance MapLogicalDisk(const LogicalDisk& disk, const wmi::WmiClassSchema& schema,
                                const std::optional<std::string>& systemName) {
  wmi::WmiInstanceBuilder b(schema);
  const auto& m = disk.Mount;
  b.Set("DeviceID", m.MountPoint);
  b.Set("Name", m.MountPoint);
  b.Set("Caption", m.MountPoint);
  b.Set("Description", DriveDescription(disk.DriveType));
  b.Set("DriveType", disk.DriveType);
  SetIf(b, "MediaType", disk.MediaType);
  b.Set("FileSystem", WindowsFileSystemName(m.FsType));
  b.Set("Access", disk.ReadOnly ? 1 : 3);
  b.Set("Compressed", false);
  if (disk.DriveType == 4) b.Set("ProviderName", m.Source);
  SetIf(b, "VolumeName", disk.Label);
  if (disk.Uuid) {
    std::string serial;
    for (char c : *disk.Uuid) {
      if (c != '-') serial += c;
    }
    b.Set("VolumeSerialNumber", ToUpperAscii(serial));
  }
  if (disk.Stats) {
    b.Set("Size", disk.Stats->SizeBytes);
    b.Set("FreeSpace", disk.Stats->FreeBytes);
    b.Set("BlockSize", disk.Stats->BlockSize);
    b.Set("NumberOfBlocks", disk.Stats->Blocks);
    if (disk.Stats->MaxNameLength > 0) b.Set("MaximumComponentLength", disk.Stats->MaxNameLength);
  }
  SetSystemProperties(b, "Win32_LogicalDisk", systemName);
  return b.Take();
}

bool CollectDiskDrives(const SysRoot& root, const wmi::WmiClassSchema& schema,
                       std::vector<wmi::WmiInstance>& instances) {
  const auto systemName = ComputerName(root);
  int index = 0;
  for (const auto& drive : ReadBlockDrives(root)) {
    if (drive.Kind == BlockKind::Disk) instances.push_back(MapDiskDrive(drive, index++, schema, systemName));
  }
  return true;
}

bool CollectCdromDrives(const SysRoot& root, const wmi::WmiClassSchema& schema,
                        std::vector<wmi::WmiInstance>& instances) {
  const auto systemName = ComputerName(root);
  const auto info = ParseCdromInfo(root.ReadFile("/proc/sys/dev/cdrom/info").value_or(""));
  const auto mounts = ParseMountInfo(root.ReadFile("/proc/self/mountinfo").value_or(""));
  const auto labels = ReadDiskLinks(root, "/dev/disk/by-label");
  for (const auto& drive : ReadBlockDrives(root)) {
    if (drive.Kind != BlockKind::Optical) continue;
    std::optional<OpticalAbilities> abilities;
    if (auto it = info.find(drive.Name); it != info.end()) abilities = it->second;
    std::optional<std::string> mountPoint;
    for (const auto& m : mounts) {
      if (m.Source == "/dev/" + drive.Name) {
        mountPoint = m.MountPoint;
        break;
      }
    }
    std::optional<std::string> volume;
    if (auto it = labels.find(drive.Name); it != labels.end() && drive.SizeBytes.value_or(0) > 0) volume = it->second;
    instances.push_back(MapCdromDrive(drive, abilities, mountPoint, volume, schema, systemName));
  }
  return true;
}

bool CollectFloppyDrives(const SysRoot& root, const wmi::WmiClassSchema& schema,
                         std::vector<wmi::WmiInstance>& instances) {
  const auto systemName = ComputerName(root);
  for (const auto& drive : ReadBlockDrives(root)) {
    if (drive.Kind == BlockKind::Floppy) instances.push_back(MapFloppyDrive(drive, schema, systemName));
  }
  return true;
}

bool CollectTapeDrives(const SysRoot& root, const wmi::WmiClassSchema& schema,
                       std::vector<wmi::WmiInstance>& instances) {
  const auto systemName = ComputerName(root);
  for (const auto& tape : ReadTapeDrives(root)) instances.push_back(MapTapeDrive(tape, schema, systemName));
  return true;
}

bool CollectLogicalDisks(const SysRoot& root, const wmi::WmiClassSchema& schema,
                         std::vector<wmi::WmiInstance>& instances) {
  const auto table = root.ReadFile("/proc/self/mountinfo");
  if (!table) return false;  // without a mount table the class cannot be read at all
  const auto systemName = ComputerName(root);
  const auto disks = BuildLogicalDisks(ParseMountInfo(*table), ReadBlockIndex(root),
                                       ReadDiskLinks(root, "/dev/disk/by-label"),
                                       ReadDiskLinks(root, "/dev/disk/by-uuid"), root, StatVolume);
  for (const auto& disk : disks) instances.push_back(MapLogicalDisk(disk, schema, systemName));
  return true;
}

}  // namespace tallyvane::machine::devices
