// The report designer offscreen, in a temporary template folder: the report window's
// listing, opening, New/Copy As/Delete/Rename, insertion tools, the field chooser and
// the rename dialog; and the General page in an installation laid out as the packages
// leave it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QPageLayout>
#include <QPrintPreviewWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QWindow>
#include <QScrollBar>
#include <QTreeWidget>
#include <QAction>
#include <QPrinter>
#include <QFile>
#include <QXmlStreamReader>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/base/globals.h"
#include "core/base/paths.h"
#include "core/base/user_folder.h"
#include "core/report/report_files.h"
#include "core/report/report_library.h"
#include "foundation/messages.h"
#include "foundation/user_hooks.h"
#include "reports/form_report_fields.h"
#include "reports/form_report_rename.h"
#include "reports/form_reports.h"
#include "reports/report_preview.h"
#include "reports/report_view_guard.h"
#include "tests/core_base/test_support.h"
#include "tests/core_report/new_report_names.h"
#include "tests/report_window/packaged_layout.h"
#include "tests/report_window/report_window_fixture.h"
#include "tests/support/sanitizer_suppressions.h"

namespace tallyvane::reports {
namespace {

using tallyvane::test_support::AskPage;
using tallyvane::test_support::Child;
using tallyvane::test_support::Exists;
using tallyvane::test_support::PageTextWith;
using tallyvane::test_support::ReadFile;
using tallyvane::test_support::TempFolder;
using tallyvane::test_support::WaitFor;
using tallyvane::test_support::WriteFile;

class ReportsTest : public tallyvane::test_support::TReportWindowFixture {
 protected:
  std::vector<QString> questions;
  bool answer = true;

  void Open() {
    form = std::make_unique<TFormReports>();
    form->SetQuestionHook([this](const QString& q) {
      questions.push_back(q);
      return answer;
    });
    form->show();
  }
  QTreeWidget* AvailableData() const { return Find<QTreeWidget>("ListViewField"); }
  QTextEdit* EditorBox() const { return Find<QTextEdit>("TntRichEditEditor"); }
  QTabWidget* Pages() const { return Find<QTabWidget>("TntPageControlReports"); }
  bool Enabled(const char* name) const { return Find<QWidget>(name)->isEnabled(); }
  bool ActionEnabled(const char* name) const { return Find<QAction>(name)->isEnabled(); }
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    for (int i = 0; i < ReportList()->topLevelItemCount(); ++i) {
      names.push_back(ReportList()->topLevelItem(i)->text(0).toStdString());
    }
    return names;
  }
  std::string Editor() const { return EditorBox()->toPlainText().toStdString(); }
};

TEST_F(ReportsTest, ListsBuiltInsThenTemplatesAlphabeticallyWithoutRegardToCase) {
  WriteFile(Template("b"), "x");
  WriteFile(Template("A"), "x");
  WriteFile(dir / "a.b.report", "x");
  WriteFile(dir / "c.html", "x");
  Open();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"General", "Hardware Info", "Software Info", "a", "A", "b"}));
  EXPECT_EQ(form->windowTitle(), "Reports");
  EXPECT_EQ(form->StatusText(), MsgSelectReport);
  EXPECT_FALSE(Enabled("ToolBarReport"));
  EXPECT_FALSE(EditorBox()->isEnabled());
  ASSERT_EQ(AvailableData()->topLevelItemCount(), 43);
  EXPECT_EQ(AvailableData()->headerItem()->text(0), "Available data");
  EXPECT_EQ(ReportList()->headerItem()->text(0), "List of reports");
  EXPECT_EQ(AvailableData()->topLevelItem(42)->text(0), "Battery");
}

TEST_F(ReportsTest, OpeningABuiltInWritesItsPageButKeepsTheEditorToolsOff) {
  Open();
  OpenReport("General");
  EXPECT_TRUE(Exists(Page("General")));
  EXPECT_FALSE(Exists(Template("General")));
  EXPECT_EQ(form->CurrentReport, "General");
  EXPECT_EQ(form->windowTitle(), "Reports [General]");
  EXPECT_EQ(form->StatusText(), MsgDefaultReportReadOnly);
  EXPECT_TRUE(Enabled("ToolBarReport"));
  EXPECT_TRUE(EditorBox()->isEnabled());
  EXPECT_FALSE(Enabled("ToolBarEditor"));
  EXPECT_FALSE(AvailableData()->isEnabled());
  EXPECT_NE(Editor().find("<%computer%>"), std::string::npos);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportsTest, OpeningACustomReportRendersItsTemplateIntoItsPage) {
  WriteFile(Template("mine"), "<p>Host <b>here</b></p>\r\n");
  Open();
  OpenReport("mine");
  EXPECT_NE(ReadFile(Page("mine")).find("<p>Host <b>here</b></p>"), std::string::npos);
  EXPECT_EQ(form->StatusText(), MsgReportEditable);
  EXPECT_TRUE(Enabled("ToolBarEditor"));
  EXPECT_TRUE(AvailableData()->isEnabled());
  EXPECT_NE(PageTextWith(Find<QWebEngineView>("WebBrowserReport"), "Host here").indexOf("Host here"), -1);
  // Changing page saves the editor's text and re-renders.
  EditorBox()->setPlainText("<p>changed</p>");
  Pages()->setCurrentIndex(1);
  WaitForPages();
  EXPECT_EQ(ReadFile(Template("mine")), "<p>changed</p>\r\n");
  EXPECT_NE(ReadFile(Page("mine")).find("<p>changed</p>"), std::string::npos);
}

TEST_F(ReportsTest, AWindows1252TemplateKeepsItsLettersThroughTheEditorAndTheNextSave) {
  WriteFile(Template("mine"), "<p>\xE9\xE8</p>");
  Open();
  OpenReport("mine");
  EXPECT_EQ(EditorBox()->toPlainText(), QString::fromUtf8("<p>\xC3\xA9\xC3\xA8</p>\n"));
  EXPECT_NE(ReadFile(Page("mine")).find("<p>\xC3\xA9\xC3\xA8</p>"), std::string::npos);
  EditorBox()->moveCursor(QTextCursor::Start);
  EditorBox()->insertPlainText("!");
  Pages()->setCurrentIndex(1);  // changing page saves the edited text
  WaitForPages();
  EXPECT_EQ(ReadFile(Template("mine")), "!<p>\xC3\xA9\xC3\xA8</p>");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportsTest, AMissingTemplateReportsErr01305AndShowsAnEmptyPage) {
  WriteFile(dir / "a.b.report", "<p>never read</p>");
  Open();
  OpenReport("a");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
  EXPECT_EQ(boxes[0].second.rfind(std::string(ErrReportOpen) + " : ", 0), 0u) << boxes[0].second;
  EXPECT_TRUE(Exists(Page("a")));
  EXPECT_EQ(Editor(), "");
}

TEST_F(ReportsTest, NextNewReportNameFollowsTheRunAndNeverLandsOnATakenName) {
  for (const tallyvane::test_support::TNewReportNameCase& c : tallyvane::test_support::NewReportNameCases()) {
    TempFolder folder;
    Paths.TemplateDir = folder.Path() + "/";
    for (const std::string& name : c.present) WriteFile(folder / (name + ".report"), "keep " + name);
    Open();
    EXPECT_EQ(NextNewReportName(), c.expected);
    form->NewReportClick();
    EXPECT_EQ(form->CurrentReport, c.expected);
    EXPECT_EQ(ReadFile(folder / (c.expected + ".report")), "\r\n");
    for (const std::string& name : c.present) EXPECT_EQ(ReadFile(folder / (name + ".report")), "keep " + name);
    form.reset();
  }
}

TEST_F(ReportsTest, NewReportSwitchesToTheEditorKeepingItsTextAndThenSavesItThere) {
  WriteFile(Template("mine"), "<p>old</p>\r\n");
  Open();
  OpenReport("mine");
  form->NewReportClick();
  EXPECT_EQ(Pages()->currentIndex(), 1);
  EXPECT_EQ(ReadFile(Template("new report")), "\r\n");  // the page switch did not save
  EXPECT_EQ(Editor(), "<p>old</p>\n");
  Pages()->setCurrentIndex(0);
  WaitForPages();
  EXPECT_EQ(ReadFile(Template("new report")), "<p>old</p>\r\n");
  EXPECT_EQ(ReadFile(Template("mine")), "<p>old</p>\r\n");
}

TEST_F(ReportsTest, CopyAsCopiesTheTemplateAndMakesTheCopyCurrent) {
  WriteFile(Template("src"), "line one\r\nline two\r\n");
  Open();
  Select("src");
  form->CopyReportAsClick();
  WaitForPages();
  EXPECT_EQ(ReadFile(Template("new report")), "line one\r\nline two\r\n");
  EXPECT_EQ(form->CurrentReport, "new report");
  EXPECT_EQ(form->windowTitle(), "Reports [new report]");
  EXPECT_TRUE(Exists(Page("new report")));
  EXPECT_EQ(Listed().back(), "src");
}

TEST_F(ReportsTest, DeleteAsksThenKeepsThePageFileAndDecliningKeepsTheCurrentReport) {
  WriteFile(Template("gone"), "<p>x</p>\r\n");
  Open();
  OpenReport("gone");
  answer = false;
  form->DeleteReportClick();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Do you confirm to delete this file gone?");
  EXPECT_TRUE(Exists(Template("gone")));
  EXPECT_EQ(form->CurrentReport, "gone");
  answer = true;
  form->DeleteReportClick();
  EXPECT_FALSE(Exists(Template("gone")));
  EXPECT_TRUE(Exists(Page("gone")));
  EXPECT_EQ(form->CurrentReport, "");
  EXPECT_EQ(form->StatusText(), MsgReportDeleted);
  EXPECT_EQ(form->windowTitle(), "Reports");
  EXPECT_EQ(Editor(), "<p>x</p>\n");
  // A later Save writes nothing.
  form->SaveButtonClick();
  EXPECT_FALSE(Exists(Template("gone")));
  EXPECT_EQ(form->StatusText(), MsgReportSaved);
  // Built-in reports are never deleted nor asked about.
  Select("General");
  form->DeleteReportClick();
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(ReportsTest, PopupEnablesDeleteAndRenameOnlyForACustomReport) {
  WriteFile(Template("mine"), "");
  Open();
  form->TntPopupMenuReportPopup();
  EXPECT_TRUE(ActionEnabled("NewReport"));
  EXPECT_FALSE(ActionEnabled("CopyReportAs"));
  EXPECT_FALSE(ActionEnabled("DeleteReport"));
  Select("Software Info");
  form->TntPopupMenuReportPopup();
  EXPECT_TRUE(ActionEnabled("CopyReportAs"));
  EXPECT_FALSE(ActionEnabled("DeleteReport"));
  EXPECT_FALSE(ActionEnabled("RenameReport"));
  Select("mine");
  form->TntPopupMenuReportPopup();
  EXPECT_TRUE(ActionEnabled("DeleteReport"));
  EXPECT_TRUE(ActionEnabled("RenameReport"));
}

TEST_F(ReportsTest, RenameWritesTheNewTemplateAndKeepsTheOldPage) {
  WriteFile(Template("old"), "<p>body</p>\r\n");
  Open();
  OpenReport("old");
  form->RenameReportClick();
  TFormReportRename* dialog = form->FormReportRename();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  Child<QLineEdit>(dialog, "TntEditNewName")->setText("fresh");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(dialog, &enter);
  WaitForPages();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(Exists(Template("old")));
  EXPECT_TRUE(Exists(Page("old")));
  EXPECT_EQ(ReadFile(Template("fresh")), "<p>body</p>\r\n");
  EXPECT_TRUE(Exists(Page("fresh")));
  EXPECT_EQ(form->CurrentReport, "fresh");
  EXPECT_EQ(form->StatusText(), MsgReportRenamed);
  EXPECT_EQ(form->windowTitle(), "Reports [fresh]");
}

TEST_F(ReportsTest, RenameRefusesEmptyTakenAndCaseTwinNames) {
  WriteFile(Template("old"), "old text");
  WriteFile(Template("other"), "other text");
  WriteFile(Template("x.y"), "x.y text");
  WriteFile(Template(".hid"), "hidden text");
  Open();
  Select("old");
  form->RenameReportClick();
  TFormReportRename* dialog = form->FormReportRename();
  const std::pair<const char*, const char*> cases[] = {
      {"", MsgProvideReportName},          {"General", MsgReportNameExists}, {"other", MsgReportNameExists},
      {"OTHER", MsgReportNameExists},  {"general", MsgReportNameExists},
      // Names the list could not show: cut at the "." or hidden by the leading ".".
      {"x.y", MsgReportNameDot},       {"X.Y", MsgReportNameDot},    {".hid", MsgReportNameHidden},
      {"new.name", MsgReportNameDot},  {".new", MsgReportNameHidden},
  };
  for (const auto& [name, warning] : cases) {
    boxes.clear();
    Child<QLineEdit>(dialog, "TntEditNewName")->setText(name);
    Child<QPushButton>(dialog, "TntButtonChange")->click();
    ASSERT_EQ(boxes.size(), 1u) << name;
    EXPECT_EQ(boxes[0], std::make_pair(MessageBoxKind::Warning, std::string(warning))) << name;
    EXPECT_TRUE(dialog->isVisible()) << name;
  }
  EXPECT_EQ(ReadFile(Template("old")), "old text");
  EXPECT_EQ(ReadFile(Template("other")), "other text");
  EXPECT_FALSE(Exists(Template("OTHER")));
  EXPECT_EQ(ReadFile(Template("x.y")), "x.y text");
  EXPECT_EQ(ReadFile(Template(".hid")), "hidden text");
  EXPECT_FALSE(Exists(Template("new.name")));
  EXPECT_FALSE(Exists(Template(".new")));
  EXPECT_EQ(Listed(), (std::vector<std::string>{"General", "Hardware Info", "Software Info", "old", "other", "x"}));
  Child<QLineEdit>(dialog, "TntEditNewName")->setText("12345678901");
  EXPECT_EQ(Child<QLineEdit>(dialog, "TntEditNewName")->text(), "1234567890");
  // Cancel changes nothing.
  Child<QPushButton>(dialog, "TntButtonCancel")->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(form->CurrentReport, "");
}

TEST_F(ReportsTest, OnlyTheLetterCaseOfItsOwnNameChangedRenamesTheReport) {
  WriteFile(Template("mine"), "<p>mine</p>\r\n");
  Open();
  OpenReport("mine");
  form->RenameReportClick();
  TFormReportRename* dialog = form->FormReportRename();
  Child<QLineEdit>(dialog, "TntEditNewName")->setText("Mine");
  Child<QPushButton>(dialog, "TntButtonChange")->click();
  WaitForPages();
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(Exists(Template("mine")));
  EXPECT_EQ(ReadFile(Template("Mine")), "<p>mine</p>\r\n");
  EXPECT_EQ(form->CurrentReport, "Mine");
  EXPECT_EQ(Listed(), (std::vector<std::string>{"General", "Hardware Info", "Software Info", "Mine"}));
}

TEST_F(ReportsTest, ANameTooLongForItsFilesIsRefusedWithItsOwnText) {
  WriteFile(Template("old"), "old text");
  Open();
  OpenReport("old");
  const std::string longest(MaxReportNameBytes + 1, 'n');
  form->RenameCurrentReport(longest);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), std::make_pair(MessageBoxKind::Warning, std::string(MsgReportNameTooLong)));
  EXPECT_EQ(ReadFile(Template("old")), "old text");
  EXPECT_EQ(form->CurrentReport, "old");
}

TEST_F(ReportsTest, ARefusedNewNameOrNoCustomSelectionKeepsTheOldTemplate) {
  WriteFile(Template("old"), "old text");
  WriteFile(Template("held"), "held text\r\n");
  Open();
  OpenReport("held");
  Select("old");
  form->RenameCurrentReport("a/b");
  EXPECT_EQ(ReadFile(Template("old")), "old text");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), std::make_pair(MessageBoxKind::Warning, std::string(MsgReportNameSlash)));
  EXPECT_EQ(form->CurrentReport, "held");
  // The editor still holds the current report, so changing page saves that report's own text.
  EditorBox()->moveCursor(QTextCursor::Start);
  EditorBox()->insertPlainText("x");
  Pages()->setCurrentIndex(1);
  WaitForPages();
  EXPECT_EQ(ReadFile(Template("held")), "xheld text\r\n");
  EXPECT_EQ(ReadFile(Template("old")), "old text");

  Select("Hardware Info");
  form->RenameCurrentReport("fresh");
  EXPECT_EQ(form->StatusText(), MsgNoCustomReportToRename);
  EXPECT_FALSE(Exists(Template("fresh")));
  ReportList()->clearSelection();
  form->RenameCurrentReport("fresh");
  EXPECT_FALSE(Exists(Template("fresh")));
  EXPECT_EQ(ReadFile(Template("old")), "old text");
}

TEST_F(ReportsTest, AvailableDataInsertsItsTextAtTheCaretAndLeavesItOnTheClipboard) {
  WriteFile(Template("mine"), "");
  Open();
  OpenReport("mine");
  const std::pair<const char*, const char*> cases[] = {
      {"Computer", "<%computer%>"},
      {"Current User", "<%currentusername%>"},
      {"Harddisk Free Space", "<%harddisk.freespace%>"},
      {"Memory Slots", "<%memory.memoryslots%>"},
      {"Drivers", "<core.table name=\"Drivers\"><fields name=\"Name\" /></core.table>"},
      {"Running Services", "<core.table name=\"RunningServices\"><fields name=\"Name\" /></core.table>"},
  };
  for (const auto& [item, text] : cases) {
    EditorBox()->setPlainText("[]");
    QTextCursor caret = EditorBox()->textCursor();
    caret.setPosition(1);
    EditorBox()->setTextCursor(caret);
    AvailableData()->setCurrentItem(AvailableData()->findItems(item, Qt::MatchExactly, 0).first());
    form->ListViewFieldDblClick();
    EXPECT_EQ(Editor(), std::string("[") + text + "]") << item;
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), text) << item;
  }
  // Nothing selected: nothing happens.
  AvailableData()->clearSelection();
  EditorBox()->clear();
  form->ListViewFieldDblClick();
  EXPECT_EQ(Editor(), "");
}

TEST_F(ReportsTest, FontSizeKeysInsertTheTagWithTheTextBeforeTheKey) {
  WriteFile(Template("mine"), "");
  Open();
  OpenReport("mine");
  EditorBox()->clear();
  Find<QLineEdit>("FontSize")->setText("12");
  QKeyEvent key(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, "3");
  QApplication::sendEvent(Find<QLineEdit>("FontSize"), &key);
  EXPECT_EQ(Editor(), "<font size=\"12\"></font>");
  EXPECT_EQ(Find<QLineEdit>("FontSize")->text(), "123");
  EditorBox()->clear();
  QKeyEvent arrow(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  for (const char* text : {"0", ""}) {
    Find<QLineEdit>("FontSize")->setText(text);
    QApplication::sendEvent(Find<QLineEdit>("FontSize"), &arrow);
    form->FontSizeDblClick();
  }
  EXPECT_EQ(Editor(), "");
  form->BoldButtonClick();
  form->ItalicButtonClick();
  form->UnderlineButtonClick();
  EXPECT_EQ(Editor(), "<b></b><i></i><u></u>");
}

TEST_F(ReportsTest, FieldChooserBuildsTheTableOfTheTickedRowsInRowOrder) {
  WriteFile(Template("mine"), "");
  Open();
  OpenReport("mine");
  AvailableData()->setCurrentItem(AvailableData()->findItems("Printer", Qt::MatchExactly, 0).first());
  form->ListViewFieldDblClick();
  TFormReportFields* chooser = form->FormReportFields();
  ASSERT_TRUE(chooser->isVisible());
  EXPECT_EQ(chooser->CurrentCategory, "Printer");
  const int rows = Child<QListWidget>(chooser, "ListViewField")->count();
  ASSERT_GE(rows, 2);
  EXPECT_EQ(Child<QListWidget>(chooser, "ListViewField")->item(rows - 1)->text(), "WorkOffline");
  struct Case {
    std::vector<int> ticks;
    std::string snippet;
  };
  const Case cases[] = {
      {{rows - 1}, "<core.table name=\"Printer\"><fields name=\"WorkOffline\" /></core.table>"},
      {{rows - 2}, "<core.table name=\"Printer\"><fields name=\"VerticalResolution\" /></core.table>"},
      {{rows - 1, rows - 2},
       "<core.table name=\"Printer\"><fields name=\"VerticalResolution\" /><fields name=\"WorkOffline\" /></core.table>"},
      {{}, "<core.table name=\"Printer\"></core.table>"},
  };
  for (const Case& c : cases) {
    chooser->LoadCategoryFields("Printer");
    for (int row : c.ticks) Child<QListWidget>(chooser, "ListViewField")->item(row)->setCheckState(Qt::Checked);
    EditorBox()->clear();
    chooser->show();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(chooser, &enter);
    EXPECT_EQ(Editor(), c.snippet);
    EXPECT_FALSE(chooser->isVisible());
  }
  // Cancel inserts nothing; a second category replaces the rows and their ticks.
  chooser->LoadCategoryFields("Installed Software");
  Child<QListWidget>(chooser, "ListViewField")->item(0)->setCheckState(Qt::Checked);
  chooser->LoadCategoryFields("Installed Packs");
  EXPECT_EQ(Child<QListWidget>(chooser, "ListViewField")->count(), 3);
  EXPECT_EQ(chooser->BuildSnippet(), "<core.table name=\"InstalledPacks\"></core.table>");
  EditorBox()->clear();
  Child<QPushButton>(chooser, "TntButtonCancel")->click();
  EXPECT_EQ(Editor(), "");
}

TEST_F(ReportsTest, FieldChooserStartsEachCategoryAtItsFirstField) {
  WriteFile(Template("mine"), "");
  Open();
  OpenReport("mine");
  TFormReportFields* chooser = form->FormReportFields();
  chooser->show();
  auto* list = Child<QListWidget>(chooser, "ListViewField");
  for (const char* next : {"Printer", "Serial Port", "Printer"}) {
    chooser->LoadCategoryFields("Printer");
    QApplication::processEvents();
    list->scrollToBottom();
    QApplication::processEvents();
    ASSERT_GT(list->verticalScrollBar()->value(), 0) << "the list must be long enough to scroll";
    chooser->LoadCategoryFields(next);
    QApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), 0) << next;
    EXPECT_EQ(list->indexAt(QPoint(2, 2)).row(), 0) << next;
  }
}

TEST_F(ReportsTest, TheDialogsHandTheirResultToWhoeverListens) {
  TFormReportRename rename;
  std::vector<QString> asked;
  QObject::connect(&rename, &TFormReportRename::renameRequested, [&asked](const QString& name) { asked.push_back(name); });
  rename.show();
  auto* name = Child<QLineEdit>(&rename, "TntEditNewName");
  name->setText("");
  rename.TntButtonChangeClick();
  EXPECT_TRUE(asked.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], std::make_pair(MessageBoxKind::Warning, std::string(MsgProvideReportName)));
  name->setText("fresh");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&rename, &enter);
  EXPECT_EQ(asked, std::vector<QString>{"fresh"});
  EXPECT_TRUE(rename.isVisible());  // the listener decides whether the name is taken
  rename.RefuseName(MsgReportNameExists);
  EXPECT_EQ(boxes.back(), std::make_pair(MessageBoxKind::Warning, std::string(MsgReportNameExists)));
  EXPECT_TRUE(rename.isVisible());
  EXPECT_EQ(name->text(), "fresh");

  TFormReportFields chooser;
  std::vector<QString> chosen;
  QObject::connect(&chooser, &TFormReportFields::snippetChosen,
                   [&chosen](const QString& snippet) { chosen.push_back(snippet); });
  chooser.show();
  chooser.LoadCategoryFields("CPU");
  Child<QListWidget>(&chooser, "ListViewField")->item(0)->setCheckState(Qt::Checked);
  chooser.TntButtonDoneClick();
  EXPECT_EQ(chosen, std::vector<QString>{"<core.table name=\"CPU\"><fields name=\"AddressWidth\" /></core.table>"});
  EXPECT_FALSE(chooser.isVisible());
  chooser.show();
  chooser.TntButtonCancelClick();
  EXPECT_EQ(chosen.size(), 1u);
  EXPECT_FALSE(chooser.isVisible());
}

TEST_F(ReportsTest, TheShownPagePrintsToAPdfWithPages) {
  WriteFile(Template("mine"), "<h1>Printed heading</h1>\r\n");
  Open();
  OpenReport("mine");
  const std::string pdf = dir / "out.pdf";
  ASSERT_TRUE(PageTextWith(Find<QWebEngineView>("WebBrowserReport"), "Printed heading").contains("Printed heading"));
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  EXPECT_TRUE(form->PrintReportTo(&printer));
  const std::string bytes = ReadFile(pdf);
  EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
  EXPECT_NE(bytes.find("/Type /Page"), std::string::npos);
  // A PDF that cannot be written is a failure, not a success with no file.
  printer.setOutputFileName(QString::fromStdString(dir / "missing/out.pdf"));
  EXPECT_FALSE(form->PrintReportTo(&printer));
  EXPECT_FALSE(Exists(dir / "missing/out.pdf"));
}

// A box on a printed page, in the points pdftohtml gives.
struct TPrintedBox {
  bool Picture = false;
  QString Text;
  double Top = 0, Left = 0, Width = 0, Height = 0;
  bool Overlaps(const TPrintedBox& other) const {
    return Left < other.Left + other.Width && other.Left < Left + Width && Top < other.Top + other.Height &&
           other.Top < Top + Height;
  }
};

// The pictures and text lines of a PDF's first page, as poppler's pdftohtml lays them out.
std::vector<TPrintedBox> FirstPrintedPage(const std::string& pdf, const std::string& folder) {
  // Started with posix_spawn rather than a fork of this many-threaded process: the
  // thread sanitizer build refuses what a forked child of it does.
  const std::string output = folder + "/layout";
  std::vector<std::string> words = {"pdftohtml", "-xml", "-q", "-f", "1", "-l", "1", pdf, output};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (::posix_spawnp(&child, "pdftohtml", nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("pdftohtml cannot be started");
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("pdftohtml lost");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("pdftohtml failed");
  QFile xml(QString::fromStdString(folder + "/layout.xml"));
  if (!xml.open(QIODevice::ReadOnly)) throw std::runtime_error("no layout.xml");
  std::vector<TPrintedBox> boxes;
  QXmlStreamReader reader(&xml);
  while (reader.readNextStartElement() || !reader.atEnd()) {
    if (!reader.isStartElement()) continue;
    const QString name = reader.name().toString();
    if (name != "image" && name != "text") continue;
    const QXmlStreamAttributes at = reader.attributes();
    TPrintedBox box{name == "image", QString(), at.value("top").toDouble(), at.value("left").toDouble(), at.value("width").toDouble(),
                    at.value("height").toDouble()};
    if (name == "text") box.Text = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    boxes.push_back(box);
  }
  return boxes;
}

// Each built-in page printed to PDF through the window's print path, with the product's
// stylesheet and logo: the PDF holds the page's text as text, the logo is printed whole
// and above the first table, no text line lies on it, and the title and field names come
// in the page's order from the top down.
TEST_F(ReportsTest, PrintedBuiltInPagesKeepTheirTextInOrderBelowTheLogo) {
  std::filesystem::create_directories(dir / "images");
  for (const char* file : {"styles.css", "logo.gif"}) {
    WriteFile(dir / (std::string("images/") + file),
              ReadFile(std::string(TALLYVANE_ASSETS) + "/images/" + file));
  }
  const std::vector<std::pair<std::string, std::vector<QString>>> cases = {
      {"General",
       {"General", "Fields", "Computer", "IP", "Serial Number", "Register User", "BIOS", "CPU", "Cache Memory",
        "Memory", "Harddisk", "DVD/CD-Rom"}},
      {"Hardware Info", {"Hardware Info", "CPU", "Motherboard", "Memory", "Harddisk"}},
      {"Software Info", {"Software Info", "WindowOS", "InstalledSoftware", "InstalledPacks", "RunningServices"}},
  };
  Open();
  auto* view = Find<QWebEngineView>("WebBrowserReport");
  for (const auto& [report, order] : cases) {
    SCOPED_TRACE(report);
    OpenReport(report);
    // The title names the page: until it shows, the engine may still show the one before.
    ASSERT_TRUE(PageTextWith(view, order.front()).contains(order.back()));
    // The logo is drawn once it has loaded; a page printed before would leave it out.
    ASSERT_EQ(AskPage(view, "String(document.images.length > 0 && document.images[0].complete && "
                            "document.images[0].naturalWidth > 0)",
                      [](const QString& answer) { return answer == "true"; }),
              "true");
    const std::string pdf = dir / "printed.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(form->PrintReportTo(&printer));
    TempFolder layout;
    const std::vector<TPrintedBox> boxes = FirstPrintedPage(pdf, layout.Path());
    std::vector<TPrintedBox> pictures;
    std::vector<TPrintedBox> lines;
    for (const TPrintedBox& box : boxes) (box.Picture ? pictures : lines).push_back(box);
    ASSERT_EQ(pictures.size(), 1u) << "the logo, and no picture of the whole page";
    const TPrintedBox& logo = pictures.front();
    // 240 by 60 pixels: four times as wide as high however it is scaled, so printed whole.
    EXPECT_NEAR(logo.Width / logo.Height, 4.0, 0.2);
    for (const TPrintedBox& line : lines) {
      EXPECT_FALSE(line.Overlaps(logo)) << line.Text.toStdString() << " lies on the logo";
    }
    double above = logo.Top + logo.Height;
    for (const QString& expected : order) {
      const auto found = std::find_if(lines.begin(), lines.end(),
                                      [&expected](const TPrintedBox& line) { return line.Text == expected; });
      ASSERT_NE(found, lines.end()) << expected.toStdString();
      EXPECT_GE(found->Top, above) << expected.toStdString() << " is above the text before it";
      above = found->Top;
    }
  }
}

// Where the dark pixels of a sheet lie, as fractions of the sheet, and whether anything
// but white lies right of `rightMargin` (a fraction too): the sheet is the white area of
// the preview around the middle row and column, the preview's background is not.
struct TSheetInk {
  double Left = 1, Top = 1, Right = 0, Bottom = 0;
  bool InkInRightMargin = false;
};
TSheetInk InkOfSheet(const QImage& shot, double rightMargin) {
  const auto white = [&shot](int x, int y) { return shot.pixel(x, y) == qRgb(255, 255, 255); };
  const int midY = shot.height() / 2;
  const int midX = shot.width() / 2;
  int left = 0, right = shot.width() - 1, top = 0, bottom = shot.height() - 1;
  while (left < shot.width() && !white(left, midY)) ++left;
  while (right > left && !white(right, midY)) --right;
  while (top < shot.height() && !white(midX, top)) ++top;
  while (bottom > top && !white(midX, bottom)) --bottom;
  if (right - left < 100 || bottom - top < 100) throw std::runtime_error("no sheet in the preview");
  TSheetInk ink;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const QRgb pixel = shot.pixel(x, y);
      const double fx = double(x - left) / (right - left + 1);
      const double fy = double(y - top) / (bottom - top + 1);
      if (fx > rightMargin && std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 245) ink.InkInRightMargin = true;
      if (qGray(pixel) >= 110) continue;
      ink.Left = std::min(ink.Left, fx);
      ink.Right = std::max(ink.Right, fx);
      ink.Top = std::min(ink.Top, fy);
      ink.Bottom = std::max(ink.Bottom, fy);
    }
  }
  return ink;
}

// The General page in the print preview, on A4 with 20 mm margins, at the preview's own
// screen resolution and at a printer's: the logo's band starts at the margins (and the
// body's own few pixels), not at twice the margins; the title table ends at the right
// margin and nothing of the page lies beyond it, cut at the sheet's edge.
TEST_F(ReportsTest, ThePreviewShowsTheSheetWithinItsMarginsUncut) {
  std::filesystem::create_directories(dir / "images");
  for (const char* file : {"styles.css", "logo.gif"}) {
    WriteFile(dir / (std::string("images/") + file), ReadFile(std::string(TALLYVANE_ASSETS) + "/images/" + file));
  }
  Open();
  auto* view = Find<QWebEngineView>("WebBrowserReport");
  OpenReport("General");
  ASSERT_TRUE(PageTextWith(view, "General").contains("DVD/CD-Rom"));
  ASSERT_EQ(AskPage(view, "String(document.images.length > 0 && document.images[0].complete && "
                          "document.images[0].naturalWidth > 0)",
                    [](const QString& answer) { return answer == "true"; }),
            "true");
  for (const QPrinter::PrinterMode mode : {QPrinter::ScreenResolution, QPrinter::HighResolution}) {
    SCOPED_TRACE(mode == QPrinter::ScreenResolution ? "screen resolution" : "printer resolution");
    QPrinter printer(mode);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                      QPageLayout::Millimeter));
    QPrintPreviewWidget preview(&printer);
    bool printed = false;
    QObject::connect(&preview, &QPrintPreviewWidget::paintRequested,
                     [&](QPrinter* target) { printed = form->PrintReportTo(target); });
    preview.setViewMode(QPrintPreviewWidget::SinglePageView);
    preview.setZoomMode(QPrintPreviewWidget::FitInView);
    preview.resize(900, 1200);
    preview.show();
    preview.updatePreview();
    ASSERT_TRUE(printed);
    ASSERT_GE(preview.pageCount(), 1);
    const QImage shot = preview.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* keep = std::getenv("TALLYVANE_PREVIEW_PNG")) {
      shot.save(QString::fromUtf8(keep) + (mode == QPrinter::ScreenResolution ? "-screen.png" : "-high.png"));
    }
    // 20 mm of 210 wide and of 297 high; the body adds 12 px (3 mm) at the side, 8 px on top.
    const TSheetInk ink = InkOfSheet(shot, 1 - 19.0 / 210);
    EXPECT_NEAR(ink.Left, 23.2 / 210, 4.0 / 210);
    EXPECT_NEAR(ink.Top, 22.1 / 297, 4.0 / 297);
    EXPECT_NEAR(ink.Right, 1 - 23.2 / 210, 4.0 / 210);
    EXPECT_FALSE(ink.InkInRightMargin);
  }
}

// The report window in an installation from the packages (tests/report_window/packaged_layout.h),
// for a user who can write its folders and for one who cannot. The window finds the images
// the program ships from the program's own file, so the checks run in a copy of this test
// program placed in the layout's bin/ (a hard link where the file system allows one) and
// started there, as the launcher starts the program: the test here builds the layout,
// starts the copy on its own test name with the layout's root folder in
// PackagedRootVariable, and takes the copy's verdict.
constexpr const char* PackagedRootVariable = "TALLYVANE_TEST_PACKAGED_ROOT";

class PackagedLayoutTest : public ::testing::Test {
 protected:
  // The layout's root folder in the copy; empty in the test that starts it.
  const std::string inLayout = std::getenv(PackagedRootVariable) ? std::getenv(PackagedRootVariable) : "";
  TempFolder dir;
  const tallyvane::test_support::TPackagedLayout layout{inLayout.empty() ? dir / "root" : inLayout};

  std::filesystem::path UserFolder() const { return dir / "home/.local/share/tallyvane"; }

  // Builds the layout and runs this test in the copy, as `user` (this process's user when
  // empty).
  void RunInLayout(const std::optional<std::pair<uid_t, gid_t>>& user) {
    namespace fs = std::filesystem;
    // Every user may enter the folder (mkdtemp makes it for its owner alone).
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    layout.Make(TALLYVANE_ASSETS);
    // A picture in share/ outside images/, which no page may show.
    WriteFile(layout.Install() / "share/report/secret.gif",
              ReadFile(std::string(TALLYVANE_ASSETS) + "/images/logo.gif"));
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path program = layout.Install() / "bin" / self.filename();
    std::error_code linked;
    fs::create_hard_link(self, program, linked);
    if (linked) fs::copy_file(self, program);  // another file system; the mode comes along
    // The user's home, runtime and temporary folders, and an empty root folder for the
    // machine readers: no local-machine registry, so the install folder is ".." of bin/.
    for (const char* folder : {"home", "run", "tmp", "sysroot"}) fs::create_directories(dir / folder);
    fs::permissions(dir / "run", fs::perms::owner_all);
    if (user) {
      for (const char* folder : {"home", "run", "tmp"}) {
        ASSERT_EQ(::chown((dir / folder).c_str(), user->first, user->second), 0) << folder;
      }
    }

    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      const auto equals = text.find('=');
      if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // The copy runs its one test and writes no report in place of this run's.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "GTEST_OUTPUT", "GTEST_FILTER",
                             "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) {
      environment.erase(name);
    }
    environment["HOME"] = dir / "home";
    environment["XDG_RUNTIME_DIR"] = dir / "run";
    environment["TMPDIR"] = dir / "tmp";
    environment["TALLYVANE_SYSROOT"] = dir / "sysroot";
    environment[PackagedRootVariable] = layout.Root().string();
    test_support::CopySuppressionFiles(environment, dir.Path());

    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> words;
    if (user) {
      // posix_spawn cannot change the ids, and this many-threaded process does not fork.
      words = {"setpriv", "--reuid=" + std::to_string(user->first), "--regid=" + std::to_string(user->second),
               "--clear-groups", "--"};
    }
    words.push_back(program.string());
    words.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> pairs;
    for (const auto& [name, value] : environment) pairs.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& pair : pairs) envp.push_back(pair.data());
    envp.push_back(nullptr);

    const std::string output = dir / "copy.log";
    const fs::path bin = layout.Install() / "bin";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, bin.c_str());
    pid_t child = -1;
    const int started = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(started, 0) << "cannot start " << words[0] << ": " << std::strerror(started);
    // The copy starts the browser engine and prints: a busy machine may take minutes.
    int status = 0;
    pid_t ended = 0;
    const QDeadlineTimer deadline(240000);
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && !deadline.hasExpired()) ::usleep(100000);
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      FAIL() << "the copy did not end within 4 minutes:\n" << ReadFile(output);
    }
    const std::string log = ReadFile(output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    // A filter that matched no test would pass as well.
    EXPECT_NE(log.find("[  PASSED  ] 1 test."), std::string::npos) << log;
  }

  // In the copy: the program's start as it finds its folders, then the General page in the
  // window, its preview, its printed PDF and a copy saved with Save As, each with the
  // shipped stylesheet and logo; pictures of share/ outside images/ stay refused.
  void CheckTheGeneralPage() {
    namespace fs = std::filesystem;
    ResetCoreGlobals();
    std::vector<std::pair<MessageBoxKind, std::string>> boxes;
    Hooks() = UserHooks{};
    Hooks().ShowMessageBox = [&boxes](MessageBoxKind kind, const std::string& text) { boxes.emplace_back(kind, text); };
    const TUserInstallFolder install = UseUserInstallFolderWhenNeeded(GetAppPath());
    ASSERT_EQ(install.Problem, "");
    SharedSettings.SetAppPath(install.AppPath);
    ASSERT_TRUE(CheckLogDir());
    ASSERT_TRUE(CheckConfigDir());
    ASSERT_TRUE(CheckReportDir());
    ASSERT_TRUE(CheckTemplateDir());
    // Seen from bin/ the install folder is "..": the report folder by its absolute name.
    const std::string folder = fs::absolute(Paths.TemplateDir).lexically_normal().string();
    const fs::path secret = layout.Install() / "share/report/secret.gif";
    fs::create_symlink(secret, folder + "secret.gif");
    WriteFile(folder + "probe.report", "<img id=\"shipped\" src=\"" + (layout.Shipped() / "logo.gif").string() +
                                           "\"><img id=\"share\" src=\"" + secret.string() +
                                           "\"><img id=\"linked\" src=\"secret.gif\"><p>end of probe</p>\r\n");

    TFormReports form;
    form.show();
    auto* view = Child<QWebEngineView>(&form, "WebBrowserReport");
    auto* list = Child<QTreeWidget>(&form, "ListViewReport");
    const auto openReport = [&](const char* name) {
      list->setCurrentItem(list->findItems(name, Qt::MatchExactly, 0).value(0));
      form.ListViewReportDblClick();
      WaitFor([&form] { return !form.PageRendering(); });
    };
    // The logo's width once it has loaded or failed, and the title row's colour, which only
    // styles.css gives.
    const auto logoWidth = [view] {
      return AskPage(view,
                     "document.images.length > 0 && document.images[0].complete ? "
                     "String(document.images[0].naturalWidth) : 'loading'",
                     [](const QString& answer) { return answer != "loading"; })
          .toStdString();
    };
    const auto titleColour = [view] {
      return AskPage(view, "getComputedStyle(document.querySelector('.tableheader th')).backgroundColor",
                     [](const QString& answer) { return answer == "rgb(35, 78, 112)"; })
          .toStdString();
    };

    openReport("General");
    ASSERT_TRUE(PageTextWith(view, "General").contains("DVD/CD-Rom"));
    EXPECT_EQ(logoWidth(), "240");
    EXPECT_EQ(titleColour(), "rgb(35, 78, 112)");

    // The printed PDF holds the logo: one picture, four times as wide as high.
    const TempFolder printed;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(printed / "General.pdf"));
    ASSERT_TRUE(form.PrintReportTo(&printer));
    std::vector<TPrintedBox> pictures;
    for (const TPrintedBox& box : FirstPrintedPage(printed / "General.pdf", printed.Path())) {
      if (box.Picture) pictures.push_back(box);
    }
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_NEAR(pictures.front().Width / pictures.front().Height, 4.0, 0.2);

    // The preview paints the same pages: its first ink is the logo's band, where the
    // window's own preview test finds it, not the title row further down.
    QPrinter sheet(QPrinter::ScreenResolution);
    sheet.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                    QPageLayout::Millimeter));
    QPrintPreviewWidget preview(&sheet);
    bool painted = false;
    QObject::connect(&preview, &QPrintPreviewWidget::paintRequested,
                     [&](QPrinter* target) { painted = form.PrintReportTo(target); });
    preview.setViewMode(QPrintPreviewWidget::SinglePageView);
    preview.setZoomMode(QPrintPreviewWidget::FitInView);
    preview.resize(900, 1200);
    preview.show();
    preview.updatePreview();
    ASSERT_TRUE(painted);
    EXPECT_NEAR(InkOfSheet(preview.grab().toImage().convertToFormat(QImage::Format_RGB32), 1.0).Top, 22.1 / 297,
                4.0 / 297);

    // Save As starts in the report folder, where the copy finds images/ beside it.
    Child<QToolButton>(&form, "ToolButtonSaveAs")->click();
    auto* dialog = form.findChild<QFileDialog*>("SaveReportAsDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(fs::canonical(dialog->directory().absolutePath().toStdString()), fs::canonical(folder));
    dialog->selectFile(QString::fromStdString(folder + "saved.html"));
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog narrows accept() to protected
    ASSERT_EQ(ReadFile(folder + "saved.html"), ReadFile(folder + "General.html"));
    view->load(QUrl::fromLocalFile(QString::fromStdString(folder + "saved.html")));
    ASSERT_EQ(AskPage(view, "location.pathname", [](const QString& path) { return path.endsWith("/saved.html"); })
                  .section('/', -1)
                  .toStdString(),
              "saved.html");
    ASSERT_TRUE(PageTextWith(view, "DVD/CD-Rom").contains("DVD/CD-Rom"));
    EXPECT_EQ(logoWidth(), "240");
    EXPECT_EQ(titleColour(), "rgb(35, 78, 112)");

    // The shipped images by their own address; share/ outside them, directly and through a
    // link in the report folder, not.
    openReport("probe");
    ASSERT_TRUE(PageTextWith(view, "end of probe").contains("end of probe"));
    EXPECT_EQ(AskPage(view,
                      "Array.from(document.images).every(i => i.complete) ? "
                      "Array.from(document.images).map(i => i.id + '=' + i.naturalWidth).join(' ') : 'loading'",
                      [](const QString& answer) { return answer != "loading"; })
                  .toStdString(),
              "=240 shipped=240 share=0 linked=0");
    EXPECT_TRUE(boxes.empty());
    Hooks() = UserHooks{};
  }
};

// The user who may write the installation's folders (root, for whom the packages make
// them) works in them: report/ through its link, report/images through the next one.
TEST_F(PackagedLayoutTest, TheGeneralPageShowsTheShippedStylesheetAndLogo) {
  if (!inLayout.empty()) return CheckTheGeneralPage();
  RunInLayout(std::nullopt);
  EXPECT_TRUE(Exists(layout.ReportData() / "General.html"));
  EXPECT_FALSE(Exists(UserFolder()));
}

// A user who cannot write them (nor read report/) works in an install folder of their own,
// whose images come from the shipped folder.
TEST_F(PackagedLayoutTest, AUserWhoCannotWriteTheFoldersSeesTheShippedStylesheetAndLogoToo) {
  if (!inLayout.empty()) return CheckTheGeneralPage();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to start the program as another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) GTEST_SKIP() << "no \"nobody\" user to start the program as";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv (util-linux) to start it with";
  RunInLayout(std::make_pair(nobody->pw_uid, nobody->pw_gid));
  for (const char* file : {"styles.css", "logo.gif"}) {
    // Compared, not printed: the logo is binary.
    EXPECT_TRUE(ReadFile(UserFolder() / "report/images" / file) ==
                ReadFile(std::string(TALLYVANE_ASSETS) + "/images/" + file))
        << file;
  }
  EXPECT_TRUE(Exists(UserFolder() / "report/General.html"));
  EXPECT_FALSE(Exists(layout.ReportData() / "General.html"));
}

// Bytes that are no readable PDF paint nothing and report a failure (the print path then
// shows ERR01302), never a blank sheet passed as printed.
TEST(PaintPdfPagesTest, BytesThatAreNoPdfAreAFailure) {
  TempFolder dir;
  for (const QByteArray& bytes : {QByteArray(), QByteArray("not a pdf"), QByteArray("%PDF-1.4\n%%EOF\n")}) {
    SCOPED_TRACE(bytes.toStdString());
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir / "sheet.pdf"));
    EXPECT_FALSE(PaintPdfPages(bytes, &printer));
  }
}

TEST_F(ReportsTest, OnlyRegularFilesOfTheReportFolderMayLoad) {
  TempFolder outside;
  WriteFile(dir / "page.html", "p");
  std::filesystem::create_directories(dir / "images");
  WriteFile(dir / "images/logo.gif", "g");
  WriteFile(outside / "secret.txt", "s");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(outside / "secret.txt", dir / "out-link");
  std::filesystem::create_symlink(dir / "images/logo.gif", dir / "in-link");
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  const std::string folder = dir.Path() + "/";
  const std::pair<QUrl, bool> cases[] = {
      {QUrl::fromLocalFile(QString::fromStdString(dir / "page.html")), true},
      {QUrl::fromLocalFile(QString::fromStdString(dir / "images/logo.gif")), true},
      {QUrl::fromLocalFile(QString::fromStdString(dir / "in-link")), true},
      {QUrl::fromLocalFile(QString::fromStdString(dir / "images/../page.html")), true},
      {QUrl::fromLocalFile(QString::fromStdString(dir / "pipe")), false},
      {QUrl::fromLocalFile(QString::fromStdString(dir / "zero")), false},
      {QUrl::fromLocalFile("/dev/zero"), false},
      {QUrl::fromLocalFile(QString::fromStdString(dir / "out-link")), false},
      {QUrl::fromLocalFile(QString::fromStdString(outside / "secret.txt")), false},
      {QUrl::fromLocalFile(QString::fromStdString(dir / "../secret.txt")), false},
      {QUrl::fromLocalFile(QString::fromStdString(dir / "images")), false},
      {QUrl::fromLocalFile(QString::fromStdString(dir / "missing.gif")), false},
      {QUrl("http://127.0.0.1/images/logo.gif"), false},
      {QUrl("file://127.0.0.1" + QString::fromStdString(dir / "page.html")), false},
      {QUrl("data:text/html,<p>x</p>"), false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(IsAllowedReportResource(url, folder, ""), allowed) << url.toString().toStdString();
  }
}

// A page whose pictures name a FIFO, a device, a file outside the folder and a network
// address loads to its end without hanging; only the folder's own picture shows.
TEST_F(ReportsTest, TheViewShowsTheFoldersPictureAndRefusesEveryOtherResource) {
  TempFolder outside;
  std::filesystem::create_directories(dir / "images");
  static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                      0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00,
                                      0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                                      0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  const std::string gifBytes(reinterpret_cast<const char*>(gif), sizeof gif);
  WriteFile(dir / "images/logo.gif", gifBytes);
  WriteFile(outside / "logo.gif", gifBytes);
  ASSERT_EQ(::mkfifo((dir / "pipe.gif").c_str(), 0600), 0);
  WriteFile(Template("mine"), "<img id=\"own\" src=\"images/logo.gif\"><img id=\"fifo\" src=\"pipe.gif\">"
                              "<img id=\"zero\" src=\"/dev/zero\"><img id=\"away\" src=\"" + outside / "logo.gif" +
                              "\"><img id=\"net\" src=\"http://127.0.0.1:9/x.gif\"><p>end of page</p>\r\n");
  Open();
  OpenReport("mine");
  auto* view = Find<QWebEngineView>("WebBrowserReport");
  ASSERT_TRUE(PageTextWith(view, "end of page").contains("end of page"));
  const QString widths = AskPage(
      view,
      "Array.from(document.images).every(i => i.complete) ? "
      "Array.from(document.images).map(i => i.id + '=' + i.naturalWidth).join(' ') : 'loading'",
      [](const QString& answer) { return answer != "loading"; });
  // The first picture is the page head's logo, which the folder holds too.
  EXPECT_EQ(widths.toStdString(), "=1 own=1 fifo=0 zero=0 away=0 net=0");
}

// A template whose page takes the page thread a while to render and write: long enough
// that a page given to the engine before it is back is loaded and shown meanwhile.
std::string SlowTemplate(const std::string& words) {
  std::string text = "<h1>" + words + "</h1>\r\n";
  for (int i = 0; i < 100000; ++i) text += "<p>" + words + " row " + std::to_string(i) + "</p>\r\n";
  return text;
}

// Every page the engine finished loading, as the engine itself tells: the page's file
// name and its heading, asked from the loaded document when loadFinished comes.
class TCommittedPages {
 public:
  explicit TCommittedPages(QWebEngineView* view) : view_(view) {
    QObject::connect(view, &QWebEngineView::loadFinished, &context_, [this](bool ok) {
      if (!ok) return;
      ++asked_;
      view_->page()->runJavaScript(
          "location.pathname.split('/').pop() + '|' + (document.querySelector('h1') ? "
          "document.querySelector('h1').textContent : '')",
          QWebEngineScript::ApplicationWorld,
          [this](const QVariant& value) { pages_.push_back(value.toString().toStdString()); });
    });
  }
  // Waits until the engine has finished loading `page` (its file name and heading) and
  // answered for every load before it.
  bool WaitFor(const std::string& page) const {
    tallyvane::test_support::WaitFor(
        [&] { return std::find(pages_.begin(), pages_.end(), page) != pages_.end() && pages_.size() >= asked_; });
    return std::find(pages_.begin(), pages_.end(), page) != pages_.end();
  }
  const std::vector<std::string>& Pages() const { return pages_; }

 private:
  QWebEngineView* view_;
  QObject context_;
  std::size_t asked_ = 0;
  std::vector<std::string> pages_;
};

// The file names of the pages the engine was asked to navigate to (main-frame requests
// of the profile, which it makes even for a page that a later load replaces before it
// has finished).
class TPageRequests final : public QWebEngineUrlRequestInterceptor {
 public:
  TPageRequests() { QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(this); }
  ~TPageRequests() override { QWebEngineProfile::defaultProfile()->setUrlRequestInterceptor(nullptr); }
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    names_.push_back(info.requestUrl().fileName().toStdString());
  }
  long Count(const std::string& name) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::count(names_.begin(), names_.end(), name);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

TEST_F(ReportsTest, ChoosingAnotherReportMeanwhileShowsOnlyTheLastChoice) {
  WriteFile(Template("first"), "<h1>first page</h1>\r\n");
  WriteFile(Template("second"), SlowTemplate("second page"));
  WriteFile(Template("third"), SlowTemplate("third page"));
  WriteFile(Template("fourth"), SlowTemplate("fourth page"));
  Open();
  // After the window: it sets up the engine (its sandbox for root) before first use.
  const TPageRequests requests;
  auto* view = Find<QWebEngineView>("WebBrowserReport");
  const TCommittedPages committed(view);
  // The engine's renderer process is up (its first page starts it), so a small page
  // loads at once.
  OpenReport("General");
  ASSERT_TRUE(committed.WaitFor("General.html|"));
  // Both chosen before either page is back. The first page would be back long before
  // the second (a big one): shown, the engine would finish it while the second renders.
  // Chosen before its template is read, the first is not even rendered.
  Select("first");
  form->ListViewReportDblClick();
  Select("second");
  form->ListViewReportDblClick();
  EXPECT_EQ(form->windowTitle(), "Reports [second]");
  WaitForPages();
  EXPECT_FALSE(Exists(Page("first")));
  ASSERT_TRUE(committed.WaitFor("second.html|second page"));
  EXPECT_EQ(committed.Pages(), (std::vector<std::string>{"General.html|", "second.html|second page"}));
  EXPECT_EQ(requests.Count("first.html"), 0);
  EXPECT_EQ(form->CurrentReport, "second");

  // Chosen once its template is back, the first page is rendered; the next choice, made
  // before that page is back, is the only one shown: the first page comes back stale. The
  // page thread is held until the next choice is made, so the first page is certainly
  // still on its way then (a small page is otherwise back within the same turn).
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool gateOpen = false;
  form->SetBeforePageJob([&] {
    std::unique_lock<std::mutex> lock(gateMutex);
    gateChanged.wait(lock, [&] { return gateOpen; });
  });
  Select("first");
  form->ListViewReportDblClick();
  const bool firstRead = WaitFor([this] { return !form->EditorTextComing(); });
  Select("third");
  form->ListViewReportDblClick();
  {
    const std::lock_guard<std::mutex> lock(gateMutex);
    gateOpen = true;
  }
  gateChanged.notify_all();
  ASSERT_TRUE(firstRead);
  WaitForPages();
  form->SetBeforePageJob(nullptr);
  EXPECT_TRUE(Exists(Page("first")));  // rendered all the same
  ASSERT_TRUE(committed.WaitFor("third.html|third page"));
  EXPECT_EQ(committed.Pages(),
            (std::vector<std::string>{"General.html|", "second.html|second page", "third.html|third page"}));
  EXPECT_EQ(requests.Count("first.html"), 0);

  // A page that comes back after the window was closed is not shown either: not before
  // the next choice's (big) page, which is the next page the engine finishes.
  Select("first");
  form->ListViewReportDblClick();
  form->close();
  WaitForPages();
  form->show();
  Select("fourth");
  form->ListViewReportDblClick();
  WaitForPages();
  ASSERT_TRUE(committed.WaitFor("fourth.html|fourth page"));
  EXPECT_EQ(committed.Pages(), (std::vector<std::string>{"General.html|", "second.html|second page",
                                                         "third.html|third page", "fourth.html|fourth page"}));
  EXPECT_EQ(requests.Count("first.html"), 0);
  EXPECT_GE(requests.Count("fourth.html"), 1);
  EXPECT_TRUE(boxes.empty());
}

// A report chosen while another's template is still being read: only the last choice's
// text reaches the editor and only its page is rendered; a change of page meanwhile saves
// nothing, so no report gets another's text.
TEST_F(ReportsTest, AChoiceMadeWhileATemplateIsReadWinsAndNoReportGetsAnothersText) {
  WriteFile(Template("shown"), "<p>shown text</p>\r\n");
  WriteFile(Template("a"), "<h1>a text</h1>\r\n");
  WriteFile(Template("b"), "<h1>b text</h1>\r\n");
  Open();
  OpenReport("shown");
  ASSERT_EQ(Editor(), "<p>shown text</p>\n");
  // The read's result comes back through the window's events: none has run yet.
  Select("a");
  form->ListViewReportDblClick();
  EXPECT_TRUE(form->EditorTextComing());
  EXPECT_EQ(Editor(), "");
  EXPECT_TRUE(EditorBox()->isReadOnly());
  Pages()->setCurrentIndex(1);
  Select("b");
  form->ListViewReportDblClick();
  WaitForPages();
  EXPECT_EQ(form->CurrentReport, "b");
  EXPECT_EQ(form->windowTitle(), "Reports [b]");
  EXPECT_EQ(Editor(), "<h1>b text</h1>\n");
  EXPECT_FALSE(EditorBox()->isReadOnly());
  EXPECT_FALSE(Exists(Page("a")));
  EXPECT_NE(PageTextWith(Find<QWebEngineView>("WebBrowserReport"), "b text").indexOf("b text"), -1);
  EXPECT_EQ(ReadFile(Template("shown")), "<p>shown text</p>\r\n");
  EXPECT_EQ(ReadFile(Template("a")), "<h1>a text</h1>\r\n");
  EXPECT_EQ(ReadFile(Template("b")), "<h1>b text</h1>\r\n");
  // The next change of page after an edit saves the report's own text.
  EditorBox()->moveCursor(QTextCursor::Start);
  EditorBox()->insertPlainText("x");
  Pages()->setCurrentIndex(0);
  WaitForPages();
  EXPECT_EQ(ReadFile(Template("b")), "x<h1>b text</h1>\r\n");
  EXPECT_EQ(ReadFile(Template("a")), "<h1>a text</h1>\r\n");
  EXPECT_TRUE(boxes.empty());
}

// Save pressed before the chosen template is back saves that report's own text, never the
// text the editor held before.
TEST_F(ReportsTest, SaveBeforeTheChosenTemplateIsBackSavesThatReportsOwnText) {
  WriteFile(Template("shown"), "<p>shown text</p>\r\n");
  WriteFile(Template("a"), "<h1>a text</h1>\r\n");
  Open();
  OpenReport("shown");
  Select("a");
  form->ListViewReportDblClick();
  ASSERT_TRUE(form->EditorTextComing());
  form->SaveButtonClick();
  EXPECT_EQ(ReadFile(Template("a")), "<h1>a text</h1>\r\n");
  EXPECT_EQ(ReadFile(Template("shown")), "<p>shown text</p>\r\n");
  EXPECT_EQ(Editor(), "<h1>a text</h1>\n");
  EXPECT_EQ(form->StatusText(), MsgReportSaved);
  WaitForPages();
  EXPECT_NE(ReadFile(Page("a")).find("<h1>a text</h1>"), std::string::npos);
  EXPECT_TRUE(boxes.empty());
}

// An edit, then a change of page: the template is saved with every character as the
// editor holds it (a no-break space stays one, a line separator stays one), whatever
// the edit; the file keeps its line end after the last line.
TEST_F(ReportsTest, AnEditedTemplateIsSavedCharacterForCharacterAtTheChangeOfPage) {
  // Editor positions: "one" 0-2, no-break space 3, "two" 4-6, tab 7, "three" 8-12, line
  // end 13, "four" 14-17, line separator 18, "five" 19-22, space 23, e-acute 24, line end
  // 25, the empty last line at 26.
  const std::string original = "one\xC2\xA0two\tthree\r\nfour\xE2\x80\xA8" "five \xC3\xA9\r\n";
  struct TEditCase {
    const char* what;
    std::function<void(QTextEdit*)> edit;
    std::string saved;
  };
  const auto at = [](QTextEdit* editor, int position) {
    QTextCursor cursor(editor->document());
    cursor.setPosition(position);
    return cursor;
  };
  const std::vector<TEditCase> cases = {
      {"a key typed at the start",
       [](QTextEdit* editor) {
         editor->moveCursor(QTextCursor::Start);
         QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
         QApplication::sendEvent(editor, &press);
       },
       "x" + original},
      {"a line broken in two", [&](QTextEdit* editor) { at(editor, 3).insertText("A\nB"); },
       "oneA\r\nB\xC2\xA0two\tthree\r\nfour\xE2\x80\xA8" "five \xC3\xA9\r\n"},
      {"removed across a line end",
       [&](QTextEdit* editor) {
         QTextCursor cursor = at(editor, 2);
         cursor.setPosition(16, QTextCursor::KeepAnchor);
         cursor.removeSelectedText();
       },
       "onur\xE2\x80\xA8" "five \xC3\xA9\r\n"},
      {"typed and undone",
       [&](QTextEdit* editor) {
         at(editor, 25).insertText("zz");
         editor->undo();
       },
       original},
      {"a letter beyond the basic plane", [&](QTextEdit* editor) { at(editor, 4).insertText(QString::fromUtf8("\xF0\x9F\x98\x80")); },
       "one\xC2\xA0\xF0\x9F\x98\x80two\tthree\r\nfour\xE2\x80\xA8" "five \xC3\xA9\r\n"},
      {"a line added at the end", [&](QTextEdit* editor) { at(editor, 26).insertText("\nlast"); },
       original + "\r\nlast"},
      {"the whole text replaced",
       [](QTextEdit* editor) {
         editor->selectAll();
         editor->textCursor().insertText(QString::fromUtf8("new\xC2\xA0text"));
       },
       "new\xC2\xA0text"},
  };
  Open();
  WriteFile(Template("mine"), original);
  form->RefreshReportList();
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Template("mine"), original);
    OpenReport("mine");
    ASSERT_EQ(EditorBox()->document()->toRawText().toUtf8().toStdString(),
              "one\xC2\xA0two\tthree\xE2\x80\xA9" "four\xE2\x80\xA8" "five \xC3\xA9\xE2\x80\xA9");
    c.edit(EditorBox());
    Pages()->setCurrentIndex(1 - Pages()->currentIndex());
    WaitForPages();
    EXPECT_EQ(ReadFile(Template("mine")), c.saved.ends_with("\r\n") ? c.saved : c.saved + "\r\n");
  }
  EXPECT_TRUE(boxes.empty());
}

// A template too big to go into the editor at once, with a no-break space on each line
// and one long line of letters beyond the basic plane (each two UTF-16 units, the first
// after an odd number of them): edited once all of it is in, it is saved with each of
// them and the edit.
TEST_F(ReportsTest, AnEditedBigTemplateKeepsItsNoBreakSpaces) {
  QString shown = "x" + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(40000) + "\n";
  for (int row = 0; shown.size() <= 2 * EditorPieceChars; ++row) {
    shown += QString("row %1").arg(row) + QChar(0x00A0) + "cell\n";
  }
  const QByteArray file = QString(shown).replace("\n", "\r\n").toUtf8();
  WriteFile(Template("big"), file.toStdString());
  Open();
  OpenReport("big");
  ASSERT_TRUE(WaitFor([this] { return !form->EditorTextComing(); }));
  // A place past the first piece; the long line is cut into several blocks before it, so
  // the place is found by its text.
  const QString row = QString("row %1").arg(EditorPieceChars / 16);
  const qsizetype middle = shown.indexOf(row + QChar(0x00A0)) + 2;
  ASSERT_GT(middle, EditorPieceChars);
  QTextCursor cursor = EditorBox()->document()->find(row);
  ASSERT_FALSE(cursor.isNull());
  cursor.setPosition(cursor.selectionStart() + 2);
  cursor.insertText("Q");
  Pages()->setCurrentIndex(1);
  WaitForPages();
  const QString edited = QString(shown).insert(middle, "Q").replace("\n", "\r\n");
  EXPECT_EQ(ReadFile(Template("big")), edited.toUtf8().toStdString());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportsTest, TheWindowKeepsItsEventsGoingWhileABigPageRenders) {
  std::string big;
  for (int i = 0; i < 100000; ++i) big += "<p class=\"row\">row " + std::to_string(i) + "</p>\r\n";
  WriteFile(Template("big"), big);
  Open();
  // A 10 ms timer of the window's thread counts its ticks that come before the page file
  // is there: rendered and written on the window's thread, there would be none.
  int ticksBeforePage = 0;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!Exists(Page("big"))) ++ticksBeforePage;
  });
  timer.start();
  OpenReport("big");
  timer.stop();
  EXPECT_GT(ticksBeforePage, 0);
  EXPECT_NE(ReadFile(Page("big")).find("row 99999"), std::string::npos);
  EXPECT_EQ(form->StatusText(), MsgReportEditable);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportsTest, AWriteFailureOfThePageIsReportedOnTheWindowsThread) {
  WriteFile(Template("mine"), "<p>x</p>\r\n");
  // The page file's name is taken by a folder: the page cannot replace it.
  std::filesystem::create_directories(Page("mine"));
  Open();
  OpenReport("mine");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
  EXPECT_EQ(boxes[0].second.rfind(std::string(ErrReportNotSaved) + " : ", 0), 0u) << boxes[0].second;
}

TEST_F(ReportsTest, AnEndedRendererIsLoggedAndShownAndTheNextChoiceLoadsAgain) {
  WriteFile(Template("mine"), "<p>after the end</p>\r\n");
  Open();
  OpenReport("General");
  auto* view = Find<QWebEngineView>("WebBrowserReport");
  // The engine's own address that ends its renderer process, as running out of memory does.
  view->load(QUrl("chrome://crash"));
  ASSERT_TRUE(WaitFor([this] { return form->StatusText().startsWith(MsgReportViewEnded); }))
      << form->StatusText().toStdString();
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(install / "log")) log += ReadFile(entry.path());
  EXPECT_NE(log.find(MsgReportViewEnded), std::string::npos) << log;
  OpenReport("mine");
  EXPECT_NE(PageTextWith(view, "after the end").indexOf("after the end"), -1);
  EXPECT_EQ(form->StatusText(), MsgReportEditable);
}

TEST_F(ReportsTest, SaveAsWritesThePageBytesAndPreviewOpensWithoutBlocking) {
  WriteFile(Template("mine"), "<p>saved</p>\r\n");
  Open();
  OpenReport("mine");
  Find<QToolButton>("ToolButtonSaveAs")->click();
  auto* dialog = form->findChild<QFileDialog*>("SaveReportAsDialog");
  ASSERT_NE(dialog, nullptr);
  const std::string target = dir / "copy.html";
  dialog->selectFile(QString::fromStdString(target));
  static_cast<QDialog*>(dialog)->accept();  // QFileDialog narrows accept() to protected
  EXPECT_EQ(ReadFile(target), ReadFile(Page("mine")));
  EXPECT_TRUE(boxes.empty());

  // Preview does nothing until the view has loaded the page.
  TReportPreview* preview = nullptr;
  for (QDeadlineTimer deadline(60000); preview == nullptr && !deadline.hasExpired();) {
    Find<QToolButton>("ToolButtonPrintPreview")->click();
    preview = form->findChild<TReportPreview*>("ReportPreview");
    if (preview == nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->isVisible());
  preview->close();
}

TEST_F(ReportsTest, SaveAsSavesTheShownPageAfterTheWindowIsClosedAndShownAgain) {
  WriteFile(Template("mine"), "<p>saved after a reopen</p>\r\n");
  Open();
  OpenReport("mine");
  // Showing the window again forgets the current report; the view keeps its page.
  form->close();
  form->show();
  ASSERT_TRUE(form->CurrentReport.empty());
  Find<QToolButton>("ToolButtonSaveAs")->click();
  auto* dialog = form->findChild<QFileDialog*>("SaveReportAsDialog");
  ASSERT_NE(dialog, nullptr);
  const std::string target = dir / "after-reopen.html";
  dialog->selectFile(QString::fromStdString(target));
  static_cast<QDialog*>(dialog)->accept();
  ASSERT_TRUE(Exists(target));
  EXPECT_NE(ReadFile(target).find("saved after a reopen"), std::string::npos);
  EXPECT_EQ(ReadFile(target), ReadFile(Page("mine")));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportsTest, NamesThatLookLikeMarkupAreShownAsTyped) {
  // Each name as a report of the user's: the list and the caption as the window system
  // gets it show it letter for letter.
  const std::vector<std::string> names = {"<i>x", "a[*]b", "&amp;", "<u>und"};
  for (std::size_t i = 0; i < names.size(); ++i) WriteFile(Template(names[i]), "<h1>page " + std::to_string(i) + "</h1>\r\n");
  // A page the engine takes long to lay out: a table of many thousand rows (a script that
  // kept it busy would not run).
  std::string rows;
  for (int row = 0; row < 20000; ++row) rows += "<tr><td>row " + std::to_string(row) + "</td><td>cell</td></tr>";
  WriteFile(Template("<u>slow"), "<h1>slow page</h1><table>" + rows + "</table>\r\n");
  Open();
  auto* view = Find<QWebEngineView>("WebBrowserReport");
  int loads = 0;
  QObject::connect(view, &QWebEngineView::loadFinished, form.get(), [&loads] { ++loads; });
  auto* status = Find<QLabel>("StatusText");
  EXPECT_EQ(status->textFormat(), Qt::PlainText);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const QString shown = QString::fromStdString(names[i]);
    EXPECT_EQ(ReportList()->findItems(shown, Qt::MatchExactly, 0).size(), 1);
    const int before = loads;
    OpenReport(names[i]);
    const QString heading = "page " + QString::number(i);
    EXPECT_NE(PageTextWith(view, heading).indexOf(heading), -1);
    // The engine has finished this page before the next is asked for.
    WaitFor([&] { return loads != before; });
    ASSERT_NE(form->windowHandle(), nullptr);
    EXPECT_EQ(form->windowHandle()->title(), "Reports [" + shown + "]");
  }
  // The busy page is still being laid out when the notice's (short) delay has passed.
  // The notice names the report as typed; the previous status text comes back once the
  // page is there.
  form->SetLayoutNoticeDelay(std::chrono::milliseconds(100));
  OpenReport("<u>slow");
  const QString notice = QString(MsgReportStillLayingOut).arg("<u>slow");
  WaitFor([&] { return form->StatusText() == notice; });
  EXPECT_EQ(form->StatusText(), notice);
  EXPECT_EQ(status->text(), notice);
  WaitFor([this] { return form->StatusText() == MsgReportEditable; });
  EXPECT_EQ(form->StatusText(), MsgReportEditable);
  EXPECT_NE(PageTextWith(view, "slow page").indexOf("slow page"), -1);

  // The question of Delete shows the name as typed too.
  const QString question = MsgConfirmDeleteReport + QString("<u>und?");
  const std::unique_ptr<QMessageBox> box(NewQuestionBox(form.get(), form->windowTitle(), question));
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(Child<QLabel>(box.get(), "qt_msgbox_label")->textFormat(), Qt::PlainText);
  EXPECT_EQ(Child<QLabel>(box.get(), "qt_msgbox_label")->text(), question);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReportsTest, AQuickPageLeavesTheStatusTextAlone) {
  WriteFile(Template("mine"), "<h1>quick</h1>\r\n");
  Open();
  // A small page is there long before a second: once it is, no notice comes after it.
  form->SetLayoutNoticeDelay(std::chrono::milliseconds(1000));
  OpenReport("mine");
  auto* view = Find<QWebEngineView>("WebBrowserReport");
  EXPECT_NE(PageTextWith(view, "quick").indexOf("quick"), -1);
  QTimer pause;
  pause.setSingleShot(true);
  pause.start(1500);
  while (pause.isActive()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  EXPECT_EQ(form->StatusText(), MsgReportEditable);
}

TEST_F(ReportsTest, TheWindowBelongsToTheMainWindowAndItsDialogsToIt) {
  QWidget mainWindow;
  mainWindow.setObjectName("FormMenu");
  mainWindow.show();
  // Owned by the main window, as the desktop creates it.
  auto* reports = new TFormReports(&mainWindow);
  reports->show();
  EXPECT_TRUE(reports->isWindow());
  ASSERT_NE(reports->windowHandle(), nullptr);
  EXPECT_EQ(reports->windowHandle()->transientParent(), mainWindow.windowHandle());
  // Kept above the main window by the window manager, not above every window.
  EXPECT_FALSE(reports->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // The X11 platform names the owner (WM_TRANSIENT_FOR) of dialog-type windows only.
  EXPECT_EQ(reports->windowType(), Qt::Dialog);
  EXPECT_TRUE(reports->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  const std::vector<QWidget*> dialogs = {reports->FormReportRename(), reports->FormReportFields()};
  for (QWidget* dialog : dialogs) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    dialog->show();
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), reports->windowHandle());
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    dialog->hide();
  }
  const std::unique_ptr<QMessageBox> box(NewQuestionBox(reports, "Reports", "?"));
  box->show();
  ASSERT_NE(box->windowHandle(), nullptr);
  EXPECT_EQ(box->windowHandle()->transientParent(), reports->windowHandle());
}

TEST_F(ReportsTest, TheRenameDialogFitsItsCaptionAndHasOnlyAClosebutton) {
  const QFont before = QApplication::font();
  // The caption in larger fonts needs a wider dialog; its size stays fixed either way.
  for (const int points : {9, 14, 22}) {
    SCOPED_TRACE(points);
    QFont font = before;
    font.setPointSize(points);
    QApplication::setFont(font);
    QWidget owner;
    TFormReportRename dialog(&owner);
    dialog.show();
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    const QFontMetrics metrics(dialog.font());
    EXPECT_GE(dialog.width(), metrics.horizontalAdvance(dialog.windowTitle()) + 3 * metrics.height());
    EXPECT_GE(dialog.width(), 232);
    EXPECT_EQ(dialog.windowTitle(), "Rename report as...");
  }
  QApplication::setFont(before);
}

}  // namespace
}  // namespace tallyvane::reports

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
