#include "foundation/report_constants.h"

namespace tallyvane {

// clang-format off
const std::array<const char*, 13> GeneralReportTemplate{{
  R"(<table width="100%" border="0"  cellspacing="1" cellpadding="5"><tr class="tableheader"><th colspan="2">General</th></tr>)",
  R"(<tr class="fieldheader"><td valign="top" width="300">Fields</td><td valign="top" width="500">Values</td></tr>)",
  R"(<tr><td valign="top" width="300"><span><div align="justify">Computer</div></span></td><td valign="top" width="500"><span><div align="justify"><%computer%></div></span></td></tr>)",
  R"(<tr class="row_even"><td valign="top" width="300"><span><div align="justify">IP</div></span></td><td valign="top" width="500"><span><div align="justify"><%ip%></div></span></td></tr>)",
  R"(<tr><td valign="top" width="300"><span><div align="justify">Serial Number</div></span></td><td valign="top" width="500"><span><div align="justify"><%windowos.serialnumber%></div></span></td></tr>)",
  R"(<tr class="row_even"><td valign="top" width="300"><span><div align="justify">Register User</div></span></td><td valign="top" width="500"><span><div align="justify"><%windowos.registereduser%></div></span></td></tr>)",
  R"(<tr><td valign="top" width="300"><span><div align="justify">BIOS</div></span></td><td valign="top" width="500"><span><div align="justify"><%bios.caption%></div></span></td></tr>)",
  R"(<tr class="row_even"><td valign="top" width="300"><span><div align="justify">CPU</div></span></td><td valign="top" width="500"><span><div align="justify"><%cpu.name%></div></span></td></tr>)",
  R"(<tr><td valign="top" width="300"><span><div align="justify">Cache Memory</div></span></td><td valign="top" width="500"><span><div align="justify"><%cachememory.installedsize%></div></span></td></tr>)",
  R"(<tr class="row_even"><td valign="top" width="300"><span><div align="justify">Memory</div></span></td><td valign="top" width="500"><span><div align="justify"><%memory.totalsize%></div></span></td></tr>)",
  R"(<tr><td valign="top" width="300"><span><div align="justify">Harddisk</div></span></td><td valign="top" width="500"><span><div align="justify"><%harddisk.totalsize%></div></span></td></tr>)",
  R"(<tr class="row_even"><td valign="top" width="300"><span><div align="justify">DVD/CD-Rom</div></span></td><td valign="top" width="500"><span><div align="justify"><%dvdcd_rom.name%></div></span></td></tr>)",
  R"(</table>)",
}};

const std::array<const char*, 9> HardwareInfoReportTemplate{{
  R"(<table width="100%" border="0"  cellspacing="1" cellpadding="5"><tr class="tableheader"><th colspan="2">Hardware Info</th></tr></table>)",
  R"(<core.table name="CPU"><fields name="Name" /><fields name="L2CacheSize" /></core.table>)",
  R"(<core.table name="Motherboard"><fields name="Manufacturer" /><fields name="Product" /></core.table>)",
  R"(<core.table name="Memory"><fields name="BankLabel" /><fields name="Capacity" /><fields name="MemoryType" /></core.table>)",
  R"(<core.table name="Harddisk"><fields name="Name" /><fields name="Caption" /><fields name="Capabilities" /><fields name="Size" /></core.table>)",
  R"(<core.table name="LogicalDisk"><fields name="Name" /><fields name="Size" /></core.table>)",
  R"(<core.table name="Monitor"><fields name="Name" /><fields name="PixelsPerXLogicalInch" /><fields name="PixelsPerYLogicalInch" /></core.table>)",
  R"(<core.table name="DVDCD_Rom"><fields name="Name" /><fields name="Drive" /></core.table>)",
  R"(<core.table name="NetworkAdapter"><fields name="Name" /><fields name="Availability" /></core.table>)",
}};

const std::array<const char*, 6> SoftwareInfoReportTemplate{{
  R"(<table width="100%" border="0"  cellspacing="1" cellpadding="5"><tr class="tableheader"><th colspan="2">Software Info</th></tr></table>)",
  R"(<core.table name="WindowOS"><fields name="Caption" /><fields name="CSDVersion" /><fields name="Version" /><fields name="RegisteredUser" /><fields name="SerialNumber" /></core.table>)",
  R"(<core.table name="InstalledSoftware"><fields name="DisplayName" /><fields name="DisplayVersion" /></core.table>)",
  R"(<core.table name="InstalledPacks"><fields name="DisplayName" /><fields name="DisplayVersion" /></core.table>)",
  R"(<core.table name="RunningServices"><fields name="Name" /></core.table>)",
  R"(<core.table name="Drivers"><fields name="Name" /></core.table>)",
}};
// clang-format on

const std::string ReportPageHead =
    std::string(R"(<html xmlns="http://www.w3.org/1999/xhtml"><head><title>)") + ReportPageTitle +
    R"(</title><meta http-equiv="Content-Type" content="text/html; charset=UTF-8">)"
    R"(<meta name="author" content=")" + ReportPageAuthor + R"(">)"
    R"(<meta name="copyright" content=")" + ReportPageCopyright + R"(">)"
    R"(<link rel="Shortcut Icon" href=")" + ReportPageIcon + R"(">)"
    R"(<link rel="stylesheet" type="text/css" href="images/styles.css" title="default">)"
    R"(</head><body>)"
    R"(<table width="800" height="70" border="0" cellpadding="0" cellspacing="0">)"
    R"(<tr height="10"><td colspan="3"></td></tr>)"
    R"(<tr><td width="10"></td><td><img src="images/logo.gif" border="0"></td><td></td></tr>)"
    R"(</table>)";

const std::string ReportPageFoot =
    std::string(R"(<br><hr align="center" noshade="noshade" size="1" width="100%" />)") +
    R"(<div align="right"><span class="txt_copyright">)" + ReportPageRightsNotice +
    R"(</span></div></body></html>)";

}  // namespace tallyvane
