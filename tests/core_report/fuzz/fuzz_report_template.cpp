// libFuzzer entry: scanner and renderer on arbitrary template text.
#include <cstddef>
#include <cstdint>

#include "../fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool prepared = [] {
    tallyvane::fuzzing::PrepareFuzzInventory();
    return true;
  }();
  (void)prepared;
  tallyvane::fuzzing::FuzzOneTemplate(data, size);
  return 0;
}
