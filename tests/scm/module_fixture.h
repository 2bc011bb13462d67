// A small kernel-module tree under a temporary root: kernel release, module lists,
// built-in module descriptions, loaded modules, and module files with a .modinfo section.
#pragma once

#include <elf.h>

#include <cstring>
#include <string>

#include "tests/core_base/test_support.h"

namespace tallyvane::test_support {

// A minimal 64-bit ELF file whose only sections are .shstrtab and .modinfo.
inline std::string ElfWithModinfo(const std::string& modinfo) {
  const std::string names = std::string("\0.shstrtab\0.modinfo\0", 20);
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_REL;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_shentsize = sizeof(Elf64_Shdr);
  header.e_shnum = 3;
  header.e_shstrndx = 1;
  const std::size_t namesOffset = sizeof(Elf64_Ehdr);
  const std::size_t infoOffset = namesOffset + names.size();
  header.e_shoff = infoOffset + modinfo.size();
  Elf64_Shdr sections[3] = {};
  sections[1].sh_name = 1;
  sections[1].sh_type = SHT_STRTAB;
  sections[1].sh_offset = namesOffset;
  sections[1].sh_size = names.size();
  sections[2].sh_name = 11;
  sections[2].sh_type = SHT_PROGBITS;
  sections[2].sh_offset = infoOffset;
  sections[2].sh_size = modinfo.size();
  std::string file(reinterpret_cast<const char*>(&header), sizeof header);
  file += names;
  file += modinfo;
  file.append(reinterpret_cast<const char*>(sections), sizeof sections);
  return file;
}

// Release "6.1.0-test": built in: ext4 (fs), unix; installed: e1000e (loaded, with a
// description in its file), snd-hda-intel (loaded, compressed file), btrfs (fs, not
// loaded); loaded from elsewhere: vboxdrv.
inline void WriteModuleTree(const std::string& root) {
  const std::string dir = root + "/lib/modules/6.1.0-test";
  WriteFile(root + "/proc/sys/kernel/osrelease", "6.1.0-test\n");
  WriteFile(dir + "/modules.builtin", "kernel/fs/ext4/ext4.ko\nkernel/net/unix/unix.ko\n");
  WriteFile(dir + "/modules.builtin.modinfo",
            std::string("ext4.license=GPL\0ext4.description=Fourth Extended Filesystem\0unix.license=GPL\0", 78));
  WriteFile(dir + "/modules.dep",
            "kernel/drivers/net/ethernet/intel/e1000e/e1000e.ko:\n"
            "kernel/sound/pci/hda/snd-hda-intel.ko.xz: kernel/sound/pci/hda/snd-hda-codec.ko.xz\n"
            "kernel/sound/pci/hda/snd-hda-codec.ko.xz:\n"
            "kernel/fs/btrfs/btrfs.ko:\n");
  WriteFile(dir + "/kernel/drivers/net/ethernet/intel/e1000e/e1000e.ko",
            ElfWithModinfo(std::string("license=GPL v2\0description=Intel(R) PRO/1000 Network Driver\0", 60)));
  WriteFile(dir + "/kernel/sound/pci/hda/snd-hda-intel.ko.xz", "\xFD" "7zXZ compressed");
  WriteFile(dir + "/kernel/fs/btrfs/btrfs.ko", ElfWithModinfo(std::string("description=never opened\0", 25)));
  WriteFile(root + "/proc/modules",
            "snd_hda_intel 57344 2 - Live 0x0000000000000000\n"
            "e1000e 339968 0 - Live 0x0000000000000000\n"
            "vboxdrv 696320 0 - Live 0x0000000000000000 (OE)\n");
}

}  // namespace tallyvane::test_support
