// TERM, INT and HUP (a logout, `kill`, Ctrl+C in a terminal) end the desktop program the
// way its Close command does: they quit the message loop, so the window's closing steps
// run (settings saved, "Application stops.", the service program started again when
// asked). The signal handler only writes a byte to a pipe; the message loop reads it.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace tallyvane::desktop {

class TStopSignals : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers; the previous ones come back when this object goes.
  explicit TStopSignals(QObject* parent = nullptr);
  ~TStopSignals() override;
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // True when the handlers are in place (a pipe could be made).
  bool Installed() const { return notifier_ != nullptr; }

 signals:
  void stopRequested(int signal);

 private:
  void Drain();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tallyvane::desktop
