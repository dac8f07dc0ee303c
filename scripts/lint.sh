#!/usr/bin/env bash
# lint.sh                        every check below (function-size on a tree
#                                configured for it, build/lint, with the
#                                library alone: what it checks is under src/)
# lint.sh format                 every C++ source and header of the tree is as
#                                clang-format (.clang-format) writes it
# lint.sh format --fix           rewrites them so
# lint.sh function-size BUILD [FILE...]
#                                no function under src/ (or in the FILEs
#                                given) is longer than 80 lines (BUILD holds
#                                compile_commands.json)
# lint.sh includes               each component includes only the components
#                                its DEPS name (scripts/check_includes.py)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
format=${CLANG_FORMAT:-clang-format-14}
tidy=${CLANG_TIDY:-clang-tidy-14}
source "$root/scripts/build_jobs.sh"

sources() {
  # The tracked files where this is a checkout; every file otherwise. The
  # fixtures of the host-information tests are data, not code.
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -- '*.cpp' '*.h' '*.cc'
  else
    find src include tests bench examples python -name '*.cpp' -o -name '*.h' -o -name '*.cc'
  fi | grep -v '^tests/hostinfo/fixtures/'
}

case ${1:-} in
  format)
    if [ "${2:-}" = "--fix" ]; then
      sources | xargs -r "$format" -i --style=file
    else
      sources | xargs -r "$format" --dry-run --Werror --style=file
    fi
    ;;
  function-size)
    build=${2:?usage: lint.sh function-size BUILD_DIR [FILE...]}
    shift 2
    files=("$@")
    [ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 2; }
    # A check whose tool cannot run would pass everything: fail instead.
    if ! "$tidy" --version >/dev/null 2>&1; then
      echo "function-size: cannot run $tidy (install clang-tidy-14 or set CLANG_TIDY)" >&2
      exit 2
    fi
    # clang rejects the gcc-only flags of the build (every file would fail to
    # parse): clang-tidy reads a copy of the database without them.
    db=$(mktemp -d)
    trap 'rm -rf "$db"' EXIT
    sed -E -e 's/ -fno-gnu-unique( |")/\1/g' -e 's/ -mtls-dialect=[^ "]*( |")/\1/g' \
      -e 's/"-fno-gnu-unique", *//g' -e 's/"-mtls-dialect=[^"]*", *//g' \
      "$build/compile_commands.json" >"$db/compile_commands.json"
    config='{CheckOptions: [{key: readability-function-size.LineThreshold, value: 80}]}'
    status=0
    out=$(if [ ${#files[@]} -gt 0 ]; then printf '%s\n' "${files[@]}"; else sources | grep '^src/.*\.cpp$'; fi |
          xargs -r -P "$(build_jobs)" -n 8 "$tidy" -p "$db" --quiet --header-filter="^$root/src/" \
            --checks='-*,readability-function-size' --warnings-as-errors='readability-function-size' \
            --config="$config" 2>&1) || status=$?
    if grep -q 'readability-function-size' <<<"$out"; then
      grep 'readability-function-size' <<<"$out" | sort -u
      echo "functions over 80 lines: split them by step" >&2
      exit 1
    fi
    # A file that does not parse is not checked at all.
    if [ "$status" -ne 0 ] || grep -qE 'Error while processing|(^|: )error: ' <<<"$out"; then
      printf '%s\n' "$out" >&2
      echo "function-size: $tidy failed (exit $status) or could not parse a file: nothing was checked there" >&2
      exit 1
    fi
    ;;
  includes)
    python3 "$root/scripts/check_includes.py" "$root"
    ;;
  "")
    # Every check runs, and each failure is reported before the exit.
    status=0
    bash "$0" format || status=1
    bash "$0" includes || status=1
    cmake -S "$root" -B "$root/build/lint" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DTRV_BUILD_PYTHON=OFF -DTRV_BENCH=OFF -DTRV_INSTALL=OFF >/dev/null || status=1
    bash "$0" function-size "$root/build/lint" || status=1
    [ "$status" -eq 0 ] && echo "lint: every check passed"
    exit "$status"
    ;;
  *)
    echo "usage: lint.sh [format [--fix] | function-size BUILD_DIR [FILE...] | includes]" >&2
    exit 2
    ;;
esac
