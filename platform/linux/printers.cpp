/*
 * Turns the CUPS scheduler's destinations into Win32_Printer instances. ReadCupsDestinations
 * connects to a scheduler and copies each named destination and its options into a
 * PrinterDestination, freeing the CUPS list before it returns. ReadPrinterFacts then works out,
 * once per destination, the name, printer-type bits, sharing, offline state and the status and
 * error codes. Each entry of PrinterColumns reads one property from those facts. CollectPrinters
 * picks which scheduler to ask from the SysRoot, and MapPrinter maps one destination.
 */
#include "platform/linux/printers.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include "foundation/numbers.h"
#include "platform/linux/machine_files.h"

namespace tallyvane::machine {

namespace {

// A missing option gives empty; a present value goes through NonEmpty.
std::optional<std::string> OptionOf(const PrinterDestination& d, const std::string& name) {
  const auto it = d.Options.find(name);
  if (it == d.Options.end()) return std::nullopt;
  return NonEmpty(it->second);
}

bool OptionIsTrue(const PrinterDestination& d, const std::string& name) {
  const auto v = OptionOf(d, name);
  // Only "true", "1" and "yes" count; any other value or an absent option is false.
  return v && (*v == "true" || *v == "1" || *v == "yes");
}

// Reasons form a comma-separated list; an item matches when, with at most one qualifying suffix
// removed, it equals the reason exactly.
bool HasReason(const std::optional<std::string>& reasons, std::string_view reason) {
  if (!reasons) return false;
  std::size_t start = 0;
  // Using <= examines the empty item after a trailing comma too; start passes the size only after
  // the last item.
  while (start <= reasons->size()) {
    auto end = reasons->find(',', start);
    if (end == std::string::npos) end = reasons->size();
    std::string_view item = std::string_view(*reasons).substr(start, end - start);
    // "-report", "-warning" and "-error" qualify a reason.
    for (std::string_view suffix : {"-report", "-warning", "-error"}) {
      // The item must be longer than the suffix, so a bare "-error" is compared as is. Example:
      // "media-low-warning,offline-report" matches "offline" on its second item.
      if (item.size() > suffix.size() && item.substr(item.size() - suffix.size()) == suffix) {
        item.remove_suffix(suffix.size());
        break;
      }
    }
    if (item == reason) return true;
    start = end + 1;
  }
  return false;
}

// The host of "ipp://host:631/printers/x".
std::optional<std::string> HostOf(const std::string& uri) {
  const auto scheme = uri.find("://");
  if (scheme == std::string::npos) return std::nullopt;
  const std::string rest = UriWithoutCredentials(uri).substr(scheme + 3);
  // The host ends at the first "/" or ":", dropping port and path; an empty host gives empty.
  std::string host = rest.substr(0, rest.find_first_of("/:"));
  return NonEmpty(host);
}

}  // namespace

std::string UriWithoutCredentials(const std::string& uri) {
  const auto scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  // The authority ends at the first "/" after the scheme; with none, the whole rest is searched.
  const auto authorityEnd = uri.find('/', scheme + 3);
  const auto at = uri.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
  // No "@", or one found only before the authority, leaves the URI unchanged.
  if (at == std::string::npos || at < scheme + 3) return uri;
  return uri.substr(0, scheme + 3) + uri.substr(at + 1);
}

std::vector<PrinterDestination> ReadCupsDestinations(const std::string& server, int port, int timeoutMs) {
  std::vector<PrinterDestination> out;
  int cancel = 0;
  // A blocking connection bounded by timeoutMs; cancel stays 0 here. On failure the result is
  // empty.
  http_t* http = httpConnect2(server.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, &cancel);
  if (!http) return out;  // no scheduler: no printers
  // Bounds every later wait for the scheduler's answer; returning 0 from the callback
  // gives up instead of waiting again.
  httpSetTimeout(http, timeoutMs / 1000.0, [](http_t*, void*) { return 0; }, nullptr);
  cups_dest_t* dests = nullptr;
  // cupsGetDests2 allocates the list; every field is copied into owned strings before
  // cupsFreeDests releases it.
  const int count = cupsGetDests2(http, &dests);
  for (int i = 0; i < count; ++i) {
    PrinterDestination d;
    d.Name = dests[i].name ? dests[i].name : "";
    if (dests[i].instance) d.Instance = dests[i].instance;
    d.IsDefault = dests[i].is_default != 0;
    for (int j = 0; j < dests[i].num_options; ++j) {
      // A null option value is stored as an empty string; a repeated option name keeps its last
      // value.
      d.Options[dests[i].options[j].name] = dests[i].options[j].value ? dests[i].options[j].value : "";
    }
    // Unnamed destinations are dropped.
    if (!d.Name.empty()) out.push_back(std::move(d));
  }
  cupsFreeDests(count, dests);
  httpClose(http);
  return out;
}

namespace {

// ======================= Win32_Printer

// The printer type bits CUPS sets, as the capability codes and texts of the class.
struct CapabilityBit {
  unsigned Bit;
  std::uint16_t Code;
  const char* Text;
};
// Table order, not code order, sets the order of the Capabilities and CapabilityDescriptions
// arrays: copies with colour gives {4, 2}.
constexpr CapabilityBit kCapabilities[] = {
    {CUPS_PRINTER_COPIES, 4, "Copies"}, {CUPS_PRINTER_COLOR, 2, "Color"},   {CUPS_PRINTER_DUPLEX, 3, "Duplex"},
    {CUPS_PRINTER_COLLATE, 5, "Collate"}, {CUPS_PRINTER_STAPLE, 6, "Staple"}, {CUPS_PRINTER_PUNCH, 8, "Punch"},
    {CUPS_PRINTER_COVER, 9, "Cover"},   {CUPS_PRINTER_BIND, 10, "Bind"}};

// Error states from the state reasons, the most pressing first.
struct ReasonCode {
  std::string_view Reason;
  std::uint16_t Detected;
  std::uint16_t Extended;
};
// Checked in this order and the first reason present wins, so with both "toner-low" and
// "media-jam" listed the jam gives 8, 8.
constexpr ReasonCode kReasons[] = {
    {"media-jam", 8, 8},       {"door-open", 7, 7},   {"cover-open", 7, 7},
    {"media-empty", 4, 4},     {"media-needed", 4, 4}, {"toner-empty", 6, 6},
    {"marker-supply-empty", 6, 6}, {"output-area-full", 11, 10}, {"media-low", 3, 3},
    {"toner-low", 5, 5},       {"marker-supply-low", 5, 5}};

// What one destination says, with the states worked out once for the columns.
struct PrinterFacts {
  // Not owned; it points at the destination given to ReadPrinterFacts, which must outlive these
  // facts.
  const PrinterDestination* Destination = nullptr;
  std::optional<std::string> SystemName;
  std::string Name;   // "queue" or "queue/instance"
  unsigned Type = 0;  // printer-type bits
  bool Remote = false;
  bool Shared = false;
  bool Offline = false;
  // The status columns; each empty where the state says nothing.
  std::optional<std::string> Status;
  std::optional<std::uint16_t> PrinterStatus, ExtendedPrinterStatus, PrinterState;
  std::optional<std::uint16_t> DetectedErrorState, ExtendedDetectedErrorState;

  std::optional<std::string> Option(const std::string& name) const { return OptionOf(*Destination, name); }
  // Attribute bits as Windows sets them: default, shared, network or local.
  unsigned Attributes() const {
    // Default adds 4, shared adds 8, and exactly one of 16 (remote) or 64 (local) is set: a local,
    // unshared default queue gives 68.
    unsigned attributes = 0;
    if (Destination->IsDefault) attributes |= 4;
    if (Shared) attributes |= 8;
    attributes |= Remote ? 16 : 64;
    return attributes;
  }
};

PrinterFacts ReadPrinterFacts(const PrinterDestination& d, const std::optional<std::string>& systemName) {
  PrinterFacts f;
  f.Destination = &d;
  f.SystemName = systemName;
  // Each instance of a queue becomes its own printer, named "queue/instance".
  f.Name = d.Instance ? d.Name + "/" + *d.Instance : d.Name;
  // An absent or unparseable printer-type leaves 0: no capabilities, and local.
  if (const auto t = OptionOf(d, "printer-type")) f.Type = static_cast<unsigned>(ParseUnsignedAttribute(*t).value_or(0));
  f.Remote = (f.Type & CUPS_PRINTER_REMOTE) != 0;
  f.Shared = OptionIsTrue(d, "printer-is-shared");
  // An explicit printer-is-shared option decides. Only without it do the type bits decide, and a
  // type of 0 leaves the printer unshared.
  if (!OptionOf(d, "printer-is-shared") && f.Type != 0) f.Shared = (f.Type & CUPS_PRINTER_NOT_SHARED) == 0 && !f.Remote;

  // IPP printer-state: 3 idle, 4 processing, 5 stopped.
  const auto reasons = OptionOf(d, "printer-state-reasons");
  const auto state = OptionOf(d, "printer-state");
  // A missing or unparseable state becomes 0, which matches no IPP state below.
  const unsigned ippState = state ? static_cast<unsigned>(ParseUnsignedAttribute(*state).value_or(0)) : 0;
  f.Offline = HasReason(reasons, "offline");
  // Offline outranks every IPP state.
  if (f.Offline) {
    f.PrinterStatus = 7;
    f.ExtendedPrinterStatus = 7;
    f.PrinterState = 8;
  } else if (ippState == 3) {
    f.PrinterStatus = 3;
    f.ExtendedPrinterStatus = 3;
    f.PrinterState = 0;
  } else if (ippState == 4) {
    f.PrinterStatus = 4;
    f.ExtendedPrinterStatus = 4;
    f.PrinterState = 11;
  } else if (ippState == 5) {
    f.PrinterStatus = 1;
    f.ExtendedPrinterStatus = 8;  // paused
    f.PrinterState = 1;
  } else {
    // Unknown state: status 2 and no PrinterState.
    f.PrinterStatus = 2;
    f.ExtendedPrinterStatus = 2;
  }
  // The text is set only when the scheduler reported a state, so offline without a state leaves it
  // empty.
  if (state) f.Status = ippState == 5 || f.Offline ? "Degraded" : "OK";
  for (const auto& r : kReasons) {
    if (HasReason(reasons, r.Reason)) {
      f.DetectedErrorState = r.Detected;
      f.ExtendedDetectedErrorState = r.Extended;
      // Returning here skips the offline and "none" defaults below.
      return f;
    }
  }
  if (f.Offline) {
    f.DetectedErrorState = 9;
    f.ExtendedDetectedErrorState = 1;
  } else if (reasons && *reasons == "none") {
    // Only the exact list "none" gives 2; any unmatched reason leaves both error states empty.
    f.DetectedErrorState = 2;
    f.ExtendedDetectedErrorState = 2;
  }
  return f;
}

constexpr Column<PrinterFacts> PrinterColumns[] = {
    {"Attributes", [](const PrinterFacts& f) { return Number(f.Attributes()); }},
    {"Capabilities", [](const PrinterFacts& f) {
       std::vector<std::uint16_t> codes;
       for (const auto& c : kCapabilities) {
         if (f.Type & c.Bit) codes.push_back(c.Code);
       }
       return Codes(codes);
     }},
    {"CapabilityDescriptions", [](const PrinterFacts& f) {
       std::vector<std::string> texts;
       for (const auto& c : kCapabilities) {
         if (f.Type & c.Bit) texts.emplace_back(c.Text);
       }
       return Texts(texts);
     }},
    {"Caption", [](const PrinterFacts& f) { return Text(f.Name); }},
    {"Comment", [](const PrinterFacts& f) { return Text(f.Option("printer-info")); }},
    {"CreationClassName", [](const PrinterFacts&) { return Text("Win32_Printer"); }},
    {"Default", [](const PrinterFacts& f) { return Flag(f.Destination->IsDefault); }},
    {"Description", [](const PrinterFacts& f) { return Text(f.Option("printer-info")); }},
    {"DetectedErrorState", [](const PrinterFacts& f) { return Number(f.DetectedErrorState); }},
    {"DeviceID", [](const PrinterFacts& f) { return Text(f.Name); }},
    {"Direct", [](const PrinterFacts&) { return Flag(false); }},
    {"DriverName", [](const PrinterFacts& f) { return Text(f.Option("printer-make-and-model")); }},
    {"ExtendedDetectedErrorState", [](const PrinterFacts& f) { return Number(f.ExtendedDetectedErrorState); }},
    {"ExtendedPrinterStatus", [](const PrinterFacts& f) { return Number(f.ExtendedPrinterStatus); }},
    {"Hidden", [](const PrinterFacts&) { return Flag(false); }},
    {"Local", [](const PrinterFacts& f) { return Flag(!f.Remote); }},
    {"Location", [](const PrinterFacts& f) { return Text(f.Option("printer-location")); }},
    {"Name", [](const PrinterFacts& f) { return Text(f.Name); }},
    {"Network", [](const PrinterFacts& f) { return Flag(f.Remote); }},
    {"PortName", [](const PrinterFacts& f) {
       const auto uri = f.Option("device-uri");
       return uri ? Text(UriWithoutCredentials(*uri)) : WmiValue::Null();
     }},
    {"PrinterState", [](const PrinterFacts& f) { return Number(f.PrinterState); }},
    {"PrinterStatus", [](const PrinterFacts& f) { return Number(f.PrinterStatus); }},
    {"Queued", [](const PrinterFacts&) { return Flag(false); }},
    {"ServerName", [](const PrinterFacts& f) {
       // Only remote queues get a server, the host of their printer URI; local queues give null.
       const auto uri = f.Remote ? f.Option("printer-uri-supported") : std::nullopt;
       return Text(uri ? HostOf(*uri) : std::nullopt);
     }},
    {"ShareName", [](const PrinterFacts& f) { return f.Shared ? Text(f.Destination->Name) : WmiValue::Null(); }},
    {"Shared", [](const PrinterFacts& f) { return Flag(f.Shared); }},
    {"SpoolEnabled", [](const PrinterFacts&) { return Flag(true); }},  // CUPS spools every job
    {"Status", [](const PrinterFacts& f) { return Text(f.Status); }},
    {"SystemCreationClassName", [](const PrinterFacts&) { return Text("Win32_ComputerSystem"); }},
    {"SystemName", [](const PrinterFacts& f) { return Text(f.SystemName); }},
    {"WorkOffline", [](const PrinterFacts& f) { return f.Offline ? Flag(true) : WmiValue::Null(); }},
};

bool CollectPrinters(const SysRoot& root, const wmi::WmiClassSchema& schema,
                     std::vector<wmi::WmiInstance>& instances) {
  // The scheduler of the machine we read: on the real root the one the CUPS client
  // configuration names, under another root only a scheduler socket inside that root.
  std::string server;
  // On the live root the configured scheduler is asked, which cupsServer may name as a host or a
  // socket path.
  if (root.Root() == "/") {
    server = cupsServer();
  } else if (root.Exists("/run/cups/cups.sock")) {
    server = root.Path("/run/cups/cups.sock");
  } else {
    return true;
  }
  const auto systemName = ComputerName(root);
  // Waits up to three seconds; an unreachable scheduler gives an empty list.
  for (const auto& d : ReadCupsDestinations(server, ippPort(), 3000)) {
    instances.push_back(MapPrinter(d, schema, systemName));
  }
  return true;
}

constexpr auto PrinterProperties = PropertiesOf(PrinterColumns);

}  // namespace

wmi::WmiInstance MapPrinter(const PrinterDestination& destination, const wmi::WmiClassSchema& schema,
                            const std::optional<std::string>& systemName) {
  // The facts point into destination, which stays alive for the whole call.
  return MapInstance(schema, PrinterColumns, ReadPrinterFacts(destination, systemName));
}

const ClassCollector PrinterCollector{CollectPrinters, PrinterProperties};

}  // namespace tallyvane::machine
