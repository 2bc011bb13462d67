// The About window: the program's picture, its rights notice and licence text.
#pragma once

#include <QDialog>
#include <QString>

class QWidget;

namespace tallyvane::desktop {

class TFormAbout;

// Shows the About window (created on first use, modeless and on top, so the caller
// returns at once). Returns the window.
TFormAbout* ShowAboutWindow(QWidget* owner);

inline constexpr const char* AboutCaption = "About...";
inline constexpr int AboutClientWidth = 484;
inline constexpr int AboutClientHeight = 401;
inline constexpr int AboutPictureHeight = 145;
inline constexpr int AboutMemoHeight = 211;
// The picture panel's colour, Delphi colour 11391731 (0x00ADD2F3): red 0xF3, green 0xD2,
// blue 0xAD.
inline constexpr int AboutPanelRed = 0xF3;
inline constexpr int AboutPanelGreen = 0xD2;
inline constexpr int AboutPanelBlue = 0xAD;

// The memo's text: the program with its version, the rights notice, then the licence.
QString AboutWindowText();

// Always on top, without border icons, centred on the screen. Its OK button and its
// closing only hide it; the next About command shows the same window.
class TFormAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* parent = nullptr);
  ~TFormAbout() override;

 public slots:
  void TntButtonOKClick();
};

// The single About window; null until the first About command.
extern TFormAbout* FormAbout;

}  // namespace tallyvane::desktop
