// The start-up window: one picture, no border, centred, shown only during start-up.
#pragma once

#include <QWidget>

namespace tallyvane::desktop {

class TSplash98Form : public QWidget {
 public:
  static constexpr int ClientWidth = 473;
  static constexpr int ClientHeight = 337;

  explicit TSplash98Form(QWidget* parent = nullptr);
};

}  // namespace tallyvane::desktop
