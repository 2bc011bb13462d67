/*
 * These fixed tables describe the desktop form's actions: each has a key, captions, a hint, a
 * shortcut, a flag, a theme icon name, a picture name and a TFormMenu handler. The menu bar, the
 * Resolution submenu, the function bar and the tray menu name those actions by key, with
 * MenuSeparator standing for a separator. Each table is a function-local static, built on its
 * first call and returned by reference, so every caller shares one instance. An action's icon is
 * taken from the desktop theme when it has one, else from the bundled picture. Links open through
 * a hook that can be replaced, else through the desktop services.
 */
#include "desktop/commands.h"

#include <QFileInfo>

#include <QDesktopServices>
#include <QIcon>

#include "core/base/globals.h"
#include "desktop/form_menu.h"

namespace tallyvane::desktop {

const std::vector<TActionEntry>& FormMenuActions() {
  using F = TFormMenu;
  // ActionResolution is the only entry with no handler, and ActionFunctionBar the only one whose
  // flag is true. The FAQ page keeps plain F10: IsContextMenuKey matches only when Shift is the
  // sole modifier, apart from the keypad flag.
  static const std::vector<TActionEntry> actions = {
      {"ActionRefresh", "Refresh", "&Refresh", "Refresh PC information...", "Ctrl+R", false, "view-refresh",
       "refresh", &F::ActionRefreshExecute},
      {"ActionSave", "Save", "&Save", "Save PC information...", "Ctrl+S", false, "document-save", "save",
       &F::ActionSaveExecute},
      {"ActionClose", "Close", "&Close", "Close the application...", "Ctrl+Alt+Q", false, "application-exit",
       "close", &F::ActionCloseExecute},
      {"ActionFunctionBar", "Function Bar", "Function Bar", "Show or hide the function bar...", "F7", true, "", "",
       &F::ActionFunctionBarExecute},
      {"ActionShowAllSoftwares", "All &Software", "All &Software", "Show all software information...", "", false,
       "system-software-install", "software", &F::ActionShowAllSoftwaresExecute},
      {"ActionShowAllHardwares", "All &Hardware", "All &Hardware", "Show all hardware information...", "", false,
       "computer", "hardware", &F::ActionShowAllHardwaresExecute},
      {"ActionResolution", "Resolution", "&Resolution", "Change the window size...", "", false,
       "video-display", "resolution", nullptr},
      {"Action800X600", "800X600", "&800X600", "Change the window into 800 X 600 in width and height...", "",
       false, "", "", &F::Action800X600Execute},
      {"Action1024X768", "1024X768", "&1024X768", "Change the window into 1024 X 768 in width and height...", "",
       false, "", "", &F::Action1024X768Execute},
      {"ActionReports", "Reporting", "&Reporting", "Show reports...", "", false, "x-office-document", "reports",
       &F::ActionReportsExecute},
      {"ActionGeneralOptions", "General", "&General", "Setup the general options...", "", false,
       "preferences-system", "general", &F::ActionGeneralOptionsExecute},
      {"ActionBrimletHelp", "Tallyvane Help", "&Tallyvane Help", "Show the help menu...", "F12", false,
       "help-contents", "help", &F::ActionBrimletHelpExecute},
      {"ActionMarnoxHomePage", "Marnox Home Page", "&Marnox Home Page", "Open Marnox home page...", "F11", false,
       "go-home", "home", &F::ActionMarnoxHomePageExecute},
      {"ActionQAPage", "FAQ Page", "&FAQ Page", "Open the Q&A web page...", "F10", false, "help-faq", "faq",
       &F::ActionQAPageExecute},
      {"ActionAbout", "About...", "&About...", "About...", "F9", false, "help-about", "about",
       &F::ActionAboutExecute},
  };
  return actions;
}

const std::vector<TMenuEntry>& MainMenuBarLayout() {
  // Each string names an action by the first field of its entry in FormMenuActions.
  static const std::vector<TMenuEntry> menus = {
      {"MenuInventory", "&Inventory", {"ActionRefresh", "ActionSave", MenuSeparator, "ActionClose"}},
      {"MenuView",
       "&View",
       {"ActionFunctionBar", MenuSeparator, "ActionShowAllSoftwares", "ActionShowAllHardwares", MenuSeparator,
        "ActionResolution"}},
      {"MenuOptions", "&Options", {"ActionReports", "ActionGeneralOptions"}},
      {"MenuHelp",
       "&Help",
       {"ActionBrimletHelp", MenuSeparator, "ActionMarnoxHomePage", "ActionQAPage", MenuSeparator, "ActionAbout"}},
  };
  return menus;
}

const TMenuEntry& ResolutionSubMenu() {
  static const TMenuEntry menu = {"MenuResolution", "&Resolution", {"Action800X600", "Action1024X768"}};
  return menu;
}

// The bar begins and ends with a separator, and separators also split it into the file, view and
// options groups.
const std::vector<const char*>& FunctionBarLayout() {
  static const std::vector<const char*> buttons = {
      MenuSeparator, "ActionRefresh",  "ActionSave",           MenuSeparator, "ActionShowAllSoftwares",
      "ActionShowAllHardwares", MenuSeparator, "ActionReports", "ActionGeneralOptions", MenuSeparator};
  return buttons;
}

const std::vector<TTrayItemEntry>& TrayMenuItems() {
  // The second field is the key of the FormMenuActions entry an item stands for. Show, Hide and
  // the separators carry nullptr and name no action.
  static const std::vector<TTrayItemEntry> items = {
      {"TrayShow", nullptr, "Show"},
      {"TrayHide", nullptr, "Hide"},
      {MenuSeparator, nullptr, ""},
      {"TrayHelp", "ActionBrimletHelp", "Tallyvane Help"},
      {MenuSeparator, nullptr, ""},
      {"MarnoxHomePage", "ActionMarnoxHomePage", "Marnox Home Page"},
      {"QuestionsAnswersPage", "ActionQAPage", "FAQ Page"},
      {MenuSeparator, nullptr, ""},
      {"TrayAbout", "ActionAbout", "About..."},
      {MenuSeparator, nullptr, ""},
      {"TrayExit", "ActionClose", "Close"},
  };
  return items;
}

QIcon ActionPicture(const TActionEntry& entry) {
  LoadDesktopPictures();
  // An entry with both names gets the theme's icon when the theme has one, else its own picture.
  // An entry with neither, such as Action800X600, gets an empty icon.
  const QIcon own = *entry.Picture ? QIcon(QStringLiteral(":/desktop/actions/%1.png").arg(entry.Picture)) : QIcon();
  if (*entry.ThemeIcon == '\0') return own;
  return QIcon::fromTheme(entry.ThemeIcon, own);
}

QIcon ProgramIcon() {
  LoadDesktopPictures();
  return QIcon(":/desktop/tallyvane.png");
}

namespace {
TOpenUrlHook& OpenUrlHook() {
  // Being a function-local static, the hook exists at its first use whatever the order of static
  // initialization; it stays empty until SetOpenUrlHook is called.
  static TOpenUrlHook hook;
  return hook;
}
}  // namespace

void SetOpenUrlHook(TOpenUrlHook hook) { OpenUrlHook() = std::move(hook); }

bool OpenUrl(const QUrl& url) {
  // A set hook takes the place of the desktop services entirely, and its result is returned as it
  // is.
  if (OpenUrlHook()) return OpenUrlHook()(url);
  return QDesktopServices::openUrl(url);
}

QUrl HelpFileUrl() {
  // With no help file configured, an empty QUrl is returned.
  if (Paths.HelpFileName.empty()) return {};
  // The install folder is often relative (".." seen from bin/); the desktop's opener runs
  // elsewhere, so it gets the absolute address.
  const QFileInfo file(QString::fromStdString(Paths.HelpFileName));
  const QString canonical = file.canonicalFilePath();
  // canonicalFilePath is empty when the file does not exist, so the absolute path, still
  // unresolved, is used instead.
  return QUrl::fromLocalFile(canonical.isEmpty() ? file.absoluteFilePath() : canonical);
}

}  // namespace tallyvane::desktop
