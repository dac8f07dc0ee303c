#!/usr/bin/env bash
# Runs the whole suite: optimised, ASan+UBSan, TSan (concurrency tests),
# and the fuzz targets briefly on their corpora.
#
# The three trees build one after the other, each build with one job per CPU
# (at most CMAKE_BUILD_PARALLEL_LEVEL); a tree's tests start as soon as it is
# built and run beside the next build. The TSan tree builds second: the
# Python suite under TSan is the longest single test, so it runs beside the
# largest build rather than after it. The fuzz stage (a small build, then one
# target at a time for a fixed time) runs beside all of them from the start.
# Each stage writes its log under $out/logs; the logs are shown in stage
# order once every stage has ended, then how long each took.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
source scripts/build_jobs.sh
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
logs=$out/logs
rm -rf "$logs"; mkdir -p "$logs"
start=$SECONDS

# step NAME CMD...: runs CMD with its output in $logs/NAME.log, and records
# its exit status and how long it took in $logs/NAME.status.
step() {
  local name=$1 t0=$SECONDS rc=0
  shift
  echo "== $name: started at $((SECONDS - start)) s"
  "$@" >"$logs/$name.log" 2>&1 || rc=$?
  echo "$rc $((SECONDS - t0))" >"$logs/$name.status"
  echo "== $name: $([ "$rc" -eq 0 ] && echo done || echo FAILED) in $((SECONDS - t0)) s"
}
build() { bash scripts/build.sh "$@"; }
ok() { [ "$(cut -d' ' -f1 "$logs/$1.status")" = 0 ]; }
release_tests() (cd "$out/release" && ctest -j "$jobs" --output-on-failure)
asan_tests() (
  cd "$out/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest -j "$jobs" --output-on-failure
)
tsan_tests() (
  cd "$out/tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest -j "$jobs" -L concurrency --output-on-failure
)
fuzz() {
  # Two build jobs: it builds beside the optimised tree, which needs them all.
  local fuzz_jobs
  fuzz_jobs=$(build_jobs)
  [ "$fuzz_jobs" -le 2 ] || fuzz_jobs=2
  CMAKE_BUILD_PARALLEL_LEVEL=$fuzz_jobs step "fuzz build" build "$out/fuzz" \
    -DTRV_FUZZ=ON -DTRV_BENCH=OFF -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DTRV_SANITIZE=address,undefined
  if ok "fuzz build"; then step "fuzz targets" bash scripts/run_fuzzers.sh "$out/fuzz"; fi
}

fuzz &
step "optimised build" bash scripts/build.sh "$out/release" -DCMAKE_BUILD_TYPE=Release
if ok "optimised build"; then step "optimised tests" release_tests & fi
# Only what the concurrency tests run.
TRV_BUILD_TARGETS=concurrency_tests step "TSan build" build "$out/tsan" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRV_SANITIZE=thread -DTRV_BENCH=OFF
if ok "TSan build"; then step "TSan tests" tsan_tests & fi
step "ASan+UBSan build" build "$out/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRV_SANITIZE=address,undefined -DTRV_BENCH=OFF
if ok "ASan+UBSan build"; then step "ASan+UBSan tests" asan_tests & fi
wait

failed=0
order=("optimised build" "optimised tests" "TSan build" "TSan tests" "ASan+UBSan build" "ASan+UBSan tests"
       "fuzz build" "fuzz targets")
for name in "${order[@]}"; do
  echo "== $name"
  if [ -f "$logs/$name.log" ]; then cat "$logs/$name.log"; fi
done
echo "== times (each stage's wall time; tests and builds overlap)"
for name in "${order[@]}"; do
  if [ -f "$logs/$name.status" ]; then
    read -r rc secs <"$logs/$name.status"
    printf '  %-18s %4s s%s\n' "$name" "$secs" "$([ "$rc" -eq 0 ] || echo "  FAILED (exit $rc)")"
    [ "$rc" -eq 0 ] || failed=1
  else
    printf '  %-18s  did not run (an earlier stage failed)\n' "$name"
    failed=1
  fi
done
echo "== whole suite: $((SECONDS - start)) s"
exit "$failed"
