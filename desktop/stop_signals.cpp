/*
 * Turns TERM, INT and HUP into stopRequested. Each handler writes the signal's number as one byte
 * to a process-wide non-blocking pipe, and a QSocketNotifier on the read end calls Drain in the
 * event loop. Only the first object installs anything.
 */
#include "desktop/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>
#include <cerrno>

namespace tallyvane::desktop {

namespace {

constexpr std::array<int, 3> StopSignals{SIGTERM, SIGINT, SIGHUP};
// One pipe for the process: a signal handler can reach nothing else.
int pipeEnds[2] = {-1, -1};
struct sigaction previous[3];

void OnStopSignal(int signal) {
  // write may change errno, and the interrupted code must find it unchanged.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  // A full pipe already holds a stop request: dropping this one loses nothing.
  [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
  errno = saved;
}

}  // namespace

TStopSignals::TStopSignals(QObject* parent) : QObject(parent) {
  // A second object finds the pipe already open and stays uninstalled, with a null notifier.
  if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TStopSignals::Drain);
  for (std::size_t i = 0; i < StopSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(StopSignals[i], &action, &previous[i]);
  }
}

TStopSignals::~TStopSignals() {
  if (notifier_ == nullptr) return;
  // The old handlers come back before the pipe closes, so no handler writes to a closed
  // descriptor.
  for (std::size_t i = 0; i < StopSignals.size(); ++i) ::sigaction(StopSignals[i], &previous[i], nullptr);
  delete notifier_;
  notifier_ = nullptr;
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  pipeEnds[0] = pipeEnds[1] = -1;
}

void TStopSignals::Drain() {
  unsigned char number = 0;
  int last = 0;
  while (::read(pipeEnds[0], &number, 1) == 1) last = number;
  if (last != 0) emit stopRequested(last);
}

}  // namespace tallyvane::desktop
