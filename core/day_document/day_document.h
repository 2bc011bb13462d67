// The day document: one XML file per calendar day holding the whole collected inventory,
// rebuilt from nothing on every save. The TCP handlers send its bytes unchanged to the
// remote inventory server.
//
// A save builds the new document in a working file beside today's file and then puts it
// in place with one rename, so a reader only ever finds a complete document under
// today's name, and a save that fails leaves the day's last complete document as it was.
//
// Every operation here runs on the main thread; saves never overlap.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/collection/inventory_snapshot.h"
#include "core/day_document/inventory_totals.h"
#include "foundation/categories.h"
#include "platform/fs/files.h"

namespace tallyvane {

// ---------------------------------------------------------------------------------------
// What is saved: the inventory snapshot of the program's collection.

// The source the day document takes its snapshot from is the one the reports take theirs
// from: SetInventorySnapshotSource (each program sets its collection at start, before the
// first save).

// The inventory as it stands where nothing was collected: the result tables and counts as
// they are, the computer summary empty, and the uninstall entries, the driver list and the
// memory array read now (a failed read is kept in the snapshot, where it fails the save).
std::shared_ptr<TInventorySnapshot> ReadUncollectedInventory();

// One warning line in the daily log that names what a read of the inventory left out and
// why (the texts of ReadMachineUninstallEntries' and GetPhysicalMemoryArrayInfo's
// LeftOut); nothing when it left out nothing. Each read says it once, so a malformed entry
// is told once per collection rather than never, or at every view of it.
void LogLeftOutOfTheInventory(const std::vector<std::string>& leftOut);

// ---------------------------------------------------------------------------------------
// The file and the save.

// The initial text every document is built from.
inline constexpr const char* DayDocumentInitialText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><!DOCTYPE data><config></config>";

// BackupFilePath + BackupFilePrefix + today's local date "yyyy-MM-dd" + ".xml". No
// separator is added: the folder setting carries its own trailing "/". The TCP handlers
// find the file by this name.
std::string TodayBackupFileName();

// Today's document as stored at this moment: an open descriptor of the regular file under
// today's name itself, and its size. A link under that name (to whatever), a folder, a
// pipe or a device counts as missing (nothing open). The kind is taken from what was
// opened, so nothing can be swapped in between, and a later save (a rename over the
// name) does not change what the descriptor reads.
files::FileDescriptor OpenTodayBackupFile(off_t* size = nullptr);

// True when a complete document of today exists (OpenTodayBackupFile finds one).
bool BackupFileExists();

// Today's document as a fetch sends it: the open file and its size when it was opened.
// sendfile with an offset of its own leaves the file's position alone, so many
// connections send from one descriptor at once.
struct TServedDocument {
  files::FileDescriptor File;
  off_t Size = 0;
};

// Today's document for a fetch, by the rules of OpenTodayBackupFile, kept open between
// fetches so that a fetch costs no open: a save of this process puts its new document in
// place for the next fetch, and a document replaced or removed by someone else is
// noticed once ServedDocumentCheckInterval has passed (the path is looked at again).
// Null when there is none; then every fetch looks again, so a missing document is always
// reported as missing. Any thread; each thread keeps its own.
std::shared_ptr<const TServedDocument> ServedTodayBackupFile();
// Lets go of this thread's kept document; the next fetch opens today's document anew. A
// server thread calls it once it has served no fetch for a while, so that it holds no
// descriptor of a document that a save replaced (or someone removed) meanwhile: only a
// fetch looks at the path again. A connection still sending the document keeps it open
// until its answer is done.
void ReleaseServedTodayBackupFile();
// How long a kept document is trusted without looking at the path (one second unless
// set; 0: every fetch looks).
void SetServedDocumentCheckInterval(std::chrono::milliseconds interval);

// The creation step of a save: forms today's name for this save and writes the empty
// document into a new working file beside it. Today's file itself is not touched. On
// failure: "ERR00605" with its reason, result false; the program goes on.
bool CreateBackupFile();

// The open step: loads the working file just written. On failure: "ERR00604" and the
// desktop program is asked to end; the save that goes on then fails at its next step.
void OpenBackupFile();

// One whole save of `snapshot`: creation, open, the Computer element, every category in
// table order, the final write and the rename over today's file. Nothing of the machine is
// read: the document holds what the snapshot holds. Failures are reported through the
// message box hook (desktop), the daily log at level 5 (both programs; ERR00605 and
// ERR00606 with the reason after " : ") and, for the open step, the desktop's request to
// end the program. The service goes on running, and so does the desktop after a failed
// creation (a folder that is missing or cannot be written). A failed save leaves today's
// file as it was and removes its working file.
void SaveInventoryBackup(const TInventorySnapshot& snapshot);
// The same with the installed source's snapshot; while that source has collected nothing
// (or none is set), with ReadUncollectedInventory(): so a save before any collection still
// writes the installed software, the updates and the drivers.
void SaveInventoryBackup();

// True when text is an XML name without a colon (the names the document may use).
bool IsValidXmlElementName(std::string_view text);

}  // namespace tallyvane
