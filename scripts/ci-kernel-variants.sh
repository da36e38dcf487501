#!/usr/bin/env bash
# Runs the packed engine's suites and the end-to-end suite again with each candidate-kernel variant
# forced through FACTORIZER_KERNELS: baseline always, avx2 and avx512 where the processor has them.
# The plain test run uses only the best variant, so without this step the others would be tested
# by the kernel sweep alone, never inside the engine or the programs. A forced variant the
# processor lacks stops the process with an error, so a run here cannot pass on another variant.
#
# Suites: tests/engine (the engine), tests/kernels' FastGreedyCover (the optimized greedy cover in
# the engine against the literal loop), tests/app (the programs end to end). The level engine does
# not use these kernels. Tests labelled "long" ran once in the plain run and are left out here.
#
# Usage: scripts/ci-kernel-variants.sh [build directory, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
buildDirectory=${1:-build}

# The variants this processor runs, by the flags the kernel's selection also checks.
cpuFlags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
hasFlags() {
  local flag
  for flag in "$@"; do [[ "$cpuFlags" == *" $flag "* ]] || return 1; done
}
variants=(baseline)
if hasFlags avx2 popcnt; then variants+=(avx2); fi
if hasFlags avx2 popcnt avx512f avx512bw avx512_vpopcntdq; then variants+=(avx512); fi
echo "kernel variants of this processor: ${variants[*]}"

for variant in "${variants[@]}"; do
  echo "== FACTORIZER_KERNELS=$variant"
  export FACTORIZER_KERNELS=$variant
  ctest --test-dir "$buildDirectory/tests/engine" --output-on-failure --no-tests=error -j"$(nproc)" -LE long
  ctest --test-dir "$buildDirectory/tests/kernels" --output-on-failure --no-tests=error -j"$(nproc)" -LE long -R '^FastGreedyCover\.'
  ctest --test-dir "$buildDirectory/tests/app" --output-on-failure --no-tests=error -j"$(nproc)" -LE long
done
