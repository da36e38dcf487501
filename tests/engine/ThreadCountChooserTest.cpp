/**
 * @file ThreadCountChooserTest.cpp
 * @brief The thread count precedence (caller, OMP_NUM_THREADS, free processors), the parsing of
 *        OMP_NUM_THREADS and the free-processor arithmetic.
 */
#include "platform/ThreadCountChooser.h"

#include "platform/AddressSpaceBudget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

/// Sets OMP_NUM_THREADS (or removes it for nullptr) for one scope and restores it afterwards.
class ScopedThreadVariable {
 public:
  explicit ScopedThreadVariable(const char* value) {
    const char* previous = std::getenv("OMP_NUM_THREADS");
    hadPrevious = previous != nullptr;
    if (hadPrevious) saved = previous;
    if (value == nullptr) {
      unsetenv("OMP_NUM_THREADS");
    } else {
      setenv("OMP_NUM_THREADS", value, 1);
    }
  }
  ~ScopedThreadVariable() {
    if (hadPrevious) {
      setenv("OMP_NUM_THREADS", saved.c_str(), 1);
    } else {
      unsetenv("OMP_NUM_THREADS");
    }
  }

 private:
  bool hadPrevious = false;
  std::string saved;
};

TEST(ThreadCountChooser, ParsesTheFirstEntryOfTheVariable) {
  const struct {
    const char* text;
    bool valid;
    int32_t count;
  } cases[] = {
      {"8", true, 8},   {" 3 ", true, 3}, {"4,2", true, 4}, {"99999999999", true, ThreadCountChooser::kMaxThreads},
      {"0", false, 0},  {"", false, 0},   {"-2", false, 0}, {"two", false, 0},
      {"3x", false, 0}, {",4", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t count = -1;
    EXPECT_EQ(ThreadCountChooser::ParseThreadCountVariable(c.text, &count), c.valid);
    if (c.valid) {
      EXPECT_EQ(count, c.count);
    }
  }
  int32_t count = -1;
  EXPECT_FALSE(ThreadCountChooser::ParseThreadCountVariable(nullptr, &count));
  EXPECT_EQ(count, -1);
}

TEST(ThreadCountChooser, FreeProcessorsAreTheUsableOnesMinusOtherRunnableThreads) {
  const struct {
    int32_t usable;
    std::vector<int32_t> samples;  // procs_running, this thread counted
    int32_t free;
  } cases[] = {
      {15, {1}, 15},                // only this thread runs
      {15, {8, 9, 8, 12}, 8},       // 7 busy others at the quietest sample
      {15, {30, 31}, 1},            // overloaded: still one thread
      {4, {}, 4},                   // no /proc: all usable processors
      {8, {0}, 8},                  // a count below one is read as idle
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ThreadCountChooser::FreeProcessorsFromSamples(c.usable, c.samples.data(), static_cast<int32_t>(c.samples.size())),
              c.free);
  }
}

TEST(ThreadCountChooser, TheCallerWinsThenTheVariableThenTheFreeProcessors) {
  const int32_t usable = ThreadCountChooser::CountUsableProcessors();
  ASSERT_GE(usable, 1);
  {
    ScopedThreadVariable variable("5");
    EXPECT_EQ(ThreadCountChooser::Choose(3), 3);
    EXPECT_EQ(ThreadCountChooser::Choose(0), 5);
  }
  {
    ScopedThreadVariable variable("none");
    const int32_t adaptive = ThreadCountChooser::Choose(0);
    EXPECT_GE(adaptive, 1);
    EXPECT_LE(adaptive, usable);
  }
  {
    ScopedThreadVariable variable(nullptr);
    EXPECT_LE(ThreadCountChooser::Choose(0), usable);
    EXPECT_EQ(ThreadCountChooser::Choose(ThreadCountChooser::kMaxThreads + 5), ThreadCountChooser::kMaxThreads);
  }
}

// The address-space cap: threads beyond the first take at most half the free space; at least
// one thread always; no limit (negative free space) leaves the count alone.
TEST(AddressSpaceBudget, CapsThreadsToHalfTheFreeSpace) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  struct Case {
    int32_t numThreads;
    int64_t freeBytes;
    int64_t reserveBytes;
    int32_t expected;
  } const cases[] = {
      {4, -1, 9 * kMiB, 4},       {4, 0, 9 * kMiB, 1},         {4, 17 * kMiB, 9 * kMiB, 1},
      {4, 18 * kMiB, 9 * kMiB, 2}, {4, 54 * kMiB, 9 * kMiB, 4}, {4, 1000 * kMiB, 9 * kMiB, 4},
      {1, 0, 9 * kMiB, 1},        {0, 1000 * kMiB, 9 * kMiB, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddressSpaceBudget::CapThreadsFor(c.numThreads, c.freeBytes, c.reserveBytes), c.expected)
        << c.numThreads << " threads, " << c.freeBytes << " bytes free";
  }
  EXPECT_EQ(AddressSpaceBudget::ArenaLimitFor(52000 * int64_t{1024}), 1);
  EXPECT_EQ(AddressSpaceBudget::ArenaLimitFor(int64_t{4} << 30), 16);
  EXPECT_GT(AddressSpaceBudget::ThreadReserveBytes(), AddressSpaceBudget::kThreadSlackBytes);
}

}  // namespace
