/**
 * @file TerminationSignals.cpp
 * @brief The signal handler: first SIGINT/SIGTERM sets the stop flag, anything more ends the process.
 */
#include "platform/TerminationSignals.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "platform/TemporaryFileRegistry.h"

namespace {

/// Exit status of a process ended by signal s, as shells report it: kSignalExitBase + s.
constexpr int kSignalExitBase = 128;

static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is written from a signal handler");
/// 0, or the number of the first SIGINT/SIGTERM received.
std::atomic<int> stopSignal{0};

void RemoveTemporaryFilesAtExit() { TemporaryFileRegistry::RemoveAllFiles(); }

void HandleTerminationSignal(int signalNumber) {
  if (signalNumber != SIGHUP) {
    int expected = 0;
    if (stopSignal.compare_exchange_strong(expected, signalNumber)) return;  // first: stop at a safe point
  }
  TemporaryFileRegistry::RemoveAllFiles();
  // End the way the signal itself would: default action, unblocked, raised again.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signalNumber);
  _exit(kSignalExitBase + signalNumber);  // only if the default action did not end the process
}

}  // namespace

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::Install() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);

  struct sigaction handle {};
  handle.sa_handler = HandleTerminationSignal;
  handle.sa_flags = 0;  // no SA_RESTART: a wait for input ends with EINTR (see the header)
  sigemptyset(&handle.sa_mask);
  const int handled[] = {SIGHUP, SIGINT, SIGTERM};
  for (int signalNumber : handled) sigaddset(&handle.sa_mask, signalNumber);
  for (int signalNumber : handled) sigaction(signalNumber, &handle, nullptr);
  static bool exitHookRegistered = false;
  if (!exitHookRegistered) exitHookRegistered = std::atexit(RemoveTemporaryFilesAtExit) == 0;
}

const std::atomic<int>* TerminationSignals::StopFlag() { return &stopSignal; }

int TerminationSignals::StopSignal() { return stopSignal.load(std::memory_order_relaxed); }

int TerminationSignals::ExitStatusForStop() { return kSignalExitBase + StopSignal(); }
