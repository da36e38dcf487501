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
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
    owner->BeforeStandardOutput();
    return target->sputc(traits_type::to_char_type(character));
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    owner->BeforeStandardOutput();
    return target->sputn(text, count);
  }
  int sync() override { return target->pubsync(); }

 private:
  ProgressLine* owner;     ///< told before every write
  std::streambuf* target;  ///< standard output's own buffer
};

ProgressLine::ProgressLine(bool enabled, bool immediate, int32_t numRounds)
    : enabled(enabled), immediate(immediate), numRounds(numRounds) {}

ProgressLine::~ProgressLine() { End(); }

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
  Clear();
  quietSince = Clock::now();
}

void ProgressLine::Clear() {
  if (!shown) return;
  std::cerr << "\r\033[K" << std::flush;
  shown = false;
}

void ProgressLine::Notice(const ProgressNotice& notice) {
  if (!enabled) return;
  const Clock::time_point now = Clock::now();
  const auto seconds = [](Clock::duration duration) { return std::chrono::duration<double>(duration).count(); };
  if (!immediate && seconds(now - quietSince) < kQuietSecondsBeforeShowing) return;
  if (shown && seconds(now - lastDraw) < kMinSecondsBetweenDraws) return;
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds(now - start));
  std::cerr << "\r\033[Kround " << notice.round << " of " << numRounds << ": pass " << notice.iteration << ", error "
            << notice.error << ", " << elapsed << " s elapsed" << std::flush;
  shown = true;
  lastDraw = now;
}
