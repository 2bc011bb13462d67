/*
 * Builds the borderless, always-on-top splash window: a fixed 473 x 337 white area covered by one
 * label with the resource picture, centred on the primary screen's available area.
 */
#include "desktop/splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

#include "desktop/form_menu.h"

namespace tallyvane::desktop {

TSplash98Form::TSplash98Form(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  LoadDesktopPictures();
  setObjectName("Splash98Form");
  setFixedSize(ClientWidth, ClientHeight);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  setPalette(colours);

  auto* picture = new QLabel(this);
  picture->setObjectName("Image");
  // Every label of the program is plain text, this one too, though it shows a picture.
  picture->setTextFormat(Qt::PlainText);
  picture->setGeometry(0, 0, ClientWidth, ClientHeight);
  picture->setPixmap(QPixmap(":/desktop/splash.png"));

  // Without a primary screen, the window keeps its default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // For example, an area of 1920 x 1040 at (0, 0) has centre (959, 519), and the window's rect
    // has centre (236, 168), so the window moves to (723, 351).
    move(area.center() - rect().center());
  }
}

}  // namespace tallyvane::desktop
