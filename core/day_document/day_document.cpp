#include "core/day_document/day_document.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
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
// The inventory is for the owner and the report folder's group (adm under the package),
// not for every local user; exactly so, whatever the umask.
const files::ReplaceOptions DocumentFileOptions{0640, true, {}};

// The document of the save in progress. Between saves it is empty and names no file.
struct TSaveState {
  pugi::xml_document XMLDocument;
  // The category elements that follow the Computer element, as text (TCategoryText).
  std::string CategoryText;
  std::string TargetName;  // today's name, formed once by the creation step
  // The working file beside it, hidden and unique, so it can be neither a reader's file
  // nor another's; none exists between saves.
  files::WorkingFile Working;
};

TSaveState& SaveState() {
  static TSaveState state;
  return state;
}

// Saves that put a new document in place, so the kept documents of the servers' threads
// are looked at again before their next fetch.
std::atomic<std::uint64_t> savesCommitted{0};
std::atomic<std::int64_t> servedCheckInterval{1000};  // milliseconds

std::string ErrnoText(const std::string& what, const std::string& path, int error) {
  return what + " \"" + path + "\": " + std::strerror(error);
}

void EndSave() {
  TSaveState& state = SaveState();
  state.Working.Discard();
  state.XMLDocument.reset();
  std::string().swap(state.CategoryText);
  state.TargetName.clear();
}

// How the log line of a failed step reads.
enum class LogDetail { Bare, WithReason };

// A failure of a save step: the box (the service has none), the message in the log and,
// for the creation and open steps, the desktop's request to end the program. The service
// goes on: today's last complete document stays in place and is still served, and the
// next refresh tries again (a full disk is no reason to stop answering).
void ReportFailure(const char* message, const std::string& description, LogDetail detail, bool endProgram) {
  ShowCoreMessageBox(MessageBoxKind::Error, WithDescription(message, description), UnattendedText::LoggedByCaller);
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
    case files::FileStep::Read: throw std::runtime_error(ErrnoText("cannot read", status.Path, status.Error));
    case files::FileStep::Taken:
      throw std::runtime_error("other files kept taking the place of the working file \"" + status.Path +
                               "\"; nothing was put in today's place");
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

// The library's serialisation of a document, in memory.
class TStringWriter final : public pugi::xml_writer {
 public:
  void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

// Writes the document into the open working file, with `categories` (the text of the
// category elements, see TCategoryText) as the last children of its root element.
void WriteDocument(const pugi::xml_document& document, const std::string& categories, files::WorkingFile& file) {
  TStringWriter writer;
  document.save(writer, "", SaveOptions, pugi::encoding_utf8);
  std::string_view text = writer.text;
  std::string_view end;
  if (!categories.empty()) {
    const std::string endTag = std::string("</") + document.document_element().name() + ">";
    if (!text.ends_with(endTag)) throw std::runtime_error("the document does not end with its root element");
    end = text.substr(text.size() - endTag.size());
    text.remove_suffix(endTag.size());
  }
  Check(file.Write(text));
  if (categories.empty()) return;
  Check(file.Write(categories));
  Check(file.Write(end));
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
std::string CategoryElementName(const TCategoryTable& categories, int index) {
  std::string caption = categories[index].Record.Caption;
  // The one caption that begins with a digit gets a blank in front, hence "_1394_Controller".
  if (index == ci1394Controller) caption = " " + caption;
  return ReplaceSpaceAndSlashes(caption);
}

// The category elements. After the Computer element the document holds thousands of
// elements that are only ever written, so they are put straight into the text the XML
// library writes for them (no indentation, "<name/>" for an element without children or
// text, text escaped as xmltext::AppendEscapedText says) rather than first made into
// nodes of the tree: the bytes are the same, and the save takes a fraction of the time.
class TCategoryText {
 public:
  explicit TCategoryText(std::string& out) : out_(out) {}

  // An instance element with its number; its children follow.
  void Open(std::string_view name, long long number) {
    out_ += '<';
    out_ += name;
    out_ += " no=\"";
    out_ += std::to_string(number);
    out_ += '"';
    element_ = name;
    empty_ = true;
  }
  // A child of the open element; an empty text gives an empty element.
  void Child(std::string_view name, std::string_view text) {
    if (empty_) out_ += '>';
    empty_ = false;
    out_ += '<';
    out_ += name;
    if (text.empty()) {
      out_ += "/>";
      return;
    }
    out_ += '>';
    xmltext::AppendEscapedText(out_, text);
    out_ += "</";
    out_ += name;
    out_ += '>';
  }
  void Close() {
    if (empty_) {
      out_ += "/>";
      return;
    }
    out_ += "</";
    out_ += element_;
    out_ += '>';
  }

 private:
  std::string& out_;
  std::string_view element_;
  bool empty_ = true;
};

// A text as the document carries it: only what XML can carry, unchanged when it needs no
// change. The text ends at a NUL, as it would for the library.
std::string_view DocumentText(const std::string& text, std::string& scratch) {
  if (IsPlainText(text)) return text.c_str();
  scratch = xmltext::SafeText(text);
  return scratch.c_str();
}

void AppendComputer(pugi::xml_node root, const TInventorySnapshot& snapshot) {
  const TComputerSummary& summary = snapshot.Summary;
  const TCategoryTable& categories = snapshot.Categories;
  const TInventoryTotals& totals = summary.Totals;
  pugi::xml_node computer = AppendElement(root, "Computer");
  const auto child = [&](const char* name, const std::string& value) {
    AppendTextChild(computer, name, ReplaceSpaceAndSlashes(value));
  };
  child("Computer_Name", summary.ComputerName);
  child("IP_Address", summary.IPAddress);
  child("Current_Username", summary.CurrentUsername);
  child("CPU_Number", std::to_string(categories[ciProcessor].InstanceCount));
  child("Physical_Total_Memory", std::to_string(totals.PhysicalTotalMemory));
  child("Physical_Used_Slot", std::to_string(totals.PhysicalUsedSlots));
  child("Physical_Slot", std::to_string(summary.PhysicalSlots));
  child("Harddisk_Number", std::to_string(categories[ciDiskDrive].InstanceCount));
  child("Harddisk_Space", std::to_string(totals.HarddiskSpace));
  child("Harddisk_Freespace", std::to_string(totals.HarddiskFreeSpace));
}

// One WMI category: one element per instance, one child per property. Each property is
// its own failure scope: a name the document cannot carry, or a cell the table lacks,
// leaves that property out and the rest goes on.
void AppendWmiCategory(std::string& out, const TCategoryTable& categories, int index) {
  const TCategoryState& category = categories[index];
  if (category.InstanceCount <= 0) return;
  const std::string elementName = CheckedElementName(CategoryElementName(categories, index));
  const T2DimStrArray& results = category.Results;
  // The property names are the same for every instance: check them once. Columns the
  // count names but the table lacks stay null and are left out like any other failure.
  const std::size_t headerColumns = results.empty() ? 0 : results[0].size();
  const std::size_t columns =
      std::min(static_cast<std::size_t>(std::max(category.PropertyCount, 0)) + 1, std::max<std::size_t>(headerColumns, 1));
  std::vector<const std::string*> names(columns, nullptr);
  for (std::size_t j = 1; j < columns; ++j) {
    if (xmltext::IsValidName(results[0][j])) names[j] = &results[0][j];
  }
  std::string scratch;
  TCategoryText text(out);
  for (int i = 1; i <= category.InstanceCount; ++i) {
    text.Open(elementName, i);
    const std::vector<std::string>* row =
        static_cast<std::size_t>(i) < results.size() ? &results[static_cast<std::size_t>(i)] : nullptr;
    for (std::size_t j = 1; j < names.size(); ++j) {
      if (!names[j]) continue;                  // a name the document cannot carry
      if (!row || j >= row->size()) continue;  // a cell the table lacks
      text.Child(*names[j], CleanValue((*row)[j], scratch));
    }
    text.Close();
  }
}

// Installed Software or Installed Packs: the entries of one kind, numbered from 1.
void AppendUninstallCategory(std::string& out, const TCategoryTable& categories, int index,
                             const std::vector<TCollectedUninstallEntry>& entries, UninstallEntryKind kind) {
  const std::string elementName = CategoryElementName(categories, index);
  bool nameChecked = false;
  std::string scratch;
  TCategoryText text(out);
  long long number = 1;
  for (const TCollectedUninstallEntry& collected : entries) {
    if (collected.Kind != kind) continue;
    const TUninstallEntry& entry = collected.Entry;
    if (!nameChecked) CheckedElementName(elementName);
    nameChecked = true;
    text.Open(elementName, number++);
    text.Child("DisplayName", DocumentText(entry.DisplayName, scratch));
    text.Child("DisplayVersion", DocumentText(entry.DisplayVersion, scratch));
    text.Child("Publisher", DocumentText(entry.Publisher, scratch));
    text.Close();
  }
}

// Drivers: the kernel's driver list, numbered from 0.
void AppendDrivers(std::string& out, const TCategoryTable& categories, int index,
                   const std::vector<std::string>& serviceNames) {
  if (serviceNames.empty()) return;
  const std::string elementName = CheckedElementName(CategoryElementName(categories, index));
  std::string scratch;
  TCategoryText text(out);
  for (std::size_t i = 0; i < serviceNames.size(); ++i) {
    const std::string& name = serviceNames[i];
    text.Open(elementName, static_cast<long long>(i));
    // A plain name without tab or line ends has nothing to strip.
    if (IsPlainText(name) && name.find_first_of("\t\n\r") == std::string::npos) {
      text.Child("Name", DocumentText(name, scratch));
    } else {
      const std::string stripped = StripControlChars(name);
      text.Child("Name", DocumentText(stripped, scratch));
    }
    text.Close();
  }
}

void BuildDocument(const TInventorySnapshot& snapshot, pugi::xml_document& document, std::string& out) {
  // A read the collection could not finish fails the save, as it would have failed the
  // read itself; the day's last complete document stays.
  if (snapshot.MemoryArrayFailure) std::rethrow_exception(snapshot.MemoryArrayFailure);

  pugi::xml_node root = document.document_element();
  if (!root) throw std::runtime_error("the document has no root element");
  AppendComputer(root, snapshot);

  const TCategoryTable& categories = snapshot.Categories;
  for (int index = 0; index < CategoryCount; ++index) {
    switch (CategoryDefinitions[static_cast<std::size_t>(index)].source) {
      case CategorySource::Wmi:
        AppendWmiCategory(out, categories, index);
        break;
      case CategorySource::Registry:
        if (snapshot.UninstallFailure) std::rethrow_exception(snapshot.UninstallFailure);
        AppendUninstallCategory(out, categories, index, snapshot.UninstallEntries,
                                index == ciSoftware ? UninstallEntryKind::Software : UninstallEntryKind::Update);
        break;
      case CategorySource::DriverList:
        AppendDrivers(out, categories, index, snapshot.Drivers);
        break;
    }
  }
}

// The finished document goes into the working file, which then replaces today's file
// in one rename: a reader sees either the previous complete document or the new one.
void CommitDocument() {
  TSaveState& state = SaveState();
  if (!state.Working.Exists()) throw std::runtime_error("no working file to write");
  Check(state.Working.Rewrite());
  WriteDocument(state.XMLDocument, state.CategoryText, state.Working);
  const files::FileStatus committed = state.Working.Commit();
  // Only the folder's flush comes after the rename: the new document is in place then too.
  if (committed.Ok() || committed.Step == files::FileStep::FlushFolder) {
    savesCommitted.fetch_add(1, std::memory_order_release);
    // Someone who can write the report folder put a file under the working file's name:
    // worth the administrator's attention even though the document went in whole.
    if (const int taken = state.Working.TakenNames(); taken > 0) {
      WriteLog("Another file took the place of the working file beside \"" + state.TargetName + "\" " +
                   std::to_string(taken) + (taken == 1 ? " time" : " times") +
                   "; the document was written into a new one, and the other file was left where it is.",
               LogLevelWarning);
    }
  }
  Check(committed);
}

// A document's file: the regular file under `name` itself. A link is not followed (it may
// point anywhere), and opening without blocking keeps a pipe under the name from stalling
// the caller; the kind is taken from what was opened, so nothing can be swapped in
// between. Nothing open otherwise.
files::FileDescriptor OpenDocumentFile(const std::string& name, struct stat& info) {
  files::FileDescriptor file(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return file;
}

// One thread's kept document and what it was checked against.
struct TServedCache {
  std::shared_ptr<const TServedDocument> Document;
  std::string Path;
  struct stat Info {};
  std::uint64_t SettingsVersion = 0;
  std::uint64_t Saves = 0;
  std::string Date;
  std::chrono::steady_clock::time_point CheckedAt{};
};

// The same file, unchanged: a file rewritten in place (not by a save of ours, which
// always renames) has another size or time of change.
bool SameFile(const struct stat& now, const struct stat& then) {
  return S_ISREG(now.st_mode) && now.st_dev == then.st_dev && now.st_ino == then.st_ino &&
         now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == then.st_mtim.tv_nsec && now.st_ctim.tv_sec == then.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

// This thread's kept document.
TServedCache& ServedCache() {
  thread_local TServedCache cache;
  return cache;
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
  struct stat info {};
  files::FileDescriptor file = OpenDocumentFile(TodayBackupFileName(), info);
  if (file.IsOpen() && size != nullptr) *size = info.st_size;
  return file;
}

bool BackupFileExists() { return OpenTodayBackupFile().IsOpen(); }

std::shared_ptr<const TServedDocument> ServedTodayBackupFile() {
  TServedCache& cache = ServedCache();
  const std::uint64_t settings = SharedSettings.Version();
  const std::uint64_t saves = savesCommitted.load(std::memory_order_acquire);
  const std::string date = FormatDate(Now());
  const auto now = std::chrono::steady_clock::now();
  const std::chrono::milliseconds interval(servedCheckInterval.load(std::memory_order_relaxed));
  if (cache.Document && settings == cache.SettingsVersion && saves == cache.Saves && date == cache.Date &&
      now - cache.CheckedAt < interval) {
    return cache.Document;
  }
  cache.SettingsVersion = settings;
  cache.Saves = saves;
  cache.Date = date;
  cache.CheckedAt = now;
  std::string path;
  std::string prefix;
  SharedSettings.BackupFileLocation(path, prefix);
  path += prefix + date + ".xml";
  struct stat info {};
  if (cache.Document && path == cache.Path && ::lstat(path.c_str(), &info) == 0 && SameFile(info, cache.Info)) {
    return cache.Document;
  }
  cache.Document.reset();
  auto document = std::make_shared<TServedDocument>();
  document->File = OpenDocumentFile(path, info);
  if (!document->File.IsOpen()) return nullptr;
  document->Size = info.st_size;
  cache.Document = std::move(document);
  cache.Path = std::move(path);
  cache.Info = info;
  return cache.Document;
}

void ReleaseServedTodayBackupFile() { ServedCache().Document.reset(); }

void SetServedDocumentCheckInterval(std::chrono::milliseconds interval) {
  servedCheckInterval.store(interval.count(), std::memory_order_relaxed);
}

bool CreateBackupFile() {
  EndSave();  // whatever an unfinished save left behind
  TSaveState& state = SaveState();
  state.TargetName = TodayBackupFileName();
  try {
    const pugi::xml_parse_result parsed = state.XMLDocument.load_string(DayDocumentInitialText, ParseOptions);
    if (!parsed) throw std::runtime_error(std::string("the initial text does not parse: ") + parsed.description());
    Check(state.Working.Create(state.TargetName, DocumentFileOptions));
    WriteDocument(state.XMLDocument, state.CategoryText, state.Working);
    // Kept open, not flushed: the open step reads it back through the same descriptor
    // (never by its name, which anyone who can write the folder could point elsewhere),
    // and only the final document is flushed before it takes today's name.
    state.XMLDocument.reset();
    return true;
  } catch (...) {
    const std::string description = DescriptionOf(std::current_exception());
    EndSave();
    // The program goes on: a folder that is missing or closed, a full disk, is the file
    // system's state, which the user can mend (the Options name another folder), and the
    // next save tries again; today's last document, if any, stays as it was.
    ReportFailure(ErrDayDocumentNotCreated, description, LogDetail::WithReason, false);
    return false;
  }
}

void OpenBackupFile() {
  TSaveState& state = SaveState();
  state.XMLDocument.reset();
  std::string description;
  if (!state.Working.Exists()) {
    description = "no day document has been created";
  } else if (std::string text; const files::FileStatus read = state.Working.ReadBack(text)) {
    const pugi::xml_parse_result loaded =
        state.XMLDocument.load_buffer(text.data(), text.size(), ParseOptions, pugi::encoding_utf8);
    if (loaded) return;
    description = "\"" + state.Working.Path() + "\": " + loaded.description();
    state.XMLDocument.reset();
  } else {
    description = ErrnoText("cannot read", read.Path, read.Error);
  }
  ReportFailure(ErrDayDocumentCorrupted, description, LogDetail::Bare, true);
}

void LogLeftOutOfTheInventory(const std::vector<std::string>& leftOut) {
  if (leftOut.empty()) return;
  // A hive with thousands of malformed entries still makes one line of reasonable length.
  constexpr std::size_t Named = 10;
  std::string line = "Left out of the inventory: ";
  for (std::size_t i = 0; i < leftOut.size() && i < Named; ++i) {
    if (i > 0) line += "; ";
    line += leftOut[i];
  }
  if (leftOut.size() > Named) line += "; and " + std::to_string(leftOut.size() - Named) + " more, not named here";
  WriteLog(line + ".", LogLevelWarning);
}

std::shared_ptr<TInventorySnapshot> ReadUncollectedInventory() {
  auto snapshot = std::make_shared<TInventorySnapshot>();
  snapshot->Categories = Categories;
  std::vector<std::string> leftOut;
  try {
    ReadCollectedUninstallEntries(snapshot->UninstallEntries, &leftOut);
  } catch (...) {
    snapshot->UninstallFailure = std::current_exception();
  }
  snapshot->Drivers = ReadMachineDriverNames();
  try {
    int slots = 0;
    std::int64_t capacity = 0;
    GetPhysicalMemoryArrayInfo(slots, capacity, &leftOut);
    snapshot->Summary.PhysicalSlots = slots;
    snapshot->Summary.PhysicalMaxCapacity = capacity;
  } catch (...) {
    snapshot->MemoryArrayFailure = std::current_exception();
  }
  LogLeftOutOfTheInventory(leftOut);
  snapshot->CollectedAt = std::chrono::system_clock::now();
  return snapshot;
}

void SaveInventoryBackup() {
  std::shared_ptr<const TInventorySnapshot> snapshot = CollectedInventorySnapshot();
  if (!snapshot) snapshot = ReadUncollectedInventory();
  SaveInventoryBackup(*snapshot);
}

void SaveInventoryBackup(const TInventorySnapshot& snapshot) {
  if (!CreateBackupFile()) return;
  OpenBackupFile();
  try {
    BuildDocument(snapshot, SaveState().XMLDocument, SaveState().CategoryText);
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
