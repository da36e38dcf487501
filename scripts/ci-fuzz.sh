#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, replays
# every saved regression input and the seed corpus, then fuzzes each target for a bounded time.
# Fails on any crash, sanitizer report, disagreement with the target's checks, hang (-timeout) or
# memory blow-up (-rss_limit_mb). Crashing inputs are left in the build directory's artifacts/
# folder; copy each one into fuzz/regressions/ once the fault is fixed.
#
# Usage: scripts/ci-fuzz.sh [seconds per target, default 60] [build directory, default build-fuzz]
set -euo pipefail
cd "$(dirname "$0")/.."
secondsPerTarget=${1:-60}
buildDirectory=${2:-build-fuzz}

cmake -S . -B "$buildDirectory" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DFACTORIZER_BUILD_FUZZERS=ON \
  -DFACTORIZER_SANITIZE_ADDRESS=ON -DFACTORIZER_BUILD_TESTS=OFF -DFACTORIZER_BUILD_BENCHMARKS=OFF -DFACTORIZER_WERROR=ON
# Only the fuzz targets: the programs this configuration also defines are not run here.
cmake --build "$buildDirectory" --target data-file-fuzzer

export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
artifactDirectory="$PWD/$buildDirectory/artifacts"
mkdir -p "$artifactDirectory"

for target in data-file-fuzzer; do
  fuzzer="$buildDirectory/bin/$target"
  mapfile -t savedInputs < <(find fuzz/corpus fuzz/regressions -type f ! -name '*.md' | sort)
  echo "== $target: replaying ${#savedInputs[@]} saved inputs"
  "$fuzzer" -timeout=10 -rss_limit_mb=2048 "${savedInputs[@]}"

  # Fuzz into a scratch copy of the seed corpus so the repository's corpus stays small.
  workingCorpus=$(mktemp -d)
  cp fuzz/corpus/* "$workingCorpus/"
  echo "== $target: fuzzing for $secondsPerTarget s"
  status=0
  # -timeout catches a hanging input; the outer timeout, a fuzzer that stops making progress at all.
  timeout --signal=KILL $((secondsPerTarget + 120)) \
    "$fuzzer" -max_total_time="$secondsPerTarget" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$artifactDirectory/$target-" "$workingCorpus" 2>"$artifactDirectory/$target.log" || status=$?
  rm -rf "$workingCorpus"
  if [ "$status" -ne 0 ]; then
    # The report, the failing input in hexadecimal and Base64, and the artifact's name.
    grep -v -e '^#' -e 'NEW_FUNC' "$artifactDirectory/$target.log" | tail -n 80 >&2
    echo "$target failed (exit status $status); log: $artifactDirectory/$target.log" >&2
    exit 1
  fi
  grep -e '^Done' -e '^stat::' "$artifactDirectory/$target.log"
done
