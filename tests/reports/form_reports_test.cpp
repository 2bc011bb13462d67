// The report designer offscreen, in a temporary template folder: the report window's
// listing, opening, New/Copy As/Delete/Rename, insertion tools, the field chooser and
// the rename dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QAction>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolBar>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/base/globals.h"
#include "foundation/user_hooks.h"
#include "reports/form_report_fields.h"
#include "reports/form_report_rename.h"
#include "reports/form_reports.h"
#include "tests/core_base/test_support.h"

namespace tallyvane::reports {
namespace {

using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Every test writes its templates into `dir` before calling Open, then drives the form through its
// handlers and reads the files back.
class ReportsTest : public ::testing::Test {
 protected:
  // Template and Page build a report's `.report` and `.html` paths inside this folder from the
  // report name.
  TempFolder dir;
  // The install folder of the run, so that the log lines the window writes land there
  // and never in a folder at the file-system root.
  TempFolder install;
  // Each message box the form would show, kind and text, in the order shown. The hook set in SetUp
  // fills it, and most tests end by expecting it empty.
  std::vector<std::pair<MessageBoxKind, std::string>> boxes;
  // Each confirmation question the form asks. Each question returns the current `answer`, so a
  // test sets `answer` before the call it wants declined or confirmed.
  std::vector<QString> questions;
  bool answer = true;
  // Made by Open and destroyed in TearDown before the hooks go back to defaults, while the box
  // hook still points at this fixture.
  std::unique_ptr<TFormReports> form;

  // Globals are reset before the install path and template folder are set on them, so each test
  // starts from the same state.
  void SetUp() override {
    ResetCoreGlobals();
    SharedSettings.SetAppPath(install.Path());
    // All hooks are replaced with defaults before the box hook is set, so no hook from another
    // test stays in place.
    Hooks() = UserHooks{};
    Hooks().ShowMessageBox = [this](MessageBoxKind kind, const std::string& text) { boxes.emplace_back(kind, text); };
    // The template folder is given with a trailing "/".
    Paths.TemplateDir = dir.Path() + "/";
  }
  void TearDown() override {
    form.reset();
    Hooks() = UserHooks{};
  }
  // For example, "mine" maps to `dir/mine.report`, and Page maps it to `dir/mine.html`.
  std::string Template(const std::string& name) const { return dir / (name + ".report"); }
  std::string Page(const std::string& name) const { return dir / (name + ".html"); }
  // Builds a new form each time it is called. The question hook records every question and returns
  // `answer`.
  void Open() {
    form = std::make_unique<TFormReports>();
    form->SetQuestionHook([this](const QString& q) {
      questions.push_back(q);
      return answer;
    });
    form->show();
  }
  // The names shown in the report list, in list order, taken from column 0.
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    for (int i = 0; i < form->ListViewReport->topLevelItemCount(); ++i) {
      names.push_back(form->ListViewReport->topLevelItem(i)->text(0).toStdString());
    }
    return names;
  }
  // The test fails unless exactly one list item matches the name.
  void Select(const std::string& name) {
    const auto items = form->ListViewReport->findItems(QString::fromStdString(name), Qt::MatchExactly, 0);
    ASSERT_EQ(items.size(), 1) << name;
    form->ListViewReport->setCurrentItem(items.first());
  }
  // Selects the report, then calls the double-click handler directly, as a double click on the
  // list would.
  void OpenReport(const std::string& name) {
    Select(name);
    form->ListViewReportDblClick();
  }
  // The editor's plain text uses "\n" line ends, so "<p>old</p>\r\n" in a file reads here as
  // "<p>old</p>\n".
  std::string Editor() const { return form->TntRichEditEditor->toPlainText().toStdString(); }
};

// The three built-ins come first, then the templates in an order that ignores case. "a.b.report"
// lists as "a", and "c.html" is not listed. The field list holds 43 entries, and "Battery" is the
// last.
TEST_F(ReportsTest, ListsBuiltInsThenTemplatesAlphabeticallyWithoutRegardToCase) {
  WriteFile(Template("b"), "x");
  WriteFile(Template("A"), "x");
  WriteFile(dir / "a.b.report", "x");
  WriteFile(dir / "c.html", "x");
  Open();
  EXPECT_EQ(Listed(), (std::vector<std::string>{"General", "Hardware Info", "Software Info", "a", "A", "b"}));
  EXPECT_EQ(form->windowTitle(), "Reports");
  EXPECT_EQ(form->StatusText(), MsgSelectReport);
  EXPECT_FALSE(form->ToolBarReport->isEnabled());
  EXPECT_FALSE(form->TntRichEditEditor->isEnabled());
  ASSERT_EQ(form->ListViewField->topLevelItemCount(), 43);
  EXPECT_EQ(form->ListViewField->headerItem()->text(0), "Available data");
  EXPECT_EQ(form->ListViewReport->headerItem()->text(0), "List of reports");
  EXPECT_EQ(form->ListViewField->topLevelItem(42)->text(0), "Battery");
}

// A built-in's page file is written, but no template file is created. Its text shows in the
// editor, while the editor toolbar and the field list stay disabled.
TEST_F(ReportsTest, OpeningABuiltInWritesItsPageButKeepsTheEditorToolsOff) {
  Open();
  OpenReport("General");
  EXPECT_TRUE(Exists(Page("General")));
  EXPECT_FALSE(Exists(Template("General")));
  EXPECT_EQ(form->CurrentReport, "General");
  EXPECT_EQ(form->windowTitle(), "Reports [General]");
  EXPECT_EQ(form->StatusText(), MsgDefaultReportReadOnly);
  EXPECT_TRUE(form->ToolBarReport->isEnabled());
  EXPECT_TRUE(form->TntRichEditEditor->isEnabled());
  EXPECT_FALSE(form->ToolBarEditor->isEnabled());
  EXPECT_FALSE(form->ListViewField->isEnabled());
  EXPECT_NE(Editor().find("<%computer%>"), std::string::npos);
  EXPECT_TRUE(boxes.empty());
}

// Switching to page 1 saves the editor text with a "\r\n" added after it, then renders the page
// again from that text.
TEST_F(ReportsTest, OpeningACustomReportRendersItsTemplateIntoItsPage) {
  WriteFile(Template("mine"), "<p>Host <b>here</b></p>\r\n");
  Open();
  OpenReport("mine");
  EXPECT_NE(ReadFile(Page("mine")).find("<p>Host <b>here</b></p>"), std::string::npos);
  EXPECT_EQ(form->StatusText(), MsgUpdateWithEditor);
  EXPECT_TRUE(form->ToolBarEditor->isEnabled());
  EXPECT_TRUE(form->ListViewField->isEnabled());
  EXPECT_NE(form->WebBrowserReport->toPlainText().indexOf("Host here"), -1);
  // Changing page saves the editor's text and re-renders.
  form->TntRichEditEditor->setPlainText("<p>changed</p>");
  form->TntPageControlReports->setCurrentIndex(1);
  EXPECT_EQ(ReadFile(Template("mine")), "<p>changed</p>\r\n");
  EXPECT_NE(ReadFile(Page("mine")).find("<p>changed</p>"), std::string::npos);
}

// "a" is listed because of "a.b.report", but "a.report" does not exist, so opening it fails. The
// check rfind(prefix, 0) == 0 means the box text starts with ErrCannotOpen + " : ". The page file
// is still written, and the editor stays empty.
TEST_F(ReportsTest, AMissingTemplateReportsErr01305AndShowsAnEmptyPage) {
  WriteFile(dir / "a.b.report", "<p>never read</p>");
  Open();
  OpenReport("a");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, MessageBoxKind::Error);
  EXPECT_EQ(boxes[0].second.rfind(std::string(ErrCannotOpen) + " : ", 0), 0u) << boxes[0].second;
  EXPECT_TRUE(Exists(Page("a")));
  EXPECT_EQ(Editor(), "");
}

// The name is the first free one in "new report", "new report1", "new report2" and so on. With
// only "new report1" present, the plain name is free. With the base name and 1 to 10 taken, the
// result is "new report11".
TEST_F(ReportsTest, NextNewReportNameFollowsTheRunAndNeverLandsOnATakenName) {
  struct Case {
    std::vector<std::string> present;
    std::string expected;
  };
  std::vector<std::string> eleven{"new report"};
  for (int i = 1; i <= 10; ++i) eleven.push_back("new report" + std::to_string(i));
  const Case cases[] = {
      {{}, "new report"},
      {{"new report", "new report1"}, "new report2"},
      {{"new report1"}, "new report"},
      {eleven, "new report11"},
  };
  // Each case gets its own folder and a new form, and the form is reset before the folder goes out
  // of scope. The new template holds only "\r\n", and the files already there stay unchanged.
  for (const Case& c : cases) {
    TempFolder folder;
    Paths.TemplateDir = folder.Path() + "/";
    for (const std::string& name : c.present) WriteFile(folder / (name + ".report"), "keep " + name);
    Open();
    EXPECT_EQ(form->NextNewReportName(), c.expected);
    form->NewReportClick();
    EXPECT_EQ(form->CurrentReport, c.expected);
    EXPECT_EQ(ReadFile(folder / (c.expected + ".report")), "\r\n");
    for (const std::string& name : c.present) EXPECT_EQ(ReadFile(folder / (name + ".report")), "keep " + name);
    form.reset();
  }
}

// New Report switches to page 1 without saving into the new file, and the editor keeps the old
// report's text. Switching back saves "<p>old</p>\n" as "<p>old</p>\r\n\r\n": the "\n" becomes
// "\r\n", and one more "\r\n" is added.
TEST_F(ReportsTest, NewReportSwitchesToTheEditorKeepingItsTextAndThenSavesItThere) {
  WriteFile(Template("mine"), "<p>old</p>\r\n");
  Open();
  OpenReport("mine");
  form->NewReportClick();
  EXPECT_EQ(form->TntPageControlReports->currentIndex(), 1);
  EXPECT_EQ(ReadFile(Template("new report")), "\r\n");  // the page switch did not save
  EXPECT_EQ(Editor(), "<p>old</p>\n");
  form->TntPageControlReports->setCurrentIndex(0);
  EXPECT_EQ(ReadFile(Template("new report")), "<p>old</p>\r\n\r\n");
  EXPECT_EQ(ReadFile(Template("mine")), "<p>old</p>\r\n");
}

// A selection is enough, so the report does not have to be opened first. The copy gets the source
// bytes plus one "\r\n" and takes the next new-report name. "src" still lists last because "new
// report" sorts before it.
TEST_F(ReportsTest, CopyAsAddsOneLineEndAndMakesTheCopyCurrent) {
  WriteFile(Template("src"), "line one\r\nline two\r\n");
  Open();
  Select("src");
  form->CopyReportAsClick();
  EXPECT_EQ(ReadFile(Template("new report")), "line one\r\nline two\r\n\r\n");
  EXPECT_EQ(form->CurrentReport, "new report");
  EXPECT_EQ(form->windowTitle(), "Reports [new report]");
  EXPECT_TRUE(Exists(Page("new report")));
  EXPECT_EQ(Listed().back(), "src");
}

// Declining keeps both the file and the current report. Confirming removes the template, keeps its
// page, clears CurrentReport and leaves the text in the editor. After that, Save reports success
// but writes no file.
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
  EXPECT_EQ(form->StatusText(), MsgTemplateSaved);
  // Built-in reports are never deleted nor asked about.
  Select("General");
  form->DeleteReportClick();
  EXPECT_EQ(questions.size(), 2u);
}

// With nothing selected, only New is enabled. A built-in allows Copy As but not Delete or Rename,
// and a custom report allows all of them.
TEST_F(ReportsTest, PopupEnablesDeleteAndRenameOnlyForACustomReport) {
  WriteFile(Template("mine"), "");
  Open();
  form->TntPopupMenuReportPopup();
  EXPECT_TRUE(form->NewReport->isEnabled());
  EXPECT_FALSE(form->CopyReportAs->isEnabled());
  EXPECT_FALSE(form->DeleteReport->isEnabled());
  Select("Software Info");
  form->TntPopupMenuReportPopup();
  EXPECT_TRUE(form->CopyReportAs->isEnabled());
  EXPECT_FALSE(form->DeleteReport->isEnabled());
  EXPECT_FALSE(form->RenameReport->isEnabled());
  Select("mine");
  form->TntPopupMenuReportPopup();
  EXPECT_TRUE(form->DeleteReport->isEnabled());
  EXPECT_TRUE(form->RenameReport->isEnabled());
}

// The dialog is shown without being modal, so the test can keep driving it after RenameReportClick
// returns. Return in the dialog confirms the new name. The new template gets one "\r\n" more than
// the old one, and the old page file stays.
TEST_F(ReportsTest, RenameWritesTheNewTemplateAndKeepsTheOldPage) {
  WriteFile(Template("old"), "<p>body</p>\r\n");
  Open();
  OpenReport("old");
  form->RenameReportClick();
  TFormReportRename* dialog = form->FormReportRename();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  dialog->TntEditNewName->setText("fresh");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(dialog, &enter);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(Exists(Template("old")));
  EXPECT_TRUE(Exists(Page("old")));
  EXPECT_EQ(ReadFile(Template("fresh")), "<p>body</p>\r\n\r\n");
  EXPECT_TRUE(Exists(Page("fresh")));
  EXPECT_EQ(form->CurrentReport, "fresh");
  EXPECT_EQ(form->StatusText(), MsgReportRenamed);
  EXPECT_EQ(form->windowTitle(), "Reports [fresh]");
}

// Each refused name gives exactly one warning and leaves the dialog open. Names are compared
// without regard to case against both the built-ins and the templates, so "OTHER" and "general"
// are refused.
TEST_F(ReportsTest, RenameRefusesEmptyTakenAndCaseTwinNames) {
  WriteFile(Template("old"), "old text");
  WriteFile(Template("other"), "other text");
  Open();
  Select("old");
  form->RenameReportClick();
  TFormReportRename* dialog = form->FormReportRename();
  const std::pair<const char*, const char*> cases[] = {
      {"", MsgProvideNewName},          {"General", MsgNameAlreadyExists}, {"other", MsgNameAlreadyExists},
      {"OTHER", MsgNameAlreadyExists},  {"general", MsgNameAlreadyExists},
  };
  for (const auto& [name, warning] : cases) {
    boxes.clear();
    dialog->TntEditNewName->setText(name);
    dialog->TntButtonChange->click();
    ASSERT_EQ(boxes.size(), 1u) << name;
    EXPECT_EQ(boxes[0], std::make_pair(MessageBoxKind::Warning, std::string(warning))) << name;
    EXPECT_TRUE(dialog->isVisible()) << name;
  }
  EXPECT_EQ(ReadFile(Template("old")), "old text");
  EXPECT_EQ(ReadFile(Template("other")), "other text");
  EXPECT_FALSE(Exists(Template("OTHER")));
  // The name field keeps at most 10 characters, so the 11th is dropped.
  dialog->TntEditNewName->setText("12345678901");
  EXPECT_EQ(dialog->TntEditNewName->text(), "1234567890");
  // Cancel changes nothing.
  dialog->TntButtonCancel->click();
  EXPECT_FALSE(dialog->isVisible());
  // "old" was only selected, never opened, so cancelling leaves no current report.
  EXPECT_EQ(form->CurrentReport, "");
}

// The name "a/b" is refused with a box that starts with "ERR00210". "old" stays as it was, and
// "held" stays current.
TEST_F(ReportsTest, ARefusedNewNameOrNoCustomSelectionKeepsTheOldTemplate) {
  WriteFile(Template("old"), "old text");
  WriteFile(Template("held"), "held text\r\n");
  Open();
  OpenReport("held");
  Select("old");
  form->RenameCurrentReport("a/b");
  EXPECT_EQ(ReadFile(Template("old")), "old text");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().second.rfind("ERR00210", 0), 0u) << boxes.back().second;
  EXPECT_EQ(form->CurrentReport, "held");
  // The editor still holds the current report, so changing page saves that report's own text.
  form->TntPageControlReports->setCurrentIndex(1);
  EXPECT_EQ(ReadFile(Template("held")), "held text\r\n\r\n");
  EXPECT_EQ(ReadFile(Template("old")), "old text");

  // A built-in selection, or no selection at all, renames nothing and creates no template.
  Select("Hardware Info");
  form->RenameCurrentReport("fresh");
  EXPECT_EQ(form->StatusText(), MsgNoCustomReportToRename);
  EXPECT_FALSE(Exists(Template("fresh")));
  form->ListViewReport->clearSelection();
  form->RenameCurrentReport("fresh");
  EXPECT_FALSE(Exists(Template("fresh")));
  EXPECT_EQ(ReadFile(Template("old")), "old text");
}

// Each entry is inserted at the caret, which sits between the brackets at position 1, and the same
// text is left on the clipboard. Plain values give a <%...%> tag, and list categories give a
// core.table snippet with a Name field.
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
    form->TntRichEditEditor->setPlainText("[]");
    QTextCursor caret = form->TntRichEditEditor->textCursor();
    caret.setPosition(1);
    form->TntRichEditEditor->setTextCursor(caret);
    form->ListViewField->setCurrentItem(form->ListViewField->findItems(item, Qt::MatchExactly, 0).first());
    form->ListViewFieldDblClick();
    EXPECT_EQ(Editor(), std::string("[") + text + "]") << item;
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), text) << item;
  }
  // Nothing selected: nothing happens.
  form->ListViewField->clearSelection();
  form->TntRichEditEditor->clear();
  form->ListViewFieldDblClick();
  EXPECT_EQ(Editor(), "");
}

// A key press in FontSize inserts a tag built from the text before the key ("12"), and the key
// still reaches the field ("123"). Neither "0" nor an empty size inserts a tag, whether by arrow
// key or by double click.
TEST_F(ReportsTest, FontSizeKeysInsertTheTagWithTheTextBeforeTheKey) {
  WriteFile(Template("mine"), "");
  Open();
  OpenReport("mine");
  form->TntRichEditEditor->clear();
  form->FontSize->setText("12");
  QKeyEvent key(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, "3");
  QApplication::sendEvent(form->FontSize, &key);
  EXPECT_EQ(Editor(), "<font size=\"12\"></font>");
  EXPECT_EQ(form->FontSize->text(), "123");
  form->TntRichEditEditor->clear();
  QKeyEvent arrow(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  for (const char* text : {"0", ""}) {
    form->FontSize->setText(text);
    QApplication::sendEvent(form->FontSize, &arrow);
    form->FontSizeDblClick();
  }
  EXPECT_EQ(Editor(), "");
  form->BoldButtonClick();
  form->ItalicButtonClick();
  form->UnderlineButtonClick();
  // Each style button inserts an empty pair of tags at the caret, one after another.
  EXPECT_EQ(Editor(), "<b></b><i></i><u></u>");
}

// Double-clicking the "Printer" category opens the chooser instead of inserting text. The snippet
// lists the ticked fields in row order, whatever order they were ticked in. With no ticks, the
// table is empty.
TEST_F(ReportsTest, FieldChooserBuildsTheTableOfTheTickedRowsInRowOrder) {
  WriteFile(Template("mine"), "");
  Open();
  OpenReport("mine");
  form->ListViewField->setCurrentItem(form->ListViewField->findItems("Printer", Qt::MatchExactly, 0).first());
  form->ListViewFieldDblClick();
  TFormReportFields* chooser = form->FormReportFields();
  ASSERT_TRUE(chooser->isVisible());
  EXPECT_EQ(chooser->CurrentCategory, "Printer");
  const int rows = chooser->ListViewField->count();
  ASSERT_GE(rows, 2);
  EXPECT_EQ(chooser->ListViewField->item(rows - 1)->text(), "WorkOffline");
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
    // Reloading the category clears the ticks from the case before, since each case expects only
    // its own fields.
    chooser->LoadCategoryFields("Printer");
    for (int row : c.ticks) chooser->ListViewField->item(row)->setCheckState(Qt::Checked);
    form->TntRichEditEditor->clear();
    chooser->show();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(chooser, &enter);
    EXPECT_EQ(Editor(), c.snippet);
    EXPECT_FALSE(chooser->isVisible());
  }
  // Cancel inserts nothing; a second category replaces the rows and their ticks.
  chooser->LoadCategoryFields("Installed Software");
  chooser->ListViewField->item(0)->setCheckState(Qt::Checked);
  // The table name drops the space, so "Installed Packs" becomes "InstalledPacks". The new
  // category's three rows start with no ticks.
  chooser->LoadCategoryFields("Installed Packs");
  EXPECT_EQ(chooser->ListViewField->count(), 3);
  EXPECT_EQ(chooser->BuildSnippet(), "<core.table name=\"InstalledPacks\"></core.table>");
  form->TntRichEditEditor->clear();
  chooser->TntButtonCancel->click();
  EXPECT_EQ(Editor(), "");
}

// The output starts with the "%PDF" signature and holds at least one page object.
TEST_F(ReportsTest, TheShownPagePrintsToAPdfWithPages) {
  WriteFile(Template("mine"), "<h1>Printed heading</h1>\r\n");
  Open();
  OpenReport("mine");
  const std::string pdf = dir / "out.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  form->PrintReportTo(&printer);
  const std::string bytes = ReadFile(pdf);
  EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
  EXPECT_NE(bytes.find("/Type /Page"), std::string::npos);
}

// The Save As dialog is found by its object name. The file written is byte for byte the report's
// page file.
TEST_F(ReportsTest, SaveAsWritesThePageBytesAndPreviewOpensWithoutBlocking) {
  WriteFile(Template("mine"), "<p>saved</p>\r\n");
  Open();
  OpenReport("mine");
  form->ToolButtonSaveAs->click();
  auto* dialog = form->findChild<QFileDialog*>("SaveReportAsDialog");
  ASSERT_NE(dialog, nullptr);
  const std::string target = dir / "copy.html";
  dialog->selectFile(QString::fromStdString(target));
  static_cast<QDialog*>(dialog)->accept();  // QFileDialog narrows accept() to protected
  EXPECT_EQ(ReadFile(target), ReadFile(Page("mine")));
  EXPECT_TRUE(boxes.empty());

  // The click returns with the preview already visible, so the preview does not block.
  form->ToolButtonPrintPreview->click();
  auto* preview = form->findChild<QPrintPreviewDialog*>("PrintPreviewDialog");
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->isVisible());
  preview->reject();
}

}  // namespace
}  // namespace tallyvane::reports

// The offscreen platform is set before QApplication is built, so no display is needed. Google Test
// reads its own flags from argv before Qt sees the arguments.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
