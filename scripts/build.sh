#!/usr/bin/env bash
# build.sh DIR [cmake args...]: configure and build one tree (only the
# targets TRV_BUILD_TARGETS names, space-separated, when it is set).
set -euo pipefail
dir=$1; shift
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja "$@" >/dev/null
targets=()
for t in ${TRV_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
