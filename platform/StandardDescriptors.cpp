/**
 * @file StandardDescriptors.cpp
 * @brief /dev/null on closed standard descriptors, and the record of which were closed.
 */
#include "platform/StandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kNumStandardDescriptors = 3;
/// Bit d set: descriptor d was closed at start.
int closedAtStart = 0;

}  // namespace

StandardDescriptors::~StandardDescriptors() = default;

bool StandardDescriptors::OpenClosedOnNullDevice() {
  bool allOpen = true;
  for (int descriptor = 0; descriptor < kNumStandardDescriptors; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    closedAtStart |= 1 << descriptor;
    // open() returns the lowest free number, which is `descriptor`: the lower ones are open now.
    const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) {
      allOpen = false;
    } else if (opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
  return allOpen;
}

bool StandardDescriptors::WasClosed(int descriptor) {
  return descriptor >= 0 && descriptor < kNumStandardDescriptors && (closedAtStart & (1 << descriptor)) != 0;
}
