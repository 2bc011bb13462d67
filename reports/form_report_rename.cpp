#include "reports/form_report_rename.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/messages.h"
#include "foundation/user_hooks.h"

namespace tallyvane::reports {

// A dialog of its owner's (kept above it by the window manager) with a title and a close
// button only: nothing to minimise or maximise.
TFormReportRename::TFormReportRename(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("FormReportRename");
  setWindowTitle("Rename report as...");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  TntPanel1 = new QWidget(this);
  TntPanel1->setObjectName("TntPanel1");
  auto* top = new QVBoxLayout(TntPanel1);
  top->setContentsMargins(0, 0, 0, 0);
  TntEditNewName = new QLineEdit(TntPanel1);
  TntEditNewName->setObjectName("TntEditNewName");
  TntEditNewName->setMaxLength(10);
  TntEditNewName->setToolTip("New report name...");
  top->addWidget(TntEditNewName);
  layout->addWidget(TntPanel1);
  TntPanelButton = new QWidget(this);
  TntPanelButton->setObjectName("TntPanelButton");
  auto* buttons = new QHBoxLayout(TntPanelButton);
  buttons->setContentsMargins(0, 0, 0, 0);
  TntButtonChange = new QPushButton("Rename", TntPanelButton);
  TntButtonChange->setObjectName("TntButtonChange");
  TntButtonChange->setToolTip("Click it to rename the report...");
  TntButtonCancel = new QPushButton("Cancel", TntPanelButton);
  TntButtonCancel->setObjectName("TntButtonCancel");
  TntButtonCancel->setToolTip("Cancel to rename the report...");
  for (QPushButton* button : {TntButtonChange, TntButtonCancel}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  layout->addWidget(TntPanelButton);
  connect(TntButtonChange, &QPushButton::clicked, this, &TFormReportRename::TntButtonChangeClick);
  connect(TntButtonCancel, &QPushButton::clicked, this, &TFormReportRename::TntButtonCancelClick);
  // The window manager draws the caption in its own font, beside the window's icon and
  // close button: the dialog is wide enough for the caption in the application's font
  // with room for both, and keeps its size (a size that cannot change has no maximise).
  // Title bars commonly use a bold face, and some window managers (openbox) draw the
  // minimise and maximise buttons whatever the window asks for.
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  const int captionWidth = metrics.horizontalAdvance(windowTitle()) + CaptionAllowance(metrics);
  setFixedSize(std::max({232, captionWidth, sizeHint().width()}), std::max(79, sizeHint().height()));
}

int TFormReportRename::CaptionAllowance(const QFontMetrics& metrics) {
  // An icon and up to three buttons of about a line's height each, the frame and the
  // padding around them.
  return 9 * metrics.height();
}

void TFormReportRename::RefuseName(const QString& warning) {
  ShowMessageBox(MessageBoxKind::Warning, warning.toStdString());
  TntEditNewName->setFocus();
}

void TFormReportRename::TntButtonChangeClick() {
  const QString name = TntEditNewName->text();
  if (name.isEmpty()) {
    RefuseName(MsgProvideReportName);
    return;
  }
  emit renameRequested(name);
}

void TFormReportRename::TntButtonCancelClick() { hide(); }

void TFormReportRename::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    TntButtonChange->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tallyvane::reports
