// A local user who may write a folder and watches it: each new entry whose name a test
// picks is replaced, as soon as inotify tells of it, by a hard link to a file elsewhere
// (unlink, then link under the same name). For the tests of a writer that must neither
// write into such a file nor put it in the place of its own.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tallyvane::test_support {

class TNameSwapper {
 public:
  // Watches `folder`; `limit` swaps at most (0: every picked entry).
  TNameSwapper(std::string folder, std::function<bool(const std::string& name)> picks, std::string outside,
               int limit = 0)
      : folder_(std::move(folder)), picks_(std::move(picks)), outside_(std::move(outside)), limit_(limit) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
      failure_ = std::string("inotify_init1: ") + std::strerror(errno);
      return;
    }
    if (::inotify_add_watch(fd_, folder_.c_str(), IN_CREATE) < 0) {
      failure_ = "inotify_add_watch " + folder_ + ": " + std::strerror(errno);
      return;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~TNameSwapper() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  TNameSwapper(const TNameSwapper&) = delete;
  TNameSwapper& operator=(const TNameSwapper&) = delete;

  // "" while watching, otherwise why not.
  const std::string& Failure() const { return failure_; }
  int Swaps() const { return swaps_.load(); }
  // The names replaced so far.
  std::vector<std::string> Swapped() const {
    std::lock_guard<std::mutex> guard(lock_);
    return swapped_;
  }

 private:
  void Run() {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        const std::string name = event->name;
        if (!picks_(name) || (limit_ > 0 && swaps_.load() >= limit_)) continue;
        const std::string path = folder_ + "/" + name;
        // Too late when the writer has already renamed it away: nothing to take then.
        if (::unlink(path.c_str()) != 0) continue;
        if (::link(outside_.c_str(), path.c_str()) != 0) continue;
        {
          std::lock_guard<std::mutex> guard(lock_);
          swapped_.push_back(name);
        }
        ++swaps_;
      }
    }
  }

  std::string folder_;
  std::function<bool(const std::string&)> picks_;
  std::string outside_;
  int limit_ = 0;
  int fd_ = -1;
  std::string failure_;
  std::atomic<bool> stop_{false};
  std::atomic<int> swaps_{0};
  mutable std::mutex lock_;
  std::vector<std::string> swapped_;
  std::thread thread_;
};

}  // namespace tallyvane::test_support
