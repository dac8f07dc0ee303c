#!/usr/bin/env bash
# Runs the whole suite: optimised, ASan+UBSan, TSan (concurrency tests),
# and the fuzz targets briefly on their corpora.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
jobs=$(nproc)
out=${TRV_BUILD_ROOT:-$root/build}
# One compiler cache for every build of the run (and the builds the
# packaging tests make), kept outside the clone so that later runs and other
# clones reuse it. Paths under the clone are hashed relative to it.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/trv_api-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
# The builds with debug information (sanitizers) are shared across clones
# too: their compile folder is left out of the hash (a cached object's debug
# information may then name the build folder of the clone that made it).
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
# Each stage says how long it took (build and tests together).
stage_start=$SECONDS
stage_done() {
  echo "== $1: $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

echo "== optimised build"
bash scripts/build.sh "$out/release" -DCMAKE_BUILD_TYPE=Release
(cd "$out/release" && ctest -j "$jobs" --output-on-failure)
stage_done "optimised build"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
bash scripts/build.sh "$out/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRV_SANITIZE=address,undefined -DTRV_BENCH=OFF
(cd "$out/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -j "$jobs" --output-on-failure)
stage_done "AddressSanitizer + UndefinedBehaviorSanitizer"

echo "== ThreadSanitizer (concurrency tests)"
# Only what the concurrency tests run.
TRV_BUILD_TARGETS=concurrency_tests bash scripts/build.sh "$out/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRV_SANITIZE=thread -DTRV_BENCH=OFF
(cd "$out/tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest -j "$jobs" -L concurrency --output-on-failure)
stage_done "ThreadSanitizer"

echo "== fuzz targets"
bash scripts/build.sh "$out/fuzz" -DTRV_FUZZ=ON -DTRV_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTRV_SANITIZE=address,undefined
bash scripts/run_fuzzers.sh "$out/fuzz"
stage_done "fuzz targets"
