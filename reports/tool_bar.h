// The tool-bar buttons of the report window and its preview: text buttons with a hint.
#pragma once

#include <QString>
#include <QToolBar>
#include <QToolButton>

namespace tallyvane::reports {

// A text button named `name` (its objectName) at the end of `bar`, with `hint` as its
// tool tip.
inline QToolButton* AddButton(QToolBar* bar, const char* name, const QString& text, const QString& hint) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  bar->addWidget(button);
  return button;
}

}  // namespace tallyvane::reports
