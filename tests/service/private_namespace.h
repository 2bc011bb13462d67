// Private mount and network namespaces for whole-program tests that need a small file
// system (a full disk) or the program's default port without touching the machine. Each
// function works on the calling thread, whose namespaces the programs it starts inherit,
// and returns "" on success or why the machine does not allow it (the test then skips).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tallyvane::test_support {

// A mount namespace of this thread's own, its mounts private; as root directly, otherwise
// inside a user namespace (which the kernel allows only to a single-threaded process).
std::string EnterPrivateMounts();

// A network namespace with nothing but its loopback, up. Enters the mount namespace first.
std::string EnterPrivateNetwork();

// A tmpfs of `bytes` on `folder`, unmounted when the object goes. Needs EnterPrivateMounts.
class TSmallFileSystem {
 public:
  TSmallFileSystem(std::filesystem::path folder, std::size_t bytes);
  ~TSmallFileSystem();
  TSmallFileSystem(const TSmallFileSystem&) = delete;
  TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

  // "" when mounted, otherwise why not.
  const std::string& Failure() const { return failure_; }
  // Writes a filler file until the file system is full; its size.
  std::size_t Fill(const std::string& name = "filler");
  // Shortens the filler so that `pages` pages of the file system are free again.
  void Free(std::size_t pages, const std::string& name = "filler");
  void RemoveFiller(const std::string& name = "filler");

 private:
  std::filesystem::path folder_;
  std::string failure_;
  bool mounted_ = false;
};

}  // namespace tallyvane::test_support
