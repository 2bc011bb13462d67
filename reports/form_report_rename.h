// The rename dialog: asks for a custom report's new name, refuses an empty one and hands
// any other to its owner through renameRequested; the owner checks it, renames, and
// either hides the dialog or refuses the name (RefuseName).
#pragma once

#include <QDialog>
#include <QString>

class QFontMetrics;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tallyvane::reports {

class TFormReportRename : public QDialog {
  Q_OBJECT
 public:
  explicit TFormReportRename(QWidget* parent = nullptr);

  // A warning box with `warning`, then the focus back in the name box; the dialog stays
  // open.
  void RefuseName(const QString& warning);
  // The width the caption needs beyond its text: the window manager's icon, close button
  // and frame, for a font of `metrics`.
  static int CaptionAllowance(const QFontMetrics& metrics);

 signals:
  // Rename asks for this name (not empty).
  void renameRequested(const QString& name);

 public slots:
  void TntButtonChangeClick();
  void TntButtonCancelClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* TntPanel1 = nullptr;
  QLineEdit* TntEditNewName = nullptr;
  QWidget* TntPanelButton = nullptr;
  QPushButton* TntButtonChange = nullptr;
  QPushButton* TntButtonCancel = nullptr;
};

}  // namespace tallyvane::reports
