// The rename dialog: asks for a custom report's new name, refuses an empty or taken one
// and has the report window carry out the renaming.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QWidget;

namespace tallyvane::reports {

class TFormReports;

inline constexpr const char* MsgProvideNewName = "Please provide new report name.";
inline constexpr const char* MsgNameAlreadyExists = "This report name is already existing, please use other.";

class TFormReportRename : public QDialog {
  Q_OBJECT
 public:
  TFormReportRename(TFormReports* reports, QWidget* parent = nullptr);

  QWidget* TntPanel1 = nullptr;
  QLineEdit* TntEditNewName = nullptr;
  QWidget* TntPanelButton = nullptr;
  QPushButton* TntButtonChange = nullptr;
  QPushButton* TntButtonCancel = nullptr;

 public slots:
  void TntButtonChangeClick();
  void TntButtonCancelClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TFormReports* reports_;
};

}  // namespace tallyvane::reports
