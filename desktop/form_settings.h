// The Options dialog: the settings of the desktop program, edited over three pages.
#pragma once

class QWidget;

namespace tallyvane::desktop {

class TFormMenu;
class TFormSettings;

// Shows the Options dialog over the main window: created on first use (the single
// instance FormSettings), loaded from the settings as it is shown, and opened window-modal
// without a nested event loop (QDialog::open), so the caller returns at once. Returns the
// dialog.
TFormSettings* ShowOptionsDialog(TFormMenu& menu);

}  // namespace tallyvane::desktop
