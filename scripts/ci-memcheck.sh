#!/usr/bin/env bash
# Runs the factorization programs end to end under valgrind memcheck on a few small inputs,
# successful runs and user errors alike, and fails on any invalid read or write, use of an
# uninitialised value, bad free, or definite or indirect leak. The programs are the ones the
# normal build made (default: build/bin), so what ships is what is checked. The programs are checked
# side by side, one background job each (valgrind runs a program's threads one at a time), and
# their reports are printed in order once all have ended.
#
# Usage: scripts/ci-memcheck.sh [build directory, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
binaryDirectory="${1:-build}/bin"
programs=(packed-factorizer packed-factorizer-serial level-factorizer level-factorizer-serial)
valgrindErrorStatus=99

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '6 5 3\n0 1 2 2 0\n2 2 1 0 0\n0 1 2 2 0\n1 1 1 1 1\n2 0 0 1 2\n0 0 0 0 0\n' >"$work/levels.txt"
printf '4 3 2\n1 0 1\n0 1 1\n1 1 1\n0 0 0\n' >"$work/boolean.txt"
printf '2 2 3\n0 1\n3 1\n' >"$work/bad-value.txt"
printf '2 2 3\n0 1\n' >"$work/truncated.txt"

numFailures=0
numRuns=0
out=""
program=""
# Names and checksums of the files in the current output directory: a failed run must leave them
# as they were (no new, half-written or temporary file).
outputSnapshot() {
  [ -n "$out" ] || return 0
  (cd "$out" && find . -type f -print0 | sort -z | xargs -0 -r md5sum)
}
# check EXPECTED-STATUS PROGRAM ARGUMENTS...: EXPECTED-STATUS is 0 or "fail" (any status but 0).
check() {
  local expected=$1 program=$2
  shift 2
  local log="$work/memcheck-$program-$numRuns.log" stdout="$work/stdout-$program" stderr="$work/stderr-$program"
  numRuns=$((numRuns + 1))
  local status=0
  local filesBefore
  filesBefore=$(outputSnapshot)
  OMP_NUM_THREADS=2 timeout 300 valgrind --quiet --error-exitcode=$valgrindErrorStatus --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect --track-fds=no \
    --log-file="$log" "$binaryDirectory/$program" "$@" >"$stdout" 2>"$stderr" || status=$?
  local verdict=ok
  if [ "$status" -eq $valgrindErrorStatus ]; then
    verdict="memcheck errors"
  elif [ "$status" -eq 124 ]; then
    verdict="still running after 300 s"
  elif [ "$status" -gt 128 ]; then
    verdict="killed by signal $((status - 128))"
  elif [ "$expected" = 0 ] && [ "$status" -ne 0 ]; then
    verdict="exit status $status, expected 0"
  elif [ "$expected" = fail ] && [ "$status" -eq 0 ]; then
    verdict="exit status 0, expected a failure"
  elif [ "$expected" = fail ] && [ ! -s "$stderr" ]; then
    verdict="failed without a message on standard error"
  elif [ "$expected" = fail ] && [ "$(outputSnapshot)" != "$filesBefore" ]; then
    verdict="failed but created, changed or left behind a file in the output directory"
  fi
  local shownArguments="$*"
  shownArguments=${shownArguments//$work\//}
  if [ "$verdict" = ok ]; then
    echo "ok   $program $shownArguments (exit $status)"
  else
    echo "FAIL $program $shownArguments: $verdict" >&2
    cat "$stderr" "$log" >&2 || true
    numFailures=$((numFailures + 1))
  fi
}

# checkProgram PROGRAM: every run of one program, in a background job of its own; its counts go to
# counts-PROGRAM for the summary.
checkProgram() {
  program=$1 numRuns=0 numFailures=0
  out="$work/out-$program"
  mkdir -p "$out"
  local usage="$out/usage.txt" basis="$out/basis.txt"
  # Every run names both result files, so each failure has exactly the one cause it is meant to.
  check 0 "$program" -s "$work/levels.txt" -k 3 -D "$usage" -b "$basis"
  check 0 "$program" -s "$work/boolean.txt" -k 0 -D "$usage" -b "$basis"
  check fail "$program" -s "$work/missing.txt" -k 2 -D "$usage" -b "$basis"
  check fail "$program" -s "$work/bad-value.txt" -k 1 -D "$usage" -b "$basis"
  check fail "$program" -s "$work/truncated.txt" -k 1 -D "$usage" -b "$basis"
  check fail "$program" -s "$work/levels.txt" -k 7 -D "$usage" -b "$basis"
  check fail "$program" -s "$work/levels.txt" -k 2 -D "$work/no-such-directory/usage.txt" -b "$basis"
  check fail "$program" -s "$work/levels.txt" -k 2 -D "$usage" -b "$out"
  check fail "$program" -s "$work/levels.txt" -D "$usage" -b "$basis"
  check fail "$program" -x -s "$work/levels.txt" -k 2 -D "$usage" -b "$basis"
  # Only the packed programs have the binary-usage option.
  if [[ "$program" == packed-factorizer* ]]; then
    check 0 "$program" -s "$work/levels.txt" -k 2 -e -D "$out/usage-e.txt" -b "$out/basis-e.txt"
  fi
  echo "$numRuns $numFailures" >"$work/counts-$program"
}

# A program the build does not define yet is skipped; one it defines must have been built.
definedTargets=$(ninja -C "${1:-build}" -t targets all)
checkedPrograms=()
for program in "${programs[@]}"; do
  if ! grep -q "^$program: phony" <<<"$definedTargets"; then
    echo "skip $program (not a target of this build)"
    continue
  fi
  if [ ! -x "$binaryDirectory/$program" ]; then
    echo "FAIL $binaryDirectory/$program was not built" >&2
    numFailures=$((numFailures + 1))
    continue
  fi
  checkProgram "$program" >"$work/report-$program" 2>&1 &
  checkedPrograms+=("$program")
done
wait
totalRuns=0
for program in "${checkedPrograms[@]}"; do
  cat "$work/report-$program"
  if [ -f "$work/counts-$program" ]; then
    read -r programRuns programFailures <"$work/counts-$program"
  else
    echo "FAIL the checks of $program ended early" >&2
    programRuns=0 programFailures=1
  fi
  totalRuns=$((totalRuns + programRuns))
  numFailures=$((numFailures + programFailures))
done

echo "memcheck: $totalRuns runs, $numFailures with faults"
[ "$numFailures" -eq 0 ]
