/*
 * Builds and shows the About window: a fixed-size dialog placed by absolute geometry, with a
 * coloured picture panel, a sunken bevel, a centred OK button and a read-only memo holding the
 * caption, rights notice and licence. ShowAboutWindow creates the window on first use, keeps it in
 * the global FormAbout and reuses it afterwards. OK calls close(), which only hides the dialog
 * because delete-on-close is never set, so the same window returns next time. The destructor
 * clears the global.
 */
#include "desktop/form_about.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "desktop/form_menu.h"
#include "foundation/report_constants.h"

namespace tallyvane::desktop {

// Set only by ShowAboutWindow and cleared only by this window's destructor.
TFormAbout* FormAbout = nullptr;

namespace {

// The program's own licence, a short permissive grant in the maker's name.
constexpr const char* LicenceText =
    "TALLYVANE END-USER LICENCE\n"
    "\n"
    "Tallyvane takes the inventory of the computer it runs on and keeps it in files on "
    "that computer. This licence covers the Tallyvane programs, their report templates, "
    "pictures and user's guide (together, \"the software\").\n"
    "\n"
    "1. Use. You may install and run the software on any number of computers, for any "
    "purpose.\n"
    "\n"
    "2. Copies and changes. You may copy, change and pass on the software, changed or "
    "not, provided that the rights notice above and this licence stay with every copy.\n"
    "\n"
    "3. Your data. The inventory files, logs and reports that the software writes belong "
    "to you. The software sends them only to an inventory server that you point it at.\n"
    "\n"
    "4. No warranty. The software is provided \"as is\", without warranty of any kind, "
    "express or implied, including fitness for a particular purpose. Check its findings "
    "before you rely on them.\n"
    "\n"
    "5. No liability. In no event shall Tallyvane or its contributors be liable for any "
    "claim, damages or other liability arising from the use of the software.\n";

}  // namespace

QString AboutWindowText() {
  // The program and its version first, as the main window's caption names them.
  return QString::fromUtf8(FormMenuCaption) + "\n" + QString::fromUtf8(ReportPageCopyright) + "\n\n" +
         QString::fromUtf8(LicenceText);
}

TFormAbout::TFormAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  // Registers the embedded pictures before ":/desktop/about.png" is loaded below.
  LoadDesktopPictures();
  setObjectName("FormAbout");
  setWindowTitle(AboutCaption);
  // The fixed size keeps every absolute geometry below valid.
  setFixedSize(AboutClientWidth, AboutClientHeight);

  // Laid out as one fixed client area: the picture panel on top, a bevel and the OK
  // button below it, the memo filling the bottom.
  auto* panel = new QFrame(this);
  panel->setObjectName("TntPanel1");
  panel->setGeometry(0, 0, AboutClientWidth, AboutPictureHeight);
  panel->setAutoFillBackground(true);
  QPalette ground = panel->palette();
  ground.setColor(QPalette::Window, QColor(AboutPanelRed, AboutPanelGreen, AboutPanelBlue));
  panel->setPalette(ground);
  auto* panelRow = new QHBoxLayout(panel);
  auto* picture = new QLabel(panel);
  picture->setObjectName("Image1");
  picture->setPixmap(QPixmap(":/desktop/about.png"));
  panelRow->addWidget(picture, 0, Qt::AlignCenter);

  auto* bevel = new QFrame(this);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(8, AboutPictureHeight + 4, AboutClientWidth - 16, 2);

  const int memoTop = AboutClientHeight - AboutMemoHeight;
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("TntButtonOK");
  ok->setDefault(true);
  // Centres the 75x25 button between the bevel's bottom (145+6=151) and the memo's top
  // (401-211=190). For example, x=(484-75)/2=204 and y=(151+190-25)/2=158, so the button spans 158
  // to 183.
  ok->setGeometry((AboutClientWidth - 75) / 2, (AboutPictureHeight + 6 + memoTop - 25) / 2, 75, 25);
  connect(ok, &QPushButton::clicked, this, &TFormAbout::TntButtonOKClick);

  auto* memo = new QPlainTextEdit(this);
  memo->setObjectName("TntMemo1");
  memo->setReadOnly(true);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setPlainText(AboutWindowText());
  memo->setGeometry(0, memoTop, AboutClientWidth, AboutMemoHeight);
}

TFormAbout::~TFormAbout() {
  // Clears the global only when it still points at this window, so destroying some other instance
  // leaves the shown one reachable.
  if (FormAbout == this) FormAbout = nullptr;
}

void TFormAbout::TntButtonOKClick() { close(); }

TFormAbout* ShowAboutWindow(QWidget* owner) {
  // Created once; each later call reuses the existing window instead of building another.
  if (FormAbout == nullptr) FormAbout = new TFormAbout(owner);
  // Re-centred on the primary screen at every call, even if the user moved it. Without a primary
  // screen the window keeps its last position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    FormAbout->move(screen->geometry().center() - QPoint(FormAbout->width() / 2, FormAbout->height() / 2));
  }
  // Modeless and on top, like the program's other windows.
  FormAbout->show();
  FormAbout->raise();
  FormAbout->activateWindow();
  return FormAbout;
}

}  // namespace tallyvane::desktop
