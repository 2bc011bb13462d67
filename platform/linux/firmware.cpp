/*
 * Produces Win32_BIOS and Win32_BaseBoard rows, preferring decoded SMBIOS structures and falling
 * back to the files under /sys/class/dmi/id. Each collector tries smbios::ReadTables first. When
 * the tables hold the wanted structure type, it maps one row per structure and stops. Otherwise it
 * reads DmiId and maps at most one row from whichever fields are present. Both collectors always
 * return true, so absent firmware data yields no rows rather than a failure.
 */
#include "platform/linux/firmware.h"

#include "platform/linux/machine_files.h"
#include "platform/linux/smbios.h"
#include "platform/linux/smbios_codes.h"

namespace tallyvane::machine {

// ======================= Facts

bool DmiId::Any() const {
  // BiosRelease, BoardAssetTag or ProductSerial alone does not make this true.
  return BiosVendor || BiosVersion || BiosDate || BoardVendor || BoardName || BoardVersion || BoardSerial;
}

DmiId ReadDmiId(const SysRoot& root) {
  // Each field comes from its own file, so one absent file leaves only that field empty.
  const std::string base = "/sys/class/dmi/id/";
  DmiId d;
  d.BiosVendor = ReadText(root, base + "bios_vendor");
  d.BiosVersion = ReadText(root, base + "bios_version");
  d.BiosDate = ReadText(root, base + "bios_date");
  d.BiosRelease = ReadText(root, base + "bios_release");
  d.BoardVendor = ReadText(root, base + "board_vendor");
  d.BoardName = ReadText(root, base + "board_name");
  d.BoardVersion = ReadText(root, base + "board_version");
  d.BoardSerial = ReadText(root, base + "board_serial");
  d.BoardAssetTag = ReadText(root, base + "board_asset_tag");
  d.ProductSerial = ReadText(root, base + "product_serial");
  return d;
}


namespace {

// ======================= Win32_BIOS

struct BiosFacts {
  smbios::BiosInfo Bios;
  std::optional<std::string> SerialNumber;
  // Both stay unset when the tables report major version 0, which makes both version columns null.
  std::optional<int> SmbiosMajor, SmbiosMinor;
  bool FromTables = false;
};

constexpr Column<BiosFacts> BiosColumns[] = {
    {"BiosCharacteristics", [](const BiosFacts& f) {
       if (!f.Bios.Characteristics) return WmiValue::Null();
       // Null unless the base characteristics were decoded; the two extension values are passed on
       // as decoded.
       return Codes(smbios::WmiBiosCharacteristics(*f.Bios.Characteristics, f.Bios.CharacteristicsExt1,
                                                   f.Bios.CharacteristicsExt2));
     }},
    {"BIOSVersion", [](const BiosFacts& f) {
       return f.Bios.Version ? Texts({*f.Bios.Version}) : WmiValue::Null();
     }},
    {"Caption", [](const BiosFacts& f) { return Text(f.Bios.Version); }},
    {"Description", [](const BiosFacts& f) { return Text(f.Bios.Version); }},
    {"Manufacturer", [](const BiosFacts& f) { return Text(f.Bios.Vendor); }},
    {"Name", [](const BiosFacts& f) { return Text(f.Bios.Version); }},
    {"PrimaryBIOS", [](const BiosFacts&) { return WmiValue::Of(true); }},
    {"ReleaseDate", [](const BiosFacts& f) {
       // The firmware date text is converted to CIM datetime form, and an absent date gives null.
       return Text(f.Bios.ReleaseDate ? CimDateFromFirmwareDate(*f.Bios.ReleaseDate) : std::nullopt);
     }},
    {"SerialNumber", [](const BiosFacts& f) { return Text(f.SerialNumber); }},
    {"SMBIOSBIOSVersion", [](const BiosFacts& f) { return Text(f.Bios.Version); }},
    {"SMBIOSMajorVersion", [](const BiosFacts& f) { return Number(f.SmbiosMajor); }},
    {"SMBIOSMinorVersion", [](const BiosFacts& f) { return Number(f.SmbiosMinor); }},
    {"SMBIOSPresent", [](const BiosFacts&) { return WmiValue::Of(true); }},
    {"SoftwareElementID", [](const BiosFacts& f) { return Text(f.Bios.Version); }},
    {"SoftwareElementState", [](const BiosFacts&) { return Number(std::uint64_t{3}); }},  // running
    {"Status", [](const BiosFacts&) { return Text("OK"); }},
    {"TargetOperatingSystem", [](const BiosFacts&) { return Number(std::uint64_t{0}); }},  // unknown
};

bool CollectBios(const SysRoot& root, const wmi::WmiClassSchema& schema, std::vector<wmi::WmiInstance>& out) {
  if (auto tables = smbios::ReadTables(root)) {
    std::optional<std::string> serial;
    // The serial comes from the first type 1 structure only and is put on every BIOS row.
    if (auto systems = tables->OfType(1); !systems.empty()) serial = smbios::DecodeSystem(*systems.front()).SerialNumber;
    for (const auto* s : tables->OfType(0)) {
      BiosFacts f;
      f.Bios = smbios::DecodeBios(*s);
      f.SerialNumber = serial;
      if (tables->MajorVersion > 0) {
        f.SmbiosMajor = tables->MajorVersion;
        f.SmbiosMinor = tables->MinorVersion;
      }
      f.FromTables = true;
      out.push_back(MapInstance(schema, BiosColumns, f));
    }
    // Tables without a type 0 structure pushed nothing above and fall through to sysfs, so rows
    // never come from both sources.
    if (!tables->OfType(0).empty()) return true;
  }
  const DmiId dmi = ReadDmiId(root);
  // A row needs a vendor, version or date. The SMBIOS version and characteristics stay unset here,
  // so those columns are null.
  if (dmi.BiosVendor || dmi.BiosVersion || dmi.BiosDate) {
    BiosFacts f;
    f.Bios.Vendor = dmi.BiosVendor;
    f.Bios.Version = dmi.BiosVersion;
    f.Bios.ReleaseDate = dmi.BiosDate;
    f.SerialNumber = dmi.ProductSerial;
    out.push_back(MapInstance(schema, BiosColumns, f));
  }
  return true;
}

// ======================= Win32_BaseBoard

constexpr Column<smbios::BaseboardInfo> BaseBoardColumns[] = {
    {"Caption", [](const smbios::BaseboardInfo&) { return Text("Base Board"); }},
    {"CreationClassName", [](const smbios::BaseboardInfo&) { return Text("Win32_BaseBoard"); }},
    {"Description", [](const smbios::BaseboardInfo&) { return Text("Base Board"); }},
    {"HostingBoard", [](const smbios::BaseboardInfo& b) { return Flag(Bit(b.FeatureFlags, 0)); }},
    {"HotSwappable", [](const smbios::BaseboardInfo& b) { return Flag(Bit(b.FeatureFlags, 4)); }},
    {"Manufacturer", [](const smbios::BaseboardInfo& b) { return Text(b.Manufacturer); }},
    {"Name", [](const smbios::BaseboardInfo&) { return Text("Base Board"); }},
    {"PoweredOn", [](const smbios::BaseboardInfo&) { return WmiValue::Of(true); }},
    {"Product", [](const smbios::BaseboardInfo& b) { return Text(b.Product); }},
    {"Removable", [](const smbios::BaseboardInfo& b) { return Flag(Bit(b.FeatureFlags, 2)); }},
    {"Replaceable", [](const smbios::BaseboardInfo& b) { return Flag(Bit(b.FeatureFlags, 3)); }},
    {"RequiresDaughterBoard", [](const smbios::BaseboardInfo& b) { return Flag(Bit(b.FeatureFlags, 1)); }},
    {"SerialNumber", [](const smbios::BaseboardInfo& b) { return Text(b.SerialNumber); }},
    {"Status", [](const smbios::BaseboardInfo&) { return Text("OK"); }},
    {"Tag", [](const smbios::BaseboardInfo&) { return Text("Base Board"); }},
    {"Version", [](const smbios::BaseboardInfo& b) { return Text(b.Version); }},
};

bool CollectBaseBoard(const SysRoot& root, const wmi::WmiClassSchema& schema,
                      std::vector<wmi::WmiInstance>& out) {
  // When the tables hold at least one type 2 structure, each is decoded into its own row;
  // otherwise the sysfs files are used.
  if (auto tables = smbios::ReadTables(root); tables && !tables->OfType(2).empty()) {
    for (const auto& board : smbios::DecodeAll(*tables, 2, &smbios::DecodeBaseboard)) {
      out.push_back(MapInstance(schema, BaseBoardColumns, board));
    }
    return true;
  }
  const DmiId dmi = ReadDmiId(root);
  // An asset tag alone makes no row, though it is copied when a row is made.
  if (dmi.BoardVendor || dmi.BoardName || dmi.BoardVersion || dmi.BoardSerial) {
    smbios::BaseboardInfo board;
    board.Manufacturer = dmi.BoardVendor;
    board.Product = dmi.BoardName;
    board.Version = dmi.BoardVersion;
    board.SerialNumber = dmi.BoardSerial;
    board.AssetTag = dmi.BoardAssetTag;
    out.push_back(MapInstance(schema, BaseBoardColumns, board));
  }
  return true;
}

constexpr auto BiosProperties = PropertiesOf(BiosColumns);
constexpr auto BaseBoardProperties = PropertiesOf(BaseBoardColumns);

}  // namespace

const ClassCollector BiosCollector{CollectBios, BiosProperties};
const ClassCollector BaseBoardCollector{CollectBaseBoard, BaseBoardProperties};

}  // namespace tallyvane::machine
