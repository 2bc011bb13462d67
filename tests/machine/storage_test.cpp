#include <gtest/gtest.h>

#include <filesystem>

#include "core/day_document/inventory_totals.h"
#include "platform/linux/pci.h"
#include "platform/linux/storage.h"
#include "tests/machine/support.h"

namespace tallyvane::machine {
namespace {

using test_support::FixturePath;
using test_support::QueryDevices;
using test_support::TreeCopy;

TEST(DiskDriveTest, DesktopListsWholeDisksWithSizesAndIdentity) {
  const auto q = QueryDevices(SysRoot(FixturePath("desktop")), "Win32_DiskDrive");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 2);  // no partitions, loop, zram or the DVD drive
  EXPECT_EQ(q.Cell(1, "DeviceID"), "\\\\.\\PHYSICALDRIVE0");
  EXPECT_EQ(q.Cell(1, "Caption"), "Samsung SSD 860");
  EXPECT_EQ(q.Cell(1, "Size"), "500107862016");
  EXPECT_EQ(q.Cell(1, "Partitions"), "2");
  EXPECT_EQ(q.Cell(1, "SerialNumber"), "S3Z9NB0K123456A");
  EXPECT_EQ(q.Cell(1, "InterfaceType"), "IDE");
  EXPECT_EQ(q.Cell(1, "FirmwareRevision"), "4B6Q");
  EXPECT_EQ(q.Cell(1, "MediaType"), "Fixed hard disk media");
  // "ATA" names no maker: the words Windows shows for disks of the standard disk driver.
  EXPECT_EQ(q.Cell(1, "Manufacturer"), "(Standard disk drives)");
  EXPECT_EQ(q.Cell(1, "SCSIPort"), "0");
  EXPECT_EQ(q.Cell(1, "Capabilities"), "3|4");
  EXPECT_EQ(q.Cell(1, "SystemName"), "desk01.example.lan");  // the host name whole, as CSName gives it
  EXPECT_EQ(q.Cell(2, "Index"), "1");
  EXPECT_EQ(q.Cell(2, "Size"), "1000204886016");
  EXPECT_EQ(q.Cell(2, "Partitions"), "1");
  EXPECT_EQ(q.Cell(2, "SCSIPort"), "1");
}

TEST(DiskDriveTest, VirtioDiskIsNamedAfterItsPciFunction) {
  const auto q = QueryDevices(SysRoot(FixturePath("vm")), "Win32_DiskDrive");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 1);
  EXPECT_EQ(q.Cell(1, "Size"), "274877906944");
  EXPECT_EQ(q.Cell(1, "InterfaceType"), "SCSI");
  EXPECT_EQ(q.Cell(1, "Partitions"), "0");
  EXPECT_EQ(q.Cell(1, "SerialNumber"), "NULL");
  const auto& names = DefaultPciNames();
  if (names.HasDatabase()) {
    EXPECT_EQ(q.Cell(1, "Caption"), names.Device(0x1AF4, 0x1042).value_or("?"));
    // Its vendor text is virtio's numeric id: the maker is the PCI function's vendor.
    EXPECT_EQ(q.Cell(1, "Manufacturer"), names.Vendor(0x1AF4).value_or("?"));
    EXPECT_EQ(q.Cell(1, "Manufacturer"), "Red Hat, Inc.");
  }
}

// An NVMe disk is a PCI function too; an SD card is not its reader's function, and a disk
// that names its maker keeps that name.
TEST(DiskDriveTest, ManufacturerOfDisksThatAreOrAreNotPciFunctions) {
  TreeCopy tree("vm");
  const auto link = [&](const std::string& machinePath, const std::string& target) {
    std::filesystem::create_directories(std::filesystem::path(tree.Path(machinePath)).parent_path());
    std::filesystem::create_symlink(target, tree.Path(machinePath));
  };
  const auto pci = [&](const std::string& slot, const char* vendor, const char* device, const char* cls) {
    const std::string base = "/sys/devices/pci0000:00/" + slot;
    tree.Write(base + "/vendor", vendor);
    tree.Write(base + "/device", device);
    tree.Write(base + "/class", cls);
    link("/sys/bus/pci/devices/" + slot, "../../../devices/pci0000:00/" + slot);
    return base;
  };
  const std::string nvme = pci("0000:00:04.0", "0x144d\n", "0xa808\n", "0x010802\n") + "/nvme/nvme0";
  tree.Write(nvme + "/model", "Samsung SSD 970 EVO Plus 500GB\n");
  tree.Write(nvme + "/nvme0n1/size", "976773168\n");
  link(nvme + "/nvme0n1/device", "../../nvme0");
  link("/sys/block/nvme0n1", "../devices/pci0000:00/0000:00:04.0/nvme/nvme0/nvme0n1");
  const std::string card = pci("0000:00:05.0", "0x10ec\n", "0x5249\n", "0xff0000\n") + "/mmc_host/mmc0/mmc0:aaaa";
  tree.Write(card + "/name", "SD32G\n");
  tree.Write(card + "/block/mmcblk0/size", "62333952\n");
  link(card + "/block/mmcblk0/device", "../../../mmc0:aaaa");
  link("/sys/block/mmcblk0", "../devices/pci0000:00/0000:00:05.0/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0");
  const std::string usb = "/sys/devices/pci0000:00/0000:00:06.0/usb1/1-1/1-1:1.0/host2/target2:0:0/2:0:0:0";
  tree.Write(usb + "/vendor", "SanDisk \n");
  tree.Write(usb + "/model", "Cruzer Blade    \n");
  tree.Write(usb + "/block/sdc/size", "60063744\n");
  link(usb + "/block/sdc/device", "../../../2:0:0:0");
  link("/sys/block/sdc", "../devices/pci0000:00/0000:00:06.0/usb1/1-1/1-1:1.0/host2/target2:0:0/2:0:0:0/block/sdc");

  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_DiskDrive");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 4);  // /sys/block order: mmcblk0, nvme0n1, sdc, vda
  EXPECT_EQ(q.Cell(1, "Manufacturer"), "NULL");  // not the card reader's maker
  EXPECT_EQ(q.Cell(3, "Manufacturer"), "SanDisk");
  const auto& names = DefaultPciNames();
  if (names.HasDatabase()) {
    EXPECT_EQ(q.Cell(2, "Manufacturer"), names.Vendor(0x144D).value_or("?"));
    EXPECT_NE(q.Cell(2, "Manufacturer"), "NULL");
    EXPECT_EQ(q.Cell(4, "Manufacturer"), names.Vendor(0x1AF4).value_or("?"));
  }
}

TEST(DiskDriveTest, UnreadableAttributesLeaveNullsNotGaps) {
  TreeCopy tree("desktop");
  const std::string sda = "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
  tree.MakeUnreadable(sda + "/block/sda/size");
  tree.Remove(sda + "/vpd_pg80");
  tree.Remove(sda + "/model");
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_DiskDrive");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 2);
  EXPECT_EQ(q.Cell(1, "Size"), "NULL");
  EXPECT_EQ(q.Cell(1, "SerialNumber"), "NULL");
  EXPECT_EQ(q.Cell(1, "Caption"), "NULL");
  EXPECT_EQ(q.Cell(2, "Size"), "1000204886016");
}

TEST(DiskDriveTest, MachineWithoutBlockDevicesHasNoDisks) {
  TreeCopy tree("vm");
  tree.Remove("/sys/block");
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_DiskDrive");
  EXPECT_EQ(q.Result, 0);
  EXPECT_EQ(q.Instances, 0);
  EXPECT_TRUE(q.Table.empty());
}

TEST(CdromDriveTest, DesktopDvdWriterWithoutMedia) {
  const auto q = QueryDevices(SysRoot(FixturePath("desktop")), "Win32_CDROMDrive");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 1);
  EXPECT_EQ(q.Cell(1, "Name"), "HL-DT-ST DVDRAM GH24NSD1");
  EXPECT_EQ(q.Cell(1, "MediaType"), "DVD Writer");
  EXPECT_EQ(q.Cell(1, "MediaLoaded"), "False");
  EXPECT_EQ(q.Cell(1, "Size"), "NULL");
  EXPECT_EQ(q.Cell(1, "Capabilities"), "3|7|4");
  EXPECT_EQ(q.Cell(1, "RevisionLevel"), "LG00");
  EXPECT_EQ(q.Cell(1, "SCSIPort"), "2");
}

TEST(RemovableDriveTest, NoFloppyOrTapeOnTheDesktop) {
  for (const char* cls : {"Win32_FloppyDrive", "Win32_TapeDrive"}) {
    const auto q = QueryDevices(SysRoot(FixturePath("desktop")), cls);
    EXPECT_EQ(q.Result, 0) << cls;
    EXPECT_EQ(q.Instances, 0) << cls;
  }
}

TEST(RemovableDriveTest, TapeDriveFromScsiTapeClass) {
  TreeCopy tree("vm");
  tree.Write("/sys/class/scsi_tape/st0/device/vendor", "HP      \n");
  tree.Write("/sys/class/scsi_tape/st0/device/model", "Ultrium 6-SCSI  \n");
  tree.Write("/sys/class/scsi_tape/nst0/device/vendor", "HP      \n");
  tree.Write("/sys/class/scsi_tape/st0l/device/vendor", "HP      \n");
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_TapeDrive");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 1);  // nst0 and st0l are views of st0
  EXPECT_EQ(q.Cell(1, "DeviceID"), "\\\\.\\TAPE0");
  EXPECT_EQ(q.Cell(1, "Caption"), "HP Ultrium 6-SCSI");
  EXPECT_EQ(q.Cell(1, "Capabilities"), "2|4|7");
}

TEST(MountInfoTest, ParsesOptionalFieldsAndEscapes) {
  const auto mounts = ParseMountInfo(
      "31 26 8:17 / /data\\040disk rw,relatime shared:33 master:2 - ext4 /dev/sdb1 rw\n"
      "bad line\n"
      "27 1 254:0 / / rw - ext4 /dev/vda rw");
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].MountPoint, "/data disk");
  EXPECT_EQ(mounts[0].DevNumber, "8:17");
  EXPECT_EQ(mounts[0].FsType, "ext4");
  EXPECT_EQ(mounts[0].Source, "/dev/sdb1");
  EXPECT_EQ(mounts[1].MountPoint, "/");
}

// A volume is read-only when its file system is, not when one mount of it is: a sandboxed
// agent sees every mount read-only (ProtectSystem=strict), and the disks it inventories
// are writable all the same. A file system mounted read-only, or turned read-only after
// an error, is read-only through every mount.
TEST(LogicalDiskTest, ReadOnlyIsTheFileSystemsStateNotTheMounts) {
  BlockIndex blocks;
  for (const auto& [dev, name] : {std::pair{"8:1", "sda1"}, {"8:2", "sda2"}, {"8:3", "sda3"}, {"8:4", "sda4"}}) {
    BlockIndex::Entry e{name, "sda", false, false, false};
    blocks.ByDevNumber[dev] = e;
    blocks.ByName[name] = e;
  }
  const auto mounts = ParseMountInfo(
      "1 0 8:1 / / ro,relatime - ext4 /dev/sda1 rw,errors=remount-ro\n"
      "2 1 8:2 / /srv ro,nosuid - xfs /dev/sda2 ro,attr2\n"
      "3 1 8:3 / /data rw,relatime - ext4 /dev/sda3 ro,errors=remount-ro\n"
      "4 1 8:4 / /old ro - ext4 /dev/sda4\n");  // no options of the file system given
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].SuperOptions, "rw,errors=remount-ro");
  EXPECT_EQ(mounts[3].SuperOptions, "");
  const auto disks = BuildLogicalDisks(mounts, blocks, {}, {}, SysRoot("/r"), nullptr);
  ASSERT_EQ(disks.size(), 4u);
  EXPECT_FALSE(disks[0].ReadOnly);
  EXPECT_TRUE(disks[1].ReadOnly);
  EXPECT_TRUE(disks[2].ReadOnly);
  EXPECT_TRUE(disks[3].ReadOnly);  // the mount's own options serve
}

TEST(LogicalDiskTest, DesktopMountsTypedAndFiltered) {
  const std::string root = FixturePath("desktop");
  const auto q = QueryDevices(SysRoot(root), "Win32_LogicalDisk");
  ASSERT_GT(q.Result, 0);
  ASSERT_EQ(q.Instances, 4);  // proc, sysfs, tmpfs, squashfs and the bind mount left out
  EXPECT_EQ(q.Cell(1, "Name"), "/");
  EXPECT_EQ(q.Cell(1, "MediaType"), "12");
  EXPECT_EQ(q.Cell(1, "DriveType"), "3");
  EXPECT_EQ(q.Cell(1, "FileSystem"), "EXT4");
  EXPECT_EQ(q.Cell(1, "Description"), "Local Fixed Disk");
  EXPECT_EQ(q.Cell(1, "VolumeSerialNumber"), "3F0E5C1A6B7D4E219A520C3D2F1E4B6A");
  // The tree's own numbers (tallyvane/statvfs), not those of the disk it lies on.
  EXPECT_EQ(q.Cell(1, "Size"), "104857600000");  // 25600000 blocks of 4096 bytes
  EXPECT_EQ(q.Cell(1, "FreeSpace"), "52428800000");
  EXPECT_EQ(q.Cell(1, "BlockSize"), "4096");
  EXPECT_EQ(q.Cell(1, "NumberOfBlocks"), "25600000");
  EXPECT_EQ(q.Cell(1, "MaximumComponentLength"), "255");

  EXPECT_EQ(q.Cell(2, "Name"), "/boot/efi");
  EXPECT_EQ(q.Cell(2, "FileSystem"), "FAT32");
  EXPECT_EQ(q.Cell(2, "VolumeName"), "EFI");
  EXPECT_EQ(q.Cell(2, "VolumeSerialNumber"), "1A2B3C4D");
  EXPECT_EQ(q.Cell(2, "MediaType"), "12");
  for (const char* property : {"Size", "FreeSpace", "BlockSize", "NumberOfBlocks", "MaximumComponentLength"}) {
    EXPECT_EQ(q.Cell(2, property), "NULL") << property;  // the tree gives none for it
  }
  EXPECT_EQ(q.Cell(3, "Name"), "/data disk");
  EXPECT_EQ(q.Cell(3, "VolumeName"), "data disk");
  EXPECT_EQ(q.Cell(3, "Size"), "1000202240000");
  EXPECT_EQ(q.Cell(3, "FreeSpace"), "409600000000");
  EXPECT_EQ(q.Cell(4, "Name"), "/mnt/share");
  EXPECT_EQ(q.Cell(4, "DriveType"), "4");
  EXPECT_EQ(q.Cell(4, "MediaType"), "NULL");  // never counted as a fixed disk
  EXPECT_EQ(q.Cell(4, "Size"), "NULL");
  EXPECT_EQ(q.Cell(4, "ProviderName"), "fileserver:/export/share");
}

// A tree without volume numbers measures nothing: its sizes are null, and so nothing of
// the disk the tree lies on reaches the free-space total, however many mounts it lists.
TEST(LogicalDiskTest, ATreeWithoutVolumeNumbersHasNullSizes) {
  // With the numbers: the fixed disks' free space, each file system once.
  TInventoryTotals totals{0, 0, 0, 12345};
  const auto given = QueryDevices(SysRoot(FixturePath("desktop")), "Win32_LogicalDisk");
  EXPECT_EQ(ApplyLogicalDiskTotals(given.Table, given.Instances, given.Result, totals),
            104857600000LL + 1000202240000LL);
  EXPECT_EQ(totals.HarddiskFreeSpace, 52428800000LL + 409600000000LL);

  // Without them: nothing at all.
  TreeCopy tree("desktop");
  tree.Remove("/tallyvane/statvfs");
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_LogicalDisk");
  ASSERT_EQ(q.Instances, given.Instances);
  for (int i = 1; i <= q.Instances; ++i) {
    for (const char* property : {"Size", "FreeSpace", "BlockSize", "NumberOfBlocks", "MaximumComponentLength"}) {
      EXPECT_EQ(q.Cell(i, property), "NULL") << q.Cell(i, "Name") << " " << property;
    }
  }
  EXPECT_EQ(ApplyLogicalDiskTotals(q.Table, q.Instances, q.Result, totals), 0);
  EXPECT_EQ(totals.HarddiskFreeSpace, 0);
}

TEST(LogicalDiskTest, VolumeNumbersFileLinesThatDoNotReadAreSkipped) {
  const auto volumes = ParseStatvfsFixture(
      "# a comment of five words\n"
      "/ 4096 100 40 255\n"
      "/a\\040b 512 10 10 14\n"
      "/few 4096 100 40\n"
      "/many 4096 100 40 255 9\n"
      "/sign 4096 -100 40 255\n"
      "/hex 0x1000 100 40 255\n"
      "/more-free 4096 100 101 255\n"
      "/huge 4294967296 4294967296 0 255\n"
      "  /blanks\t 1024   8 2  255  \n");
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(volumes.at("/").SizeBytes, 409600u);
  EXPECT_EQ(volumes.at("/").FreeBytes, 163840u);
  EXPECT_EQ(volumes.at("/").Blocks, 100u);
  EXPECT_EQ(volumes.at("/").BlockSize, 4096u);
  EXPECT_EQ(volumes.at("/").MaxNameLength, 255u);
  EXPECT_EQ(volumes.at("/a b").SizeBytes, 5120u);
  EXPECT_EQ(volumes.at("/blanks").FreeBytes, 2048u);
}

TEST(LogicalDiskTest, MissingMountTableFailsTheClass) {
  TreeCopy tree("vm");
  tree.Remove("/proc/self/mountinfo");
  const auto q = QueryDevices(SysRoot(tree.Root()), "Win32_LogicalDisk");
  EXPECT_EQ(q.Result, -1);
}

// Builds the logical disks of a prepared mount table over a prepared block index, with
// fixed volume sizes, and checks the types and the numbers the totals read.
TEST(LogicalDiskTest, MediaTypesAndSizesByBackingDrive) {
  BlockIndex blocks;
  auto add = [&](std::string dev, std::string name, std::string disk, bool removable, bool optical) {
    BlockIndex::Entry e{name, disk, removable, optical, false};
    blocks.ByDevNumber[dev] = e;
    blocks.ByName[name] = e;
  };
  add("8:1", "sda1", "sda", false, false);
  add("8:33", "sdc1", "sdc", true, false);
  add("11:0", "sr0", "sr0", true, true);
  const auto mounts = ParseMountInfo(
      "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "2 1 8:33 / /media/stick rw - vfat /dev/sdc1 rw\n"
      "3 1 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
      "4 1 0:40 / /mnt/nas rw - cifs //nas/share rw\n"
      "5 1 8:1 / /again rw - ext4 /dev/sda1 rw\n"
      "6 1 0:41 / /dev/shm rw - tmpfs tmpfs rw\n"
      "7 1 0:42 / /mnt/btrfs rw - btrfs /dev/nvme0n1p2 rw\n");
  std::vector<std::string> statted;
  const VolumeStatter stat = [&](const std::string& path) -> std::optional<VolumeStats> {
    statted.push_back(path);
    VolumeStats s;
    s.SizeBytes = 1000;
    s.FreeBytes = 250;
    s.BlockSize = 4096;
    s.Blocks = 1;
    s.MaxNameLength = 255;
    return s;
  };
  const auto disks = BuildLogicalDisks(mounts, blocks, {}, {}, SysRoot("/r"), stat);
  ASSERT_EQ(disks.size(), 5u);
  EXPECT_EQ(disks[0].DriveType, 3);
  EXPECT_EQ(disks[0].MediaType, 12);
  EXPECT_EQ(disks[1].DriveType, 2);
  EXPECT_EQ(disks[1].MediaType, 11);
  EXPECT_EQ(disks[2].DriveType, 5);
  EXPECT_EQ(disks[2].MediaType, 11);
  EXPECT_TRUE(disks[2].ReadOnly);
  EXPECT_EQ(disks[3].DriveType, 4);
  EXPECT_FALSE(disks[3].MediaType.has_value());
  EXPECT_FALSE(disks[3].Stats.has_value());  // network sizes are not asked for
  EXPECT_EQ(disks[4].Mount.MountPoint, "/mnt/btrfs");
  EXPECT_EQ(disks[4].MediaType, 12);  // a block device the index does not know is a fixed disk
  // Volumes are measured under the root, network ones never.
  EXPECT_EQ(statted, (std::vector<std::string>{"/r/", "/r/media/stick", "/r/media/cd", "/r/mnt/btrfs"}));
  ASSERT_TRUE(disks[0].Stats.has_value());
  EXPECT_EQ(disks[0].Stats->FreeBytes, 250u);
}

}  // namespace
}  // namespace tallyvane::machine
