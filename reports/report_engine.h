// The browser engine of the report view. Its start (the engine's own threads and helper
// processes, tens to hundreds of milliseconds on the window's thread, in one piece) is
// what the report window's first opening would otherwise wait for; the desktop program
// starts it while its splash holds the start.
#pragma once

namespace tallyvane::reports {

// Starts the engine with the settings the report view needs; later calls do nothing.
// On the application's thread, with the application object made.
void StartReportEngine();

}  // namespace tallyvane::reports
