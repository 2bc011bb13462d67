// The field chooser: the property names of one inventory category with a tick each; Done
// inserts a core.table element with the ticked fields into the report window's editor.
#pragma once

#include <QDialog>

#include <string>

class QListWidget;
class QPushButton;
class QWidget;

namespace tallyvane::reports {

class TFormReports;

inline constexpr const char* ErrCannotLoadFields = "ERR90061 : ";
inline constexpr const char* ErrCannotInsertFields = "ERR90063 : ";

class TFormReportFields : public QDialog {
  Q_OBJECT
 public:
  TFormReportFields(TFormReports* reports, QWidget* parent = nullptr);

  std::string CurrentCategory;
  void LoadCategoryFields(const std::string& caption);
  // The snippet Done inserts for the current ticks.
  std::string BuildSnippet() const;

  QListWidget* ListViewField = nullptr;
  QWidget* TntPanelButton = nullptr;
  QPushButton* TntButtonDone = nullptr;
  QPushButton* TntButtonCancel = nullptr;

 public slots:
  void TntButtonDoneClick();
  void TntButtonCancelClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TFormReports* reports_;
};

}  // namespace tallyvane::reports
