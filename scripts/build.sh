#!/usr/bin/env bash
# build.sh DIR [cmake args...]: configure and build one tree (only the
# targets TRV_BUILD_TARGETS names, space-separated, when it is set), with one
# job per CPU, at most CMAKE_BUILD_PARALLEL_LEVEL (scripts/build_jobs.sh).
set -euo pipefail
dir=$1; shift
source "$(dirname "$0")/build_jobs.sh"
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja "$@" >/dev/null
targets=()
for t in ${TRV_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$(build_jobs)" "${targets[@]}"
