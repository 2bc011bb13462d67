// The settings file SysInit.ini (Paths.IniFileName): read into the settings globals once
// per run, written back when the program ends and when the Options are applied. The
// desktop and the service program each read and write their own set of keys
// (CurrentProgramBuild); keys a program does not write keep what the file holds.
#pragma once

namespace tallyvane {

// Reads the file into Settings, SharedSettings and the category records (Caption, Key,
// Show); a key the file lacks takes its value from SettingsDefaults. Applies the clamps,
// sets ServiceExePath (desktop) and resolves HostIP. A missing file gives every default
// and sets FirstRun. A file that cannot be read (a folder, a pipe, a device, over the ini
// reader's size limit, not text) is reported with ERR00203 and its reason (box in the desktop
// program, level-4 log line in both), and every key then takes its default but
// AllowedServers, which is this computer alone ("127.0.0.1, ::1", said in a warning line).
// Once the log folder is known: a System Log Filename whose folder cannot take the log
// (missing, not a folder, not writable) is replaced by the default for this run and at the
// next save, and one warning (box in the desktop, log line in both, standard error in the
// agent) names the key, the file, the folder and why.
void LoadSettings();

// Writes the keys whose value this run changed (by the Options, the window's size, the
// function bar), merged into the file as it is on disk at the save, so that whatever an
// administrator changed meanwhile stands; a file that did not exist at the load is created
// with every key of the program's list. Nothing changed: nothing is written, not even the
// file's time. The file keeps its owner, group, mode and access list, or is not saved; a
// file its owner may not write is not written. A failure is reported like LoadSettings'
// (ERR00203 with the reason); a name that is not a regular file is never written into nor
// replaced: a link to the settings is read by LoadSettings but left as it is here, with
// the ERR00203 line saying why. A file the last LoadSettings could not read is left as it
// is too (its keys would be replaced by defaults), and so is a file the save would make
// larger than the reader accepts. Callers run CheckConfigDir first.
void SaveSettings();

// The desktop's main window hands its size over whenever it changes and once more before
// the last save; SaveSettings writes it as WindowWidth and WindowHeight. Main thread, like
// every other change of the settings globals.
void SetWindowSize(int Width, int Height);

}  // namespace tallyvane
