#include "core/day_document/day_document.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <pugixml.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/base/daily_log.h"
#include "core/base/globals.h"
#include "core/base/notify.h"
#include "core/day_document/inventory_totals.h"
#include "core/day_document/xml_text.h"
#include "core/installed_inventory/installed_inventory.h"
#include "foundation/date_format.h"
#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/text_rules.h"
#include "foundation/user_hooks.h"
#include "platform/fs/files.h"
#include "platform/wmi/wmi.h"

namespace tallyvane {

namespace {

constexpr unsigned int ParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype;
// No indentation and no line breaks of our own: the bytes are the library's.
constexpr unsigned int SaveOptions = pugi::format_raw;

// The document of the save in progress. Between saves it is empty and names no file.
struct TSaveState {
  pugi::xml_document XMLDocument;
  std::string TargetName;  // today's name, formed once by the creation step
  // The working file beside it, hidden and unique, so it can be neither a reader's file
  // nor another's; none exists between saves.
  files::WorkingFile Working;
};

TSaveState& SaveState() {
  static TSaveState state;
  return state;
}

std::string ErrnoText(const std::string& what, const std::string& path, int error) {
  return what + " \"" + path + "\": " + std::strerror(error);
}

void EndSave() {
  TSaveState& state = SaveState();
  state.Working.Discard();
  state.XMLDocument.reset();
  state.TargetName.clear();
}

// How the log line of a failed step reads.
enum class LogDetail { Bare, WithReason };

// A failure of a save step: the box (the service has none), the message in the log and,
// for the creation and open steps, the desktop's request to end the program. The service
// goes on: today's last complete document stays in place and is still served, and the
// next refresh tries again (a full disk is no reason to stop answering).
void ReportFailure(const char* message, const std::string& description, LogDetail detail, bool endProgram) {
  ShowCoreMessageBox(MessageBoxKind::Error, WithDescription(message, description));
  WriteLog(detail == LogDetail::WithReason ? WithDescription(message, description) : std::string(message),
           LogLevelError);
  if (endProgram && CurrentProgramBuild != ProgramBuild::Service) RequestProgramEnd();
}

// A failed file step as the save reports it.
[[noreturn]] void ThrowFileFailure(const files::FileStatus& status) {
  switch (status.Step) {
    case files::FileStep::Create:
      if (status.Error == EEXIST) {
        throw std::runtime_error("cannot find a free working file name beside \"" + SaveState().TargetName + "\"");
      }
      throw std::runtime_error(ErrnoText("cannot create", status.Path, status.Error));
    case files::FileStep::Open: throw std::runtime_error(ErrnoText("cannot open", status.Path, status.Error));
    case files::FileStep::Flush: throw std::runtime_error(ErrnoText("cannot flush", status.Path, status.Error));
    case files::FileStep::Close: throw std::runtime_error(ErrnoText("cannot close", status.Path, status.Error));
    case files::FileStep::Rename: throw std::runtime_error(ErrnoText("cannot replace", status.Path, status.Error));
    case files::FileStep::FlushFolder:
      throw std::runtime_error(ErrnoText("cannot flush the folder of", status.Path, status.Error));
    case files::FileStep::SetMode:
    case files::FileStep::Write:
    case files::FileStep::None:
      break;
  }
  throw std::runtime_error(ErrnoText("cannot write", status.Path, status.Error));
}

void Check(const files::FileStatus& status) {
  if (!status) ThrowFileFailure(status);
}

// Streams the library's serialisation straight into the working file through one large
// buffer, so a document of several megabytes is neither copied whole nor written in
// small pieces.
class TFileWriter final : public pugi::xml_writer {
 public:
  explicit TFileWriter(files::WorkingFile& file) : file_(file) { buffer_.reserve(Capacity); }
  // The library's writer must not throw: the first failure is kept, and nothing is
  // written after it.
  void write(const void* data, std::size_t size) override {
    if (buffer_.size() + size > Capacity) Flush();
    if (!status_.Ok()) return;
    if (size >= Capacity) {
      status_ = file_.Write(std::string_view(static_cast<const char*>(data), size));
    } else {
      buffer_.append(static_cast<const char*>(data), size);
    }
  }
  // Writes what is left; throws for the first failure.
  void Finish() {
    Flush();
    Check(status_);
  }

 private:
  static constexpr std::size_t Capacity = 256 * 1024;
  void Flush() {
    if (status_.Ok()) status_ = file_.Write(buffer_);
    buffer_.clear();
  }
  files::WorkingFile& file_;
  std::string buffer_;
  files::FileStatus status_;  // Ok until a write fails
};

// Writes the document into the open working file.
void WriteDocument(const pugi::xml_document& document, files::WorkingFile& file) {
  TFileWriter writer(file);
  document.save(writer, "", SaveOptions, pugi::encoding_utf8);
  writer.Finish();
}

// A WMI value or driver name as the document holds it: control characters as blanks,
// and only what XML can carry. Returns the value's own text when nothing changes.
const char* CleanValue(const std::string& value, std::string& scratch) {
  bool plain = true;
  for (const char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) return value.c_str();
  scratch = xmltext::SafeText(StripControlChars(value));
  return scratch.c_str();
}

// ---------------------------------------------------------------------------------------
// Building the tree. Every failure throws; names are checked here because the library
// itself accepts any name.

// The name itself when XML can carry it as an element name; a failure of the save otherwise.
const std::string& CheckedElementName(const std::string& name) {
  if (!xmltext::IsValidName(name)) {
    throw std::runtime_error("\"" + xmltext::SafeText(name) + "\" is not a valid XML element name");
  }
  return name;
}

pugi::xml_node AppendElement(pugi::xml_node parent, const std::string& name) {
  pugi::xml_node node = parent.append_child(CheckedElementName(name).c_str());
  if (!node) throw std::runtime_error("cannot add the element \"" + name + "\"");
  return node;
}

// True when every byte is printable ASCII, a tab, LF or CR: such a text needs no change
// to be carried by XML.
bool IsPlainText(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b >= 0x80) return false;
  }
  return true;
}

// An empty text adds no text node, so the element is written as an empty element.
void SetText(pugi::xml_node node, const std::string& text) {
  if (text.empty()) return;
  bool set = false;
  if (IsPlainText(text)) {
    set = node.text().set(text.c_str());
  } else {
    const std::string safe = xmltext::SafeText(text);
    set = node.text().set(safe.c_str());
  }
  if (!set) throw std::runtime_error("cannot set the text of \"" + std::string(node.name()) + "\"");
}

void AppendTextChild(pugi::xml_node parent, const std::string& name, const std::string& text) {
  SetText(AppendElement(parent, name), text);
}

// The element name of a category's instances, made from its Caption.
std::string CategoryElementName(int index) {
  std::string caption = Categories[index].Record.Caption;
  // The one caption that begins with a digit gets a blank in front, hence "_1394_Controller".
  if (index == ci1394Controller) caption = " " + caption;
  return ReplaceSpaceAndSlashes(caption);
}

// One category's instance element, parsed once and copied for every instance. Copies
// share the names of parsed text instead of each allocating and copying them again,
// which matters for thousands of instances. The prototype leaves the document when the
// category is done, also on failure.
class TInstancePrototype {
 public:
  TInstancePrototype(pugi::xml_node root, const std::string& elementName, const std::vector<const char*>& childNames)
      : root_(root) {
    std::string text = "<" + elementName + " no=\"0\">";
    for (const char* name : childNames) {
      if (!name) continue;
      text += '<';
      text += name;
      text += "/>";
    }
    text += "</" + elementName + ">";
    const pugi::xml_parse_result parsed = root.append_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    prototype_ = root.last_child();
    if (!parsed || !prototype_) {
      throw std::runtime_error("cannot add the element \"" + elementName + "\": " + parsed.description());
    }
  }
  ~TInstancePrototype() { root_.remove_child(prototype_); }
  TInstancePrototype(const TInstancePrototype&) = delete;
  TInstancePrototype& operator=(const TInstancePrototype&) = delete;

  // A new instance element at the end of the root, numbered `number`.
  pugi::xml_node Append(long long number) {
    pugi::xml_node node = root_.append_copy(prototype_);
    if (!node || !node.first_attribute().set_value(number)) {
      throw std::runtime_error(std::string("cannot add the element \"") + prototype_.name() + "\"");
    }
    return node;
  }

 private:
  pugi::xml_node root_;
  pugi::xml_node prototype_;
};

void AppendComputer(pugi::xml_node root, int memoryDevices) {
  const auto source = ComputerSummarySource();
  const TComputerSummaryValues summary = source ? source->SummaryValues() : TComputerSummaryValues{};
  const TInventoryTotals& totals = summary.Totals;
  pugi::xml_node computer = AppendElement(root, "Computer");
  const auto child = [&](const char* name, const std::string& value) {
    AppendTextChild(computer, name, ReplaceSpaceAndSlashes(value));
  };
  child("Computer_Name", summary.ComputerName);
  child("IP_Address", summary.IPAddress);
  child("Current_Username", summary.CurrentUsername);
  child("CPU_Number", std::to_string(Categories[ciProcessor].InstanceCount));
  child("Physical_Total_Memory", std::to_string(totals.PhysicalTotalMemory));
  child("Physical_Used_Slot", std::to_string(totals.PhysicalUsedSlots));
  child("Physical_Slot", std::to_string(memoryDevices));
  child("Harddisk_Number", std::to_string(Categories[ciDiskDrive].InstanceCount));
  child("Harddisk_Space", std::to_string(totals.HarddiskSpace));
  child("Harddisk_Freespace", std::to_string(totals.HarddiskFreeSpace));
}

// One WMI category: one element per instance, one child per property. Each property is
// its own failure scope: a name the document cannot carry, or a cell the table lacks,
// leaves that property out and the rest goes on.
void AppendWmiCategory(pugi::xml_node root, int index) {
  const TCategoryState& category = Categories[index];
  if (category.InstanceCount <= 0) return;
  const std::string elementName = CheckedElementName(CategoryElementName(index));
  const T2DimStrArray& results = category.Results;
  // The property names are the same for every instance: check them once. Columns the
  // count names but the table lacks stay null and are left out like any other failure.
  const std::size_t headerColumns = results.empty() ? 0 : results[0].size();
  const std::size_t columns =
      std::min(static_cast<std::size_t>(std::max(category.PropertyCount, 0)) + 1, std::max<std::size_t>(headerColumns, 1));
  std::vector<const char*> names(columns, nullptr);
  for (std::size_t j = 1; j < columns; ++j) {
    if (xmltext::IsValidName(results[0][j])) names[j] = results[0][j].c_str();
  }
  std::string scratch;
  TInstancePrototype prototype(root, elementName, names);
  for (int i = 1; i <= category.InstanceCount; ++i) {
    pugi::xml_node instance = prototype.Append(i);
    const std::vector<std::string>* row =
        static_cast<std::size_t>(i) < results.size() ? &results[static_cast<std::size_t>(i)] : nullptr;
    // The copy holds one child per valid name, in column order.
    pugi::xml_node property = instance.first_child();
    for (std::size_t j = 1; j < names.size(); ++j) {
      if (!names[j]) continue;  // a name the document cannot carry: never added
      const pugi::xml_node next = property.next_sibling();
      if (!row || j >= row->size()) {
        instance.remove_child(property);  // a cell the table lacks leaves the property out
      } else {
        const std::string& value = (*row)[j];
        if (!value.empty() && !property.text().set(CleanValue(value, scratch))) instance.remove_child(property);
      }
      property = next;
    }
  }
}

// An uninstall entry with its kind, decided once for both registry categories.
struct TClassifiedUninstallEntry {
  TUninstallEntry Entry;
  UninstallEntryKind Kind = UninstallEntryKind::None;
};

// The uninstall entries in the registry's order, without those of no kind. A value of
// the four names that is not a string fails the read (RegistryError) and with it the save.
std::vector<TClassifiedUninstallEntry> ReadClassifiedUninstallEntries() {
  std::vector<TUninstallEntry> entries = ReadMachineUninstallEntries();
  std::vector<TClassifiedUninstallEntry> classified;
  classified.reserve(entries.size());
  for (TUninstallEntry& entry : entries) {
    const UninstallEntryKind kind = ClassifyUninstallEntry(entry.DisplayName, entry.Publisher, entry.ReleaseType);
    if (kind != UninstallEntryKind::None) classified.push_back({std::move(entry), kind});
  }
  return classified;
}

// Installed Software or Installed Packs: the entries of one kind, numbered from 1.
void AppendUninstallCategory(pugi::xml_node root, int index, const std::vector<TClassifiedUninstallEntry>& entries,
                             UninstallEntryKind kind) {
  const std::string elementName = CategoryElementName(index);
  std::optional<TInstancePrototype> prototype;  // made with the first entry of this kind
  long long number = 1;
  for (const auto& [entry, entryKind] : entries) {
    if (entryKind != kind) continue;
    if (!prototype) prototype.emplace(root, CheckedElementName(elementName),
                                      std::vector<const char*>{"DisplayName", "DisplayVersion", "Publisher"});
    const pugi::xml_node node = prototype->Append(number++);
    pugi::xml_node child = node.first_child();
    for (const std::string* value : {&entry.DisplayName, &entry.DisplayVersion, &entry.Publisher}) {
      SetText(child, *value);
      child = child.next_sibling();
    }
  }
}

// Drivers: the kernel's driver list, numbered from 0.
void AppendDrivers(pugi::xml_node root, int index, const std::vector<std::string>& serviceNames) {
  if (serviceNames.empty()) return;
  TInstancePrototype prototype(root, CheckedElementName(CategoryElementName(index)), {"Name"});
  for (std::size_t i = 0; i < serviceNames.size(); ++i) {
    const pugi::xml_node nameNode = prototype.Append(static_cast<long long>(i)).first_child();
    const std::string& name = serviceNames[i];
    // A plain name without tab or line ends has nothing to strip.
    if (IsPlainText(name) && name.find_first_of("\t\n\r") == std::string::npos) {
      SetText(nameNode, name);
    } else {
      SetText(nameNode, StripControlChars(name));
    }
  }
}

void BuildDocument(pugi::xml_document& document) {
  int memoryDevices = 0;
  std::int64_t maxCapacity = 0;
  GetPhysicalMemoryArrayInfo(memoryDevices, maxCapacity);

  pugi::xml_node root = document.document_element();
  if (!root) throw std::runtime_error("the document has no root element");
  AppendComputer(root, memoryDevices);

  // Both registry categories come from one walk of the uninstall key.
  std::vector<TClassifiedUninstallEntry> uninstallEntries;
  bool uninstallRead = false;
  for (int index = 0; index < CategoryCount; ++index) {
    switch (CategoryDefinitions[static_cast<std::size_t>(index)].source) {
      case CategorySource::Wmi:
        AppendWmiCategory(root, index);
        break;
      case CategorySource::Registry:
        if (!uninstallRead) {
          uninstallEntries = ReadClassifiedUninstallEntries();
          uninstallRead = true;
        }
        AppendUninstallCategory(root, index, uninstallEntries,
                                index == ciSoftware ? UninstallEntryKind::Software : UninstallEntryKind::Update);
        break;
      case CategorySource::DriverList:
        AppendDrivers(root, index, ReadMachineDriverNames());
        break;
    }
  }
}

// The finished document goes into the working file, which then replaces today's file
// in one rename: a reader sees either the previous complete document or the new one.
void CommitDocument() {
  TSaveState& state = SaveState();
  if (!state.Working.Exists()) throw std::runtime_error("no working file to write");
  Check(state.Working.Reopen());
  WriteDocument(state.XMLDocument, state.Working);
  Check(state.Working.Commit());
}

}  // namespace

bool IsValidXmlElementName(std::string_view text) { return xmltext::IsValidName(text); }

std::string TodayBackupFileName() {
  std::string path;
  std::string prefix;
  SharedSettings.BackupFileLocation(path, prefix);
  return path + prefix + FormatDate(Now()) + ".xml";
}

files::FileDescriptor OpenTodayBackupFile(off_t* size) {
  // A link is not followed (it may point anywhere), and opening without blocking keeps a
  // pipe under today's name from stalling the caller.
  const std::string name = TodayBackupFileName();
  files::FileDescriptor file(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  if (size != nullptr) *size = info.st_size;
  return file;
}

bool BackupFileExists() { return OpenTodayBackupFile().IsOpen(); }

bool CreateBackupFile() {
  EndSave();  // whatever an unfinished save left behind
  TSaveState& state = SaveState();
  state.TargetName = TodayBackupFileName();
  try {
    const pugi::xml_parse_result parsed = state.XMLDocument.load_string(DayDocumentInitialText, ParseOptions);
    if (!parsed) throw std::runtime_error(std::string("the initial text does not parse: ") + parsed.description());
    Check(state.Working.Create(state.TargetName));
    WriteDocument(state.XMLDocument, state.Working);
    // Closed, not flushed: the open step reads it back by its name, and only the final
    // document is flushed before it takes today's name.
    Check(state.Working.Close());
    state.XMLDocument.reset();
    return true;
  } catch (...) {
    const std::string description = DescriptionOf(std::current_exception());
    EndSave();
    ReportFailure(ErrDayDocumentNotCreated, description, LogDetail::WithReason, true);
    return false;
  }
}

void OpenBackupFile() {
  TSaveState& state = SaveState();
  state.XMLDocument.reset();
  std::string description;
  if (!state.Working.Exists()) {
    description = "no day document has been created";
  } else {
    const pugi::xml_parse_result loaded =
        state.XMLDocument.load_file(state.Working.Path().c_str(), ParseOptions, pugi::encoding_utf8);
    if (loaded) return;
    description = "\"" + state.Working.Path() + "\": " + loaded.description();
    state.XMLDocument.reset();
  }
  ReportFailure(ErrDayDocumentCorrupted, description, LogDetail::Bare, true);
}

void SaveInventoryBackup() {
  if (!CreateBackupFile()) return;
  OpenBackupFile();
  try {
    BuildDocument(SaveState().XMLDocument);
    CommitDocument();
  } catch (...) {
    const std::string description = DescriptionOf(std::current_exception());
    EndSave();
    ReportFailure(ErrDayDocumentNotSaved, description, LogDetail::WithReason, false);
    return;
  }
  EndSave();
}

}  // namespace tallyvane
