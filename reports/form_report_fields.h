// The field chooser: the property names of one inventory category with a tick each; Done
// hands a core.table element with the ticked fields to its owner (snippetChosen), which
// inserts it into the report window's editor.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

class QListWidget;
class QPushButton;
class QWidget;

namespace tallyvane::reports {

inline constexpr const char* ErrCannotLoadFields = "ERR90061 : ";
inline constexpr const char* ErrCannotInsertFields = "ERR90063 : ";

class TFormReportFields : public QDialog {
  Q_OBJECT
 public:
  explicit TFormReportFields(QWidget* parent = nullptr);

  // The category caption last loaded; Done builds its table.
  std::string CurrentCategory;
  void LoadCategoryFields(const std::string& caption);
  // The snippet Done hands out for the current ticks.
  std::string BuildSnippet() const;

 signals:
  void snippetChosen(const QString& snippet);

 public slots:
  void TntButtonDoneClick();
  void TntButtonCancelClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QListWidget* ListViewField = nullptr;
  QWidget* TntPanelButton = nullptr;
  QPushButton* TntButtonDone = nullptr;
  QPushButton* TntButtonCancel = nullptr;
};

}  // namespace tallyvane::reports
