// Prints a report page file to a PDF through the report window's own print path (the
// browser engine's printing, as Print and the PDF printer of the print dialog use it), for
// scripts/report-screenshots. Not a test: the print dialog is the user's way there, and
// driving it by keys is less reliable than calling the same path directly.
//   print_report_page REPORT_FOLDER REPORT_NAME OUT.pdf
// Shows REPORT_FOLDER/REPORT_NAME.html as the window shows it, then prints it.
#include <QApplication>
#include <QPrinter>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>
#include <string>

#include "core/base/globals.h"
#include "reports/form_reports.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s REPORT_FOLDER REPORT_NAME OUT.pdf\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  tallyvane::Paths.TemplateDir = std::string(argv[1]) + "/";
  tallyvane::reports::TFormReports form;
  form.show();
  auto* view = form.findChild<QWebEngineView*>("WebBrowserReport");
  bool loaded = false;
  QObject::connect(view, &QWebEngineView::loadFinished, &application, [&](bool ok) {
    loaded = ok;
    application.quit();
  });
  // A page that never finishes loading is a failure, not a wait without an end.
  QTimer::singleShot(60000, &application, [&] { application.quit(); });
  form.ShowReport(argv[2]);
  application.exec();
  if (!loaded) {
    std::fprintf(stderr, "the page %s did not load\n", argv[2]);
    return 1;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromLocal8Bit(argv[3]));
  if (!form.PrintReportTo(&printer)) {
    std::fprintf(stderr, "printing %s failed\n", argv[2]);
    return 1;
  }
  return 0;
}
