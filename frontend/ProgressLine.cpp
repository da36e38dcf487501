/**
 * @file ProgressLine.cpp
 * @brief Drawing, erasing and the standard output hook of the status line.
 */
#include "frontend/ProgressLine.h"

#include <cstdio>
#include <iostream>
#include <string>

/// Forwards everything to standard output's own buffer, telling the status line first.
class ProgressLine::ClearingStreamBuffer : public std::streambuf {
 public:
  ClearingStreamBuffer(ProgressLine* owner, std::streambuf* target) : owner(owner), target(target) {}

 protected:
  // Handles a single character, or a request that carries none. The end-of-file value means there
  // is nothing to write, so it reports success without taking the lock or erasing the line.
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
    // Held until the character has reached the target, so Notice cannot draw between the erasing
    // and the write.
    const std::lock_guard<std::mutex> lock(owner->mutex);
    owner->BeforeStandardOutput();
    owner->outputMidLine = traits_type::to_char_type(character) != '\n';
    return target->sputc(traits_type::to_char_type(character));
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    const std::lock_guard<std::mutex> lock(owner->mutex);
    owner->BeforeStandardOutput();
    // An empty write has no last character to look at, so the flag keeps its value from the write
    // before.
    if (count > 0) owner->outputMidLine = text[count - 1] != '\n';
    return target->sputn(text, count);
  }
  // A flush adds no text, so it passes straight through and leaves the status line standing.
  int sync() override { return target->pubsync(); }

 private:
  ProgressLine* owner;     ///< told before every write
  std::streambuf* target;  ///< standard output's own buffer
};

ProgressLine::ProgressLine(bool enabled, bool immediate, int32_t numRounds)
    : enabled(enabled), immediate(immediate), numRounds(numRounds) {}

ProgressLine::ProgressLine(bool enabled, bool immediate, int32_t numRounds, int32_t firstK, int32_t lastK)
    : enabled(enabled), immediate(immediate), numRounds(numRounds), firstK(firstK), lastK(lastK) {}

// Defined here, where ClearingStreamBuffer is complete, because destroying the unique_ptr needs
// the whole type. End must run first: it puts std::cout's own buffer back before the hook is
// destroyed.
ProgressLine::~ProgressLine() { End(); }

// A null originalStandardOutput means not hooked, which covers a disabled line, a missing Begin
// and a second call, so End may be repeated.
void ProgressLine::End() {
  Clear();
  if (originalStandardOutput == nullptr) return;
  // rdbuf() clears the stream state; a failed write must stay visible to the caller's check.
  const std::ios_base::iostate state = std::cout.rdstate();
  std::cout.rdbuf(originalStandardOutput);
  std::cout.setstate(state);
  originalStandardOutput = nullptr;
}

void ProgressLine::Begin() {
  if (!enabled) return;
  start = quietSince = lastDraw = Clock::now();
  originalStandardOutput = std::cout.rdbuf();
  standardOutputHook = std::make_unique<ClearingStreamBuffer>(this, originalStandardOutput);
  std::cout.rdbuf(standardOutputHook.get());
}

void ProgressLine::BeforeStandardOutput() {
  ClearLocked();
  quietSince = Clock::now();
}

void ProgressLine::Clear() {
  const std::lock_guard<std::mutex> lock(mutex);
  ClearLocked();
}

// Kept apart from Clear because the stream hook already holds the non-recursive mutex when it gets
// here; locking again would deadlock.
void ProgressLine::ClearLocked() {
  if (!shown) return;
  std::cerr << "\r\033[K" << std::flush;
  shown = false;
}

std::string ProgressLine::Format(const ProgressNotice& notice, double elapsed) const {
  std::string text;
  // Both the sweep and the notice must supply a k; a negative value on either side drops the
  // prefix.
  if (firstK >= 0 && notice.numFactors >= 0) {
    text += "k=" + std::to_string(notice.numFactors) + " of " + std::to_string(firstK) + ".." + std::to_string(lastK) + ": ";
  }
  if (notice.round >= 0) text += "round " + std::to_string(notice.round) + " of " + std::to_string(numRounds) + ": ";
  switch (notice.stage) {
    case ProgressNotice::Stage::kPass: text += "pass "; break;
    case ProgressNotice::Stage::kStartPass: text += "start pass "; break;
    case ProgressNotice::Stage::kSearchAttempt: text += "search attempt "; break;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", elapsed);
  return text + std::to_string(notice.iteration) + ", error " + std::to_string(notice.error) + ", " + seconds + " s elapsed";
}

void ProgressLine::Notice(const ProgressNotice& notice) {
  if (!enabled) return;
  // Trying instead of waiting keeps a computing thread from stalling on terminal output.
  // outputMidLine is read only once the lock is owned.
  const std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  if (!lock.owns_lock() || outputMidLine) return;
  const Clock::time_point now = Clock::now();
  const auto seconds = [](Clock::duration duration) { return std::chrono::duration<double>(duration).count(); };
  // Without `immediate`, a notice 0.6 s after the last output is dropped and one at 1.2 s is
  // drawn.
  if (!immediate && seconds(now - quietSince) < kQuietSecondsBeforeShowing) return;
  // The spacing applies only to a line still on screen; after an erase the next permitted notice
  // draws at once.
  if (shown && seconds(now - lastDraw) < kMinSecondsBetweenDraws) return;
  std::cerr << "\r\033[K" << Format(notice, seconds(now - start)) << std::flush;
  shown = true;
  lastDraw = now;
}
