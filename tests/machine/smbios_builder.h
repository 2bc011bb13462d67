// A small builder of SMBIOS tables for tests: each structure is written field by field in
// the order of the SMBIOS reference, so a reader sees what the firmware would hand over.
//
//   SmbiosBuilder tables;
//   tables.Add(17, 0x1100).Word(0x1000).Word(0xFFFE).Word(64).Word(64).Word(8192)
//         .Byte(0x09).Byte(0).Str("DIMM_A1").Str("BANK 0").Byte(0x1A) ...;
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallyvane::machine::test_support {

class SmbiosStructureBuilder {
 public:
  SmbiosStructureBuilder(std::uint8_t type, std::uint16_t handle) {
    bytes_ = {type, 0, static_cast<std::uint8_t>(handle & 0xFF), static_cast<std::uint8_t>(handle >> 8)};
  }
  SmbiosStructureBuilder& Byte(std::uint8_t v) { return Put(v, 1); }
  SmbiosStructureBuilder& Word(std::uint16_t v) { return Put(v, 2); }
  SmbiosStructureBuilder& Dword(std::uint32_t v) { return Put(v, 4); }
  SmbiosStructureBuilder& Qword(std::uint64_t v) { return Put(v, 8); }
  // A string field: its number in the formatted area, its text in the string area.
  SmbiosStructureBuilder& Str(const std::string& text) {
    strings_.push_back(text);
    return Byte(static_cast<std::uint8_t>(strings_.size()));
  }
  // A string field that names no string (number 0).
  SmbiosStructureBuilder& NoStr() { return Byte(0); }
  SmbiosStructureBuilder& Zeros(std::size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }

  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> out = bytes_;
    out[1] = static_cast<std::uint8_t>(bytes_.size());
    if (strings_.empty()) {
      out.push_back(0);
    } else {
      for (const auto& s : strings_) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
      }
    }
    out.push_back(0);
    return out;
  }

 private:
  SmbiosStructureBuilder& Put(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
  std::vector<std::string> strings_;
};

class SmbiosBuilder {
 public:
  SmbiosStructureBuilder& Add(std::uint8_t type, std::uint16_t handle) {
    structures_.emplace_back(type, handle);
    return structures_.back();
  }
  // The table, closed by the end-of-table structure.
  std::vector<std::uint8_t> Table() const {
    std::vector<std::uint8_t> out;
    for (const auto& s : structures_) {
      const auto bytes = s.Build();
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    const auto end = SmbiosStructureBuilder(127, 0xFEFF).Build();
    out.insert(out.end(), end.begin(), end.end());
    return out;
  }
  std::size_t Count() const { return structures_.size() + 1; }

  // A 3.x entry point ("_SM3_", 24 bytes) for a table of the given length.
  static std::vector<std::uint8_t> EntryPoint3(int major, int minor, std::uint32_t tableLength) {
    std::vector<std::uint8_t> e = {'_', 'S', 'M', '3', '_', 0, 0x18, static_cast<std::uint8_t>(major),
                                   static_cast<std::uint8_t>(minor), 0, 1, 0};
    for (int i = 0; i < 4; ++i) e.push_back(static_cast<std::uint8_t>(tableLength >> (8 * i)));
    for (int i = 0; i < 8; ++i) e.push_back(0);  // table address: the kernel gives the table itself
    return e;
  }
  // A 2.x entry point ("_SM_" with its "_DMI_" part, 31 bytes).
  static std::vector<std::uint8_t> EntryPoint2(int major, int minor, std::uint16_t tableLength,
                                               std::uint16_t structureCount) {
    std::vector<std::uint8_t> e = {'_', 'S', 'M', '_', 0, 0x1F, static_cast<std::uint8_t>(major),
                                   static_cast<std::uint8_t>(minor), 0, 0, 0, 0, 0, 0, 0, 0,
                                   '_', 'D', 'M', 'I', '_', 0,
                                   static_cast<std::uint8_t>(tableLength & 0xFF),
                                   static_cast<std::uint8_t>(tableLength >> 8), 0, 0, 0, 0,
                                   static_cast<std::uint8_t>(structureCount & 0xFF),
                                   static_cast<std::uint8_t>(structureCount >> 8),
                                   static_cast<std::uint8_t>((major << 4) | minor)};
    return e;
  }

 private:
  std::vector<SmbiosStructureBuilder> structures_;
};

}  // namespace tallyvane::machine::test_support
