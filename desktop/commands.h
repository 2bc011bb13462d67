// The main window's commands, declared once: the 15 actions with their captions, hints,
// shortcuts, check state and pictures, and the places that point at them (the menu bar,
// the tool bar, the tray menu). A command behaves the same wherever it is chosen because
// every place triggers the same QAction.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

class QAction;
class QIcon;

namespace tallyvane::desktop {

class TFormMenu;

struct TActionEntry {
  const char* Name;         // the QAction's objectName
  const char* Caption;      // as the tool bar shows it; "&" marks the access key
  const char* MenuCaption;  // as the menu bar shows it, with its access key
  const char* Hint;         // the tool tip, as shown
  const char* Shortcut;     // portable key text, "" for none
  bool Checked;             // checkable, and checked at start
  const char* ThemeIcon;    // freedesktop icon name, "" for none
  // Our own drawing under :/desktop/actions/, "" for none. The Function Bar item has no
  // picture, so that its menu item shows the check mark.
  const char* Picture;
  void (TFormMenu::*Execute)();  // null for an item that only carries a sub-menu
};

// The 15 commands in their declaration order.
const std::vector<TActionEntry>& FormMenuActions();

// "-" in an item list is a separator.
inline constexpr const char* MenuSeparator = "-";

struct TMenuEntry {
  const char* Name;     // the QMenu's objectName
  const char* Caption;  // with its access key
  std::vector<const char*> Items;  // action names or separators
};

// The four menus of ActionMainMenuBar. The item of ActionResolution carries the sub-menu
// ResolutionSubMenu.
const std::vector<TMenuEntry>& MainMenuBarLayout();
const TMenuEntry& ResolutionSubMenu();
// The buttons of ToolBarFunction, left to right.
const std::vector<const char*>& FunctionBarLayout();

struct TTrayItemEntry {
  const char* Name;     // the tray QAction's objectName, "-" for a separator
  const char* Command;  // the action it triggers, nullptr for Show and Hide
  const char* Text;     // the text the menu draws
};
// The tray menu TntPopupMenuWin, top to bottom.
const std::vector<TTrayItemEntry>& TrayMenuItems();

// The command's picture: the icon theme's when it has one, else our drawing.
QIcon ActionPicture(const TActionEntry& entry);
// The program's icon (window and tray).
QIcon ProgramIcon();

// Where the help, home-page and FAQ commands hand their address: the desktop's default
// opener (QDesktopServices::openUrl) unless a test sets its own. An empty hook restores
// the default. The result is ignored by the commands.
using TOpenUrlHook = std::function<bool(const QUrl&)>;
void SetOpenUrlHook(TOpenUrlHook hook);
bool OpenUrl(const QUrl& url);

// The address the Help command opens: the help document found at start, or an empty URL
// when none was found.
QUrl HelpFileUrl();

}  // namespace tallyvane::desktop
