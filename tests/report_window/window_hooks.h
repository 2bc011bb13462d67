// The user hooks a report-window test runs with.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/user_hooks.h"

namespace tallyvane::test_support {

// Message boxes go into `boxes` instead of being shown. As the desktop program posts: a
// failure met on one of the window's threads (a template read or write) reaches the box
// hook on this one, in order.
inline void RecordBoxesOnTheWindowsThread(std::vector<std::pair<MessageBoxKind, std::string>>& boxes) {
  Hooks() = UserHooks{};
  Hooks().ShowMessageBox = [&boxes](MessageBoxKind kind, const std::string& text) { boxes.emplace_back(kind, text); };
  Hooks().PostToMainThread = [](std::function<void()> call) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
  };
}

}  // namespace tallyvane::test_support
