/*
 * A non-modal dialog that lists the field names of one category, each as a checkable row, and
 * hands the ticked ones to its owner as a table snippet. LoadCategoryFields remembers the caption
 * and fills the list. Done calls BuildSnippet, which looks the category up again and pairs each
 * row with a field name by its position, then emits snippetChosen and hides the dialog. Failures
 * in loading or building are caught and reported with an error code prefix.
 */
#include "reports/form_report_fields.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <string_view>
#include <vector>

#include "core/base/notify.h"
#include "core/report/available_data.h"
#include "foundation/categories.h"
#include "foundation/classes/class_declarations.h"
#include "foundation/messages.h"

namespace tallyvane::reports {

namespace {

// The error code prefix and the exception's text make one message, shown as an error box and
// logged at error level.
void ReportError(const char* prefix, const std::exception& e) {
  ReportFailure(MessageBoxKind::Error, std::string(prefix) + e.what(), LogLevelError);
}

}  // namespace

TFormReportFields::TFormReportFields(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("FormReportFields");
  setWindowTitle("Please select fields...");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  ListViewField = new QListWidget(this);
  ListViewField->setObjectName("ListViewField");
  ListViewField->setToolTip("Please select fields...");
  ListViewField->setSelectionBehavior(QAbstractItemView::SelectRows);
  layout->addWidget(ListViewField);
  TntPanelButton = new QWidget(this);
  TntPanelButton->setObjectName("TntPanelButton");
  auto* buttons = new QHBoxLayout(TntPanelButton);
  buttons->setContentsMargins(0, 0, 0, 0);
  TntButtonDone = new QPushButton("Done", TntPanelButton);
  TntButtonDone->setObjectName("TntButtonDone");
  TntButtonCancel = new QPushButton("Cancel", TntPanelButton);
  TntButtonCancel->setObjectName("TntButtonCancel");
  // With auto-default off, Enter presses no button on its own; keyPressEvent sends it to Done
  // instead.
  for (QPushButton* button : {TntButtonDone, TntButtonCancel}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  layout->addWidget(TntPanelButton);
  connect(TntButtonDone, &QPushButton::clicked, this, &TFormReportFields::TntButtonDoneClick);
  connect(TntButtonCancel, &QPushButton::clicked, this, &TFormReportFields::TntButtonCancelClick);
  resize(252, 338);
}

void TFormReportFields::LoadCategoryFields(const std::string& caption) {
  try {
    // The caption is stored before the lookup, so an unknown caption leaves an empty list and
    // BuildSnippet also gets a negative category.
    CurrentCategory = caption;
    ListViewField->clear();
    const int category = CategoryOfCaption(caption);
    if (category < 0) return;
    for (std::string_view name : FieldChooserFields(category)) {
      auto* row = new QListWidgetItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
      row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      row->setCheckState(Qt::Unchecked);
      ListViewField->addItem(row);
    }
    // A new category starts at its first field, not where the previous one was left.
    ListViewField->scrollToTop();
  } catch (const std::exception& e) {
    ReportError(ErrCannotLoadFields, e);
  }
}

std::string TFormReportFields::BuildSnippet() const {
  const int category = CategoryOfCaption(CurrentCategory);
  // With no category, the snippet has an empty key and no fields.
  if (category < 0) return CoreTableSnippet("", {});
  const std::vector<std::string_view> names = FieldChooserFields(category);
  std::vector<std::string_view> ticked;
  // Rows and names are paired by index, up to the shorter of the two: 5 rows and 4 names read 4
  // rows. Ticked rows 3 and 1 give their names in list order, 1 then 3.
  for (int i = 0; i < ListViewField->count() && static_cast<size_t>(i) < names.size(); ++i) {
    if (ListViewField->item(i)->checkState() == Qt::Checked) ticked.push_back(names[static_cast<size_t>(i)]);
  }
  return CoreTableSnippet(CategoryDefinitions[static_cast<size_t>(category)].Key, ticked);
}

void TFormReportFields::TntButtonDoneClick() {
  try {
    // If building the snippet throws, nothing is emitted and the dialog stays open.
    emit snippetChosen(QString::fromStdString(BuildSnippet()));
    hide();
  } catch (const std::exception& e) {
    ReportError(ErrCannotInsertFields, e);
  }
}

void TFormReportFields::TntButtonCancelClick() { hide(); }

void TFormReportFields::keyPressEvent(QKeyEvent* event) {
  // Return and keypad Enter both go through Done's slot and its error handling; other keys, Escape
  // included, go to QDialog.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    TntButtonDone->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tallyvane::reports
