#include "platform/linux/devices/printers.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include "platform/linux/devices/device_common.h"

namespace tallyvane::machine::devices {

namespace {

std::optional<std::string> Option(const PrinterDestination& d, const std::string& name) {
  const auto it = d.Options.find(name);
  if (it == d.Options.end()) return std::nullopt;
  return NonEmpty(it->second);
}

bool OptionIsTrue(const PrinterDestination& d, const std::string& name) {
  const auto v = Option(d, name);
  return v && (*v == "true" || *v == "1" || *v == "yes");
}

bool HasReason(const std::optional<std::string>& reasons, std::string_view reason) {
  if (!reasons) return false;
  std::size_t start = 0;
  while (start <= reasons->size()) {
    auto end = reasons->find(',', start);
    if (end == std::string::npos) end = reasons->size();
    std::string_view item = std::string_view(*reasons).substr(start, end - start);
    // "-report", "-warning" and "-error" qualify a reason.
    for (std::string_view suffix : {"-report", "-warning", "-error"}) {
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
  std::string host = rest.substr(0, rest.find_first_of("/:"));
  return NonEmpty(host);
}

}  // namespace

std::string UriWithoutCredentials(const std::string& uri) {
  const auto scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  const auto authorityEnd = uri.find('/', scheme + 3);
  const auto at = uri.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
  if (at == std::string::npos || at < scheme + 3) return uri;
  return uri.substr(0, scheme + 3) + uri.substr(at + 1);
}

wmi::WmiInstance MapPrinter(const PrinterDestination& d, const wmi::WmiClassSchema& schema,
                            const std::optional<std::string>& systemName) {
  wmi::WmiInstanceBuilder b(schema);
  const std::string name = d.Instance ? d.Name + "/" + *d.Instance : d.Name;
  b.Set("Name", name);
  b.Set("DeviceID", name);
  b.Set("Caption", name);
  SetIf(b, "Comment", Option(d, "printer-info"));
  SetIf(b, "Description", Option(d, "printer-info"));
  SetIf(b, "Location", Option(d, "printer-location"));
  SetIf(b, "DriverName", Option(d, "printer-make-and-model"));

  unsigned type = 0;
  if (const auto t = Option(d, "printer-type")) type = static_cast<unsigned>(ParseUnsigned(*t).value_or(0));
  const bool remote = (type & CUPS_PRINTER_REMOTE) != 0;
  bool shared = OptionIsTrue(d, "printer-is-shared");
  if (!Option(d, "printer-is-shared") && type != 0) shared = (type & CUPS_PRINTER_NOT_SHARED) == 0 && !remote;

  if (const auto uri = Option(d, "device-uri")) b.Set("PortName", UriWithoutCredentials(*uri));
  if (remote) {
    if (const auto uri = Option(d, "printer-uri-supported")) SetIf(b, "ServerName", HostOf(*uri));
  }
  if (shared) b.Set("ShareName", d.Name);

  // Attribute bits as Windows sets them: default, shared, network or local.
  unsigned attributes = 0;
  if (d.IsDefault) attributes |= 4;
  if (shared) attributes |= 8;
  attributes |= remote ? 16 : 64;
  b.Set("Attributes", attributes);
  b.Set("Default", d.IsDefault);
  b.Set("Shared", shared);
  b.Set("Network", remote);
  b.Set("Local", !remote);
  b.Set("SpoolEnabled", true);  // CUPS spools every job
  b.Set("Queued", false);
  b.Set("Direct", false);
  b.Set("Hidden", false);

  // Capabilities from the printer type bits.
  std::vector<int> caps;
  std::vector<std::string> capTexts;
  auto cap = [&](unsigned bit, int code, const char* text) {
    if (type & bit) {
      caps.push_back(code);
      capTexts.emplace_back(text);
    }
  };
  cap(CUPS_PRINTER_COPIES, 4, "Copies");
  cap(CUPS_PRINTER_COLOR, 2, "Color");
  cap(CUPS_PRINTER_DUPLEX, 3, "Duplex");
  cap(CUPS_PRINTER_COLLATE, 5, "Collate");
  cap(CUPS_PRINTER_STAPLE, 6, "Staple");
  cap(CUPS_PRINTER_PUNCH, 8, "Punch");
  cap(CUPS_PRINTER_COVER, 9, "Cover");
  cap(CUPS_PRINTER_BIND, 10, "Bind");
  if (!caps.empty()) {
    b.Set("Capabilities", CodeArray(caps));
    b.Set("CapabilityDescriptions", TextArray(capTexts));
  }

  // IPP printer-state: 3 idle, 4 processing, 5 stopped.
  const auto reasons = Option(d, "printer-state-reasons");
  const auto state = Option(d, "printer-state");
  const unsigned ippState = state ? static_cast<unsigned>(ParseUnsigned(*state).value_or(0)) : 0;
  const bool offline = HasReason(reasons, "offline");
  if (offline) {
    b.Set("PrinterStatus", 7);
    b.Set("ExtendedPrinterStatus", 7);
    b.Set("PrinterState", 8);
    b.Set("WorkOffline", true);
  } else if (ippState == 3) {
    b.Set("PrinterStatus", 3);
    b.Set("ExtendedPrinterStatus", 3);
    b.Set("PrinterState", 0);
  } else if (ippState == 4) {
    b.Set("PrinterStatus", 4);
    b.Set("ExtendedPrinterStatus", 4);
    b.Set("PrinterState", 11);
  } else if (ippState == 5) {
    b.Set("PrinterStatus", 1);
    b.Set("ExtendedPrinterStatus", 8);  // paused
    b.Set("PrinterState", 1);
  } else {
    b.Set("PrinterStatus", 2);
    b.Set("ExtendedPrinterStatus", 2);
  }
  if (state) b.Set("Status", ippState == 5 || offline ? "Degraded" : "OK");

  // Error states from the state reasons, the most pressing first.
  struct ReasonCode { std::string_view Reason; int Detected; int Extended; };
  static constexpr ReasonCode kReasons[] = {
      {"media-jam", 8, 8},       {"door-open", 7, 7},   {"cover-open", 7, 7},
      {"media-empty", 4, 4},     {"media-needed", 4, 4}, {"toner-empty", 6, 6},
      {"marker-supply-empty", 6, 6}, {"output-area-full", 11, 10}, {"media-low", 3, 3},
      {"toner-low", 5, 5},       {"marker-supply-low", 5, 5}};
  bool found = false;
  for (const auto& r : kReasons) {
    if (HasReason(reasons, r.Reason)) {
      b.Set("DetectedErrorState", r.Detected);
      b.Set("ExtendedDetectedErrorState", r.Extended);
      found = true;
      break;
    }
  }
  if (!found && offline) {
    b.Set("DetectedErrorState", 9);
    b.Set("ExtendedDetectedErrorState", 1);
  } else if (!found && reasons && *reasons == "none") {
    b.Set("DetectedErrorState", 2);
    b.Set("ExtendedDetectedErrorState", 2);
  }
  SetSystemProperties(b, "Win32_Printer", systemName);
  return b.Take();
}

std::vector<PrinterDestination> ReadCupsDestinations(const std::string& server, int port, int timeoutMs) {
  std::vector<PrinterDestination> out;
  int cancel = 0;
  http_t* http = httpConnect2(server.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, &cancel);
  if (!http) return out;  // no scheduler: no printers
  // Bounds every later wait for the scheduler's answer; returning 0 from the callback
  // gives up instead of waiting again.
  httpSetTimeout(http, timeoutMs / 1000.0, [](http_t*, void*) { return 0; }, nullptr);
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(http, &dests);
  for (int i = 0; i < count; ++i) {
    PrinterDestination d;
    d.Name = dests[i].name ? dests[i].name : "";
    if (dests[i].instance) d.Instance = dests[i].instance;
    d.IsDefault = dests[i].is_default != 0;
    for (int j = 0; j < dests[i].num_options; ++j) {
      d.Options[dests[i].options[j].name] = dests[i].options[j].value ? dests[i].options[j].value : "";
    }
    if (!d.Name.empty()) out.push_back(std::move(d));
  }
  cupsFreeDests(count, dests);
  httpClose(http);
  return out;
}

bool CollectPrinters(const SysRoot& root, const wmi::WmiClassSchema& schema,
                     std::vector<wmi::WmiInstance>& instances) {
  // The scheduler of the machine we read: on the real root the one the CUPS client
  // configuration names, under another root only a scheduler socket inside that root.
  std::string server;
  if (root.Root() == "/") {
    server = cupsServer();
  } else if (root.Exists("/run/cups/cups.sock")) {
    server = root.Path("/run/cups/cups.sock");
  } else {
    return true;
  }
  const auto systemName = ComputerName(root);
  for (const auto& d : ReadCupsDestinations(server, ippPort(), 3000)) {
    instances.push_back(MapPrinter(d, schema, systemName));
  }
  return true;
}

}  // namespace tallyvane::machine::devices
