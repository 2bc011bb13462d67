// The About window: the program's picture, its rights notice and licence text.
#pragma once

class QWidget;

namespace tallyvane::desktop {

class TFormAbout;

// Shows the About window (created on first use, window-modal through QDialog::open, so
// the caller returns at once). Returns the window.
TFormAbout* ShowAboutWindow(QWidget* owner);

}  // namespace tallyvane::desktop
