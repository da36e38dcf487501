/**
 * @file TemporaryFileRegistry.cpp
 * @brief Fixed slots of (directory descriptor, name), claimed and published atomically.
 */
#include "platform/TemporaryFileRegistry.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

/// Slot states: free, being filled by Add, published (visible to RemoveAllFiles).
constexpr int kFree = 0;
constexpr int kFilling = 1;
constexpr int kPublished = 2;

struct Slot {
  std::atomic<int> state{kFree};                              ///< kFree, kFilling or kPublished
  int directoryDescriptor = -1;                               ///< directory holding the file
  char name[TemporaryFileRegistry::kMaxNameBytes + 1] = {};   ///< NUL-terminated, no slash
};

static_assert(std::atomic<int>::is_always_lock_free, "slots are read from signal handlers");

Slot slots[TemporaryFileRegistry::kNumSlots];

}  // namespace

TemporaryFileRegistry::~TemporaryFileRegistry() = default;

int TemporaryFileRegistry::Add(int directoryDescriptor, const char* name) {
  const size_t length = std::strlen(name);
  if (length > static_cast<size_t>(kMaxNameBytes)) return -1;
  for (int index = 0; index < kNumSlots; ++index) {
    int expected = kFree;
    if (!slots[index].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    slots[index].directoryDescriptor = directoryDescriptor;
    std::memcpy(slots[index].name, name, length + 1);
    slots[index].state.store(kPublished, std::memory_order_release);
    return index;
  }
  return -1;
}

void TemporaryFileRegistry::Forget(int slot) {
  if (slot < 0 || slot >= kNumSlots) return;
  slots[slot].state.store(kFree, std::memory_order_release);
}

void TemporaryFileRegistry::RemoveAllFiles() {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kPublished) unlinkat(slot.directoryDescriptor, slot.name, 0);
  }
}
