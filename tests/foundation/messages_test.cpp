#include "foundation/messages.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

namespace tallyvane {
namespace {

TEST(Messages, NumberedTextsHaveOneBlankEachSideOfTheColon) {
  const char* texts[] = {
      ErrAlreadyStarted, ErrHelpFileNotFound, ErrLogFileInvalid, ErrInitFileNotFound,
      ErrInitFolderNotFound, ErrLogFolderNotFound, ErrReportFolderNotFound,
      ErrDefaultTemplatesNotCreated, ErrReportNotSaved, ErrTemplateNotSaved,
      ErrWinsockNoResponse, ErrWinsockNotInitialised, ErrNetworkDown, ErrNetworkInProgress,
      ErrNetworkConnectionFail, ErrDayDocumentCorrupted, ErrDayDocumentNotCreated,
      ErrDayDocumentNotSaved, ErrResultsNotFreed, ErrReportPreview, ErrReportPrint,
      ErrReportSaveAs, ErrReportShow, ErrReportOpen, ErrTcpServerStart, ErrTcpServerStop,
      ErrTcpServerSend};
  const std::regex shape("ERR[0-9]{5} : [^ ].*[.]");
  for (const char* text : texts) EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST(Messages, ExactTextsPeopleSearchFor) {
  EXPECT_STREQ(ErrLogFolderNotFound, "ERR00205 : System log directory not found.");
  EXPECT_STREQ(ErrReportNotSaved, "ERR00209 : Cannot save report.");
  EXPECT_STREQ(ErrReportSaveAs, "ERR01303 : Cannot save report.");
  EXPECT_STREQ(MsgRefreshAndSave, "Refresh and save TalVan data.");
  EXPECT_EQ(UnhandledErrorText,
            std::string("ERROR : Please send this error message to ") + SupportEmailAddress +
                " for trouble solving.");
}

TEST(Messages, ConfirmDeleteKeepsItsTrailingBlank) {
  EXPECT_EQ(std::string(MsgConfirmDeleteReport) + "General",
            "Do you confirm to delete this file General");
}

TEST(Messages, FormattingHelpers) {
  EXPECT_EQ(FormatMessage(MsgFieldEmpty, "Port"), "Port field is empty.");
  EXPECT_EQ(FormatMessage(MsgInvalidInteger, "House keep day"), "House keep day is invalid integer or empty.");
  EXPECT_EQ(WithDescription(ErrResultsNotFreed, "boom"), "ERR01201 : Cannot free results resources. : boom");
}

TEST(Messages, DescriptionOfACaughtFailure) {
  EXPECT_EQ(DescriptionOf(std::make_exception_ptr(std::runtime_error("disk full"))), "disk full");
  EXPECT_EQ(DescriptionOf(std::make_exception_ptr(std::out_of_range("no row 4"))), "no row 4");
  EXPECT_EQ(DescriptionOf(std::make_exception_ptr(42)), "unknown error");
}

TEST(Messages, LogLevels) {
  EXPECT_EQ(LogLevelDebug, 1);
  EXPECT_EQ(LogLevelInfo, 2);
  EXPECT_EQ(LogLevelWarning, 4);
  EXPECT_EQ(LogLevelError, 5);
}

}  // namespace
}  // namespace tallyvane
