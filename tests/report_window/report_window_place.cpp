// Opens the report window on whatever screen the platform gives (for the tests: an
// offscreen screen of a chosen size, at a chosen scale) and prints where it lies:
//   report_window_place TEMPLATE_FOLDER [-platform ...]
// prints "area X Y W H", "frame X Y W H" and "editor X Y W H" (the template editor with
// its scroll bars, on the Editor page), each in the screen's coordinates.
#include <QApplication>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/base/globals.h"
#include "reports/form_reports.h"
#include "reports/window_place.h"

namespace {

void Print(const char* what, const QRect& rect) {
  std::printf("%s %d %d %d %d\n", what, rect.x(), rect.y(), rect.width(), rect.height());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TEMPLATE_FOLDER [-platform ...]\n", argv[0]);
    return 2;
  }
  tallyvane::SharedSettings.SetAppPath(argv[1]);
  tallyvane::Paths.TemplateDir = std::string(argv[1]) + "/";
  tallyvane::reports::TFormReports form;
  form.show();
  auto* pages = form.findChild<QTabWidget*>("TntPageControlReports");
  auto* editor = form.findChild<QTextEdit*>("TntRichEditEditor");
  if (pages == nullptr || editor == nullptr) return 1;
  pages->setCurrentIndex(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(form.isVisible() && editor->isVisible()) && std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  if (!editor->isVisible()) return 1;
  Print("area", tallyvane::reports::AvailableArea(form));
  Print("frame", form.frameGeometry());
  Print("editor", QRect(editor->mapToGlobal(QPoint(0, 0)), editor->size()));
  return 0;
}
